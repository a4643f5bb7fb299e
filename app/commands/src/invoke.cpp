#include "quenra/commands/invoke.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quenra/commands/args.h"
#include "quenra/commands/table.h"
#include "quenra/db/busy_wait.h"
#include "quenra/db/call_transaction.h"
#include "quenra/json/codec.h"
#include "quenra/json/raw.h"

namespace quenra {
namespace {

// ---- result forms -------------------------------------------------------------------------

template <class T>
std::string answer_text(const T& record) {
  return json::to_text(record);
}
std::string answer_text(const std::monostate&) { return "null"; }
std::string answer_text(std::uint64_t count) { return std::to_string(count); }
template <class T>
std::string answer_text(const std::optional<T>& record) {
  return record ? answer_text(*record) : std::string("null");
}
template <class T>
std::string answer_text(const std::vector<T>& records) {
  std::string text = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) text += ',';
    text += answer_text(records[i]);
  }
  text += ']';
  return text;
}

// ---- the dispatch entries, built from the command table ------------------------------------

// The decoder of one parameter type: the record or kind readers, and for the one optional
// argument its own decoder, for which absent or null is none.
template <class T>
Result<T> decode_param(JsonValue& args, std::string_view command, std::string_view key) {
  if constexpr (std::is_same_v<T, std::optional<TargetConfig>>) {
    return decode_target_config_arg(args, command, key);
  } else {
    return decode_arg<T>(args, command, key);
  }
}

constexpr std::size_t kMaxArgs = 4;

// A call whose arguments are decoded: runs the body on the state (null for a body that needs
// none) and writes its result.
using DecodedCall = std::function<Result<std::string>(DbState*)>;

struct CommandEntry;
using Decoder = Result<DecodedCall> (*)(const CommandEntry& entry, JsonValue& args);

struct CommandEntry {
  std::string_view name;
  std::array<std::string_view, kMaxArgs> keys;  // in decoding order
  std::size_t arity;
  bool needs_db;  // false: no state, no lock
  bool writes;    // its writes are committed once its answer is formed
  std::size_t body_bound;
  Decoder decode;
};

// Decodes the arguments one by one in key order, moving raw parts out of them; the first
// failure is the answer and the later ones are not decoded. The values a call holds (a
// backup's pistons among them) let their raw parts go without allocating (json::FreedValue),
// however the call ends.
template <auto Body>
Result<DecodedCall> decode_call(const CommandEntry& entry, JsonValue& args) {
  using Sig = commands::Signature<decltype(Body)>;
  using Args = typename Sig::Args;
  return [&]<std::size_t... I>(std::index_sequence<I...>)->Result<DecodedCall> {
    std::tuple<std::optional<std::tuple_element_t<I, Args>>...> values;
    std::string error;
    const bool decoded = ([&] {
      using T = std::tuple_element_t<I, Args>;
      auto value = decode_param<T>(args, entry.name, entry.keys[I]);
      if (!value) {
        error = std::move(value.error());
        return false;
      }
      std::get<I>(values).emplace(std::move(value).value());
      return true;
    }() && ...);
    if (!decoded) return Err{std::move(error)};
    return DecodedCall([values = std::move(values)](DbState* state) -> Result<std::string> {
      auto result = [&] {
        if constexpr (Sig::needs_db) {
          return Body(*state, *std::get<I>(values)...);
        } else {
          return Body(*std::get<I>(values)...);
        }
      }();
      if (!result) return Err{std::move(result.error())};
      return answer_text(*result);
    });
  }
  (std::make_index_sequence<std::tuple_size_v<Args>>{});
}

// The dispatch entry of one command of the table.
template <auto Body, std::size_t N>
constexpr CommandEntry dispatch_entry(const commands::Command<Body, N>& command) {
  static_assert(N <= kMaxArgs);
  CommandEntry e{
      command.name,      {}, N, commands::Command<Body, N>::signature::needs_db, command.writes, command.body_bound,
      &decode_call<Body>};
  for (std::size_t i = 0; i < N; ++i) e.keys[i] = command.keys[i];
  return e;
}

constexpr auto kEntries =
    std::apply([](const auto&... command) { return std::array{dispatch_entry(command)...}; }, commands::kCommands);

