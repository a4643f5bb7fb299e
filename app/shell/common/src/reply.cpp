/*
 * Builds replies from a status, a fixed JSON or plain-text content type, and the body.
 */
#include "quenra/shell/reply.h"

#include <utility>

namespace quenra {

Reply json_reply(int status, std::string json) { return {status, std::string(kJsonType), std::move(json)}; }

Reply text_reply(int status, std::string_view text) { return {status, std::string(kTextType), std::string(text)}; }

}  // namespace quenra
