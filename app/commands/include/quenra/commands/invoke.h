#pragma once
// The one entry point of the back end: a command name and the JSON text of its arguments
// object go in, one answer comes out. The shell, the devserver, the tests and the fuzzer
// all call this same function.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "quenra/commands/db_state.h"

namespace quenra {

// A back end's room for a writing call's answer, asked once the answer is formed and before its
// writes are committed: past the commit the answer must be delivered as it is, so the room to
// deliver it is found first, without waiting (the call holds the database's lock).
class AnswerRoom {
 public:
  // Whether an answer of `bytes` can be delivered; false refuses the call no_room_for_reply.
  virtual bool hold(std::size_t bytes) noexcept = 0;

 protected:
  ~AnswerRoom() = default;
};

// How long a call may wait, for the state's lock and for SQLite's busy wait, the back end's stop
// flag, and its room for a writing call's answer (none: any answer can be delivered).
struct CallLimits {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<bool>* stop = nullptr;  // set when the back end is stopping
  AnswerRoom* answer_room = nullptr;
};

enum class CallRefusal { none, waited_too_long, stopping, out_of_memory, no_room_for_reply };

struct CommandAnswer {
  bool ok;           // true: `text` is the result's JSON text
  std::string text;  // false: the plain error text (not JSON-quoted)
  // Not none: ok is false, text is the refusal's error text; a back end answers it 503.
  CallRefusal refusal = CallRefusal::none;
  // The call's transaction committed its writes: they stayed, so its answer must be delivered or
  // the connection closed, never refused. Set by invoke_handler alone, only for a writing command.
  bool committed = false;
};

// The error text of a refusal ("command refused: ..."); empty for none. A refusal answered when
// not even its text could be allocated comes with an empty text: a back end sends this one.
std::string_view call_refusal_text(CallRefusal refusal);

// The largest arguments body, in bytes, that any command call may carry: the largest bound of
// the command table (CommandFacts::body_bound), the one the page is told.
inline constexpr std::size_t kMaxCommandBodyBytes = 16 * 1024 * 1024;

// Never throws. `state` may be null before the database is open; then every command but
// identity_calibration answers an error. A name that is none of the twenty answers "Command <name>
// not found".
//
// A call whose wait for the state's lock, or for a database lock held by another connection, passes
// `limits.deadline` is refused waited_too_long; one whose wait sees `limits.stop` set is refused
// stopping; one that cannot get memory anywhere (parse, decode, body, answer) is refused
// out_of_memory, SQLite's want of memory included; one whose formed answer finds no room in
// `limits.answer_room` is refused no_room_for_reply. A writing command (CommandFacts::writes)
// commits its writes, all in one transaction, only once its answer is formed, and nothing that can
// fail comes after the commit: nothing of a call answered with an error or a refusal stays written
// (its answer is not `committed`), and the lock is free again. A call never runs inside a
// transaction that an earlier one left open (its ROLLBACK failed for want of memory): the store
// rolls it back first, and while it cannot, the call is refused out_of_memory and the next one
// tries again. Each statement still waits at most the connection's busy timeout; a call that fails
// when that timeout ends within the deadline answers the database's error. While a call with a
// deadline or a stop flag runs, its own busy handler waits on the connection (BusyWaitLimits), and
// the plain busy timeout is set again after it; a call without either leaves the connection's busy
// wait as it is.
CommandAnswer invoke_handler(DbState* state, std::string_view command, std::string_view args_json,
                             const CallLimits& limits = {});

// What the command table states of a command, beside running it.
struct CommandFacts {
  // The largest arguments body a call of it may carry.
  std::size_t body_bound = kMaxCommandBodyBytes;
  // It takes no state (identity_calibration): its call neither waits for the lock nor touches the
  // database, so a back end may answer it at once instead of queueing it behind the calls that do.
  bool stateless = false;
  // It writes: once its call has answered a success, its writes are committed, so a back end that
  // cannot deliver that answer must not answer a refusal instead.
  bool writes = false;
};

// The table's facts of `command`, in one lookup; for a name that is none of the twenty, the
// smallest bound of the table, and neither stateless nor writing.
CommandFacts command_facts(std::string_view command);

// A conservative bound, in bytes, of the heap that parsing, decoding and running a call on
// `args_json` hold at their peak: so much a byte of text and so much a value, plus a small fixed
// part, from one pass that allocates nothing. It covers what a body does in proportion to its
// arguments (the texts it stores, an error quoting one of them), not a body's own work (a
// query's answer, a search). Nothing is charged by it: it only tells a back end whether a call
// is large, one to run with no other large one beside it.
std::size_t args_parse_cost(std::string_view args_json);

}  // namespace quenra
