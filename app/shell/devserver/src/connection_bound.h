#pragma once
// The development server's bound on open connections, from the limit on open files: a function
// of that limit alone, apart from the server, so that its arithmetic is tested on any limit.
#include <cstddef>
#include <cstdint>

namespace quenra::devserver {

// The connections the server may keep open under a soft limit of `file_limit` open files
// (UINT64_MAX for none): kLimits.max_connections, or fewer when the limit leaves no room for
// them beside the descriptors kept for the rest (limits.h; server_process.h raises the limit).
// None when the limit is too small for a single one.
std::size_t connection_bound(std::uint64_t file_limit);

// The process's soft limit on open files now: UINT64_MAX for none, the usual 1024 when it
// cannot be read.
std::uint64_t file_limit();

}  // namespace quenra::devserver
