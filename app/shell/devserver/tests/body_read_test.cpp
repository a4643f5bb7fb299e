// A request's body read on its own, over a real connection on loopback with a real budget: whole
// within its bound, past it, chunked with a trailer, a client told to go on only once there is
// room, and no room by the deadline.
#include "body_read.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quenra::devserver {
namespace {

using namespace std::chrono_literals;
using End = BodyRead::End;

constexpr BudgetBounds kBounds{.bodies = 256u << 10,
                               .body_reserve = 16u << 10,
                               .small_body = 1024,
                               .replies = 1u << 20,
                               .reply_reserve = 0,
                               .small_reply = 0};

struct Connection : BodyRead::Owner {
  void body_ended(End end) noexcept override { ended = end; }
  std::optional<End> ended;
};

// The server's end of a connection, its head read and parsed as a session's is, and the client's.
class BodyReadTest : public ::testing::Test {
 protected:
  BodyReadTest() {
    Acceptor acceptor(io_, {asio::ip::make_address("127.0.0.1"), 0});
    client_.connect(acceptor.local_endpoint());
    Socket accepted(io_);
    acceptor.accept(accepted);
    stream_.emplace(std::move(accepted));
    read_.emplace(*stream_, memory_, buffer_, *admission_, kBounds.small_body);
  }

  // Sends `bytes` from the client, and reads the head they begin with.
  void send_head(std::string_view bytes) {
    send(bytes);
    parser_.emplace();
    parser_->body_limit(boost::none);
    while (!parser_->is_header_done()) {
      buffer_.commit(stream_->socket().read_some(buffer_.prepare(4096)));
      boost::beast::error_code ec;
      buffer_.consume(parser_->put(buffer_.data(), ec));
      ASSERT_TRUE(!ec || ec == boost::beast::http::error::need_more) << ec.message();
    }
  }
  void send(std::string_view bytes) { asio::write(client_, asio::buffer(bytes.data(), bytes.size())); }
  void start(std::size_t bound, Clock::time_point due = Clock::now() + 30s) {
    read_->start(connection_, *parser_, bound, due);
  }
  // Runs the io context until the read has ended.
  void run_to_end() {
    io_.restart();
    while (!connection_->ended && io_.run_one_for(30s) > 0) {
    }
  }
  // Runs what is ready, until nothing is.
  void settle() {
    io_.restart();
    while (io_.poll() > 0) io_.restart();
  }
  const std::string& body() { return parser_->get().body(); }

  MemoryBudget budget_{kBounds};  // outlives the io context, whose handlers may hold the room's wait
  asio::io_context io_{1};
  std::shared_ptr<BodyAdmission> admission_ = std::make_shared<BodyAdmission>(budget_, io_.get_executor());
  tcp::socket client_{io_};
  std::optional<Stream> stream_;
  StreamMemory memory_;
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::optional<BodyRead> read_;
  std::shared_ptr<Connection> connection_ = std::make_shared<Connection>();
};

std::string post_head(std::string_view framing) {
  return "POST /ipc/save HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(framing) + "\r\n";
}

TEST_F(BodyReadTest, ABodyWithinItsBoundIsReadWholeInRoomOfItsLength) {
  const std::string sent(100000, 'b');
  send_head(post_head("Content-Length: 100000\r\n") + sent);
  start(200000);
  run_to_end();
  EXPECT_EQ(connection_->ended, End::whole);
  EXPECT_EQ(body(), sent);
  EXPECT_EQ(admission_->held(), sent.size()) << "room for its length, no more";
}

TEST_F(BodyReadTest, AChunkedBodyIsReadWithItsTrailerOrEndsPastItsBound) {
  struct Case {
    const char* what;
    std::string chunks;
    std::size_t bound;
    End end;
    std::string body;
  };
  const Case cases[] = {
      {"with a trailer", "5\r\nhello\r\n6\r\n world\r\n0\r\nX-Sum: 11\r\n\r\n", 100, End::whole, "hello world"},
      {"past its bound", "7d0\r\n" + std::string(2000, 'c') + "\r\n0\r\n\r\n", 1000, End::over_bound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    connection_->ended.reset();
    admission_->end();
    buffer_.clear();
    send_head(post_head("Transfer-Encoding: chunked\r\n") + c.chunks);
    start(c.bound);
    run_to_end();
    EXPECT_EQ(connection_->ended, c.end);
    if (c.end == End::whole) {
      EXPECT_EQ(body(), c.body);
      EXPECT_EQ(parser_->get()["X-Sum"], "11");
    }
  }
}

// The budget's room for large bodies is taken, its reserve left to small ones.
MemoryBudget::Hold take_all_room(MemoryBudget& budget) {
  auto all = budget.try_take(kBounds.bodies - kBounds.body_reserve);
  EXPECT_TRUE(all);
  return std::move(*all);
}

TEST_F(BodyReadTest, AClientThatAsksIsToldToGoOnOnlyOnceThereIsRoom) {
  MemoryBudget::Hold taken = take_all_room(budget_);
  send_head(post_head("Content-Length: 5000\r\nExpect: 100-continue\r\n"));
  start(10000);
  settle();
  EXPECT_EQ(client_.available(), 0u) << "told to go on without room";
  EXPECT_FALSE(connection_->ended);
  taken.release();
  constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  while (client_.available() < kContinue.size() && io_.run_one_for(30s) > 0) {
  }
  std::string told(kContinue.size(), '\0');
  asio::read(client_, asio::buffer(told));
  EXPECT_EQ(told, kContinue);
  const std::string sent(5000, 'g');
  send(sent);
  run_to_end();
  EXPECT_EQ(connection_->ended, End::whole);
  EXPECT_EQ(body(), sent);
}

TEST_F(BodyReadTest, ABodyThatFindsNoRoomByItsDeadlineEndsWithNoneHeld) {
  MemoryBudget::Hold taken = take_all_room(budget_);
  const std::size_t held_before = budget_.bodies_held();
  send_head(post_head("Content-Length: 5000\r\n") + std::string(5000, 'n'));
  start(10000, Clock::now() + 50ms);
  run_to_end();
  EXPECT_EQ(connection_->ended, End::no_room);
  EXPECT_EQ(admission_->held(), 0u);
  EXPECT_EQ(budget_.bodies_held(), held_before);
}

}  // namespace
}  // namespace quenra::devserver
