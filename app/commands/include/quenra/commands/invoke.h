#pragma once
// The one entry point of the back end: a command name and the JSON text of its arguments
// object go in, one answer comes out. The shell, the devserver, the tests and the fuzzer
// all call this same function.
#include <cstddef>
#include <string>
#include <string_view>

#include "quenra/commands/db_state.h"

namespace quenra {

struct CommandAnswer {
  bool ok;           // true: `text` is the result's JSON text
  std::string text;  // false: the plain error text (not JSON-quoted)
};

// The largest arguments body, in bytes, that a command call may carry. Both back ends refuse a
// larger one without holding it in memory, and the page is told the same number.
inline constexpr std::size_t kMaxCommandBodyBytes = 16 * 1024 * 1024;

// Never throws. `state` may be null before the database is open; then every command but
// identity_calibration answers an error. A name that is none of the twenty answers
// "Command <name> not found".
CommandAnswer invoke_handler(DbState* state, std::string_view command, std::string_view args_json);

// Whether `command` is one of the table's commands that take no state (identity_calibration):
// its call neither waits for the lock nor touches the database, so a back end may answer it at
// once instead of queueing it behind the calls that do. False for a name that is none of them.
bool command_is_stateless(std::string_view command);

}  // namespace quenra
