/*
 * Each call stores its input, Brotli-compressed or as is, in a new vector in a deque and returns a
 * span over it; deque growth never moves existing elements, so earlier spans stay valid while the
 * object lives.
 */
#pragma once
// Test helper: Brotli-packs page files for an AssetTable and keeps the bytes alive.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

namespace quenra::testing {

class PackedFiles {
 public:
  std::span<const std::uint8_t> pack(std::string_view raw) {
    // Sized to the encoder's worst case; the compress call writes the length it used into size,
    // and resize trims to it.
    auto& out = store_.emplace_back(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                      reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data()));
    out.resize(size);
    return out;
  }
  std::span<const std::uint8_t> raw(std::string_view bytes) {
    auto& out = store_.emplace_back(bytes.begin(), bytes.end());
    return out;
  }

 private:
  std::deque<std::vector<std::uint8_t>> store_;
};

}  // namespace quenra::testing
