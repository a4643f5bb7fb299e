#include "connection_loop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace quenra {
namespace {

using Clock = std::chrono::steady_clock;

thread_local bool t_close_after_reply = false;
thread_local std::string t_request_head;
constexpr std::size_t kMaxRecordedHead = 64 * 1024;

struct Connection {
  explicit Connection(int socket) : fd(socket) {}
  ~Connection() { ::close(fd); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool has_buffered() const { return pending_at < pending.size(); }

  int fd;
  std::string pending;  // bytes received but not yet read by the request parser
  std::size_t pending_at = 0;
  std::size_t served = 0;
  Clock::time_point idle_until{};
};

int poll_ms(Clock::duration left) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
  return static_cast<int>(std::clamp<long long>(ms, 1, 60'000));
}

// Waits until `fd` is ready for `events`; false once `deadline` passed or the loop stops.
bool wait_ready(int fd, short events, int stop_fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    const int n = ::poll(fds, 2, poll_ms(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                      : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0 || addr.ss_family != AF_INET) return;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(in->sin_port);
}

// One request's reads and its reply's writes, each bounded by its own deadline as a whole:
// a client cannot stretch a request by sending a byte now and then.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(Connection& conn, const ConnectionLimits& limits, int stop_fd)
      : conn_(conn), limits_(limits), stop_fd_(stop_fd), read_until_(Clock::now() + limits.request_deadline) {}

  bool is_readable() const override {
    return conn_.has_buffered() || wait_ready(conn_.fd, POLLIN, stop_fd_, read_until_);
  }
  bool is_writable() const override { return wait_ready(conn_.fd, POLLOUT, stop_fd_, write_until()); }

  ssize_t read(char* ptr, size_t size) override {
    if (!conn_.has_buffered() && !fill()) return failed_ ? -1 : 0;
    const std::size_t n = std::min(size, conn_.pending.size() - conn_.pending_at);
    std::copy_n(conn_.pending.data() + conn_.pending_at, n, ptr);
    conn_.pending_at += n;
    record_head(ptr, n);
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      const ssize_t n = ::send(conn_.fd, ptr, size, MSG_NOSIGNAL);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_ready(conn_.fd, POLLOUT, stop_fd_, write_until())) {
        failed_ = true;
        return -1;
      }
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(conn_.fd, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(conn_.fd, false, ip, port); }
  socket_t socket() const override { return conn_.fd; }

  bool failed() const { return failed_; }

 private:
  // The parser reads the head byte by byte, so what is recorded up to the blank line is the head.
  void record_head(const char* data, std::size_t size) {
    if (head_done_) return;
    const std::size_t room = kMaxRecordedHead - std::min(kMaxRecordedHead, t_request_head.size());
    t_request_head.append(data, std::min(size, room));
    head_done_ = t_request_head.size() >= kMaxRecordedHead || t_request_head.ends_with("\r\n\r\n") ||
                 t_request_head.ends_with("\n\n");
  }

  // Receives the next bytes into the connection's buffer; false at the end of the stream, on an
  // error, at the deadline or when the loop stops (the last three mark the stream failed).
  bool fill() {
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::recv(conn_.fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        conn_.pending.assign(chunk, static_cast<std::size_t>(n));
        conn_.pending_at = 0;
        return true;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_ready(conn_.fd, POLLIN, stop_fd_, read_until_)) {
        failed_ = true;
        return false;
      }
    }
  }

  Clock::time_point write_until() const {
    if (!write_until_) write_until_ = Clock::now() + limits_.reply_deadline;
    return *write_until_;
  }

  Connection& conn_;
  const ConnectionLimits& limits_;
  int stop_fd_;
  Clock::time_point read_until_;
  mutable std::optional<Clock::time_point> write_until_;
  bool head_done_ = false;
  bool failed_ = false;
};

// After a refusal the client may still be sending the body: say no more, drop what arrives
// for a moment, so the refusal is read instead of lost to a reset.
void drain_and_close(Connection& conn, const ConnectionLimits& limits, int stop_fd) {
  ::shutdown(conn.fd, SHUT_WR);
  const auto until = Clock::now() + limits.drain;
  char scratch[65536];
  while (wait_ready(conn.fd, POLLIN, stop_fd, until)) {
    const ssize_t n = ::recv(conn.fd, scratch, sizeof scratch, 0);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
  }
}

}  // namespace

void close_connection_after_reply() { t_close_after_reply = true; }

std::string_view request_head() { return t_request_head; }

struct ConnectionLoop::State {
  State(int socket, ServeRequest serve_request, ConnectionLimits connection_limits)
      : listen_fd(socket), serve(std::move(serve_request)), limits(connection_limits) {}

  int listen_fd;
  ServeRequest serve;
  ConnectionLimits limits;
  int stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // once written, stays readable: "stop"
  int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // a worker gave a connection back
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> open_connections{0};

  std::mutex mutex;
  std::condition_variable work_ready;
  std::deque<std::unique_ptr<Connection>> work;       // readable connections for the workers
  std::vector<std::unique_ptr<Connection>> returned;  // kept alive, back to the poll thread

