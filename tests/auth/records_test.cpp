/*
 * Checks the data side of sign-in with no box and no AuthState: the JSON views handed out, the
 * decoders for the box's answers, the expiry arithmetic and the address checks of directory
 * sign-in. Views are compared as whole dumped strings, so key order and explicit nulls are part of
 * what is fixed. Decoders get raw bodies, most of them one detail away from a good one, and a
 * failure prints the body to show which row it was.
 */
#include <gtest/gtest.h>

#include <limits>

#include "auth/commands.h"
#include "auth/session.h"
#include "auth/verify.h"
#include "auth/views.h"
#include "auth_testing.h"

namespace tavro::auth::testing {
namespace {

// A fragment without outer braces, so that cases can add keys around it. It must stay above
// kSessionKeys, which is built from it when the program starts, in order of definition. It has no
// name, so the accepted cases also show that the name may be missing.
const std::string kUser = R"("user":{"id":"u1","email":"e@x"})";
const std::string kSessionKeys =
    R"("access_token":"a","refresh_token":"r","token_type":"Bearer","expires_in":60,)" + kUser;

TEST(Views, ShapesAndKeyOrder) {
  SessionView v{UserInfo{"i", "e", std::nullopt}, 12, true};
  EXPECT_EQ(to_json(v).dump(),
            R"({"user":{"id":"i","email":"e","name":null},"expires_in":12,"must_set_password":true})");
  // The outcome puts kind first and lays the view's keys beside it instead of nesting them.
  EXPECT_EQ(to_json(AuthOutcome::of(v)).dump(),
            R"({"kind":"session","user":{"id":"i","email":"e","name":null},"expires_in":12,"must_set_password":true})");
  EXPECT_EQ(to_json(AuthOutcome::mfa("pre", 300)).dump(),
            R"({"kind":"mfa_required","pre_auth_token":"pre","expires_in":300})");
}

TEST(Views, SecondsUntilClampsAndSessionViewIgnoresLocked) {
  FakeClock c(1000);
  EXPECT_EQ(seconds_until(c, 1600), 600u);
  EXPECT_EQ(seconds_until(c, 1000), 0u);
  // Already an hour past: a plain unsigned subtraction would wrap to a huge number of seconds
  // here.
  EXPECT_EQ(seconds_until(FakeClock(10000), 10000 - 3600), 0u);
  // A clock set before 1970 gives 0 too, not the 15 s that lie between -5 and 10.
  FakeClock before(-5);
  EXPECT_EQ(seconds_until(before, 10), 0u);
  AuthMode m;
  m.locked = sample_session(2000);
  EXPECT_FALSE(session_view(m, c));
  // The locked session stays in place, but the view is now taken from current: 1300 - 1000 = 300.
  m.current = sample_session(1300);
  auto v = session_view(m, c);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->expires_in, 300u);
  EXPECT_FALSE(v->must_set_password);
}

TEST(Expiry, SaturatesInsteadOfWrapping) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // With wrapping, the sum would be 1'699'999'999, one second before the start time, and a session
  // with a huge lifetime would count as expired at once.
  EXPECT_EQ(saturating_add(1'700'000'000, kMax), kMax);
  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_add(10, 5), 15u);
}

TEST(RawVerify, FormsAndRefusals) {
  // must_set is compared only for Session rows.
  struct Case {
    std::string body;
    enum { Mfa, Session, Refused } want;
    bool must_set = false;
  };
  // A body with a valid pre_auth_token is read as MFA even when a full session stands beside it,
  // as the third row shows; the second is refused only for its repeated key. Numbers must be
  // written as non-negative integers: "60", -1, 6.5 and even 1.0 are refused.
  const std::vector<Case> cases = {
      {R"({"pre_auth_token":"p","expires_in":300})", Case::Mfa},
      {"{" + kSessionKeys + R"(,"pre_auth_token":"p","expires_in":300})", Case::Refused},  // expires_in twice
      {R"({"pre_auth_token":"p","expires_in":300,"access_token":"a","refresh_token":"r","token_type":"B",)" + kUser +
           "}",
       Case::Mfa},
      {"{" + kSessionKeys + "}", Case::Session},
      {"{" + kSessionKeys + R"(,"must_set_password":true})", Case::Session, true},
      {"{" + kSessionKeys + R"(,"must_set_password":"yes"})", Case::Refused},
      {R"({"access_token":"a","refresh_token":"r","expires_in":60,)" + kUser + "}", Case::Refused},  // no token_type
      {R"({"access_token":"a","refresh_token":"r","token_type":"B","expires_in":"60",)" + kUser + "}", Case::Refused},
      {R"({"access_token":"a","refresh_token":"r","token_type":"B","expires_in":-1,)" + kUser + "}", Case::Refused},
      {R"({"access_token":"a","refresh_token":"r","token_type":"B","expires_in":6.5,)" + kUser + "}", Case::Refused},
      {R"({"pre_auth_token":"p","expires_in":1.0})", Case::Refused},
      {R"({"access_token":"a","refresh_token":"r","token_type":"B","expires_in":6,"user":{"id":"u"}})", Case::Refused},
      {R"({"pending":false})", Case::Refused},
      {"[]", Case::Refused},
      // Sign-in answers are JSON objects: neither they nor their user come in array form.
      {R"(["p",300])", Case::Refused},
      {R"(["a","r","B",60,{"id":"u","email":"e","name":null}])", Case::Refused},
      {R"({"access_token":"a","refresh_token":"r","token_type":"B","expires_in":6,"user":["u","e",null]})",
       Case::Refused},
      {"not json", Case::Refused},
      {"{" + kSessionKeys + "} trailing", Case::Refused},
  };
  for (const auto& c : cases) {
    auto r = decode_raw_verify(c.body);
    if (c.want == Case::Refused) {
      EXPECT_FALSE(r) << c.body;
      continue;
    }
    ASSERT_TRUE(r) << c.body;
    // The order of the variant's alternatives matters: index 0 is the MFA form and index 1 the
    // session, which std::get<1> reads below.
    EXPECT_EQ(r->index(), c.want == Case::Mfa ? 0u : 1u) << c.body;
    if (c.want == Case::Session) {
      EXPECT_EQ(std::get<1>(*r).must_set_password, c.must_set) << c.body;
    }
  }
  // The code-flow reader has no MFA form.
  EXPECT_FALSE(decode_verify_response(R"({"pre_auth_token":"p","expires_in":300})"));
  EXPECT_TRUE(decode_verify_response("{" + kSessionKeys + "}"));
  EXPECT_FALSE(decode_verify_response(R"(["a","r","B",60,{"id":"u","email":"e","name":null}])"));
}

TEST(Capabilities, DefaultsAndRefusals) {
  // An unknown key is ignored, and a missing password_min_length becomes 8.
  auto c = decode_capabilities(R"({"password":true,"otp":false,"totp":true,"x":null})");
  ASSERT_TRUE(c);
  EXPECT_EQ(to_json(*c).dump(), R"({"password":true,"otp":false,"totp":true,"password_min_length":8})");
  EXPECT_EQ(
      decode_capabilities(R"({"password":true,"otp":false,"totp":true,"password_min_length":12})")->password_min_length,
      12u);
  // Only a missing length gets the default; null is refused. 4294967296 is 2^32, one more than an
  // unsigned 32-bit number can hold, and must not be cut down to 0.
  for (const char* bad :
       {R"({"password":true,"otp":false,"totp":true,"password_min_length":null})",
        R"({"password":true,"otp":false,"totp":true,"password_min_length":-1})",
        R"({"password":true,"otp":false,"totp":true,"password_min_length":4294967296})",
        R"({"password":true,"otp":false,"totp":true,"password_min_length":8.5})", R"({"password":true,"otp":false})",
        R"({"password":true,"otp":false,"totp":1})", R"({"password":true,"password":true,"otp":false,"totp":true})"})
    EXPECT_FALSE(decode_capabilities(bad)) << bad;
}

TEST(DirectoryAddresses, MarkersAndWebAddresses) {
  // The marker is found as plain text anywhere in the address, whether path, query or fragment.
  // That is why app_return=10 matches as app_return=1, while another letter case does not match.
  EXPECT_EQ(return_marker("https://box/cb?app_return=1"), "app_return=1");
  EXPECT_EQ(return_marker("https://box/directory_error=1/x"), "directory_error=1");
  EXPECT_EQ(return_marker("https://box/x#no_console=1"), "no_console=1");
  EXPECT_EQ(return_marker("https://box/x?app_return=10"), "app_return=1");
  EXPECT_EQ(return_marker("https://box/x?APP_RETURN=1"), std::nullopt);
  EXPECT_EQ(return_marker("https://box/x?app_return=0"), std::nullopt);

  // The scheme must be http or https, in either letter case, and a host must follow it.
  for (const char* ok : {"https://login.example.com/authorize?x=1", "HTTP://127.0.0.1:8080/", "http://[::1]:9/p"})
    EXPECT_TRUE(is_web_address(ok)) << ok;
  for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "/relative", "https://",
                          "https:///path", "ftp://host/", "https://host/a b", ""})
    EXPECT_FALSE(is_web_address(bad)) << bad;
}

}  // namespace
}  // namespace tavro::auth::testing
