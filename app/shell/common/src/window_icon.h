#pragma once
// The default window icon: 32 x 32 opaque pixels, four bytes each (red, green, blue, alpha),
// row after row, generated at build time from icons/32x32.png.
#include <cstdint>

namespace quenra {

extern const std::uint8_t kWindowIconRgba[4096];

}  // namespace quenra
