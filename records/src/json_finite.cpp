/*
 * Walks a parsed JSON value with an explicit stack instead of recursion and returns false at the
 * first non-finite float.
 */
#include <cmath>
#include <vector>

#include "quenra/json/finite.h"

namespace quenra::json {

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

}  // namespace quenra::json
