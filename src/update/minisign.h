#pragma once
// minisign signatures, checked with libsodium.
//
// A public-key file is an untrusted comment line and the Base64 of "Ed", an 8-byte key id
// and a 32-byte Ed25519 key. A signature file is an untrusted comment line, the Base64 of the
// algorithm ("ED": the file's BLAKE2b-512 is signed; "Ed": the file itself, minisign's legacy
// form), the key id and a 64-byte signature, then "trusted comment: <text>" and the Base64 of a
// 64-byte global signature over the signature followed by the comment text.
//
//   auto key = minisign::parse_public_key(pubkey_file_text);
//   auto sig = minisign::parse_signature(minisig_text);
//   minisign::Verifier v(*key, *sig);      // checks key id and the trusted comment first
//   v.update(chunk) ... ;  v.finish()       // the file's bytes, in order
//
// Failure texts: "invalid public key", "invalid signature file", "the signature was made with
// another key", "the trusted comment's signature is invalid", "the signature does not match
// the file".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

#include "core/result.h"

namespace tavro::update::minisign {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED"
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// Standard Base64, with or without "=" padding; blanks and line breaks are ignored.
Result<std::string> decode_base64(std::string_view text);

// The key file's text (its comment line is optional and ignored).
Result<PublicKey> parse_public_key(std::string_view file_text);
Result<Signature> parse_signature(std::string_view file_text);

class Verifier {
 public:
  // Also checks the key id and the global signature over the trusted comment; a Verifier
  // built from a signature that fails them fails every finish().
  Verifier(const PublicKey& key, Signature sig);

  // The key id matches and the trusted comment carries a valid global signature.
  const Result<void>& header() const { return header_; }
  const std::string& trusted_comment() const { return sig_.trusted_comment; }

  // The file's bytes, in order. Legacy signatures keep the file in memory: the caller bounds
  // its size.
  void update(std::string_view bytes);
  Result<void> finish();

 private:
  PublicKey key_;
  Signature sig_;
  Result<void> header_;
  crypto_generichash_state hash_{};
  std::vector<unsigned char> whole_;  // legacy form only
};

}  // namespace tavro::update::minisign
