/*
 * Formats an error message, appending line and column only when line is nonzero.
 */
#include "quenra/json/error.h"

namespace quenra {

std::string JsonError::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace quenra
