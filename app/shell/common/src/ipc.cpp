#include "quenra/shell/ipc.h"

#include <exception>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

namespace quenra {

std::string json_quote(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Reply ipc_refusal(int status, std::string_view reason) { return json_reply(status, json_quote(reason)); }

Reply refusal_reply(bool ipc, int status, std::string_view reason) {
  return ipc ? ipc_refusal(status, reason) : text_reply(status, reason);
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * kKiB;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

Reply oversized_ipc_refusal(std::size_t bound) {
  return ipc_refusal(413, "command refused: the arguments are larger than " + size_text(bound));
}

IpcCommand ipc_command(const Dispatcher& dispatcher, std::string_view segment) {
  IpcCommand command{percent_decode(segment), {}};
  command.facts = dispatcher.facts(command.name);
  return command;
}

IpcAnswer answer_ipc(const Dispatcher& dispatcher, std::string_view command, std::string_view body,
                     const CallLimits& limits) {
  const std::string_view args = body.empty() ? std::string_view("{}") : body;
  try {
    // The success's reply is made before the call: a writing call's success is committed, and
    // from there on its answer is only moved into it, which cannot fail.
    Reply success = json_reply(200, std::string());
    CommandAnswer answer = dispatcher(command, args, limits);
    if (answer.refusal != CallRefusal::none) {
      // A refusal made when memory was short may come without its text; its kind has one.
      return {ipc_refusal(503, answer.text.empty() ? call_refusal_text(answer.refusal) : answer.text)};
    }
    if (answer.ok) {
      if (answer.text.empty()) {
        success.body = "null";  // within the string's own room
      } else {
        success.body = std::move(answer.text);
      }
      return {std::move(success), answer.committed};
    }
    return {ipc_refusal(400, answer.text)};
  } catch (const std::bad_alloc&) {
    return {ipc_refusal(503, call_refusal_text(CallRefusal::out_of_memory))};
  } catch (const std::exception& e) {
    return {ipc_refusal(400, e.what())};
  } catch (...) {
    return {ipc_refusal(400, "command " + std::string(command) + " failed")};
  }
}

}  // namespace quenra
