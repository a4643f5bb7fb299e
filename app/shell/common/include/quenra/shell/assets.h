#pragma once
// The page's files, packed into the program at build time: a read-only map from a rooted key
// ("/index.html", "/assets/x.js") to the Brotli-compressed bytes of one file. Each entry is
// decompressed by the first request for it (on whichever thread), and kept; one that found no
// memory for it is tried again by the next request.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <brotli/types.h>

#include "quenra/result.h"
#include "quenra/shell/reply.h"

namespace quenra {

struct ServedAsset {
  std::string key;           // the entry that answered, e.g. "/index.html"
  std::string content_type;  // e.g. "text/javascript"
  std::string body;          // the decompressed bytes
};

// Corrupt: the bytes do not decode, now or ever. OutOfMemory: the decoder found no memory, and
// the next request tries again.
enum class AssetError : std::uint8_t { NotFound, Corrupt, OutOfMemory };

// Where the Brotli decoder takes its memory from: malloc when none is given.
struct DecoderHeap {
  brotli_alloc_func alloc = nullptr;
  brotli_free_func free = nullptr;
  void* opaque = nullptr;
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(DecoderHeap heap) : heap_(heap) {}
  // The bytes are referred to, not copied: they must outlive the table (program data does).
  void add(std::string key, std::span<const std::uint8_t> compressed);

  // Answers a request path: one trailing "/" removed, percent-escapes decoded, empty means
  // "index.html"; then the rooted key, the key + ".html", the key + "/index.html" and finally
  // "/index.html" are tried in turn, so any unknown path yields the page document.
  Result<ServedAsset, AssetError> serve(std::string_view request_path) const;

 private:
  enum class Decoded : std::uint8_t { not_yet, sound, corrupt };
  // One file: its compressed bytes, and what they decompress to once they have. Requests for it
  // at once decompress it one at a time under `decoding`; `decoded` is set only for an outcome
  // that lasts, and once it is, the body is read without the lock.
  struct Entry {
    std::span<const std::uint8_t> compressed;
    mutable std::mutex decoding;
    mutable std::atomic<Decoded> decoded{Decoded::not_yet};
    mutable std::string body;
  };
  // Decompresses the entry unless a lasting outcome is there: none when its body is there.
  std::optional<AssetError> decompressed(const Entry& entry) const;

  DecoderHeap heap_;
  // On the heap each, as a mutex cannot move.
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
};

// The page's answer to a want of memory, in plain text.
inline constexpr std::string_view kPageOutOfMemory = "the server is out of memory";

// What both back ends answer a page request with: 200 and the asset with its type, or a plain
// text 404 "not found", 500 "damaged asset" or 503 kPageOutOfMemory.
Reply answer_page(const AssetTable& assets, std::string_view request_path);

// The rooted key a request path is looked up under (the first candidate of `serve`).
std::string asset_key_for_path(std::string_view request_path);

// "%41" -> "A"; an escape that is not two hex digits is kept as written.
std::string percent_decode(std::string_view text);

// The type a file is served with: from its leading bytes when they show a known binary kind
// (PNG, JPEG, GIF, WebP, ICO, WOFF, WOFF2, PDF, WebAssembly), else from the key's extension,
// else "application/octet-stream".
std::string content_type_for(std::string_view key, std::string_view body);

}  // namespace quenra
