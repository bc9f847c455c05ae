/*
 * Turns a certificate into DER bytes, hashes bytes to hex and compares such a hash with a pin, the
 * three steps of a pin check.
 */
#include "http/pin.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "core/text.h"
#include "core/unique_handle.h"

namespace tavro::http {
namespace {
void free_openssl_bytes(unsigned char* p) { OPENSSL_free(p); }
}  // namespace

std::string certificate_der(X509* cert) {
  unsigned char* der = nullptr;
  // Given a null `der`, i2d_X509 allocates the buffer itself; `owned` frees it on both returns,
  // after the string has copied it.
  const int len = cert ? i2d_X509(cert, &der) : -1;
  const UniqueHandle<unsigned char, free_openssl_bytes> owned(der);
  if (len <= 0) return {};
  return std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[32] = {};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return hex_lower(digest);
}

bool fingerprint_matches(std::string_view pin, std::string_view fingerprint_hex) {
  return !pin.empty() && eq_ignore_ascii_case(pin, fingerprint_hex);
}

}  // namespace tavro::http
