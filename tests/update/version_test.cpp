/*
 * Checks release version ordering through is_newer on a sorted list and on equal spellings, then
 * feeds malformed text to parse_version and is_newer.
 */
#include "update/version.h"

#include <gtest/gtest.h>

namespace tavro::update {
namespace {

TEST(ReleaseVersion, PrecedenceFollowsTheGatesRules) {
  // Keep this sorted, since only neighbours are compared. beta.2 before beta.11 needs numeric, not
  // textual, comparison; the last major number exceeds 64 bits.
  const char* ascending[] = {
      "0.5.0",        "0.5.1",         "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",         "1.0.10",           "99999999999999999999.0.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_TRUE(is_newer(ascending[i + 1], ascending[i])) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_FALSE(is_newer(ascending[i], ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
  }
  // Equal: a leading v, blanks, leading zeros, build data.
  for (const char* same : {"v0.5.0", " 0.5.0 ", "0.05.000", "0.5.0+build.7"})
    EXPECT_FALSE(is_newer(same, "0.5.0")) << same;
  EXPECT_FALSE(is_newer("0.5.0", "0.5.0"));
}

TEST(ReleaseVersion, AnythingElseIsNoVersionAndNeverNewer) {
  // Entries like 9.9.9junk would beat 0.5.0 if the parser stopped at the valid prefix.
  for (const char* bad :
       {"", "0.6", "1.2.3.4", "1. 2.3", "1.2.3-", "1.2.3+", "1.2.3-a b", "x1.2.3", "1.2.3-ä", "vv1.2.3", "9.9.9junk"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
    EXPECT_FALSE(is_newer(bad, "0.5.0")) << bad;
  }
}

}  // namespace
}  // namespace tavro::update
