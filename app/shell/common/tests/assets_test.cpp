#include "quenra/shell/assets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "packed_files.h"

namespace quenra {
namespace {

using testing::FailingDecoderHeap;
using testing::PackedFiles;

// A script long and varied enough that its decoder asks for blocks of every kind.
std::string long_script() {
  std::string script;
  for (int i = 0; i < 20000; ++i) {
    script.append("const v").append(std::to_string(i)).append(" = ").append(std::to_string(i * 7919 % 10007));
    script.append(i % 3 == 0 ? ";\n" : "; // next\n");
  }
  return script;
}

class AssetTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.add("/index.html", files.pack("<!doctype html>page"));
    table.add("/assets/index-BygAsEMg.js", files.pack("console.log(1)"));
    table.add("/assets/index-CUNwKh0q.css", files.pack("body{}"));
    table.add("/about.html", files.pack("about"));
    table.add("/docs/index.html", files.pack("docs"));
    table.add("/a b.txt", files.pack("spaced"));
    table.add("/logo.bin", files.pack(std::string("\x89PNG\r\n\x1a\n....", 12)));
  }
  PackedFiles files;
  AssetTable table;
};

TEST_F(AssetTableTest, LookupRulesPickTheEntry) {
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  };
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"index.html", "/index.html", "text/html"},
      {"/assets/index-CUNwKh0q.css", "/assets/index-CUNwKh0q.css", "text/css"},
      {"/assets/index-BygAsEMg.js", "/assets/index-BygAsEMg.js", "text/javascript"},
      {"/assets/index-BygAsEMg.js/", "/assets/index-BygAsEMg.js", "text/javascript"},   // one trailing "/" dropped
      {"/assets/index%2DBygAsEMg.js", "/assets/index-BygAsEMg.js", "text/javascript"},  // escapes decoded
      {"/about", "/about.html", "text/html"},                                           // then key + ".html"
      {"/docs", "/docs/index.html", "text/html"},                                       // then key + "/index.html"
      {"/docs/", "/docs/index.html", "text/html"},
      {"/a%20b.txt", "/a b.txt", "text/plain"},
      {"/vehicles", "/index.html", "text/html"},  // unknown paths give the page document
      {"/assets/missing.js", "/index.html", "text/html"},
      {"//", "/index.html", "text/html"},       // "/" after the trailing one is removed: key "/"
      {"/logo.bin", "/logo.bin", "image/png"},  // leading bytes beat the extension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto served = table.serve(c.path);
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->content_type, c.type);
  }
  EXPECT_EQ(table.serve("/assets/index-CUNwKh0q.css")->body, "body{}");
}

TEST(AssetTable, WithoutADocumentUnknownPathsAreNotFound) {
  PackedFiles files;
  AssetTable table;
  table.add("/style.css", files.pack("x"));
  ASSERT_FALSE(table.serve("/nothing").ok());
  EXPECT_EQ(table.serve("/nothing").error(), AssetError::NotFound);
  EXPECT_TRUE(table.serve("/style.css").ok());
}

TEST(AssetTable, DamagedEntriesAreReportedNotServed) {
  PackedFiles files;
  AssetTable table;
  // Appended, not added: GCC 12 optimising at -O1 takes a temporary string's + for a write out of bounds.
  auto good = files.pack(std::string(5000, 'a').append("end"));
  table.add("/truncated.js", good.first(good.size() / 2));
  table.add("/garbage.js", files.raw("this is not brotli at all"));
  std::vector<std::uint8_t> trailing(good.begin(), good.end());
  trailing.push_back(0x42);
  table.add("/trailing.js",
            files.raw(std::string_view(reinterpret_cast<const char*>(trailing.data()), trailing.size())));
  for (const char* key : {"/truncated.js", "/garbage.js", "/trailing.js"}) {
    SCOPED_TRACE(key);
    for (int again = 0; again < 2; ++again) {  // decompressed once, and damaged every time after
      auto served = table.serve(key);
      ASSERT_FALSE(served.ok());
      EXPECT_EQ(served.error(), AssetError::Corrupt);
    }
  }
}

