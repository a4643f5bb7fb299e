#include "quenra/commands/page_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace quenra {
namespace {

// Where the text goes: appended to a string, or only counted.
struct TextOut {
  std::string text;
  void put(char c) { text += c; }
  void put(std::string_view s) { text += s; }
  void spaces(std::size_t n) { text.append(n, ' '); }
};
struct LengthOut {
  std::uint64_t length = 0;
  void put(char) { ++length; }
  void put(std::string_view s) { length += s.size(); }
  void spaces(std::size_t n) { length += n; }
};

// QuoteJSONString: the two-character escapes, \u00xx (lower-case hex) for the other control
// characters, every other byte as it is.
template <class Out>
void put_string(const std::string& s, Out& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.put('"');
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\b': out.put("\\b"); break;
      case '\t': out.put("\\t"); break;
      case '\n': out.put("\\n"); break;
      case '\f': out.put("\\f"); break;
      case '\r': out.put("\\r"); break;
      case '"': out.put("\\\""); break;
      case '\\': out.put("\\\\"); break;
      default:
        if (c < 0x20) {
          const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
          out.put(std::string_view(escaped, sizeof escaped));
        } else {
          out.put(ch);
        }
    }
  }
  out.put('"');
}

// Writes a scalar, or opens a container that has members; true when one was opened.
template <class Out>
bool put_start(const JsonValue& v, Out& out) {
  using VT = JsonValue::value_t;
  switch (v.type()) {
    case VT::object:
      if (v.empty())
        out.put("{}");
      else
        out.put('{');
      return !v.empty();
    case VT::array:
      if (v.empty())
        out.put("[]");
      else
        out.put('[');
      return !v.empty();
    case VT::string: put_string(v.get_ref<const std::string&>(), out); return false;
    case VT::boolean: out.put(v.get<bool>() ? "true" : "false"); return false;
    // The script holds every number as a double.
    case VT::number_unsigned: out.put(page_number_text(static_cast<double>(v.get<std::uint64_t>()))); return false;
    case VT::number_integer: out.put(page_number_text(static_cast<double>(v.get<std::int64_t>()))); return false;
    case VT::number_float: out.put(page_number_text(v.get<double>())); return false;
    default: out.put("null"); return false;
  }
}

// SerializeJSONObject and SerializeJSONArray, over a stack of open containers as write_raw
// walks a value.
template <class Out>
void put_value(const JsonValue& value, unsigned indent, Out& out) {
  struct Open {
    const JsonValue* container;
    JsonValue::const_iterator next;
  };
  const auto line = [&](std::size_t depth) {
    if (indent == 0) return;
    out.put('\n');
    out.spaces(depth * indent);
  };
  if (!put_start(value, out)) return;
  std::vector<Open> stack{{&value, value.cbegin()}};
  while (!stack.empty()) {
    Open& top = stack.back();
    const bool object = top.container->is_object();
    if (top.next == top.container->cend()) {
      line(stack.size() - 1);
      out.put(object ? '}' : ']');
      stack.pop_back();
      continue;
    }
    if (top.next != top.container->cbegin()) out.put(',');
    line(stack.size());
    if (object) {
      put_string(top.next.key(), out);
      out.put(indent == 0 ? ":" : ": ");
    }
    const JsonValue& item = *top.next;
    ++top.next;
    if (put_start(item, out)) stack.push_back({&item, item.cbegin()});  // `top` is stale now
  }
}

}  // namespace

std::string page_number_text(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0.0) return "0";  // -0 too
  std::string out;
  if (value < 0) {
    out += '-';
    value = -value;
  }
  // The shortest digits that read back as the value, as to_chars gives them ("1.2345e-07"):
  // the digits s (k of them) and the power n with value = 0.s × 10^n.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const auto e = sci.find('e');
  std::string digits(sci.substr(0, e));
  if (digits.size() > 1) digits.erase(1, 1);  // the point
  int exponent = 0;
  const std::string_view power = sci.substr(e + 1);
  std::from_chars(power.data() + (power[0] == '+' ? 1 : 0), power.data() + power.size(), exponent);
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += n - 1 < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::string page_json_text(const JsonValue& value, unsigned indent) {
  TextOut out;
  put_value(value, indent, out);
  return std::move(out.text);
}

std::uint64_t page_json_length(const JsonValue& value, unsigned indent) {
  LengthOut out;
  put_value(value, indent, out);
  return out.length;
}

}  // namespace quenra