constexpr auto kByBodyBound = [](const CommandEntry& a, const CommandEntry& b) { return a.body_bound < b.body_bound; };
static_assert(std::max_element(kEntries.begin(), kEntries.end(), kByBodyBound)->body_bound == kMaxCommandBodyBytes,
              "the page is told the largest bound of the table");
// What a name that is none of the table's may carry.
constexpr std::size_t kSmallestBodyBound = std::min_element(kEntries.begin(), kEntries.end(), kByBodyBound)->body_bound;

// The table's entry of `command`, or null for a name that is none of them.
const CommandEntry* find_entry(std::string_view command) {
  const auto it = std::find_if(kEntries.begin(), kEntries.end(),
                               [command](const CommandEntry& entry) { return entry.name == command; });
  return it == kEntries.end() ? nullptr : &*it;
}

CommandAnswer failure(std::string text) { return {false, std::move(text)}; }

// Builds nothing that could fail: a refusal must be answerable when memory is short.
CommandAnswer refused(CallRefusal refusal) noexcept {
  CommandAnswer answer{false, {}, refusal};
  try {
    answer.text = call_refusal_text(refusal);
  } catch (...) {
    answer.text.clear();  // the back end knows the text of the kind
  }
  return answer;
}

// The arguments text as one JSON value; an empty text stands for no arguments at all.
Result<JsonValue> parse_args(std::string_view command, std::string_view args_json) {
  if (args_json.find_first_not_of(" \t\n\r") == std::string_view::npos) return JsonValue();
  auto parsed = parse_json_value(args_json);
  if (!parsed) {
    return Err{"invalid args for command `" + std::string(command) +
               "`: the arguments are not JSON: " + parsed.error().to_string()};
  }
  return std::move(parsed).value();
}

using Clock = std::chrono::steady_clock;

// While the stop flag is watched, a wait for the lock is cut into slices this long.
constexpr auto kStopPollSlice = std::chrono::milliseconds(20);

bool stopping(const CallLimits& limits) { return limits.stop != nullptr && limits.stop->load(); }
// A call with neither a deadline nor a stop flag waits until it has the lock.
bool limited(const CallLimits& limits) { return limits.deadline != Clock::time_point::max() || limits.stop != nullptr; }

// Takes the state's lock within the call's limits: none when it is held by this call now.
CallRefusal take_lock(std::timed_mutex& mutex, const CallLimits& limits) {
  if (mutex.try_lock()) return CallRefusal::none;
  if (!limited(limits)) {
    mutex.lock();
    return CallRefusal::none;
  }
  for (;;) {
    if (stopping(limits)) return CallRefusal::stopping;
    const Clock::time_point now = Clock::now();
    if (now >= limits.deadline) return CallRefusal::waited_too_long;
    Clock::time_point until = limits.deadline;
    if (limits.stop != nullptr && limits.deadline - now > kStopPollSlice) until = now + kStopPollSlice;
    if (mutex.try_lock_until(until)) return CallRefusal::none;
  }
}

// A call that holds the lock: its body, on a connection outside any transaction, under the busy
// wait's limits, the lock released and the connection's plain busy wait restored when it ends,
// however it ends. A writing command's writes are one transaction, committed only once its
// answer's text is whole: past the commit nothing is left that could fail (the text is moved
// out, never copied), so an error or a refusal always means that nothing of the call stayed.
struct LockedRun {
  CallRefusal refusal = CallRefusal::none;
  Result<std::string> answer = std::string();
  bool committed = false;  // the call's transaction committed its writes
};

