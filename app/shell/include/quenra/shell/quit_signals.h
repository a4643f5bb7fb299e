#pragma once
// SIGTERM and SIGINT, the two requests to stop that both programs honour cleanly (the database
// closed, status 0), however early they come.
#include <signal.h>

namespace quenra {

// The set of the two signals.
sigset_t quit_signal_set();

// Holds SIGTERM and SIGINT back in the calling thread and the threads it starts afterwards, so
// that they stay pending until the program's loop takes them. Called first thing in a program's
// `main`, a stop that comes while the program starts is kept instead of killing it.
void hold_quit_signals();

// Lets SIGTERM and SIGINT reach the calling thread again, also when a launcher started the
// program with them blocked: a program that takes them through a handler holds neither, and
// so passes neither held to the threads and processes it starts.
void open_quit_signals();

}  // namespace quenra
