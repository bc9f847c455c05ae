// Pinned and standard TLS over real handshakes on loopback. A wrong flag here fails open
// silently, so every acceptance has a refusal beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/text.h"
#include "fakebox/fake_box.h"
#include "http/client.h"
#include "http/pin.h"

namespace tavro::http {
namespace {

using fakebox::FakeBox;
using fakebox::TestCert;
using testing::HasSubstr;

std::string upper(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The host can be chosen because it decides which name the certificate is checked against, while
// the port leads to the same box either way.
Result<Response, Error> get(const FakeBox& box, ClientOptions options, std::string host = "127.0.0.1") {
  Request r;
  r.url = "https://" + host + ":" + std::to_string(box.port()) + "/v1/models";
  return Client(std::move(options)).send(std::move(r));
}

ClientOptions pinned(std::string pin) {
  ClientOptions o;
  o.tls.pin_sha256_hex = std::move(pin);
  return o;
}

// Standard verification trusting exactly `cert`: a refusal then comes from the name or the
// dates, not from an unknown issuer.
ClientOptions trusting(const TestCert& cert) {
  ClientOptions o;
  // The PEM file goes into the run's own data directory, which test_main.cpp puts into
  // TAVRO_DATA_DIR before the tests run.
  o.tls.ca_file = cert.write_pem(std::getenv("TAVRO_DATA_DIR"));
  return o;
}

struct CertCase {
  const char* name;
  TestCert cert;
};

// A pin stands in for the name and date checks: the fingerprint alone decides, so an expired
// certificate or one for another name is accepted if it matches.
TEST(HttpTls, PinAcceptsMatchingCertificateWhateverItsNameOrDates) {
  const std::vector<CertCase> cases = {
      {"good", fakebox::good_cert()},
      {"wrong name", fakebox::wrong_name_cert()},
      {"expired", fakebox::expired_cert()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBox box({.tls = true, .cert = c.cert});
    box.on("GET", "/v1/models", FakeBox::json(200, R"({"data":[]})"));
    // Both spellings of the hex digits must match, since a pin may be given in upper or lower
    // case.
    for (const std::string& pin : {c.cert.sha256_hex, upper(c.cert.sha256_hex)}) {
      for (const char* host : {"127.0.0.1", "localhost"}) {
        auto res = get(box, pinned(pin), host);
        ASSERT_TRUE(res.ok()) << res.error().display();
        EXPECT_EQ(res->status(), 200);
        EXPECT_EQ(*res->body(), R"({"data":[]})");
      }
    }
  }
}

TEST(HttpTls, PinMismatchFailsTheRequest) {
  FakeBox box({.tls = true});
  box.on("GET", "/v1/models", FakeBox::json(200, "{}"));
  const std::string other = fakebox::good_cert().sha256_hex;
  const std::string right = box.cert().sha256_hex;
  // The refused pins are another certificate's fingerprint, an empty one, the right one with its
  // first digit missing, and the right one with a digit or a space added. The empty pin must fail
  // as a mismatch and not count as no pin at all; the others show that the whole string is
  // compared, not a prefix or suffix.
  for (const std::string& pin : {other, std::string(), right.substr(1), right + "0", right + " "}) {
    SCOPED_TRACE(pin);
    auto res = get(box, pinned(pin));
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, Error::Kind::Send);
    EXPECT_THAT(res.error().text, HasSubstr("error sending request for url (https://127.0.0.1:"));
    EXPECT_THAT(res.error().display(), HasSubstr("pinned cert mismatch"));
  }
  // The mismatch has to stop the exchange during connection setup, before a request with its
  // headers is sent.
  EXPECT_TRUE(box.requests().empty());
}

TEST(HttpTls, BackToBackPinsAreEachChecked) {
  FakeBox box({.tls = true});
  box.on("GET", "/v1/models", FakeBox::json(200, "{}"));
  const std::string right = box.cert().sha256_hex;
  const std::string wrong = fakebox::good_cert().sha256_hex;
  // Right and wrong pins take turns against one box. If an accepted connection or TLS session were
  // reused without a new check, the wrong pin would pass straight after the right one.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(get(box, pinned(right)).ok());
    auto res = get(box, pinned(wrong));
    ASSERT_FALSE(res.ok());
    EXPECT_THAT(res.error().cause, HasSubstr("pinned cert mismatch"));
  }
}

TEST(HttpTls, PinIsCheckedOnTheConnectionARedirectOpens) {
  FakeBox target({.tls = true});
  target.on("GET", "/landed", FakeBox::json(200, "{}"));
  FakeBox first({.tls = true});
  auto moved = FakeBox::text(302, "");
  moved.headers = {{"Location", target.url() + "/landed"}};
  first.on("GET", "/v1/models", moved);
  // Only the first box's certificate is pinned. The redirect opens a second connection to a box
  // with a different certificate, and the same pin must be applied there too.
  auto res = get(first, pinned(first.cert().sha256_hex));
  ASSERT_FALSE(res.ok());
  EXPECT_THAT(res.error().cause, HasSubstr("pinned cert mismatch"));
  // The first box saw its request, so the failure belongs to the second handshake, and the target
  // received nothing.
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_TRUE(target.requests().empty());
}

TEST(HttpTls, StandardVerificationChecksNameAndDates) {
  const TestCert good = fakebox::good_cert();
  {
    FakeBox box({.tls = true, .cert = good});
    box.on("GET", "/v1/models", FakeBox::json(200, "{}"));
    // This acceptance shows that the CA file is really used, so the refusals further down are not
    // caused by a broken setup.
    auto ok = get(box, trusting(good), "localhost");
    ASSERT_TRUE(ok.ok()) << ok.error().display();
    // Not trusted: the system store knows nothing of a test certificate.
    auto untrusted = get(box, ClientOptions{});
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(untrusted.error().kind, Error::Kind::Send);
  }
  for (const auto& c :
       {CertCase{"wrong name", fakebox::wrong_name_cert()}, CertCase{"expired", fakebox::expired_cert()}}) {
    SCOPED_TRACE(c.name);
    FakeBox box({.tls = true, .cert = c.cert});
    box.on("GET", "/v1/models", FakeBox::json(200, "{}"));
    // The box's own certificate is trusted here, which leaves the name or the dates as the reason
    // for refusal. Without that, an unknown issuer would fail both cases and hide a missing check.
    auto res = get(box, trusting(c.cert));
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, Error::Kind::Send);
    EXPECT_TRUE(box.requests().empty());
  }
}

TEST(HttpTls, FingerprintHelpers) {
  // The 28 bytes not listed are zero-initialised, which gives the 56 zeros expected below.
  const unsigned char digest[32] = {0x00, 0x01, 0xab, 0xff};
  EXPECT_EQ(hex_lower(digest), "0001abff" + std::string(56, '0'));
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(fingerprint_matches("ABcd", "abCD"));
  EXPECT_FALSE(fingerprint_matches("abc", "abcd"));
  // Two empty fingerprints are equal strings but must not match, or a missing pin would accept a
  // missing digest.
  EXPECT_FALSE(fingerprint_matches("", ""));
}

}  // namespace
}  // namespace tavro::http
