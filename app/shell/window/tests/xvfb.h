#pragma once
// Test helper: every window test runs on its own virtual X display, never on the user's.
// Xvfb picks a free display number and writes it to a pipe once it accepts clients. When the
// display ends, so must everything the test started: WebKit's processes, and the session and
// accessibility buses that live as long as the display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "started_processes.h"

namespace quenra::testing {

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start (is the xvfb package installed?)";
    mark_started_processes();
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus on a virtual display
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    // This executable's own children are not waited for: a window that ran in it has WebKit
    // processes that end with it, when their connection to it closes (the whole test run's
    // check sees any that does not). Generous: only the bound of a failure. A bus's launcher
    // stops its daemon once it sees the display gone, which a busy machine may take a while to.
    std::vector<pid_t> started;
    for (pid_t pid : started_processes()) {
      if (parent_of(pid) != getpid()) started.push_back(pid);
    }
    const std::vector<pid_t> left = wait_for_ends(started, std::chrono::seconds(60));
    for (pid_t pid : left) {
      ADD_FAILURE() << "still running after the test's display ended: " << describe_process(pid);
    }
    for (pid_t pid : left) kill(pid, SIGKILL);  // told above; not left to the next test
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace quenra::testing
