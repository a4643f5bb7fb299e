#pragma once
// A port on 127.0.0.1 taken by a listening socket of the test's own, for as long as it lives:
// a server that tries to bind it finds it busy.

namespace quenra::testing {

class HeldPort {
 public:
  HeldPort();  // a free port, picked by the system
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  // The port held, or 0 when none could be taken.
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace quenra::testing
