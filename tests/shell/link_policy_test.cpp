/*
 * Checks two separate decisions about a URL: whether it may be opened as a link, and whether the
 * view itself may go there. The answers can differ, since a web page on example.com is openable
 * but refused as a navigation. Both tests pass plain strings, without a window.
 */
#include <gtest/gtest.h>

#include "shell/link_policy.h"

namespace {

using tavro::shell::is_allowed_navigation;
using tavro::shell::is_app_origin;
using tavro::shell::is_openable_link;

TEST(OpenableLinks, FollowThePatternOfTheOpenOperation) {
  struct Case {
    const char* url;
    bool openable;
  } cases[] = {
      {"https://example.com/page", true},
      {"http://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:+4912345", false},  // "+" is not a word character
      {"tel:12345", true},
      {"mailto:.x@example.com", false},  // first character after the scheme must be a word character
      {"https://a", false},              // \w+ then .+ needs two characters
      {"https://ab", true},
      {"https://a.", true},
      {"https://a\n", false},
      {"https://\xc3\xbc"
       "ber.example",
       true},  // Unicode word characters count
      {"https:///etc/passwd", false},
      {"ftp://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},   // case-sensitive, as the pattern
      {" https://example.com", false},  // anchored
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_link(c.url), c.openable) << c.url;
}

// The host must end where "localhost" ends, so a longer name that merely begins with it is
// refused. A blob is judged by the origin inside it, and about:blank is allowed as well.
TEST(Navigation, OnlyTheAppOriginAndItsOwnBlobs) {
  EXPECT_TRUE(is_app_origin("tavro://localhost"));
  EXPECT_TRUE(is_app_origin("tavro://localhost/chat?x#y"));
  EXPECT_FALSE(is_app_origin("tavro://localhost.evil.example/"));
  EXPECT_FALSE(is_app_origin("tavro://other/"));
  EXPECT_FALSE(is_app_origin("http://localhost/"));
  EXPECT_TRUE(is_allowed_navigation("tavro://localhost/index.html"));
  EXPECT_TRUE(is_allowed_navigation("blob:tavro://localhost/5f1c"));
  EXPECT_TRUE(is_allowed_navigation("about:blank"));
  EXPECT_FALSE(is_allowed_navigation("file:///home/user/dropped.pdf"));
  EXPECT_FALSE(is_allowed_navigation("https://example.com/"));
  EXPECT_FALSE(is_allowed_navigation("blob:https://example.com/5f1c"));
  EXPECT_FALSE(is_allowed_navigation("data:text/html,hi"));
}

}  // namespace
