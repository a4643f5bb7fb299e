#pragma once
// Test helper: the processes that a test executable started, its own children and all they
// started in turn, also those whose parent left them to init (a session bus daemon). They are
// known by a mark in their environment, which every process inherits whole from its parent.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quenra/testing/temp_dir.h"

namespace quenra::testing {

inline constexpr const char* kStartedByVariable = "QUENRA_TEST_STARTED_BY";

// Marks every process that this one starts from now on.
inline void mark_started_processes() { setenv(kStartedByVariable, std::to_string(getpid()).c_str(), 1); }

inline std::string read_proc_file(pid_t pid, const char* name) {
  return read_file("/proc/" + std::to_string(pid) + "/" + name);
}

inline pid_t parent_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("PPid:", 0) == 0) return static_cast<pid_t>(std::stoi(line.substr(5)));
  }
  return 0;
}

// The live processes that carry this process's mark (this process not among them).
inline std::vector<pid_t> started_processes() {
  // Appended, not added: GCC 12 optimising at -O1 takes a temporary string's + for a write out of bounds.
  const std::string mark = std::string(kStartedByVariable).append("=").append(std::to_string(getpid()));
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == getpid()) continue;
    const std::string environ = read_proc_file(pid, "environ");
    for (std::size_t at = 0; at < environ.size();) {
      const std::size_t end = environ.find('\0', at);
      if (environ.compare(at, (end == std::string::npos ? environ.size() : end) - at, mark) == 0) {
        found.push_back(pid);
        break;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return found;
}

// "1234 dbus-daemon --syslog --fork --print-pid 5", for a failure's message.
inline std::string describe_process(pid_t pid) {
  std::string command = read_proc_file(pid, "cmdline");
  for (char& c : command) {
    if (c == '\0') c = ' ';
  }
  while (!command.empty() && command.back() == ' ') command.pop_back();
  return std::to_string(pid) + " " + (command.empty() ? "(ended)" : command);
}

// The process's short name (its comm, at most 15 characters).
inline std::string process_name(pid_t pid) {
  std::string name = read_proc_file(pid, "comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Whether `sig` is in one of the signal sets of /proc/<pid>/status ("SigBlk", "SigCgt"), which
// tell the process's main thread.
inline bool in_signal_set(pid_t pid, const std::string& set, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string field = set + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) != 0) continue;
    const unsigned long long signals = std::stoull(line.substr(field.size()), nullptr, 16);
    return (signals >> (sig - 1)) & 1U;
  }
  return false;
}

// Whether the process holds `sig` blocked.
inline bool blocks_signal(pid_t pid, int sig) { return in_signal_set(pid, "SigBlk", sig); }

// Whether the process has its handler for `sig` in place.
inline bool catches_signal(pid_t pid, int sig) { return in_signal_set(pid, "SigCgt", sig); }

// Waits for the end of each of `pids` on its process descriptor, at most `limit` in all; the
// ones still running then.
inline std::vector<pid_t> wait_for_ends(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  std::vector<pollfd> watched;
  std::vector<pid_t> watched_pids;
  for (pid_t pid : pids) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) continue;  // ended already
    watched.push_back({fd, POLLIN, 0});
    watched_pids.push_back(pid);
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool any_running = false;
    for (pollfd& p : watched) {
      if (p.fd >= 0 && (p.revents & POLLIN) != 0) {
        close(p.fd);
        p.fd = -1;  // poll skips it from now on
      }
      p.revents = 0;
      any_running = any_running || p.fd >= 0;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (!any_running || left.count() <= 0) break;
    poll(watched.data(), watched.size(), static_cast<int>(left.count()));
  }
  std::vector<pid_t> running;
  for (std::size_t i = 0; i < watched.size(); ++i) {
    if (watched[i].fd < 0) continue;
    running.push_back(watched_pids[i]);
    close(watched[i].fd);
  }
  return running;
}

}  // namespace quenra::testing
