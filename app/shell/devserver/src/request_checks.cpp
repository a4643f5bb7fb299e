#include "request_checks.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include "quenra/devserver/limits.h"
#include "quenra/shell/assets.h"
#include "quenra/shell/ipc.h"

namespace quenra::devserver {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// Every value of header `name`, in the order received, empty ones included.
std::vector<std::string_view> values_of(const http::fields& fields, http::field name) {
  std::vector<std::string_view> values;
  const auto [first, last] = fields.equal_range(name);
  for (auto it = first; it != last; ++it) values.push_back(view(it->value()));
  return values;
}

bool own_host(std::string_view host, const ServerFacts& server) {
  return host == server.hosts[0] || host == server.hosts[1];
}
bool own_origin(std::string_view origin, const ServerFacts& server) {
  constexpr std::string_view kScheme = "http://";
  return origin.starts_with(kScheme) && own_host(origin.substr(kScheme.size()), server);
}

// Made once, so that a refusal takes no memory of its own for its text.
const std::string kOversizeTexts[] = {
    "a request header is larger than " + size_text(kLimits.field_room),
    "the request head is larger than " + size_text(kLimits.head_limit),
    "command refused: the trailers are larger than " + size_text(kLimits.body_buffer),
    "command refused: a chunk line is longer than " + size_text(kLimits.body_buffer),
};

}  // namespace

std::string_view oversize_text(Oversize what) noexcept { return kOversizeTexts[static_cast<std::size_t>(what)]; }

std::string_view path_of(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

Target split_target(std::string_view target) {
  const std::size_t colon = target.find("://");
  const auto scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  };
  const bool scheme_first =
      !target.empty() && ((target[0] >= 'a' && target[0] <= 'z') || (target[0] >= 'A' && target[0] <= 'Z'));
  if (colon == std::string_view::npos || !scheme_first ||
      !std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon), scheme_char)) {
    return {std::nullopt, target};
  }
  const std::string_view scheme = target.substr(0, colon);
  const std::string_view after = target.substr(colon + 3);
  const std::size_t end = after.find_first_of("/?#");
  const std::string_view authority = after.substr(0, end);
  const std::string_view local = end == std::string_view::npos ? std::string_view() : after.substr(end);
  return {beast::iequals(scheme, "http") ? authority : std::string_view(), local};
}

bool for_ipc(std::string_view target) { return path_of(split_target(target).local).starts_with(kIpcPrefix); }

std::string_view command_of(std::string_view target) {
  const std::string_view path = path_of(split_target(target).local);
  return path.starts_with(kIpcPrefix) ? path.substr(kIpcPrefix.size()) : std::string_view();
}

Framing framing_fault(const beast::error_code& ec, const http::request_header<>& head) {
  const bool has_length = head.count(http::field::content_length) > 0;
  const bool has_coding = head.count(http::field::transfer_encoding) > 0;
  if (ec == http::error::bad_content_length) return has_coding ? Framing::LengthWithCoding : Framing::MalformedLength;
  if (ec == http::error::multiple_content_length) return Framing::MalformedLength;
  if (ec == http::error::bad_transfer_encoding) return has_length ? Framing::LengthWithCoding : Framing::UnknownCoding;
  return Framing::Sound;
}

bool in_trailers(std::string_view rest) {
  if (rest.starts_with("\r\n")) rest.remove_prefix(2);
  const std::size_t zeros = rest.find_first_not_of('0');
  if (zeros == 0 || zeros == std::string_view::npos) return false;
  const char next = rest[zeros];
  if ((next >= '0' && next <= '9') || (next >= 'a' && next <= 'f') || (next >= 'A' && next <= 'F')) return false;
  return rest.find("\r\n", zeros) != std::string_view::npos;
}

IpcCommand command_at(std::string_view target, const ServerFacts& server) {
  if (!for_ipc(target)) return {{}, {.body_bound = 0}};
  return ipc_command(*server.dispatcher, command_of(target));
}

std::optional<Reply> head_refusal(const http::request_header<>& head, Framing framing, const ServerFacts& server,
                                  const IpcCommand& command) {
  // A rebound DNS name reaches this socket with a foreign Host; answer nothing to it. Two Host
  // headers could be read differently by a proxy in between: refused as well. A target in
  // absolute form names the host in place of Host, and must name this server as well.
  const Target target = split_target(view(head.target()));
  const bool ipc = path_of(target.local).starts_with(kIpcPrefix);
  const auto hosts = values_of(head, http::field::host);
  if (hosts.size() != 1 || !own_host(hosts[0], server)) return refusal_reply(ipc, 403, "unknown host");
  if (target.authority && !own_host(*target.authority, server)) return refusal_reply(ipc, 403, "unknown host");
  const auto lengths = values_of(head, http::field::content_length);
  const auto codings = values_of(head, http::field::transfer_encoding);
  const bool has_body = !codings.empty() || (!lengths.empty() && lengths[0] != "0") || framing != Framing::Sound;
  const std::string_view method = view(head.method_string());
  if (method == "GET" || method == "HEAD") {
    if (has_body) return refusal_reply(false, 400, "a request for the page carries no body");
    return std::nullopt;
  }
  if (method != "POST" || !ipc) return refusal_reply(ipc, 405, "method not allowed");

  // Commands come only from the page this server serves. A call without Origin is not from a
  // browser page (a page's POST always carries one) and is let through.
  const auto origins = values_of(head, http::field::origin);
  if (origins.size() > 1) return ipc_refusal(403, "command refused: more than one Origin");
  if (origins.size() == 1) {
    if (origins[0].empty()) return ipc_refusal(403, "command refused: empty Origin");
    if (!own_origin(origins[0], server)) {
      return ipc_refusal(403, "command refused: foreign origin " + std::string(origins[0]));
    }
  }
  // A compressed body could inflate far beyond the bound; the page never sends one.
  const auto encodings = values_of(head, http::field::content_encoding);
  if (encodings.size() > 1 || (encodings.size() == 1 && encodings[0] != "identity")) {
    return ipc_refusal(415, "command refused: compressed arguments are not accepted");
  }
  constexpr std::string_view kMalformedLength = "command refused: malformed Content-Length";
  if (framing == Framing::MalformedLength) return ipc_refusal(400, kMalformedLength);
  if (!lengths.empty()) {
    const std::string_view text = lengths[0];
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (lengths.size() > 1 || text.empty() || ec != std::errc() || end != text.data() + text.size()) {
      return ipc_refusal(400, kMalformedLength);
    }
    if (length > command.facts.body_bound) return oversized_ipc_refusal(command.facts.body_bound);
  }
  // A length beside a coding could be read either way by a proxy in between; chunked is the
  // only coding a body may come in, and a coding not known cannot be read at all.
  if (framing == Framing::LengthWithCoding || (!lengths.empty() && !codings.empty())) {
    return ipc_refusal(400, "command refused: Content-Length together with Transfer-Encoding");
  }
  if (framing == Framing::UnknownCoding || codings.size() > 1 ||
      (codings.size() == 1 && !beast::iequals(codings[0], "chunked"))) {
    return ipc_refusal(501, "command refused: only the chunked Transfer-Encoding is accepted");
  }
  return std::nullopt;
}

}  // namespace quenra::devserver
