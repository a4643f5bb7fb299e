#include "quenra/shell/app_paths.h"

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace quenra {

Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier) {
  std::filesystem::path base;
  // The XDG rules ignore a relative value: it would depend on the working directory.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* entry = getpwuid(getuid());
      home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return Err{std::string("no home directory for this user")};
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / std::string(identifier);
}

}  // namespace quenra
