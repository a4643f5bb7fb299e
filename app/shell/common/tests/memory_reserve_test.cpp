// The memory reserve under a real shortage: a child process with a lowered address-space limit
// parses arguments far larger than it may hold, and lives to answer the next call.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "quenra/commands/invoke.h"
#include "quenra/shell/memory_reserve.h"
#include "quenra/testing/record_json.h"
#include "quenra/testing/repeated.h"
#include "quenra/testing/sanitizers.h"
#include "quenra/testing/temp_store.h"

namespace quenra {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

using testing::repeated;

// The process's address space now, in bytes.
std::size_t address_space() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Runs `scenario` in a child process and answers its exit status: 0 when every check held; a
// child that a failed allocation ended is killed by SIGABRT instead.
int in_child(int (*scenario)()) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(scenario());
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// A store, the arguments too large to parse, and a limit that leaves room for little more
// than the reserve: ~600 MiB of document for a 16 MiB body, ~380 MiB of room.
struct Shortage {
  testing::TempDir dir;
  DbState state{{}, testing::open_store(dir)};
  const std::string empty_objects = repeated("{}", 16 * MiB / 3);
  const std::string backup = "{\"backup\":{\"version\":1,\"pistons\":[" + empty_objects + "]}}";
  const std::string beside_an_id = "{\"id\":\"x\",\"a\":[" + empty_objects + "]}";

  bool limit() {
    install_memory_reserve(kDefaultMemoryReserveBytes);
    const rlimit room{address_space() + 256 * MiB, RLIM_INFINITY};
    return setrlimit(RLIMIT_AS, &room) == 0;
  }
  // A small call as the page makes them, once the call before has given back its memory. The
  // reserve is taken again if the heap left room for it (freed blocks between live ones keep
  // their address space); the next call is refused as well without it.
  bool small_call_answers(int n) {
    malloc_trim(0);
    rearm_memory_reserve();
    const std::string id = "veh-" + std::to_string(n);
    return invoke_handler(&state, "save_vehicle", "{\"vehicle\":" + testing::vehicle_json(id) + "}").ok &&
           invoke_handler(&state, "get_vehicle", "{\"id\":\"" + id + "\"}").text.find(id) != std::string::npos;
  }
};

bool out_of_memory(const CommandAnswer& answer) {
  return !answer.ok && answer.refusal == CallRefusal::out_of_memory &&
         answer.text == "command refused: the server is out of memory";
}

int one_call_after_another() {
  Shortage s;
  if (!invoke_handler(&s.state, "seed_defaults", "{}").ok) return 2;
  if (!s.limit()) return 3;
  for (int round = 0; round < 2; ++round) {
    if (!out_of_memory(invoke_handler(&s.state, "import_calibration", s.backup))) return 10 + round;
    if (!s.small_call_answers(round)) return 20 + round;
    if (!out_of_memory(invoke_handler(&s.state, "get_vehicle", s.beside_an_id))) return 30 + round;
    if (!s.small_call_answers(10 + round)) return 40 + round;
  }
  // Nothing of the refused imports was written.
  const CommandAnswer pistons = invoke_handler(&s.state, "list_pistons", "{}");
  if (!pistons.ok || pistons.text.find("\"id\":\"\"") != std::string::npos) return 50;
  return 0;
}

int calls_on_many_threads() {
  Shortage s;
  if (!s.limit()) return 3;
  std::atomic<int> refused{0};
  std::atomic<int> strange{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const CommandAnswer answer = invoke_handler(&s.state, t % 2 == 0 ? "import_calibration" : "get_vehicle",
                                                  t % 2 == 0 ? s.backup : s.beside_an_id);
      (out_of_memory(answer) ? refused : strange).fetch_add(1);
    });
  }
  for (auto& thread : threads) thread.join();
  if (strange.load() != 0 || refused.load() != 4) return 10 + strange.load();
  return s.small_call_answers(0) ? 0 : 20;
}

// Why this build cannot make a real shortage, or nullptr when it can.
const char* no_shortage_here() {
#if QUENRA_ADDRESS_SANITIZER
  return "the sanitizer's allocator takes address space of its own";
#elif QUENRA_THREAD_SANITIZER
  return "ThreadSanitizer's operator new ends the process when an allocation fails, never calling the new handler";
#else
  return nullptr;
#endif
}

TEST(MemoryReserve, ACallThatRunsOutOfMemoryIsRefusedAndTheNextIsAnswered) {
  if (const char* why = no_shortage_here()) GTEST_SKIP() << why;
  EXPECT_EQ(in_child(&one_call_after_another), 0);
}

TEST(MemoryReserve, CallsRunningOutOfMemoryOnManyThreadsAtOnceLeaveTheProcessAlive) {
  if (const char* why = no_shortage_here()) GTEST_SKIP() << why;
  EXPECT_EQ(in_child(&calls_on_many_threads), 0);
}

int given_back_then_taken_again() {
  install_memory_reserve(64 * MiB);
  if (!rearm_memory_reserve()) return 2;  // held already: nothing to take
  const rlimit room{address_space() + 32 * MiB, RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &room) != 0) return 3;
  std::vector<char> first;
  try {
    first.resize(48 * MiB);  // fits only in the reserve's room, given back for it
  } catch (const std::bad_alloc&) {
    return 4;
  }
  if (rearm_memory_reserve()) return 5;  // no room for a reserve while that is held
  try {
    std::vector<char> second(48 * MiB);
    return 6;  // without a reserve, the failure throws
  } catch (const std::bad_alloc&) {
  }
  first = std::vector<char>();
  return rearm_memory_reserve() ? 0 : 7;
}

TEST(MemoryReserve, IsGivenBackForTheFirstFailureAndTakenAgainOnceMemoryIsBack) {
  if (const char* why = no_shortage_here()) GTEST_SKIP() << why;
  EXPECT_EQ(in_child(&given_back_then_taken_again), 0);
}

}  // namespace
}  // namespace quenra
