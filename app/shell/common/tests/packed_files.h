#pragma once
// Test helpers: Brotli-packs page files for an AssetTable and keeps the bytes alive; a heap for
// the table's decoder that can be told to run out.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "quenra/shell/assets.h"

namespace quenra::testing {

class PackedFiles {
 public:
  std::span<const std::uint8_t> pack(std::string_view raw) {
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

// The decoder's blocks come from malloc, but from the `nth` one asked for on (counted from 0)
// they fail, as when memory has run out, until memory is back.
class FailingDecoderHeap {
 public:
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

  DecoderHeap heap() { return {&allocate, &release, this}; }
  void fail_from(std::size_t nth) {
    asked_ = 0;
    refused_ = false;
    fail_from_ = nth;
  }
  void memory_back() { fail_from_ = kNever; }
  // Whether a block was refused since fail_from.
  bool refused() const { return refused_; }

 private:
  static void* allocate(void* opaque, std::size_t size) {
    auto* self = static_cast<FailingDecoderHeap*>(opaque);
    if (self->asked_++ >= self->fail_from_) {
      self->refused_ = true;
      return nullptr;
    }
    return std::malloc(size);
  }
  static void release(void*, void* block) { std::free(block); }

  std::atomic<std::size_t> asked_{0};
  std::atomic<std::size_t> fail_from_{kNever};
  std::atomic<bool> refused_{false};
};

}  // namespace quenra::testing
