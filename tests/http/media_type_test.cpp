/*
 * Checks which strings is_media_type accepts as a type with optional parameters, and that line
 * breaks and other control bytes make it refuse.
 */
#include <gtest/gtest.h>

#include "http/media_type.h"

namespace tavro::http {
namespace {

TEST(MediaType, AcceptsTypesWithParameters) {
  for (const char* s : {"application/octet-stream", "text/plain; charset=utf-8", "text/plain;charset=\"utf-8\"",
                        "image/svg+xml", "multipart/x-mixed; a=1; b=\"q \\\" x\"", "application/vnd.api+json "}) {
    EXPECT_TRUE(is_media_type(s)) << s;
  }
}

TEST(MediaType, RefusesNonTypesAndControlBytes) {
  for (const char* s : {"", " ", "text", "text/", "/plain", "text/plain;", "text/plain; charset", "text/plain; =x",
                        "text/pl ain", " text/plain", "text/plain\r\nX-Evil: 1", "text/plain; a=\"b\nc\"",
                        "text/plain; a=\"open", "text/plain\tx", "text/plain; a=b c", "te\"xt/plain"}) {
    EXPECT_FALSE(is_media_type(s)) << s;
  }
  // The explicit length covers ten characters of text/plain, the NUL and the x; without it the
  // view would end at the NUL and look valid.
  EXPECT_FALSE(is_media_type(std::string_view("text/plain\0x", 12)));
}

}  // namespace
}  // namespace tavro::http