// The decoder's memory runs out at each of its blocks in turn, the first (its state) among them:
// the file is answered out of memory, never as damaged, and once memory is back it is served
// whole. The table ends at the first block past the decoder's last.
TEST(AssetTable, AFileWhoseDecoderFoundNoMemoryIsServedWholeOnceMemoryIsBack) {
  PackedFiles files;
  const std::string script = long_script();
  const auto packed = files.pack(script);
  std::size_t nth = 0;
  for (;; ++nth) {
    SCOPED_TRACE("failing from the decoder's block " + std::to_string(nth));
    FailingDecoderHeap memory;
    AssetTable table(memory.heap());
    table.add("/index.html", packed);
    memory.fail_from(nth);
    auto served = table.serve("/index.html");
    if (!memory.refused()) {
      ASSERT_TRUE(served.ok());
      EXPECT_TRUE(served->body == script) << "not the file as packed";
      break;
    }
    ASSERT_FALSE(served.ok());
    EXPECT_EQ(served.error(), AssetError::OutOfMemory);
    const Reply refused = answer_page(table, "/");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.content_type, "text/plain");
    EXPECT_EQ(refused.body, kPageOutOfMemory);
    memory.memory_back();
    const Reply page = answer_page(table, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_TRUE(page.body == script) << "not the file as packed";
  }
  EXPECT_GE(nth, 3U) << "the decoder asked for fewer blocks than a long file needs";
}

// Requests at once while the decoder finds no memory, and after it is back: each is answered
// out of memory or with the whole file, and the file is decompressed once memory is there.
TEST(AssetTable, RequestsAtOnceForAFileWithoutMemoryAreEachRefusedOrServedWhole) {
  PackedFiles files;
  const std::string script = long_script();
  FailingDecoderHeap memory;
  AssetTable table(memory.heap());
  table.add("/index.html", files.pack(script));
  memory.fail_from(0);
  std::atomic<int> whole{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> requests;
  for (int i = 0; i < 8; ++i) {
    requests.emplace_back([&, i] {
      if (i == 4) memory.memory_back();
      auto served = table.serve("/");
      if (served.ok() && served->body == script) ++whole;
      if (!served.ok() && served.error() == AssetError::OutOfMemory) ++refused;
    });
  }
  for (std::thread& request : requests) request.join();
  EXPECT_EQ(whole + refused, 8);
  EXPECT_EQ(table.serve("/")->body, script);
}

// An entry is decompressed once and kept: requests on many threads at once, the first among
// them, are each served the whole of it.
TEST(AssetTable, LargeEntriesDecompressWholeForEveryRequestAtOnce) {
  PackedFiles files;
  AssetTable table;
  std::string big;
  for (int i = 0; i < 200000; ++i) big += std::to_string(i * 7919 % 10007);
  table.add("/index.html", files.pack(big));
  std::vector<std::thread> requests;
  std::atomic<int> whole{0};
  for (int i = 0; i < 8; ++i) {
    requests.emplace_back([&] {
      if (table.serve("/")->body == big) ++whole;
    });
  }
  for (std::thread& request : requests) request.join();
  EXPECT_EQ(whole.load(), 8);
  EXPECT_EQ(table.serve("/index.html")->body, big);
}

TEST(AnswerPage, ServedDamagedAndMissingPages) {
  PackedFiles files;
  AssetTable table;
  table.add("/style.css", files.pack("a{}"));
  table.add("/garbage.js", files.raw("this is not brotli at all"));
  const Reply served = answer_page(table, "/style.css");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.content_type, "text/css");
  EXPECT_EQ(served.body, "a{}");
  const Reply damaged = answer_page(table, "/garbage.js");
  EXPECT_EQ(damaged.status, 500);
  EXPECT_EQ(damaged.content_type, "text/plain");
  EXPECT_EQ(damaged.body, "damaged asset");
  const Reply missing = answer_page(table, "/nothing");  // no document to fall back to
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.content_type, "text/plain");
  EXPECT_EQ(missing.body, "not found");
}

TEST(ContentType, FromExtensionOrLeadingBytes) {
  struct Case {
    const char* key;
    std::string body;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "<!doctype html>", "text/html"},
      {"/x.css", "a{}", "text/css"},
      {"/x.js", "export {}", "text/javascript"},
      {"/x.mjs", "", "text/javascript"},
      {"/x.json", "{}", "application/json"},
      {"/x.svg", "<svg/>", "image/svg+xml"},
      {"/x.woff2", "wOF2....", "font/woff2"},
      {"/x.ico", std::string("\0\0\1\0", 4), "image/x-icon"},
      {"/picture", "\xff\xd8\xff\xe0....", "image/jpeg"},  // no extension, known kind
      {"/x.dat", "GIF89a...", "image/gif"},
      {"/x.txt", std::string("RIFF\4\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"/LICENSE", "MIT", "application/octet-stream"},
      {"/x.unknown", "text", "application/octet-stream"},
      {"/dir.d/file", "text", "application/octet-stream"},  // a dot in a folder is no extension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(content_type_for(c.key, c.body), c.type);
  }
}

TEST(PercentDecode, KeepsMalformedEscapes) {
  EXPECT_EQ(percent_decode("a%41%62"), "aAb");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("%"), "%");
  EXPECT_EQ(percent_decode("%2525"), "%25");  // decoded once only
  EXPECT_EQ(percent_decode("%E2%80%94"), "\xE2\x80\x94");
}

}  // namespace
}  // namespace quenra
