#pragma once
// The table of the page's files that the build packed into this executable (ui/dist, or a
// small placeholder page when the page was not built when the program was configured).
#include "quenra/shell/assets.h"

namespace quenra {

AssetTable embedded_assets();

}  // namespace quenra
