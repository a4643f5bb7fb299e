#pragma once
// Other spellings of a written record that the readers must take as the same record: keys in
// another order with unknown keys mixed in, and the array form.
//
// In the written form a record's object has lower-case field names for keys, while an enum's
// tagged object has one key, the variant's CamelCase name; that is how the transforms tell
// a record (to reorder or turn into an array) from an enum tag (kept as it is).
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quenra::forms {

using Ordered = nlohmann::ordered_json;

inline bool is_record(const Ordered& v) {
  return v.is_object() && !v.empty() && !std::isupper(static_cast<unsigned char>(v.begin().key()[0]));
}

// Every record's keys reversed, with unknown keys (of nested shapes) before and after.
inline std::string shuffled(const Ordered& v) {
  if (v.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + shuffled(v[i]);
    return out + "]";
  }
  if (!v.is_object()) return v.dump();
  std::string out = "{";
  if (is_record(v)) {
    out += R"("_unknown":{"a":[1,{"b":null}],"c":"}]"},)";
    std::vector<std::pair<std::string, const Ordered*>> members;
    for (const auto& [key, value] : v.items()) members.emplace_back(key, &value);
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      out += Ordered(it->first).dump() + ":" + shuffled(*it->second) + ",";
    }
    out += R"("Zz":[[],{},-1.5e3,true])";
  } else {
    bool first = true;
    for (const auto& [key, value] : v.items()) {
      out += (first ? "" : ",") + Ordered(key).dump() + ":" + shuffled(value);
      first = false;
    }
  }
  return out + "}";
}

// Every record as the array of its values in declaration order. Struct-variant content (the
// record under an enum tag) stays an object when `variant_content_as_array` is false: a parsed
// value takes that content only as an object.
inline Ordered as_arrays(const Ordered& v, bool variant_content_as_array, bool under_tag = false) {
  if (v.is_array()) {
    Ordered out = Ordered::array();
    for (const auto& e : v) out.push_back(as_arrays(e, variant_content_as_array));
    return out;
  }
  if (!v.is_object()) return v;
  if (is_record(v)) {
    if (under_tag && !variant_content_as_array) {
      Ordered out = Ordered::object();
      for (const auto& [key, value] : v.items()) out[key] = as_arrays(value, variant_content_as_array);
      return out;
    }
    Ordered out = Ordered::array();
    for (const auto& [key, value] : v.items()) out.push_back(as_arrays(value, variant_content_as_array));
    return out;
  }
  Ordered out = Ordered::object();
  for (const auto& [key, value] : v.items()) out[key] = as_arrays(value, variant_content_as_array, true);
  return out;
}

}  // namespace quenra::forms
