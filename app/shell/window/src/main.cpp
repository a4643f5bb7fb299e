// quenra: the desktop program. `--automation` (or QUENRA_AUTOMATION=1) lets WebKitWebDriver
// drive its window. Any other argument is ignored: a desktop launcher may pass files or URLs
// (%U, %F) that this program does not open, and the window must still come up.
#include <cstdlib>
#include <string_view>

#include "quenra/shell/startup.h"
#include "quenra/window/webkit_window.h"

int main(int argc, char** argv) {
  // Before anything else: a SIGTERM or SIGINT from here on ends the program cleanly.
  quenra::window::catch_quit_signals();

  quenra::window::WindowOptions options;
  const char* env = std::getenv("QUENRA_AUTOMATION");
  options.automation = env != nullptr && std::string_view(env) == "1";
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  quenra::run_app([options](const quenra::AppContext& context, quenra::Dispatcher dispatcher) {
    return quenra::window::make_webkit_window(context, std::move(dispatcher), options);
  });
}
