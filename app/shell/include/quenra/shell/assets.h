#pragma once
// The page's files, packed into the program at build time: a read-only map from a rooted key
// ("/index.html", "/assets/x.js") to the Brotli-compressed bytes of one file. Each entry is
// decompressed once, by the first request for it (on whichever thread), and kept.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "quenra/result.h"
#include "quenra/shell/reply.h"

namespace quenra {

struct ServedAsset {
  std::string key;           // the entry that answered, e.g. "/index.html"
  std::string content_type;  // e.g. "text/javascript"
  std::string body;          // the decompressed bytes
};

enum class AssetError : std::uint8_t { NotFound, Corrupt };

class AssetTable {
 public:
  AssetTable() = default;
  // The bytes are referred to, not copied: they must outlive the table (program data does).
  void add(std::string key, std::span<const std::uint8_t> compressed);

  // Answers a request path: one trailing "/" removed, percent-escapes decoded, empty means
  // "index.html"; then the rooted key, the key + ".html", the key + "/index.html" and finally
  // "/index.html" are tried in turn, so any unknown path yields the page document.
  Result<ServedAsset, AssetError> serve(std::string_view request_path) const;

 private:
  // One file: its compressed bytes, and what they decompress to once they have been.
  struct Entry {
    std::span<const std::uint8_t> compressed;
    mutable std::once_flag decompressed;
    mutable std::string body;
    mutable bool sound = false;
  };
  // On the heap each, as a once_flag cannot move.
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
};

// What both back ends answer a page request with: 200 and the asset with its type, or a plain
// text 404 "not found" or 500 "damaged asset".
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
