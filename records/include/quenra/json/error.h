#pragma once
// The error of every JSON reader: a message and, for text readers, where reading stopped.
#include <cstddef>
#include <string>

#include "quenra/result.h"

namespace quenra {

struct JsonError {
  std::string message;
  std::size_t line = 0;  // 0: no position (value readers)
  std::size_t column = 0;

  // The message alone without a position, else message + " at line L column C".
  std::string to_string() const;
  bool operator==(const JsonError&) const = default;
};

template <class T>
using JsonResult = Result<T, JsonError>;

}  // namespace quenra
