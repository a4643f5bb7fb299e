#pragma once
// What a back end answers one request with, whatever it is: a file of the page, a command's
// result or error, or a refusal. Both back ends (the window, the development server) send it as
// it is; the small functions below build each kind.
#include <string>
#include <string_view>

namespace quenra {

struct Reply {
  int status = 200;
  std::string content_type;  // none when empty
  std::string body;
};

inline constexpr std::string_view kJsonType = "application/json";
inline constexpr std::string_view kTextType = "text/plain";

// A body that is JSON text already.
Reply json_reply(int status, std::string json);
// A plain text.
Reply text_reply(int status, std::string_view text);

}  // namespace quenra
