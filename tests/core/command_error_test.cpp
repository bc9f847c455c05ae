/*
 * Checks how an HTTP status and body become a CommandError's code and message, and the exact JSON
 * text the errors are written as.
 */
#include "core/command_error.h"

#include <gtest/gtest.h>

#include "core/json_write.h"

namespace tavro {
namespace {

TEST(CommandError, StatusMappingAndWireShape) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string code;
    std::string message;
  };
  // An empty body gives "HTTP" and the status as the message, while the two blanks for 409 count
  // as a body and are kept. The 304, 402, 409 and 500 here share upstream_error.
  const Case cases[] = {
      {400, "bad", "bad_request", "bad"},      {401, "", "unauthorized", "HTTP 401"},
      {402, "pay", "upstream_error", "pay"},   {403, "no", "forbidden", "no"},
      {404, "", "not_found", "HTTP 404"},      {304, "", "upstream_error", "HTTP 304"},
      {500, "oops", "upstream_error", "oops"}, {409, "  ", "upstream_error", "  "},
  };
  for (const auto& c : cases) {
    CommandError e = CommandError::from_status(c.status, c.body);
    EXPECT_EQ(e.code, c.code) << c.status;
    EXPECT_EQ(e.message, c.message) << c.status;
  }
  EXPECT_EQ(json_text(CommandError::auth_required().to_json()),
            R"({"code":"unauthorized","message":"Authentication required"})");
  EXPECT_EQ(json_text(CommandError::network("Request failed: x").to_json()),
            R"({"code":"network_error","message":"Request failed: x"})");
  // \xFF is not UTF-8, so it comes out as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(json_text(CommandError::upstream("a\xFF").to_json()),
            "{\"code\":\"upstream_error\",\"message\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace tavro