  ~State() {
    ::close(stop_fd);
    ::close(wake_fd);
  }

  void close_connection(std::unique_ptr<Connection> conn) {
    conn.reset();
    --open_connections;
  }

  void worker() {
    for (;;) {
      std::unique_ptr<Connection> conn;
      {
        std::unique_lock<std::mutex> lock(mutex);
        work_ready.wait(lock, [this] { return stopping || !work.empty(); });
        if (stopping) return;
        conn = std::move(work.front());
        work.pop_front();
      }
      t_close_after_reply = false;
      t_request_head.clear();
      DeadlineStream stream(*conn, limits, stop_fd);
      const bool last = conn->served + 1 >= limits.requests_per_connection;
      bool client_closed = false;
      const bool served = serve(stream, last, client_closed);
      ++conn->served;
      if (t_close_after_reply && !stream.failed()) drain_and_close(*conn, limits, stop_fd);
      if (!served || client_closed || last || stream.failed() || t_close_after_reply || stopping) {
        close_connection(std::move(conn));
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        returned.push_back(std::move(conn));
      }
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t w = ::write(wake_fd, &one, sizeof one);
    }
  }

  void hand_to_workers(std::unique_ptr<Connection> conn) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      work.push_back(std::move(conn));
    }
    work_ready.notify_one();
  }

  // The poll thread: accepts, keeps the idle connections, hands readable ones to the workers.
  void poll_loop() {
    std::vector<std::unique_ptr<Connection>> idle;
    std::vector<pollfd> fds;
    while (!stopping) {
      const auto now = Clock::now();
      {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& conn : returned) {
          conn->idle_until = now + limits.idle_timeout;
          idle.push_back(std::move(conn));
        }
        returned.clear();
      }
      // Idle too long: closed. Bytes already buffered: a request is waiting, no poll needed.
      for (auto& conn : idle) {
        if (conn->has_buffered()) {
          hand_to_workers(std::move(conn));
        } else if (conn->idle_until <= now) {
          close_connection(std::move(conn));
        }
      }
      std::erase(idle, nullptr);

      fds.assign({{stop_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}});
      Clock::time_point next = now + std::chrono::seconds(60);
      for (const auto& conn : idle) {
        fds.push_back({conn->fd, POLLIN, 0});
        next = std::min(next, conn->idle_until);
      }
      const int n = ::poll(fds.data(), fds.size(), poll_ms(next - now));
      if (n < 0 && errno != EINTR) break;
      if (n <= 0) continue;
      if (fds[0].revents != 0) break;
      if (fds[1].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t r = ::read(wake_fd, &count, sizeof count);
      }
      for (std::size_t i = 0; i < idle.size(); ++i) {
        if (fds[3 + i].revents != 0) hand_to_workers(std::move(idle[i]));
      }
      std::erase(idle, nullptr);
      if (fds[2].revents != 0) accept_all(idle);
    }
    for (auto& conn : idle) close_connection(std::move(conn));
  }

  void accept_all(std::vector<std::unique_ptr<Connection>>& idle) {
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN: none left; EMFILE and the like: try again at the next poll
      }
      if (open_connections >= limits.max_connections) {
        // Full: the connection idle longest makes room; with none idle, the new one is refused.
        const auto oldest = std::min_element(
            idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a->idle_until < b->idle_until; });
        if (oldest == idle.end()) {
          ::close(fd);
          continue;
        }
        close_connection(std::move(*oldest));
        idle.erase(oldest);
      }
      ++open_connections;
      auto conn = std::make_unique<Connection>(fd);
      conn->idle_until = Clock::now() + limits.idle_timeout;
      idle.push_back(std::move(conn));
    }
  }
};

ConnectionLoop::ConnectionLoop(int listening_socket, ServeRequest serve, ConnectionLimits limits)
    : state_(std::make_unique<State>(listening_socket, std::move(serve), limits)) {}

ConnectionLoop::~ConnectionLoop() = default;

void ConnectionLoop::run() {
  State& s = *state_;
  // Accepting goes on until none is left, so the accept must not block. A deep backlog keeps a
  // burst of connections from waiting on the client's SYN retries (httplib listens with 5).
  ::fcntl(s.listen_fd, F_SETFL, ::fcntl(s.listen_fd, F_GETFL) | O_NONBLOCK);
  ::listen(s.listen_fd, SOMAXCONN);
  std::vector<std::thread> workers;
  workers.reserve(s.limits.workers);
  for (std::size_t i = 0; i < s.limits.workers; ++i) workers.emplace_back([&s] { s.worker(); });
  s.poll_loop();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
  }
  s.work_ready.notify_all();
  for (std::thread& t : workers) t.join();
  s.work.clear();
  s.returned.clear();
}

void ConnectionLoop::stop() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);  // a worker about to wait sees it
    state_->stopping = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = ::write(state_->stop_fd, &one, sizeof one);
  state_->work_ready.notify_all();
}

}  // namespace quenra
