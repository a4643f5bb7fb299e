#include <charconv>
#include <vector>

#include "quenra/json/writer.h"

namespace quenra::json {

void write_string(std::string_view text, std::string& out) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void write_unsigned(std::uint64_t n, std::string& out) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

namespace {

void write_signed(std::int64_t n, std::string& out) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

// Writes a scalar, or the opening bracket of a container; true when a container was opened.
bool write_raw_start(const JsonValue& v, std::string& out) {
  using VT = JsonValue::value_t;
  switch (v.type()) {
    case VT::object: out += '{'; return true;
    case VT::array: out += '['; return true;
    case VT::string: write_string(v.get_ref<const std::string&>(), out); return false;
    case VT::boolean: out += v.get<bool>() ? "true" : "false"; return false;
    case VT::number_unsigned: write_unsigned(v.get<std::uint64_t>(), out); return false;
    case VT::number_integer: write_signed(v.get<std::int64_t>(), out); return false;
    case VT::number_float: write_double(v.get<double>(), out); return false;
    default: out += "null"; return false;  // null, and kinds no parser makes
  }
}

}  // namespace

void write_raw(const JsonValue& value, std::string& out) {
  struct Open {
    const JsonValue* container;
    JsonValue::const_iterator next;
    bool first;
  };
  if (!write_raw_start(value, out)) return;
  std::vector<Open> stack;
  stack.push_back({&value, value.cbegin(), true});
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.container->cend()) {
      out += top.container->is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (!top.first) out += ',';
    top.first = false;
    if (top.container->is_object()) {
      write_string(top.next.key(), out);
      out += ':';
    }
    const JsonValue& item = *top.next;
    ++top.next;
    if (write_raw_start(item, out))
      stack.push_back({&item, item.cbegin(), true});  // `top` is stale now
  }
}

}  // namespace quenra::json
