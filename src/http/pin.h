#pragma once
// Certificate fingerprints: the hex SHA-256 form in which pins are stored, shown and compared.
#include <openssl/types.h>

#include <string>
#include <string_view>

namespace tavro::http {

// The certificate's DER bytes as received; empty when it cannot be encoded.
std::string certificate_der(X509* cert);

// SHA-256 of `bytes` (a certificate's DER) as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// Same length and equal ignoring ASCII case; an empty pin never matches a fingerprint.
bool fingerprint_matches(std::string_view pin, std::string_view fingerprint_hex);

}  // namespace tavro::http
