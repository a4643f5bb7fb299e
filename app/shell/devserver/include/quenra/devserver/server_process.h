#pragma once
// The development server's process: what it sets for itself before anything else runs, all in
// one place, and the hand-over of the quit signals between the process and the server's loop.
#include <functional>

namespace quenra::devserver {

// Called first in the server's `main`, before any thread:
// - a SIGTERM or SIGINT from here on is noted by a small handler until the server's loop takes
//   them over (quit_came_early), and both are unblocked, which a launcher may have left blocked;
// - the soft limit on open files is raised towards the hard one, for the connection bound
//   (devserver.h);
// - blocks of 1 MiB and more are mapped on their own, so that they go back to the system when freed;
// - the memory reserve is taken (memory_reserve.h).
void prepare_server_process();

// Whether a SIGTERM or SIGINT came while the process's own handler had them.
bool quit_came_early();

// Gives SIGTERM and SIGINT back to the process's own handler as `release` lets the loop's
// handler go, with no moment between in which one would end the process. Without
// prepare_server_process (a server inside a test) it only calls `release`.
void hand_back_quit_signals(const std::function<void()>& release);

}  // namespace quenra::devserver
