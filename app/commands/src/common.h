#pragma once
// What the command bodies share: the "nothing" result.
#include <variant>

namespace quenra::commands {

// The result of a command that answers null.
using Nothing = std::monostate;

}  // namespace quenra::commands
