/*
 * Derives the connection bound from the soft open-file limit, which getrlimit supplies, keeping
 * some descriptors back for everything else.
 */
#include "connection_bound.h"

#include <algorithm>

#include <sys/resource.h>

#include "quenra/devserver/limits.h"

namespace quenra::devserver {

std::size_t connection_bound(std::uint64_t file_limit) {
  // Kept is a quarter of the limit, clamped between own_files and spare_files; a limit at or below
  // that leaves no connection.
  const std::uint64_t kept = std::clamp<std::uint64_t>(file_limit / 4, kLimits.own_files, kLimits.spare_files);
  if (file_limit <= kept) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(file_limit - kept, kLimits.max_connections));
}

std::uint64_t file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace quenra::devserver