LockedRun run_locked(DbState& state, const CommandEntry& entry, const DecodedCall& call, const CallLimits& limits) {
  std::unique_lock lock(state.mutex, std::adopt_lock);
  LockedRun run;
  // A call without limits leaves the connection's busy wait as it is.
  std::optional<BusyWaitLimits> busy;
  if (limited(limits)) {
    busy.emplace(state.db, limits.deadline, limits.stop);
  }
  const auto cut = [&] { return busy ? busy->cut() : BusyWaitLimits::Cut::none; };
  try {
    if (entry.writes) {
      CallTransaction writes(state.db);
      run.answer = call(&state);
      if (run.answer && limits.answer_room != nullptr && !limits.answer_room->hold(run.answer->size())) {
        run.refusal = CallRefusal::no_room_for_reply;
        return run;  // the call's writes are rolled back
      }
      if (run.answer) {
        auto committed = writes.commit();
        run.committed = committed.ok();
        if (!committed) run.answer = Err{std::move(committed.error())};
      }
    } else {
      run.answer = call(&state);
    }
  } catch (const std::bad_alloc&) {
    throw;  // a refusal, never the database's error, whatever the busy wait did
  } catch (const std::exception&) {
    if (cut() == BusyWaitLimits::Cut::none) throw;
    run.answer = Err{std::string()};  // a database exception after a cut wait
  }
  // A statement whose wait was cut failed with SQLITE_BUSY, and the body with it (its
  // transaction rolled back): the call is refused, not answered with the database's error.
  if (!run.answer) {
    switch (cut()) {
      case BusyWaitLimits::Cut::none: break;
      case BusyWaitLimits::Cut::deadline: run.refusal = CallRefusal::waited_too_long; break;
      case BusyWaitLimits::Cut::stop: run.refusal = CallRefusal::stopping; break;
    }
  }
  return run;
}

CommandAnswer invoke(DbState* state, std::string_view command, std::string_view args_json, const CallLimits& limits) {
  const CommandEntry* entry = find_entry(command);
  if (entry == nullptr) return failure("Command " + std::string(command) + " not found");
  if (entry->needs_db && state == nullptr) {
    return failure("invalid args `state` for command `" + std::string(command) + "`: the database is not open yet");
  }
  // A command without arguments runs whatever the arguments are. The document is freed without
  // its destructor's work stack, so a call that runs out of memory can always let it go.
  json::FreedValue args;
  if (entry->arity > 0) {
    auto parsed = parse_args(command, args_json);
    if (!parsed) return failure(parsed.error());
    args.value = std::move(parsed).value();
  }
  auto call = entry->decode(*entry, args.value);
  if (!call) return failure(call.error());
  Result<std::string> answer = std::string();
  bool committed = false;
  if (!entry->needs_db) {
    answer = (*call)(nullptr);
  } else {
    // The one lock of every body, held for its whole run, error returns and faults included.
    if (const CallRefusal waited = take_lock(state->mutex, limits); waited != CallRefusal::none) {
      return refused(waited);
    }
    LockedRun run = run_locked(*state, *entry, *call, limits);
    if (run.refusal != CallRefusal::none) return refused(run.refusal);
    answer = std::move(run.answer);
    committed = run.committed;
  }
  if (!answer) return failure(answer.error());
  return {true, std::move(answer).value(), CallRefusal::none, committed};
}

}  // namespace

CommandFacts command_facts(std::string_view command) {
  const CommandEntry* entry = find_entry(command);
  if (entry == nullptr) return {.body_bound = kSmallestBodyBound};
  return {.body_bound = entry->body_bound, .stateless = !entry->needs_db, .writes = entry->writes};
}

std::string_view call_refusal_text(CallRefusal refusal) {
  switch (refusal) {
    case CallRefusal::none: break;
    case CallRefusal::waited_too_long: return "command refused: the call waited too long for the database";
    case CallRefusal::stopping: return "command refused: the server is stopping";
    case CallRefusal::out_of_memory: return "command refused: the server is out of memory";
    case CallRefusal::no_room_for_reply: return "command refused: no room for the reply at the moment";
  }
  return {};
}

CommandAnswer invoke_handler(DbState* state, std::string_view command, std::string_view args_json,
                             const CallLimits& limits) {
  try {
    return invoke(state, command, args_json, limits);
  } catch (const std::bad_alloc&) {
    // Whatever the call held is released by now: the lock, its transaction, its values.
    return refused(CallRefusal::out_of_memory);
  } catch (const std::exception& e) {
    // A physics precondition or any other fault inside a body: the lock guard and transactions
    // have unwound, so the state is free again, nothing of the call stays written and the
    // connection serves the next call.
    try {
      std::string text = e.what();
      if (text.empty()) text = "command " + std::string(command) + " failed";
      return failure(std::move(text));
    } catch (...) {
      return refused(CallRefusal::out_of_memory);
    }
  } catch (...) {
    try {
      return failure("command " + std::string(command) + " failed");
    } catch (...) {
      return refused(CallRefusal::out_of_memory);
    }
  }
}

}  // namespace quenra
