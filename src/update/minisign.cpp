/*
 * Parses minisign key and signature texts and checks a file's bytes against them with libsodium.
 * Both parsers split the text into lines, decode the Base64 and copy fields from fixed offsets
 * once the exact length is known. Verifier settles the key id and the trusted comment in its
 * constructor and keeps the outcome in header_. The file then goes through update() in order, and
 * a single finish() after the last chunk gives the verdict, since it closes the running hash.
 */
#include "update/minisign.h"

#include <algorithm>
#include <cstring>

namespace tavro::update::minisign {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The lines of a text file, CR before LF removed; a missing last line break is fine.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  // The loop stops once nothing is left, so "a\n" gives one line and not a second empty one, and
  // empty text gives none.
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool sodium_ready() {
  // A local static runs sodium_init once, even with several threads. It returns 1 when the library
  // was already started, hence the test for 0 or more.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean.push_back(c);
  }
  while (!clean.empty() && clean.back() == '=') clean.pop_back();
  if (clean.empty()) return err("empty Base64 text");
  // Four characters carry three bytes, with a little room to spare: the 56 characters of a public
  // key give a 45-byte buffer for 42 bytes.
  std::string out(clean.size() * 3 / 4 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium stops at a foreign character and reports the place instead of
  // failing. Comparing end with the end of the text is what refuses "=" or other strays in the
  // middle.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), clean.data(), clean.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != clean.data() + clean.size()) {
    return err("invalid Base64 text");
  }
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  if (!sodium_ready()) return err("libsodium could not start");
  auto lines = lines_of(file_text);
  // The key is the first line that is not a comment.
  auto it = std::find_if(lines.begin(), lines.end(),
                         [](std::string_view l) { return !l.empty() && !starts_with(l, "untrusted comment:"); });
  if (it == lines.end()) return err("invalid public key");
  auto raw = decode_base64(*it);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which fixes the offsets 2 and 10
  // below.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return err("invalid public key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view file_text) {
  if (!sodium_ready()) return err("libsodium could not start");
  auto lines = lines_of(file_text);
  // Blank trailing lines are tolerated; the four lines are not optional.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4 || !starts_with(lines[0], "untrusted comment:") || !starts_with(lines[2], kTrustedPrefix))
    return err("invalid signature file");
  auto sig = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // The first blob is 2 + 8 + 64 = 74 bytes. Both lengths must be settled before the copies below,
  // which read fixed amounts.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return err("invalid signature file");
  Signature out;
  if (sig->compare(0, 2, "ED") == 0)
    out.prehashed = true;
  else if (sig->compare(0, 2, "Ed") == 0)
    out.prehashed = false;
  else
    return err("invalid signature file");
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  // The prefix is cut off because the global signature covers only the text after it.
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

Verifier::Verifier(const PublicKey& key, Signature sig) : key_(key), sig_(std::move(sig)) {
  if (!sodium_ready()) {
    header_ = err("libsodium could not start");
  } else if (key_.key_id != sig_.key_id) {
    header_ = err("the signature was made with another key");
  } else {
    // The signed message is the 64 raw signature bytes followed by the comment, so a 20-byte
    // comment makes 84 bytes. This ties the comment to this one signature.
    std::string signed_comment(reinterpret_cast<const char*>(sig_.signature.data()), sig_.signature.size());
    signed_comment += sig_.trusted_comment;
    if (crypto_sign_verify_detached(sig_.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key_.key.data()) != 0)
      header_ = err("the trusted comment's signature is invalid");
  }
  // The hash is started even when header_ already holds an error, so update() has a valid state to
  // feed. The digest length given here must equal the one used in finish().
  if (sig_.prehashed) crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Verifier::update(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (sig_.prehashed)
    crypto_generichash_update(&hash_, p, bytes.size());
  else
    whole_.insert(whole_.end(), p, p + bytes.size());
}

Result<void> Verifier::finish() {
  // A failed header wins over the file's own result, so the caller gets the earlier reason.
  if (!header_) return err(header_.error());
  int rc;
  if (sig_.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&hash_, digest, sizeof digest);
    rc = crypto_sign_verify_detached(sig_.signature.data(), digest, sizeof digest, key_.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig_.signature.data(), whole_.data(), whole_.size(), key_.key.data());
  }
  if (rc != 0) return err("the signature does not match the file");
  return {};
}

}  // namespace tavro::update::minisign
