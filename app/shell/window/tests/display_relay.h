#pragma once
// Test helper: an X display of its own in front of the test's Xvfb. A program pointed at it
// waits in its connection to the display until the test releases it, and the test learns the
// moment the program connects: a moment inside the program's start-up, before it has a window.
// Once released, every connection is carried to the real display in both directions.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quenra::testing {

class DisplayRelay {
 public:
  DisplayRelay() {
    // A display number no X server holds: its lock file made here, as a server makes it, so no
    // Xvfb started meanwhile takes the number.
    for (int n = 200; n < 400 && lock_.empty(); ++n) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
      if (fd < 0 && holder_is_gone(lock)) {
        // Left by a run that was killed: taken over, as an X server takes over a stale lock.
        unlink(lock.c_str());
        unlink(("/tmp/.X11-unix/X" + std::to_string(n)).c_str());
        fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
      }
      if (fd < 0) continue;
      const std::string pid = std::to_string(getpid()) + "\n";
      (void)!write(fd, pid.data(), pid.size());
      close(fd);
      lock_ = lock;
      number_ = n;
    }
    if (lock_.empty()) return;
    path_ = "/tmp/.X11-unix/X" + std::to_string(number_);
    listener_ = unix_socket(path_, true);
    if (listener_ < 0) return;
    if (pipe2(wake_.data(), O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { serve(); });
  }

  ~DisplayRelay() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
      }
      (void)!write(wake_[1], "s", 1);
      thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]}) {
      if (fd >= 0) close(fd);
    }
    if (!path_.empty()) unlink(path_.c_str());
    if (!lock_.empty()) unlink(lock_.c_str());
  }
  DisplayRelay(const DisplayRelay&) = delete;
  DisplayRelay& operator=(const DisplayRelay&) = delete;

  bool ok() const { return thread_.joinable(); }
  std::string display() const { return ":" + std::to_string(number_); }

  // Waits until a client has connected, at most `limit`.
  bool wait_for_client(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return connected_cv_.wait_for(lock, limit, [this] { return connected_; });
  }

  // From now on the clients' traffic goes to the real display (the DISPLAY of this process).
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    (void)!write(wake_[1], "r", 1);
  }

 private:
  struct Link {
    int client;
    int server = -1;
  };

  // Whether the process named in a display's lock file has ended.
  static bool holder_is_gone(const std::string& lock) {
    const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[32] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  }

  static int unix_socket(const std::string& path, bool listen_there) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const auto* at = reinterpret_cast<const sockaddr*>(&addr);
    const bool done =
        listen_there ? bind(fd, at, sizeof addr) == 0 && listen(fd, 16) == 0 : connect(fd, at, sizeof addr) == 0;
    if (!done) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // The real display's socket, from DISPLAY=":<n>".
  static std::string real_display_path() {
    const char* display = std::getenv("DISPLAY");
    std::string number = display != nullptr && display[0] == ':' ? display + 1 : "0";
    number = number.substr(0, number.find('.'));
    return "/tmp/.X11-unix/X" + number;
  }

  // Copies what `from` has to `to`; false when `from` ended or `to` is gone.
  static bool carry(int from, int to) {
    char buffer[65536];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t w = write(to, buffer + sent, static_cast<std::size_t>(n - sent));
      if (w <= 0) return false;
      sent += w;
    }
    return true;
  }

  void serve() {
    std::vector<Link> links;
    for (;;) {
      bool released = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
        released = released_;
      }
      if (released) {
        for (auto it = links.begin(); it != links.end();) {
          if (it->server < 0) it->server = unix_socket(real_display_path(), false);
          if (it->server >= 0) {
            ++it;
            continue;
          }
          close(it->client);  // no real display to carry it to
          it = links.erase(it);
        }
      }
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Link& link : links) {
        if (link.server < 0) continue;  // held: nothing is read from it until the release
        fds.push_back({link.client, POLLIN, 0});
        fds.push_back({link.server, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) {
        char c;
        (void)!read(wake_[0], &c, 1);
      }
      if (fds[1].revents & POLLIN) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          links.push_back({client});
          std::lock_guard<std::mutex> lock(mutex_);
          connected_ = true;
          connected_cv_.notify_all();
        }
      }
      std::size_t at = 2;
      for (auto it = links.begin(); it != links.end();) {
        if (it->server < 0) {
          ++it;
          continue;
        }
        const bool alive = (!(fds[at].revents & (POLLIN | POLLHUP | POLLERR)) || carry(it->client, it->server)) &&
                           (!(fds[at + 1].revents & (POLLIN | POLLHUP | POLLERR)) || carry(it->server, it->client));
        at += 2;
        if (alive) {
          ++it;
          continue;
        }
        close(it->client);
        close(it->server);
        it = links.erase(it);
      }
    }
    for (const Link& link : links) {
      close(link.client);
      if (link.server >= 0) close(link.server);
    }
  }

  int number_ = -1;
  std::string lock_;
  std::string path_;
  int listener_ = -1;
  std::array<int, 2> wake_{-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable connected_cv_;
  bool connected_ = false;
  bool released_ = false;
  bool stopping_ = false;
};

}  // namespace quenra::testing
