#include "connection_bound.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "quenra/devserver/devserver.h"

namespace quenra::devserver {
namespace {

// Beside the connections the spare descriptors are kept, and under a small limit a quarter of
// it, never fewer than the server's own: a limit no larger than those leaves none.
TEST(ConnectionBound, LeavesTheDescriptorsKeptAsideBesideTheConnections) {
  struct Case {
    std::uint64_t file_limit;
    std::size_t bound;
  };
  constexpr Case kCases[] = {
      {UINT64_MAX, kDevServerMaxConnections},
      {kDevServerMaxConnections + kDevServerSpareFiles, kDevServerMaxConnections},
      {kDevServerMaxConnections + kDevServerSpareFiles - 1, kDevServerMaxConnections - 1},
      {1024, 1024 - kDevServerSpareFiles},
      {4 * kDevServerSpareFiles, 3 * kDevServerSpareFiles},
      {512, 512 - 128},
      {200, 200 - 50},
      {4 * kDevServerOwnFiles, 3 * kDevServerOwnFiles},
      {100, 100 - kDevServerOwnFiles},
      {kDevServerOwnFiles + 1, 1},
      {kDevServerOwnFiles, 0},
      {0, 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(connection_bound(c.file_limit), c.bound) << "under " << c.file_limit;
}

}  // namespace
}  // namespace quenra::devserver
