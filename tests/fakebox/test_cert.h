#pragma once
// Self-signed certificates made by the tests themselves (P-256 keys), with the fingerprint
// the client pins: lower-case hex SHA-256 of the certificate's DER.
#include <memory>
#include <string>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace tavro::fakebox {

struct CertSpec {
  std::string common_name = "localhost";
  std::vector<std::string> dns_names = {"localhost"};
  std::vector<std::string> ip_addresses = {"127.0.0.1"};
  long valid_from_days = -1;  // relative to now
  long valid_to_days = 30;
};

struct TestCert {
  std::shared_ptr<X509> cert;
  std::shared_ptr<EVP_PKEY> key;
  std::string der;
  std::string pem;
  std::string sha256_hex;
  // Writes the certificate as PEM (a trust anchor for Tls::ca_file) and gives the path.
  std::string write_pem(const std::string& dir) const;
};

TestCert make_cert(const CertSpec& spec = {});

// The usual variants: a good one for localhost/127.0.0.1, one naming another host only, and
// one whose validity ended yesterday.
inline TestCert good_cert() { return make_cert(); }
inline TestCert wrong_name_cert() {
  return make_cert({.common_name = "wrong.example", .dns_names = {"wrong.example"}, .ip_addresses = {}});
}
inline TestCert expired_cert() { return make_cert({.valid_from_days = -30, .valid_to_days = -1}); }

}  // namespace tavro::fakebox
