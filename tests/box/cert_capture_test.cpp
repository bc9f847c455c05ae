/*
 * Checks how a TLS certificate is turned into a subject, an expiry text and a SHA-256 digest, and
 * how it is fetched from a live server. make_der builds certificates with OpenSSL, so the
 * formatting can be tested without a connection. The other tests run fetch_server_certificate
 * against local servers: ones with good, expired and misnamed certificates, then ones that refuse,
 * speak plain HTTP or stay silent. Failed connects and failed handshakes are told apart by how the
 * error text begins.
 */
#include "box/cert_capture.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "fakebox/fake_box.h"
#include "fakebox/raw_server.h"

namespace tavro::box {
namespace {

using namespace std::chrono_literals;

// One subject attribute. The vector's order becomes the order in the certificate, and an nid may
// repeat, which the case with two common names needs.
struct NameEntry {
  int nid;
  int type;  // MBSTRING_UTF8, V_ASN1_BMPSTRING...
  std::string value;
};

// A self-signed certificate with exactly these subject entries and notAfter.
std::string make_der(const std::vector<NameEntry>& subject, const char* not_after) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // X.509 versions are encoded from zero, so 2 means version 3.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  X509_NAME* name = X509_NAME_new();
  for (const auto& e : subject) {
    if (e.type == V_ASN1_BMPSTRING) {
      // UTF-16BE bytes of the text (ASCII only in these tests).
      std::string utf16;
      // The two-element list keeps the zero high byte, which a C string would end at: "bmp"
      // becomes 00 62 00 6D 00 70.
      for (char c : e.value) utf16 += std::string{'\0', c};
      ASN1_STRING* s = ASN1_STRING_type_new(V_ASN1_BMPSTRING);
      ASN1_STRING_set(s, utf16.data(), static_cast<int>(utf16.size()));
      X509_NAME_ENTRY* ne = X509_NAME_ENTRY_create_by_NID(nullptr, e.nid, V_ASN1_BMPSTRING, s->data, s->length);
      // Location -1 appends and set 0 starts a new name component, so the entries keep their
      // order. The call stores a copy, so ne is still freed here.
      X509_NAME_add_entry(name, ne, -1, 0);
      X509_NAME_ENTRY_free(ne);
      ASN1_STRING_free(s);
    } else {
      X509_NAME_add_entry_by_NID(name, e.nid, e.type, reinterpret_cast<const unsigned char*>(e.value.data()),
                                 static_cast<int>(e.value.size()), -1, 0);
    }
  }
  // Both setters copy the name, so it is freed once below. Using it as issuer too makes the
  // certificate self-issued.
  X509_set_subject_name(x, name);
  X509_set_issuer_name(x, name);
  ASN1_TIME_set_string(X509_getm_notBefore(x), "20240101000000Z");
  ASN1_TIME_set_string(X509_getm_notAfter(x), not_after);
  X509_set_pubkey(x, key);
  // Signing comes last because the signature covers the names, dates and key set above.
  X509_sign(x, key, EVP_sha256());
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the buffer itself, and the caller must release it with
  // OPENSSL_free.
  int len = i2d_X509(x, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  X509_NAME_free(name);
  X509_free(x);
  EVP_PKEY_free(key);
  return out;
}

// The subject is the first common name; without one, or with one stored as a BMPString, it is
// "unknown". A one-digit day is padded with a space: 20310305140709Z gives "Mar  5 14:07:09 2031
// +00:00".
TEST(CertCapture, SubjectAndExpiryFormatting) {
  struct Case {
    std::vector<NameEntry> subject;
    const char* not_after;
    std::string want_subject;
    std::string want_not_after;
  } cases[] = {
      {{{NID_commonName, MBSTRING_UTF8, "tavro-kitchen"}},
       "20310305140709Z",
       "tavro-kitchen",
       "Mar  5 14:07:09 2031 +00:00"},
      {{{NID_organizationName, MBSTRING_UTF8, "Org"}}, "20301231235959Z", "unknown", "Dec 31 23:59:59 2030 +00:00"},
      {{{NID_commonName, V_ASN1_BMPSTRING, "bmp"}}, "20310115000000Z", "unknown", "Jan 15 00:00:00 2031 +00:00"},
      {{{NID_organizationName, MBSTRING_UTF8, "O"},
        {NID_commonName, MBSTRING_UTF8, "first"},
        {NID_commonName, MBSTRING_UTF8, "second"}},
       "20500601090807Z",
       "first",
       "Jun  1 09:08:07 2050 +00:00"},
  };
  for (const auto& c : cases) {
    std::string der = make_der(c.subject, c.not_after);
    auto info = describe_certificate(der);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->subject, c.want_subject);
    EXPECT_EQ(info->not_after, c.want_not_after);
    EXPECT_EQ(info->sha256_hex.size(), 64u);
  }
  // rfind with position 0 returns 0 only if the text starts with the prefix, so the detail after
  // it may vary.
  EXPECT_EQ(describe_certificate("junk").error().rfind("Failed to parse certificate: ", 0), 0u);
}

TEST(CertCapture, FetchDescribesWhateverTheServerShows) {
  for (auto cert : {fakebox::good_cert(), fakebox::expired_cert(), fakebox::wrong_name_cert()}) {
    fakebox::FakeBox box({.tls = true, .cert = cert});
    auto info = fetch_server_certificate("127.0.0.1", box.port());
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->sha256_hex, cert.sha256_hex);
    // The order of the JSON keys is part of the result: the digest comes first.
    EXPECT_EQ(to_json(*info).begin().key(), "sha256_hex");
    EXPECT_TRUE(box.requests().empty()) << "no application data is sent";
  }
  fakebox::FakeBox box({.tls = true});
  auto by_name = fetch_server_certificate("localhost", box.port());
  ASSERT_TRUE(by_name) << by_name.error();
  EXPECT_EQ(by_name->subject, "localhost");
}

TEST(CertCapture, FailuresCarryTheirStep) {
  auto refused = fetch_server_certificate("127.0.0.1", fakebox::closed_port());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("TCP connect failed: ", 0), 0u) << refused.error();
  EXPECT_EQ(fetch_server_certificate("a@b", 443).error(), "invalid server name");

  fakebox::FakeBox plain;  // answers HTTP, not TLS
  // This server accepts the TCP connection, so the failure must come from the handshake step.
  auto not_tls = fetch_server_certificate("127.0.0.1", plain.port());
  ASSERT_FALSE(not_tls);
  EXPECT_EQ(not_tls.error().rfind("TLS handshake failed: ", 0), 0u) << not_tls.error();
}

TEST(CertCapture, SilentHostFailsByTheDeadline) {
  fakebox::SilentListener silent;
  auto start = std::chrono::steady_clock::now();
  auto r = fetch_server_certificate("127.0.0.1", silent.port(), 400ms);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("TLS handshake failed: ", 0), 0u) << r.error();
  // Shows that the call waited for its 400 ms limit instead of failing early; the bound allows 50
  // ms less.
  EXPECT_GE(took, 350ms);
}

}  // namespace
}  // namespace tavro::box
