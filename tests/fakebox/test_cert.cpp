/*
 * Builds a self-signed certificate with OpenSSL from a spec and a fresh key, then encodes it as
 * DER, which the fingerprint is taken from, and as PEM. The signature covers the names, dates and
 * extension, so they are all set before signing.
 */
#include "test_cert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

#include "http/pin.h"

namespace tavro::fakebox {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

}  // namespace

TestCert make_cert(const CertSpec& spec) {
  TestCert out;
  out.key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(out.key != nullptr, "key");
  out.cert.reset(X509_new(), X509_free);
  X509* x = out.cert.get();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  check(X509_set_version(x, 2) == 1, "version");
  static long serial = 1;
  // Atomic, so that threads making certificates at once get different serials; the first is 2.
  ASN1_INTEGER_set(X509_get_serialNumber(x), __atomic_add_fetch(&serial, 1, __ATOMIC_RELAXED));
  X509_gmtime_adj(X509_getm_notBefore(x), spec.valid_from_days * 86400L);
  X509_gmtime_adj(X509_getm_notAfter(x), spec.valid_to_days * 86400L);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(spec.common_name.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, out.key.get());

  std::string san;
  for (const auto& d : spec.dns_names) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& ip : spec.ip_addresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
  if (!san.empty()) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
    check(ext != nullptr, "subjectAltName");
    // X509_add_ext stores a copy, so ext is still ours to free.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  check(X509_sign(x, out.key.get(), EVP_sha256()) > 0, "sign");

  // A null pointer makes i2d_X509 allocate the buffer, which is freed below.
  unsigned char* der = nullptr;
  int len = i2d_X509(x, &der);
  check(len > 0, "der");
  out.der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  out.sha256_hex = http::sha256_hex(out.der);

  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The bytes belong to the BIO, so they are copied before it is freed.
  out.pem.assign(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string TestCert::write_pem(const std::string& dir) const {
  std::string path = dir + "/cert-" + sha256_hex.substr(0, 16) + ".pem";
  std::ofstream(path, std::ios::binary) << pem;
  return path;
}

}  // namespace tavro::fakebox
