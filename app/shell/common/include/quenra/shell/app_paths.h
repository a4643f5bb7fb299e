#pragma once
// The per-user application data directory: the platform's per-user data folder with the
// application identifier appended. On Linux the folder is $XDG_DATA_HOME when it is set to an
// absolute path, else $HOME/.local/share (the home taken from the password database when HOME
// is unset).
#include <filesystem>
#include <string_view>

#include "quenra/result.h"

namespace quenra {

Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier);

}  // namespace quenra
