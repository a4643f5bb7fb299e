#pragma once
// SIGTERM and SIGINT, the two requests to stop that both programs honour cleanly (the database
// closed, status 0), however early they come. Both take them through a handler, never a blocked
// mask, which every thread and process started afterwards would inherit.
#include <signal.h>

namespace quenra {

// The set of the two signals.
sigset_t quit_signal_set();

// Lets SIGTERM and SIGINT reach the calling thread again, also when a launcher started the
// program with them blocked: a program that takes them through a handler holds neither, and
// so passes neither held to the threads and processes it starts.
void open_quit_signals();

}  // namespace quenra
