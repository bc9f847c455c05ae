#include "http/pin.h"

#include <openssl/evp.h>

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
  if (pin.size() != fingerprint_hex.size() || pin.empty()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < pin.size(); ++i) {
    if (lower(pin[i]) != lower(fingerprint_hex[i])) return false;
  }
  return true;
}

}  // namespace tavro::http
