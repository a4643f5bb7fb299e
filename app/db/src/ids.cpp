#include "quenra/db/ids.h"

#include <chrono>

#include <uuid/uuid.h>

namespace quenra {

std::int64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  // duration_cast truncates, which for a positive time is whole milliseconds.
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::string new_uuid_text() {
  uuid_t bytes;
  uuid_generate_random(bytes);  // sets the version (4) and variant (10) bits itself
  char text[37];
  uuid_unparse_lower(bytes, text);
  return std::string(text, 36);
}

}  // namespace quenra
