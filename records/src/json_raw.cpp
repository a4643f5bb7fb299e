#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "quenra/json/float_format.h"
#include "quenra/json/raw.h"
#include "quenra/json/writer.h"

namespace quenra::json {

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
    if (write_raw_start(item, out)) stack.push_back({&item, item.cbegin(), true});  // `top` is stale now
  }
}

bool raw_all_finite(const JsonValue& value) {
  std::vector<const JsonValue*> pending{&value};
  while (!pending.empty()) {
    const JsonValue* v = pending.back();
    pending.pop_back();
    if (v->is_number_float() && !std::isfinite(v->get<double>())) return false;
    if (v->is_structured()) {
      for (const auto& item : *v) pending.push_back(&item);
    }
  }
  return true;
}

JsonValue copy_raw(const JsonValue& value) {
  // Containers are created empty and filled from a stack of (source, copy) pairs.
  auto shallow = [](const JsonValue& v) -> JsonValue {
    if (v.is_object()) return JsonValue::object();
    if (v.is_array()) return JsonValue::array();
    return v;
  };
  FreedValue root(shallow(value));
  std::vector<std::pair<const JsonValue*, JsonValue*>> pending{{&value, &root.value}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    if (from->is_object()) {
      for (auto it = from->begin(); it != from->end(); ++it) {
        JsonValue& slot = (*to)[it.key()];
        slot = shallow(it.value());
        if (it.value().is_structured()) pending.emplace_back(&it.value(), &slot);
      }
    } else if (from->is_array()) {
      auto& items = to->get_ref<JsonValue::array_t&>();
      items.reserve(from->size());
      for (const auto& item : *from) items.push_back(shallow(item));
      for (std::size_t i = 0; i < items.size(); ++i) {
        if ((*from)[i].is_structured()) pending.emplace_back(&(*from)[i], &items[i]);
      }
    }
  }
  return std::move(root.value);
}

void free_raw(JsonValue& value) noexcept {
  // The path from the value down to the container being emptied, on this thread's stack. A
  // leaf or an empty container is dropped from its parent: neither allocates as it goes.
  std::array<JsonValue*, kFreeDepth> path;
  std::size_t depth = 0;
  path[depth++] = &value;
  const auto emptied = [](const JsonValue& v) { return !v.is_structured() || v.empty(); };
  while (depth > 0) {
    JsonValue& top = *path[depth - 1];
    if (top.is_array() && !top.empty()) {
      auto& items = top.get_ref<JsonValue::array_t&>();
      if (!emptied(items.back()) && depth < kFreeDepth) {
        path[depth++] = &items.back();
      } else {
        items.pop_back();
      }
    } else if (top.is_object() && !top.empty()) {
      auto& members = top.get_ref<JsonValue::object_t&>();
      const auto last = std::prev(members.end());
      if (!emptied(last->second) && depth < kFreeDepth) {
        path[depth++] = &last->second;
      } else {
        members.erase(last);
      }
    } else {
      --depth;
    }
  }
  // Vectors keep their buffers when emptied; the value's own blocks go now.
  value = nullptr;
}

}  // namespace quenra::json
