/*
 * Checks connection_bound against the descriptor limit: the bound is the limit less
 * kDevServerSpareFiles, capped at kDevServerMaxConnections and never below kDevServerSpareFiles.
 */
#include "connection_bound.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "quenra/shell/devserver.h"

namespace quenra {
namespace {

TEST(ConnectionBound, LeavesTheSpareDescriptorsBesideTheConnections) {
  struct Case {
    std::uint64_t file_limit;
    std::size_t bound;
  };
  constexpr Case kCases[] = {
      {UINT64_MAX, kDevServerMaxConnections},
      {kDevServerMaxConnections + kDevServerSpareFiles, kDevServerMaxConnections},
      {kDevServerMaxConnections + kDevServerSpareFiles - 1, kDevServerMaxConnections - 1},
      {1024, 1024 - kDevServerSpareFiles},
      {2 * kDevServerSpareFiles, kDevServerSpareFiles},
      // Below twice the spare descriptors the bound stays at the spare count.
      {200, kDevServerSpareFiles},
      {0, kDevServerSpareFiles},
  };
  // For example, a limit of kDevServerMaxConnections + kDevServerSpareFiles - 1 is one descriptor
  // short, so the bound drops to kDevServerMaxConnections - 1.
  for (const Case& c : kCases) EXPECT_EQ(connection_bound(c.file_limit), c.bound) << "under " << c.file_limit;
}

}  // namespace
}  // namespace quenra
