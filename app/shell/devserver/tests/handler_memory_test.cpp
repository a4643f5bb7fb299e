// A handler handed to the io thread in memory set aside for it: the operation that carries it
// lives in that memory while it waits, the memory is free again once the handler is taken out to
// run, a second handler handed over meanwhile lives on the heap, and each runs on the io thread,
// never inline. Handed over from other threads while the io thread runs: under ThreadSanitizer
// too.
#include "handler_memory.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace quenra::devserver {
namespace {

// Whether a block the memory's allocator gives now is the memory's own: false while a handler
// lives in it. The block is given back at once.
bool memory_is_free(HandlerMemory& memory) {
  HandlerMemory::Allocator<char> allocator(memory);
  char* block = allocator.allocate(1);
  const auto* first = reinterpret_cast<const char*>(&memory);
  const bool own = block >= first && block < first + sizeof(memory);
  allocator.deallocate(block, 1);
  return own;
}

TEST(HandlerMemory, TheHandlerWaitsInTheMemoryAndFreesItAsItIsTakenOutToRun) {
  boost::asio::io_context io;
  HandlerMemory memory;
  ASSERT_TRUE(memory_is_free(memory));
  bool ran = false;
  bool free_as_it_ran = false;
  memory.post(io.get_executor(), [&] {
    ran = true;
    free_as_it_ran = memory_is_free(memory);
  });
  EXPECT_FALSE(ran) << "run inline";
  EXPECT_FALSE(memory_is_free(memory)) << "the waiting handler is not in the memory";
  EXPECT_EQ(io.run(), 1u);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(free_as_it_ran) << "the memory was still taken while its handler ran";
  EXPECT_TRUE(memory_is_free(memory));
}

TEST(HandlerMemory, ASecondHandlerHandedOverMeanwhileLivesOnTheHeap) {
  boost::asio::io_context io;
  HandlerMemory memory;
  std::vector<int> ran;
  memory.post(io.get_executor(), [&] { ran.push_back(1); });
  memory.post(io.get_executor(), [&] { ran.push_back(2); });
  EXPECT_FALSE(memory_is_free(memory));
  EXPECT_EQ(io.run(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2})) << "a handler was lost or overwritten";
  EXPECT_TRUE(memory_is_free(memory));
}

// As a call's thread hands its answer over: from another thread, each time once the memory is
// free again, so that every handler is made in the memory the last one left on the io thread,
// and nothing but the memory's own hand-back orders the two.
TEST(HandlerMemory, HandlersHandedOverFromOtherThreadsRunOnTheIoThread) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::thread io_thread([&] { io.run(); });
  const std::thread::id io_id = io_thread.get_id();

  std::atomic<int> ran{0};
  std::atomic<int> elsewhere{0};
  {
    std::latch start(kThreads);
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        HandlerMemory memory;
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
          memory.post(io.get_executor(), [&ran, &elsewhere, io_id] {
            if (std::this_thread::get_id() != io_id) ++elsewhere;
            ++ran;
          });
          while (!memory_is_free(memory)) std::this_thread::yield();
        }
      });
    }
  }
  work.reset();
  io_thread.join();
  EXPECT_EQ(ran.load(), kThreads * kRounds);
  EXPECT_EQ(elsewhere.load(), 0) << "a handler ran off the io thread";
}

}  // namespace
}  // namespace quenra::devserver
