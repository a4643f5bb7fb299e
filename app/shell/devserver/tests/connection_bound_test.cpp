#include "connection_bound.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "quenra/devserver/limits.h"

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
      {UINT64_MAX, kLimits.max_connections},
      {kLimits.max_connections + kLimits.spare_files, kLimits.max_connections},
      {kLimits.max_connections + kLimits.spare_files - 1, kLimits.max_connections - 1},
      {1024, 1024 - kLimits.spare_files},
      {4 * kLimits.spare_files, 3 * kLimits.spare_files},
      {512, 512 - 128},
      {200, 200 - 50},
      {4 * kLimits.own_files, 3 * kLimits.own_files},
      {100, 100 - kLimits.own_files},
      {kLimits.own_files + 1, 1},
      {kLimits.own_files, 0},
      {0, 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(connection_bound(c.file_limit), c.bound) << "under " << c.file_limit;
}

}  // namespace
}  // namespace quenra::devserver
