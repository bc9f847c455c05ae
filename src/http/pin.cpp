#include "http/pin.h"

#include <openssl/evp.h>

#include "core/text.h"

namespace tavro::http {

std::string hex_lower(const unsigned char (&digest)[32]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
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
