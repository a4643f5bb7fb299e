/*
 * Checks the form of new_uuid_text over 200 calls and that now_ms falls between two system_clock
 * readings taken around it.
 */
#include "quenra/db/ids.h"

#include <chrono>
#include <set>

#include <gtest/gtest.h>

namespace quenra {
namespace {

TEST(NewUuidText, IsLowerCaseHyphenatedVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string u = new_uuid_text();
    ASSERT_EQ(u.size(), 36u) << u;
    for (std::size_t k = 0; k < u.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        ASSERT_EQ(u[k], '-') << u;
      } else {
        ASSERT_TRUE((u[k] >= '0' && u[k] <= '9') || (u[k] >= 'a' && u[k] <= 'f')) << u;
      }
    }
    // Position 14 holds the version digit; position 19 holds the variant digit, whose top two bits
    // 10 allow only 8, 9, a or b.
    EXPECT_EQ(u[14], '4') << u;
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    seen.insert(u);
  }
  // A set keeps only distinct values, so a size of 200 means no UUID repeated.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(NowMs, IsWholeMillisecondsSinceTheEpoch) {
  using namespace std::chrono;
  // The two readings bracket the call, so any value outside them is not whole milliseconds of
  // system_clock since the epoch.
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t t = now_ms();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
}

}  // namespace
}  // namespace quenra
