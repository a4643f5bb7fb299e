#pragma once
// all_finite(v): true when every double anywhere in v (nested records, lists, optionals,
// variants, raw values) is finite. Writers put null for the others, which no reader takes back.
#include <cmath>

#include "quenra/json/kinds.h"
#include "quenra/json/raw.h"

namespace quenra::json {

template <class T>
bool all_finite(const T& v) {
  using namespace detail;
  if constexpr (std::is_same_v<T, double>) {
    return std::isfinite(v);
  } else if constexpr (Optional<T>) {
    return !v || all_finite(*v);
  } else if constexpr (List<T> || FixedArray<T>) {
    for (const auto& item : v) {
      if (!all_finite(item)) return false;
    }
    return true;
  } else if constexpr (DoublePair<T>) {
    return std::isfinite(v.first) && std::isfinite(v.second);
  } else if constexpr (Raw<T>) {
    return raw_all_finite(raw_of(v));
  } else if constexpr (RecordType<T>) {
    bool ok = true;
    for_each_field<T>([&](const auto& field) { ok = ok && all_finite(v.*field.member); });
    return ok;
  } else if constexpr (VariantEnumType<T>) {
    return std::visit(
        [](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          if constexpr (NewtypeAlt<A>)
            return all_finite(alt.*Newtype<A>::member);
          else
            return all_finite(alt);
        },
        v);
  } else {
    // Strings, booleans, integers and unit enums hold no float.
    return true;
  }
}

}  // namespace quenra::json
