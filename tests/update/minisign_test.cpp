// minisign verification against signatures made by Debian's minisign.
#include "update/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>

#include "signing_key.h"

namespace tavro::update {
namespace {

using testing::base64;
using testing::SigningKey;

// Runs the whole chain as a caller would: parse the key, parse the signature, feed the bytes,
// finish. The first failure ends it and its error is returned. The small odd chunk makes the
// verifier join many uneven pieces: a payload of 100008 bytes takes 14287 updates, the last of 6
// bytes.
Result<void> verify(const std::string& pub_file, const std::string& sig_file, const std::string& bytes,
                    size_t chunk = 7) {
  auto key = minisign::parse_public_key(pub_file);
  if (!key) return err(key.error());
  auto sig = minisign::parse_signature(sig_file);
  if (!sig) return err(sig.error());
  minisign::Verifier v(*key, std::move(sig).value());
  for (size_t i = 0; i < bytes.size(); i += chunk) v.update(std::string_view(bytes).substr(i, chunk));
  return v.finish();
}

// The last line of a signature file holds the global signature; the one before it the comment.
std::string replace_line(const std::string& file, size_t index, const std::string& line) {
  // Every line is written back with a line break, so a file that lacked the final one gains it.
  // The index counts from 0 and has to exist, as at() throws otherwise.
  std::vector<std::string> lines;
  std::stringstream in(file);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(Minisign, BothFormsVerifyAndEveryAlterationIsRefused) {
  SigningKey key, other;
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  const std::string payload = std::string(
                                  "\x7f"
                                  "ELF",
                                  4) +
                              std::string(100000, '\x01') + "tail";
  std::string changed = payload;
  // Flips a single bit in the filler, 0x01 to 0x21, and leaves the length alone.
  changed[5000] ^= 0x20;

  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    const std::string sig = key.sign(payload, "version:0.6.0 platform:linux-x86_64", legacy);
    ASSERT_TRUE(minisign::parse_signature(sig));
    EXPECT_EQ(minisign::parse_signature(sig)->prehashed, !legacy);
    EXPECT_TRUE(verify(key.public_file(), sig, payload)) << verify(key.public_file(), sig, payload).error();

    struct Case {
      const char* name;
      std::string pub, sig, bytes;
      const char* error;
    };
    // Payload and comment are the same as in the good signature, so the signing key is the only
    // difference.
    const std::string foreign_sig = other.sign(payload, "version:0.6.0 platform:linux-x86_64", legacy);
    // Each case alters one input and expects its own message. Index 2 is the trusted comment,
    // which the global signature covers: the file's own signature still matches there, so the
    // error has to name the comment.
    const Case cases[] = {
        {"a changed byte", key.public_file(), sig, changed, "the signature does not match the file"},
        {"a truncated file", key.public_file(), sig, payload.substr(0, payload.size() - 1),
         "the signature does not match the file"},
        {"another key's signature", key.public_file(), foreign_sig, payload, "the signature was made with another key"},
        {"an edited trusted comment", key.public_file(),
         replace_line(sig, 2, "trusted comment: version:9.9.9 platform:linux-x86_64"), payload,
         "the trusted comment's signature is invalid"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto r = verify(c.pub, c.sig, c.bytes);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(Minisign, KeysAndSignaturesDecodeWithOrWithoutPadding) {
  // Debian's key file is 113 bytes (152 Base64 characters with one "="), unless the key id
  // starts with a zero nibble: its comment prints the id without leading zeros. Take a key
  // whose file has the usual length.
  std::string pub;
  for (int tries = 0; tries < 40 && pub.size() != 113u; ++tries) pub = SigningKey().public_file();
  ASSERT_EQ(pub.size(), 113u);
  // Without padding the 113 bytes become 151 characters, so the decoder must accept a length that
  // is not a multiple of four.
  for (bool padded : {true, false}) {
    auto file = minisign::decode_base64(base64(pub, padded));
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, pub);
    EXPECT_TRUE(minisign::parse_public_key(*file));
  }
  // The 114-byte form (a second line break) is 152 characters without padding.
  EXPECT_EQ(base64(pub + "\n", false).size(), 152u);
  EXPECT_TRUE(minisign::parse_public_key(*minisign::decode_base64(base64(pub + "\n", false))));
  // The key line alone is a key too.
  EXPECT_TRUE(minisign::parse_public_key(pub.substr(pub.find('\n') + 1)));
}

TEST(Minisign, MalformedInputIsRefusedWithoutCrashing) {
  SigningKey key;
  const std::string sig = key.sign("x", "version:1.0.0");
  // The signature line is first given characters outside the Base64 alphabet, then valid Base64
  // that decodes to just 3 bytes. The last case takes away the prefix that marks the trusted
  // comment.
  for (const std::string& bad : {std::string(), std::string("untrusted comment: x\n"), sig.substr(0, sig.size() / 2),
                                 replace_line(sig, 1, "RUT!!!"), replace_line(sig, 1, "AAAA"),
                                 replace_line(sig, 2, "comment: lost its prefix")}) {
    EXPECT_FALSE(minisign::parse_signature(bad)) << bad;
  }
  // "RWQ=" decodes to 2 bytes and the 200 letters to 150, so valid Base64 of the wrong length is
  // refused too.
  for (const std::string& bad :
       {std::string(), std::string("RWQ="), std::string("untrusted comment: only\n"), std::string(200, 'A')}) {
    EXPECT_FALSE(minisign::parse_public_key(bad)) << bad;
  }
  EXPECT_FALSE(minisign::decode_base64("ab$d"));
}

}  // namespace
}  // namespace tavro::update
