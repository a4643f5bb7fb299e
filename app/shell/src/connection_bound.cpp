/*
 * Turns the soft limit on open files into a connection bound: the full maximum when the spare
 * descriptors fit beside it, else the limit less the spares, and never fewer than the spares' own
 * count.
 */
#include "connection_bound.h"

#include <algorithm>

#include <sys/resource.h>

#include "quenra/shell/devserver.h"

namespace quenra {

std::size_t connection_bound(std::uint64_t file_limit) {
  if (file_limit >= kDevServerMaxConnections + kDevServerSpareFiles) return kDevServerMaxConnections;
  return static_cast<std::size_t>(std::max<std::uint64_t>(file_limit, 2 * kDevServerSpareFiles) - kDevServerSpareFiles);
}

std::size_t connection_bound() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return connection_bound(1024);
  // No limit goes in as UINT64_MAX, which always takes the first branch and gives the full
  // maximum.
  if (limit.rlim_cur == RLIM_INFINITY) return connection_bound(UINT64_MAX);
  return connection_bound(static_cast<std::uint64_t>(limit.rlim_cur));
}

}  // namespace quenra
