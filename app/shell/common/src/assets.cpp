/*
 * Serves embedded, brotli-compressed files by request path. serve turns the path into a key and
 * tries it, then key + ".html", then key + "/index.html", and finally "/index.html". It decodes
 * the first entry it finds on that entry's first use and labels it with a content type from its
 * leading bytes, or else from its extension. Once a decode has not run out of memory, its result
 * (the body or the damage) is kept; a decode that ran out of memory leaves nothing behind.
 * answer_page maps the outcome to a 200, 404, 500 or 503 reply.
 */
#include "quenra/shell/assets.h"

#include <brotli/decode.h>
#include <array>
#include <memory>
#include <new>

namespace quenra {
namespace {

// Gives the value 0 to 15 of a hex digit in either case, or -1, which percent_decode treats as no
// escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the decoder failed for want of memory rather than for the bytes it was given.
bool out_of_memory(BrotliDecoderErrorCode code) {
  switch (code) {
    case BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES:
    case BROTLI_DECODER_ERROR_ALLOC_TREE_GROUPS:
    case BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MAP:
    case BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_1:
    case BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_2:
    case BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES: return true;
    default: return false;
  }
}

// Runs the whole input through one decoder built on the table's allocator, moving a 64 KiB chunk
// into out on each pass while the decoder asks for more output. The loop starts in that state, so
// it runs at least once.
Result<std::string, AssetError> decompress(const DecoderHeap& heap, std::span<const std::uint8_t> in) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(heap.alloc, heap.free, heap.opaque), &BrotliDecoderDestroyInstance);
  if (state == nullptr) return Err{AssetError::OutOfMemory};
  std::string out;
  const std::uint8_t* next_in = in.data();
  std::size_t avail_in = in.size();
  std::array<std::uint8_t, 64 * 1024> chunk{};
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    try {
      out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
    } catch (const std::bad_alloc&) {
      return Err{AssetError::OutOfMemory};
    }
  }
  // A failed allocation is reported as OutOfMemory, so the caller leaves the entry undecided
  // rather than marking it damaged.
  if (result == BROTLI_DECODER_RESULT_ERROR && out_of_memory(BrotliDecoderGetErrorCode(state.get()))) {
    return Err{AssetError::OutOfMemory};
  }
  // Truncated input stops at NEEDS_MORE_INPUT; trailing bytes after the stream are corrupt too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return Err{AssetError::Corrupt};
  return out;
}

bool starts_with(std::string_view body, std::string_view magic) { return body.substr(0, magic.size()) == magic; }

}  // namespace

// The span is only a view, so the compressed bytes must outlive the table. A repeated key replaces
// the earlier entry. Each entry sits behind a unique_ptr, so the mutex and atomic inside it keep
// their address.
void AssetTable::add(std::string key, std::span<const std::uint8_t> compressed) {
  auto entry = std::make_unique<Entry>();
  entry->compressed = compressed;
  entries_.insert_or_assign(std::move(key), std::move(entry));
}

// Decodes each %XY once. A % without two hex digits after it is copied as is: "%2525" gives "%25",
// and "%4" stays.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit(text[i + 1]);
      const int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Drops one trailing slash, decodes, then removes at most one leading slash and adds one back. So
// "/docs/" gives "/docs", "" and "/" give "/index.html", and "//" gives "/".
std::string asset_key_for_path(std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) return "/index.html";
  if (path.front() == '/') path.erase(0, 1);
  return "/" + path;
}

Result<ServedAsset, AssetError> AssetTable::serve(std::string_view request_path) const {
  const std::string key = asset_key_for_path(request_path);
  // The last candidate makes any unmatched path fall back to the page document when the table has
  // one. A decode failure ends the search instead of moving to the next candidate.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    const auto found = entries_.find(candidate);
    if (found == entries_.end()) continue;
    const Entry& entry = *found->second;
    if (const auto failed = decompressed(entry)) return Err{*failed};
    ServedAsset asset{found->first, {}, entry.body};
    asset.content_type = content_type_for(asset.key, asset.body);
    return asset;
  }
  return Err{AssetError::NotFound};
}

// The acquire load skips the lock once the entry is decided. Under the lock the flag is read
// again, since another thread may have decoded meanwhile. The body is written before the release
// store, so a reader that sees sound also sees the body.
std::optional<AssetError> AssetTable::decompressed(const Entry& entry) const {
  Decoded decoded = entry.decoded.load(std::memory_order_acquire);
  if (decoded == Decoded::not_yet) {
    const std::lock_guard lock(entry.decoding);
    decoded = entry.decoded.load(std::memory_order_relaxed);
    if (decoded == Decoded::not_yet) {
      auto body = decompress(heap_, entry.compressed);
      // Returning before the store keeps the entry not_yet, so a later request decodes again once
      // memory is back.
      if (!body && body.error() == AssetError::OutOfMemory) return AssetError::OutOfMemory;
      decoded = body ? Decoded::sound : Decoded::corrupt;
      if (body) entry.body = std::move(body).value();
      entry.decoded.store(decoded, std::memory_order_release);
    }
  }
  if (decoded == Decoded::corrupt) return AssetError::Corrupt;
  return std::nullopt;
}

Reply answer_page(const AssetTable& assets, std::string_view request_path) {
  auto served = assets.serve(request_path);
  if (!served) {
    switch (served.error()) {
      case AssetError::Corrupt: return text_reply(500, "damaged asset");
      case AssetError::OutOfMemory: return text_reply(503, kPageOutOfMemory);
      case AssetError::NotFound: break;
    }
    return text_reply(404, "not found");
  }
  return {200, std::move(served->content_type), std::move(served->body)};
}

// Leading bytes win over the extension, so a PNG stored as "/logo.bin" is image/png. The extension
// comes from the last path segment only and is matched case-sensitively, so "/dir.d/file" has
// none.
std::string content_type_for(std::string_view key, std::string_view body) {
  struct Magic {
    std::string_view bytes;
    std::string_view type;
  };
  static constexpr std::array<Magic, 9> kMagic{{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"%PDF-", "application/pdf"},
      {std::string_view("\x00"
                        "asm",
                        4),
       "application/wasm"},
  }};
  for (const Magic& m : kMagic) {
    if (starts_with(body, m.bytes)) return std::string(m.type);
  }
  // A WebP body needs twelve bytes: its tag follows the four-byte RIFF tag and a four-byte size.
  if (starts_with(body, "RIFF") && body.size() >= 12 && body.substr(8, 4) == "WEBP") return "image/webp";

  struct Extension {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Extension, 17> kExtensions{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot);
    for (const Extension& e : kExtensions) {
      if (ext == e.ext) return std::string(e.type);
    }
  }
  return "application/octet-stream";
}

}  // namespace quenra
