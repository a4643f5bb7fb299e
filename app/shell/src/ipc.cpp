#include "quenra/shell/ipc.h"

#include <exception>

#include <nlohmann/json.hpp>

namespace quenra {

std::string json_quote(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

IpcReply refuse_ipc(int status, std::string_view reason) { return {status, json_quote(reason)}; }

IpcReply refuse_oversized_ipc() { return refuse_ipc(413, "command refused: the arguments are larger than 16 MiB"); }

IpcReply answer_ipc(const Dispatcher& dispatcher, std::string_view command, std::string_view body) {
  const std::string name = percent_decode(command);
  const std::string_view args = body.empty() ? std::string_view("{}") : body;
  try {
    CommandAnswer answer = dispatcher(name, args);
    if (answer.ok) return {200, answer.text.empty() ? std::string("null") : std::move(answer.text)};
    return {400, json_quote(answer.text)};
  } catch (const std::exception& e) {
    return {400, json_quote(e.what())};
  } catch (...) {
    return {400, json_quote("command " + name + " failed")};
  }
}

}  // namespace quenra
