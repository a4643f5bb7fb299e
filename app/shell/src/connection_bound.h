#pragma once
// The development server's bound on open connections, from the limit on open files: a function
// of that limit alone, apart from the server, so that its arithmetic is tested on any limit.
#include <cstddef>
#include <cstdint>

namespace quenra {

// The connections the server may keep open under a soft limit of `file_limit` open files
// (UINT64_MAX for none): kDevServerMaxConnections, or fewer when the limit leaves no room for
// them beside the descriptors kept for the rest (server_process.h raises the limit).
std::size_t connection_bound(std::uint64_t file_limit);

// The same under the process's limit now; when it cannot be read, as under the usual 1024.
std::size_t connection_bound();

}  // namespace quenra
