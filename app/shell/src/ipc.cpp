/*
 * Runs a command through the dispatcher and turns the outcome into a status code and a JSON body.
 * Refusals and memory exhaustion give 503, failures and exceptions give 400, and oversized
 * arguments give 413. Every error text goes out as a quoted JSON string.
 */
#include "quenra/shell/ipc.h"

#include <exception>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

namespace quenra {

std::string json_quote(std::string_view text) {
  // The replace handler swaps invalid UTF-8 for a replacement character instead of throwing.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

IpcReply refuse_ipc(int status, std::string_view reason) { return {status, json_quote(reason)}; }

IpcReply refuse_oversized_ipc(std::size_t bound) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * kKiB;
  std::string size;
  // For example, 2097152 gives "2 MiB", 3072 gives "3 KiB" and 1536 gives "1536 bytes".
  if (bound >= kMiB && bound % kMiB == 0) {
    size = std::to_string(bound / kMiB) + " MiB";
  } else if (bound >= kKiB && bound % kKiB == 0) {
    size = std::to_string(bound / kKiB) + " KiB";
  } else {
    size = std::to_string(bound) + " bytes";
  }
  return refuse_ipc(413, "command refused: the arguments are larger than " + size);
}

std::size_t ipc_body_bound(const Dispatcher& dispatcher, std::string_view command) {
  return dispatcher.body_bound(percent_decode(command));
}

IpcReply answer_ipc(const Dispatcher& dispatcher, std::string_view command, std::string_view body,
                    const CallLimits& limits) {
  const std::string name = percent_decode(command);
  // An empty body is passed on as an empty JSON object.
  const std::string_view args = body.empty() ? std::string_view("{}") : body;
  try {
    CommandAnswer answer = dispatcher(name, args, limits);
    if (answer.refusal != CallRefusal::none) {
      // A refusal made when memory was short may come without its text; its kind has one.
      return {503, json_quote(answer.text.empty() ? call_refusal_text(answer.refusal) : answer.text)};
    }
    // An empty success text becomes JSON null, so the body is still JSON.
    if (answer.ok) return {200, answer.text.empty() ? std::string("null") : std::move(answer.text)};
    return {400, json_quote(answer.text)};
  } catch (const std::bad_alloc&) {
    return {503, json_quote(call_refusal_text(CallRefusal::out_of_memory))};
  } catch (const std::exception& e) {
    return {400, json_quote(e.what())};
  } catch (...) {
    return {400, json_quote("command " + name + " failed")};
  }
}

}  // namespace quenra
