#pragma once
// The desktop back end on Linux: one GTK window with a WebKitGTK web view that shows the page
// from the asset table under the program's own origin and carries the page's command calls.
#include <string_view>

#include "quenra/shell/backend.h"

namespace quenra::window {

// The page's origin: the program's own URI scheme with one fixed host.
inline constexpr std::string_view kPageScheme = "quenra";
inline constexpr std::string_view kPageOrigin = "quenra://app";

struct WindowOptions {
  // Lets WebKitWebDriver drive the window: the web context allows automation and the web view
  // is created as controlled by it, handed to the driver's session when it asks for one.
  bool automation = false;
};

// Opens the display and creates the window "main" and its web view (not shown, nothing
// loaded yet). Fails when there is no display. `run` shows the window, calls its ready hook,
// then loads the start page; closing the window, SIGTERM or SIGINT end the loop with status 0.
// A quit signal that came before `run` (see catch_quit_signals) ends it at once with status 0,
// without opening the window.
Result<std::unique_ptr<Backend>> make_webkit_window(const AppContext& context, Dispatcher dispatcher,
                                                    WindowOptions options);

// Takes SIGTERM and SIGINT for the window from now on, through a handler: called first thing in
// `main` (on the main thread), a stop that comes at any moment after is kept and closes the
// window as soon as its loop runs, instead of killing the program with its database open. The
// signals are left open in the calling thread, also when the program started with them
// blocked. `run` calls it too; once is enough.
void catch_quit_signals();

}  // namespace quenra::window
