/*
 * Checks the text handling behind three auth helpers: the refresh skew, the debug switch and the
 * trace output. The two parsers run over tables of input and expected result, with nullopt
 * standing for an unset value. The trace checks look for what must vanish from a body and what
 * must survive.
 */
#include <gtest/gtest.h>

#include "auth/switches.h"

namespace tavro::auth {
namespace {

TEST(RefreshSkew, ParsesOnlyPlainPositiveWholeNumbers) {
  // 18446744073709551615 is the largest 64-bit value and is kept; one more overflows and gives the
  // fallback of 450, as zero, signs without digits and inner blanks do.
  const std::vector<std::pair<std::optional<std::string>, std::uint64_t>> cases = {
      {"600", 600},
      {" 600 ", 600},
      {"\t600\n", 600},
      {"\u00a0600\u3000", 600},  // Unicode blanks trim too
      {"+600", 600},
      {"18446744073709551615", 18446744073709551615ull},
      {"1", 1},
      {std::nullopt, 450},
      {"0", 450},
      {"-1", 450},
      {"600s", 450},
      {"6 00", 450},
      {"", 450},
      {"   ", 450},
      {"+", 450},
      {"++600", 450},
      {"18446744073709551616", 450},
      {"0x10", 450},
      {"\xff", 450},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(parse_refresh_skew(in ? std::optional<std::string_view>(*in) : std::nullopt), want)
        << (in ? *in : "<unset>");
}

TEST(AuthDebug, OffOnlyForTheFourWordsAfterTrimming) {
  // Matching is case-sensitive, so "No" turns debugging on. Only outer blanks are trimmed, so "0
  // 0" is on too.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false}, {"", false},          {"0", false},  {"no", false},   {"false", false},
      {" no ", false},       {"\tfalse\n", false}, {"1", true},   {"yes", true},   {"off", true},
      {"No", true},          {"FALSE", true},      {"0 0", true}, {"\xff", false},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(parse_auth_debug(in ? std::optional<std::string_view>(*in) : std::nullopt), want)
        << (in ? *in : "<unset>");
}

TEST(TraceLines, BodiesAreRedactedCappedAndEscaped) {
  std::string red = redact_body(
      R"({"access_token":"AT-1","refresh_token":"RT-1","user":{"password":"pw","NewPasswordHint":"h"},"error":"bad"})");
  EXPECT_EQ(red.find("AT-1"), std::string::npos);
  EXPECT_EQ(red.find("RT-1"), std::string::npos);
  EXPECT_EQ(red.find("\"pw\""), std::string::npos);
  EXPECT_NE(red.find("bad"), std::string::npos);
  EXPECT_NE(red.find("[redacted]"), std::string::npos);

  std::string big(5000, 'x');
  std::string capped = redact_body(big);
  EXPECT_LT(capped.size(), 1200u);
  EXPECT_NE(capped.find("(5000 bytes)"), std::string::npos);

  // Control bytes become visible hex, newline as \x0a, so one message stays on one line.
  std::string line = trace_line(7, "Box said: a\nb\x1b[31m");
  EXPECT_EQ(line, "[auth-trace t=7] Box said: a\\x0ab\\x1b[31m\n");
}

}  // namespace
}  // namespace tavro::auth
