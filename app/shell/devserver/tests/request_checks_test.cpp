// The development server's checks of a request's head on their own: each refusal's status and
// text from the head alone, the targets in absolute form, and the end of a chunked body.
#include "request_checks.h"

#include <gtest/gtest.h>

#include <boost/beast/http/error.hpp>

#include <string>
#include <utility>
#include <vector>

#include "quenra/devserver/limits.h"

namespace quenra::devserver {
namespace {

namespace http = boost::beast::http;

// The parts of a request head that a case varies; the defaults are a command call that names the
// server's own host.
struct Head {
  std::string method = "POST";
  std::string target = "/ipc/save_vehicle";
  std::vector<std::pair<std::string, std::string>> fields{{"Host", "127.0.0.1:1420"}};
};

// Fields go in by insert, in their order, so a name given twice stays two fields; that is how the
// cases with two hosts, origins or lengths are built.
http::request_header<> header_of(const Head& h) {
  http::request_header<> head;
  head.method_string(h.method);
  head.target(h.target);
  head.version(11);
  for (const auto& [name, value] : h.fields) head.insert(name, value);
  return head;
}

// The dispatcher is static, so the pointer stored in each ServerFacts stays valid on every call.
// Its body bound is 1024 for the name "small one" and 65536 for any other, so the test below can
// tell whether the bound was looked up under the decoded name.
ServerFacts facts() {
  static const Dispatcher dispatcher(
      [](std::string_view, std::string_view) {
        return CommandAnswer{true, "null"};
      },
      [](std::string_view command) {
        return CommandFacts{.body_bound = command == "small one" ? std::size_t{1024} : std::size_t{65536}};
      });
  ServerFacts server;
  server.hosts[0] = "127.0.0.1:1420";
  server.hosts[1] = "localhost:1420";
  server.dispatcher = &dispatcher;
  return server;
}

using Fields = std::vector<std::pair<std::string, std::string>>;
// A head that names only the server's own host; with() appends more fields after it, so a Host
// passed to with() becomes a second Host field.
const Fields kOwn{{"Host", "127.0.0.1:1420"}};
Fields with(Fields more) {
  Fields all = kOwn;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

TEST(RequestChecks, EachHeadIsLetThroughOrRefusedWithItsStatusAndText) {
  struct Case {
    const char* what;
    Head head;
    Framing framing = Framing::Sound;
    // Body and type are checked only on a refusal. A refusal of a command call is a JSON string,
    // hence the default type and the quoted bodies; a refusal of a page request is plain text.
    int status = 0;  // 0: let through
    std::string body = "";
    std::string type = "application/json";
  };
  // The same fault is answered in two forms: "a foreign host" is plain text on "/", while "a
  // foreign host on a call" is a JSON string on "/ipc/x". A Framing other than Sound stands for
  // what the parser found, so those cases pair it with a head that shows nothing wrong by itself.
  // "small%20one" reaches the 1024 bound only once it is decoded, so 1025 is refused with 413 and
  // 1024 passes.
  const std::vector<Case> cases{
      {"the page", {"GET", "/", kOwn}},
      {"the page by its other host", {"HEAD", "/vehicles", {{"Host", "localhost:1420"}}}},
      {"a call", {"POST", "/ipc/save_vehicle", with({{"Content-Length", "10"}})}},
      {"a chunked call", {"POST", "/ipc/save_vehicle", with({{"Transfer-Encoding", "chunked"}})}},
      {"a call from the page's origin", {"POST", "/ipc/x", with({{"Origin", "http://localhost:1420"}})}},
      {"a call in absolute form", {"POST", "http://127.0.0.1:1420/ipc/x", kOwn}},
      {"a foreign host", {"GET", "/", {{"Host", "evil.example"}}}, Framing::Sound, 403, "unknown host", "text/plain"},
      {"a foreign host on a call",
       {"POST", "/ipc/x", {{"Host", "evil.example"}}},
       Framing::Sound,
       403,
       R"("unknown host")"},
      {"two hosts",
       {"GET", "/", with({{"Host", "127.0.0.1:1420"}})},
       Framing::Sound,
       403,
       "unknown host",
       "text/plain"},
      {"no host", {"GET", "/", {}}, Framing::Sound, 403, "unknown host", "text/plain"},
      {"an absolute target for another host",
       {"GET", "http://evil.example/", kOwn},
       Framing::Sound,
       403,
       "unknown host",
       "text/plain"},
      {"an absolute target of another scheme",
       {"POST", "https://127.0.0.1:1420/ipc/x", kOwn},
       Framing::Sound,
       403,
       R"("unknown host")"},
      {"a page request with a body",
       {"GET", "/", with({{"Content-Length", "3"}})},
       Framing::Sound,
       400,
       "a request for the page carries no body",
       "text/plain"},
      {"a page request with a chunked body on the command path",
       {"GET", "/ipc/x", with({{"Transfer-Encoding", "chunked"}})},
       Framing::Sound,
       400,
       "a request for the page carries no body",
       "text/plain"},
      {"a page request with an empty body", {"GET", "/", with({{"Content-Length", "0"}})}},
      {"another method for the page", {"PUT", "/", kOwn}, Framing::Sound, 405, "method not allowed", "text/plain"},
      {"another method for a command", {"DELETE", "/ipc/x", kOwn}, Framing::Sound, 405, R"("method not allowed")"},
      {"a POST off the command path",
       {"POST", "/vehicles", kOwn},
       Framing::Sound,
       405,
       "method not allowed",
       "text/plain"},
      {"two origins",
       {"POST", "/ipc/x", with({{"Origin", "http://127.0.0.1:1420"}, {"Origin", "null"}})},
       Framing::Sound,
       403,
       R"("command refused: more than one Origin")"},
      {"an empty origin",
       {"POST", "/ipc/x", with({{"Origin", ""}})},
       Framing::Sound,
       403,
       R"("command refused: empty Origin")"},
      {"a foreign origin",
       {"POST", "/ipc/x", with({{"Origin", "https://evil.example"}})},
       Framing::Sound,
       403,
       R"("command refused: foreign origin https://evil.example")"},
      {"compressed arguments",
       {"POST", "/ipc/x", with({{"Content-Encoding", "gzip"}})},
       Framing::Sound,
       415,
       R"("command refused: compressed arguments are not accepted")"},
      {"identity encoding", {"POST", "/ipc/x", with({{"Content-Encoding", "identity"}})}},
      {"a malformed length the parser found",
       {"POST", "/ipc/x", kOwn},
       Framing::MalformedLength,
       400,
       R"("command refused: malformed Content-Length")"},
      {"a length with a sign",
       {"POST", "/ipc/x", with({{"Content-Length", "+5"}})},
       Framing::Sound,
       400,
       R"("command refused: malformed Content-Length")"},
      {"two lengths",
       {"POST", "/ipc/x", with({{"Content-Length", "5"}, {"Content-Length", "5"}})},
       Framing::Sound,
       400,
       R"("command refused: malformed Content-Length")"},
      {"a length over the command's bound",
       {"POST", "/ipc/small%20one", with({{"Content-Length", "1025"}})},
       Framing::Sound,
       413,
       R"("command refused: the arguments are larger than 1 KiB")"},
      {"a length at the command's bound", {"POST", "/ipc/small%20one", with({{"Content-Length", "1024"}})}},
      {"a length beside a coding",
       {"POST", "/ipc/x", with({{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}})},
       Framing::Sound,
       400,
       R"("command refused: Content-Length together with Transfer-Encoding")"},
      {"a length beside a coding the parser found",
       {"POST", "/ipc/x", kOwn},
       Framing::LengthWithCoding,
       400,
       R"("command refused: Content-Length together with Transfer-Encoding")"},
      {"an unknown coding",
       {"POST", "/ipc/x", with({{"Transfer-Encoding", "gzip"}})},
       Framing::Sound,
       501,
       R"("command refused: only the chunked Transfer-Encoding is accepted")"},
      {"an unknown coding the parser found",
       {"POST", "/ipc/x", kOwn},
       Framing::UnknownCoding,
       501,
       R"("command refused: only the chunked Transfer-Encoding is accepted")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // command_at is worked out from the raw target, as the server does, so the bound a refusal
    // uses follows the decoded command name.
    const auto refusal = head_refusal(header_of(c.head), c.framing, facts(), command_at(c.head.target, facts()));
    // ASSERT rather than EXPECT stops a case from reading an absent refusal. The streamed body
    // shows which refusal came when none was expected.
    ASSERT_EQ(refusal.has_value(), c.status != 0) << (refusal ? refusal->body : "");
    if (!refusal) continue;
    EXPECT_EQ(refusal->status, c.status);
    EXPECT_EQ(refusal->body, c.body);
    EXPECT_EQ(refusal->content_type, c.type);
  }
}

TEST(RequestChecks, ATargetInAbsoluteFormNamesItsHostAndItsCommand) {
  struct Case {
    std::string_view target;
    std::optional<std::string_view> authority;
    std::string_view local;
    std::string_view command;
  };
  for (const Case& c : {
           Case{"/ipc/save_vehicle?x=1", std::nullopt, "/ipc/save_vehicle?x=1", "save_vehicle"},
           Case{"http://127.0.0.1:1420/ipc/list%20x#f", "127.0.0.1:1420", "/ipc/list%20x#f", "list%20x"},
           Case{"HTTP://localhost:1420", "localhost:1420", "", ""},
           Case{"ftp://127.0.0.1:1420/ipc/x", "", "/ipc/x", "x"},
           Case{"1http://x/ipc/y", std::nullopt, "1http://x/ipc/y", ""},
           Case{"/a://b", std::nullopt, "/a://b", ""},
       }) {
    SCOPED_TRACE(c.target);
    const Target target = split_target(c.target);
    EXPECT_EQ(target.authority, c.authority);
    EXPECT_EQ(target.local, c.local);
    // command_of keeps the escapes ("list%20x") and drops the query and the fragment. for_ipc
    // holds exactly when a command name is found.
    EXPECT_EQ(command_of(c.target), c.command);
    EXPECT_EQ(for_ipc(c.target), !c.command.empty());
  }
  // command_at decodes the name before asking for its bound, so "small%20one" gets 1024. A target
  // off the command path gets a bound of 0.
  const IpcCommand command = command_at("/ipc/small%20one?x=1", facts());
  EXPECT_EQ(command.name, "small one");
  EXPECT_EQ(command.facts.body_bound, 1024u) << "the decoded name's";
  EXPECT_EQ(command_at("/vehicles", facts()).facts.body_bound, 0u);
}

// The same parse error is told apart by the head. A bad length beside a chunked Transfer-Encoding,
// or a bad coding beside a Content-Length, is LengthWithCoding. An error that is not about
// framing, such as header_limit, maps to Sound.
TEST(RequestChecks, ParseErrorsOfTheFramingTellWhichFault) {
  const auto head = [](Fields fields) { return header_of({"POST", "/ipc/x", std::move(fields)}); };
  EXPECT_EQ(framing_fault(http::error::bad_content_length, head({})), Framing::MalformedLength);
  EXPECT_EQ(framing_fault(http::error::bad_content_length, head({{"Transfer-Encoding", "chunked"}})),
            Framing::LengthWithCoding);
  EXPECT_EQ(framing_fault(http::error::multiple_content_length, head({})), Framing::MalformedLength);
  EXPECT_EQ(framing_fault(http::error::bad_transfer_encoding, head({})), Framing::UnknownCoding);
  EXPECT_EQ(framing_fault(http::error::bad_transfer_encoding, head({{"Content-Length", "1"}})),
            Framing::LengthWithCoding);
  EXPECT_EQ(framing_fault(http::error::header_limit, head({})), Framing::Sound);
}

TEST(RequestChecks, TheTrailersBeginAfterTheLastChunksWholeLine) {
  struct Case {
    std::string_view rest;
    bool trailers;
  };
  // The trailers have begun once the rest holds a whole last-chunk line: a size of zeros only
  // ("0", "000"), with any extensions, ended by CRLF. That line may follow the CRLF that ends the
  // data before it. A line without its CRLF ("0", "0;ext") or a size that is not zero ("10", "0a")
  // does not count.
  for (const Case& c : {Case{"0\r\nX-Long: ", true}, Case{"\r\n000;ext=1\r\nX: y", true}, Case{"0\r\n", true},
                        Case{"0", false}, Case{"0;ext", false}, Case{"10\r\n", false}, Case{"0a\r\n", false},
                        Case{"fff", false}, Case{"", false}, Case{"\r\n", false}}) {
    SCOPED_TRACE(std::string(c.rest));
    EXPECT_EQ(in_trailers(c.rest), c.trailers);
  }
}

// Each refusal of a head or body past a size limit keeps its words to the byte, and names the
// limit it is refused by, as size_text writes it.
TEST(RequestChecks, EachSizeRefusalIsMadeFromTheLimitItNames) {
  // Each oversize kind is paired with the limit that refuses it; the trailers and a chunk line
  // share the body buffer's limit.
  struct Case {
    Oversize what;
    std::size_t limit;
    std::string_view text;
    std::string_view named;
  };
  const Case cases[] = {
      {Oversize::header_field, kLimits.field_room, "a request header is larger than 64 KiB", "64 KiB"},
      {Oversize::head, kLimits.head_limit, "the request head is larger than 1 MiB", "1 MiB"},
      {Oversize::trailers, kLimits.body_buffer, "command refused: the trailers are larger than 64 KiB", "64 KiB"},
      {Oversize::chunk_line, kLimits.body_buffer, "command refused: a chunk line is longer than 64 KiB", "64 KiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(oversize_text(c.what), c.text);
    EXPECT_EQ(size_text(c.limit), c.named);
    // Every text ends in a space and size_text of its limit, e.g. field_room as "64 KiB", so the
    // words follow the limit when it changes.
    EXPECT_TRUE(oversize_text(c.what).ends_with(" " + size_text(c.limit)));
  }
}

}  // namespace
}  // namespace quenra::devserver
