#pragma once
// Test helper: runs a program with extra environment variables, its standard output and
// error going to files, and waits for it with a time limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quenra::testing {

class ChildProcess {
 public:
  // With `blocked` signals the program starts with them held, as a launcher may start it: one
  // sent at any moment after the constructor stays pending for the program.
  ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
               const std::filesystem::path& out_file, const std::filesystem::path& err_file,
               std::vector<int> blocked = {}) {
    sigset_t held, before;
    sigemptyset(&held);
    for (int sig : blocked) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &before);  // the child inherits them held from its first moment
    pid_ = fork();
    if (pid_ != 0) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pid_ == 0) {
      for (const auto& [key, value] : env) {
        if (value.empty())
          unsetenv(key.c_str());
        else
          setenv(key.c_str(), value.c_str(), 1);
      }
      const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      // Nothing of the test's is left open in the program, the two files' own descriptors nor
      // any the test process had without close-on-exec (another thread's, or its runner's): a
      // test counts the program's descriptors.
      close_range(3, ~0U, 0);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~ChildProcess() {
    if (running()) {
      kill(pid_, SIGKILL);
      wait_for(std::chrono::seconds(5));
    }
    if (pidfd_ >= 0) close(pidfd_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0 && !status_; }
  pid_t pid() const { return pid_; }
  void signal(int sig) const {
    if (running()) kill(pid_, sig);
  }

  // The exit status, 128 + the signal's number for a killed process, or none after `limit`.
  // Waits on the process's descriptor, which becomes readable when it ends.
  std::optional<int> wait_for(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (running()) {
      int raw = 0;
      const pid_t done = waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd ended{pidfd_, POLLIN, 0};
      if (pidfd_ < 0 || poll(&ended, 1, static_cast<int>(left.count())) < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no descriptor: look again shortly
      }
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<int> status_;
};

// Looks at `done` every `interval` until it holds or `limit` passes.
template <class F>
bool eventually_every(std::chrono::milliseconds interval, F done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(interval);
  }
  return done();
}

// Polls `done` until it holds or `limit` passes.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit) {
  return eventually_every(std::chrono::milliseconds(100), done, limit);
}

// One connection of /proc/net/tcp (IPv4): its two ports, its state, what its queues hold, and
// its socket's inode ("0" once closed, in TIME_WAIT say, or left to the kernel to finish).
struct TcpRow {
  int local_port = 0;
  int remote_port = 0;
  std::string state;  // "01": established
  std::size_t unsent = 0;
  std::size_t unread = 0;
  std::string inode;
};

inline std::vector<TcpRow> tcp_rows() {
  std::ifstream connections("/proc/net/tcp");
  std::string line;
  std::getline(connections, line);  // the column names
  const auto port_of = [](const std::string& address) {
    return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
  };
  std::vector<TcpRow> rows;
  while (std::getline(connections, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (!fields) continue;
    rows.push_back({port_of(local), port_of(remote), state, std::stoul(queues.substr(0, queues.find(':')), nullptr, 16),
                    std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16), inode});
  }
  return rows;
}

// The socket inodes among process `pid`'s descriptors, as "socket:[<inode>]".
inline std::set<std::string> socket_links(pid_t pid) {
  std::set<std::string> links;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    links.insert(std::filesystem::read_symlink(fd.path(), link_ec).string());
  }
  return links;
}

// Whether process `pid` has taken the loopback connection from `client_port` to its
// `server_port` and read all that has come on it: its end is one of the process's descriptors
// (a connection not yet taken has none) and holds nothing unread, and the client's end holds
// nothing unsent. Read from /proc.
inline bool has_read_all_of(pid_t pid, int server_port, int client_port) {
  std::string server_inode;
  bool unread = true;
  bool unsent = false;
  for (const TcpRow& row : tcp_rows()) {
    // A closed connection of the same two ports (in TIME_WAIT, say, from an earlier test) has no
    // inode: only the open one counts.
    if (row.inode == "0") continue;
    if (row.local_port == client_port && row.remote_port == server_port) {
      unsent = row.unsent != 0;
    } else if (row.local_port == server_port && row.remote_port == client_port) {
      unread = row.unread != 0;
      server_inode = row.inode;
    }
  }
  if (unread || unsent || server_inode.empty()) return false;
  return socket_links(pid).contains("socket:[" + server_inode + "]");
}

// Whether process `pid` has taken at least `count` loopback connections to its `server_port`
// and read all that has come on every one of them, and no client end holds anything unsent:
// has_read_all_of for many connections at once, in one read of /proc.
inline bool has_read_all_of_every(pid_t pid, int server_port, std::size_t count) {
  std::set<std::string> server_inodes;
  for (const TcpRow& row : tcp_rows()) {
    if (row.inode == "0" || row.state != "01") continue;  // open and established only
    if (row.remote_port == server_port && row.unsent != 0) return false;
    if (row.local_port == server_port) {
      if (row.unread != 0) return false;
      server_inodes.insert("socket:[" + row.inode + "]");
    }
  }
  const std::set<std::string> links = socket_links(pid);
  return static_cast<std::size_t>(std::count_if(server_inodes.begin(), server_inodes.end(),
                                                [&](const std::string& inode) { return links.contains(inode); })) >=
         count;
}

// Whether the server's end of the loopback connection from `client_port` to `server_port` is
// still open: a socket of its own (once closed it has no inode, or is gone). The kernel looks the
// one connection up by its ports (sock_diag), as /proc/net/tcp is written out whole on each read,
// which takes milliseconds once the closed connections of a test's many tries fill it.
inline bool server_end_open(int server_port, int client_port) {
  const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) throw std::system_error(errno, std::generic_category(), "sock_diag socket");
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = ~0U;
  ask.request.id.idiag_sport = htons(static_cast<std::uint16_t>(server_port));
  ask.request.id.idiag_dport = htons(static_cast<std::uint16_t>(client_port));
  ask.request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
  ask.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
  ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  alignas(nlmsghdr) char answer[1024];
  ssize_t got = send(diag, &ask, sizeof ask, 0);
  if (got == static_cast<ssize_t>(sizeof ask)) got = recv(diag, answer, sizeof answer, 0);
  const int failure = errno;
  close(diag);
  if (got < static_cast<ssize_t>(sizeof(nlmsghdr))) {
    throw std::system_error(failure, std::generic_category(), "sock_diag lookup");
  }
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  if (header->nlmsg_type == NLMSG_ERROR) {
    const int error = -reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
    if (error == ENOENT) return false;  // gone
    throw std::system_error(error, std::generic_category(), "sock_diag lookup");
  }
  const auto* found = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  // With the connection gone, the lookup finds the listening socket of the server's port.
  return ntohs(found->id.idiag_dport) == client_port && found->idiag_inode != 0;
}

}  // namespace quenra::testing
