/*
 * Encrypts and authenticates small records with AES-256-GCM through OpenSSL. seal builds magic,
 * nonce, ciphertext and tag in one string, and open_sealed takes the same layout apart and returns
 * text only if the tag matches. SealedProtector fetches the key from its store for each call and
 * passes it to these two functions. The offsets and the additional data must stay the same on both
 * sides, or existing records no longer open.
 */
#include "auth/sealed_protector.h"

#include <openssl/evp.h>

#include <memory>

#include "core/random.h"
#include "core/unique_handle.h"

namespace tavro::auth {
namespace {

constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
constexpr size_t kKey = 32;

using Ctx = UniqueHandle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

Result<std::string> seal(std::string_view key, std::string_view plain) {
  if (key.size() != kKey) return err("bad key length");
  std::string out(kSealMagic);
  out.resize(kSealMagic.size() + kNonce);
  // The nonce is written straight into its place behind the magic. GCM must not see the same nonce
  // twice under one key, so a failed random read stops the sealing.
  if (!try_random_bytes({bytes(out) + kSealMagic.size(), kNonce})) return err("no random nonce");
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and then key and nonce
  // are set. The update with a null output feeds the magic in as additional data, which the tag
  // covers but which is not encrypted.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(out) + kSealMagic.size()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(kSealMagic), kSealMagic.size()) != 1)
    return err("encryption failed");
  // For a 10-byte text, head is 4 + 12 = 16 and the buffer grows to 42 bytes; the ciphertext fills
  // 16 to 25 and the tag 26 to 41.
  const size_t head = out.size();
  out.resize(head + plain.size() + kTag);
  if (EVP_EncryptUpdate(ctx.get(), bytes(out) + head, &len, bytes(plain), static_cast<int>(plain.size())) != 1)
    return err("encryption failed");
  int fin = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), bytes(out) + head + len, &fin) != 1) return err("encryption failed");
  const size_t body = head + static_cast<size_t>(len + fin);
  // The tag exists only after the final call has succeeded.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, bytes(out) + body) != 1)
    return err("encryption failed");
  out.resize(body + kTag);
  return out;
}

Result<std::string> open_sealed(std::string_view key, std::string_view sealed) {
  if (key.size() != kKey) return err("bad key length");
  // The shortest record is 4 + 12 + 16 = 32 bytes, which holds an empty text. This check also
  // keeps the length subtraction below from wrapping.
  if (sealed.size() < kSealMagic.size() + kNonce + kTag || sealed.substr(0, kSealMagic.size()) != kSealMagic)
    return err("not a sealed record");
  const auto nonce = bytes(sealed) + kSealMagic.size();
  const std::string_view cipher =
      sealed.substr(kSealMagic.size() + kNonce, sealed.size() - kSealMagic.size() - kNonce - kTag);
  // Copied because the control call that sets the tag takes a pointer to writable memory.
  std::string tag(sealed.substr(sealed.size() - kTag));
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(kSealMagic), kSealMagic.size()) != 1)
    return err("decryption failed");
  std::string plain(cipher.size() + kTag, '\0');
  if (EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher), static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, bytes(tag)) != 1)
    return err("decryption failed");
  int fin = 0;
  // The tag is compared here. Until this succeeds the decrypted bytes are unproven, so a mismatch
  // returns an error and none of them. A wrong key also ends here.
  if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &fin) != 1) return err("authentication failed");
  plain.resize(static_cast<size_t>(len + fin));
  return plain;
}

Result<std::string> SealedProtector::protect(std::string_view plain) {
  // Without a key store sealing fails rather than passing the text through. An error from the
  // store itself is returned unchanged.
  if (!keys_) return err("no keyring");
  TAVRO_TRY(std::string key, keys_->key(true));
  return seal(key, plain);
}

Result<std::string> SealedProtector::unprotect(std::string_view sealed) {
  if (!keys_) return err("no keyring");
  TAVRO_TRY(std::string key, keys_->key(false));
  return open_sealed(key, sealed);
}

}  // namespace tavro::auth
