#include "quenra/commands/invoke.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quenra/commands/args.h"
#include "quenra/commands/table.h"
#include "quenra/json/codec.h"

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
Result<T> decode_param(const JsonValue& args, std::string_view command, std::string_view key) {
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
using Decoder = Result<DecodedCall> (*)(const CommandEntry& entry, const JsonValue& args);

struct CommandEntry {
  std::string_view name;
  std::array<std::string_view, kMaxArgs> keys;  // in decoding order
  std::size_t arity;
  bool needs_db;  // false: no state, no lock
  Decoder decode;
};

// Decodes the arguments one by one in key order; the first failure is the answer and the
// later ones are not decoded.
template <auto Body>
Result<DecodedCall> decode_call(const CommandEntry& entry, const JsonValue& args) {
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
  CommandEntry e{command.name, {}, N, commands::Command<Body, N>::signature::needs_db, &decode_call<Body>};
  for (std::size_t i = 0; i < N; ++i) e.keys[i] = command.keys[i];
  return e;
}

constexpr auto kEntries =
    std::apply([](const auto&... command) { return std::array{dispatch_entry(command)...}; }, commands::kCommands);

CommandAnswer failure(std::string text) { return {false, std::move(text)}; }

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

}  // namespace

bool command_is_stateless(std::string_view command) {
  return std::any_of(kEntries.begin(), kEntries.end(),
                     [command](const CommandEntry& entry) { return entry.name == command && !entry.needs_db; });
}

CommandAnswer invoke_handler(DbState* state, std::string_view command, std::string_view args_json) {
  try {
    const CommandEntry* entry = nullptr;
    for (const auto& candidate : kEntries) {
      if (candidate.name == command) entry = &candidate;
    }
    if (entry == nullptr) return failure("Command " + std::string(command) + " not found");
    if (entry->needs_db && state == nullptr) {
      return failure("invalid args `state` for command `" + std::string(command) + "`: the database is not open yet");
    }
    // A command without arguments runs whatever the arguments are.
    JsonValue args;
    if (entry->arity > 0) {
      auto parsed = parse_args(command, args_json);
      if (!parsed) return failure(parsed.error());
      args = std::move(parsed).value();
    }
    auto call = entry->decode(*entry, args);
    if (!call) return failure(call.error());
    Result<std::string> answer = [&] {
      if (!entry->needs_db) return (*call)(nullptr);
      // The one lock of every body, held for its whole run, error returns and faults included.
      std::lock_guard lock(state->mutex);
      return (*call)(state);
    }();
    if (!answer) return failure(answer.error());
    return {true, std::move(answer).value()};
  } catch (const std::exception& e) {
    // A database error (SQLite's message), a physics precondition or any other fault inside a
    // body: the lock guard and transactions have unwound, so the state is free again, nothing
    // of the call stays written and the connection serves the next call.
    std::string text = e.what();
    if (text.empty()) text = "command " + std::string(command) + " failed";
    return failure(std::move(text));
  } catch (...) {
    return failure("command " + std::string(command) + " failed");
  }
}

}  // namespace quenra
