/*
 * Builds the SIGTERM and SIGINT set and unblocks those signals, through pthread_sigmask, for the
 * calling thread only.
 */
#include "quenra/shell/quit_signals.h"

#include <pthread.h>

namespace quenra {

sigset_t quit_signal_set() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

void open_quit_signals() {
  const sigset_t signals = quit_signal_set();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace quenra
