#pragma once
// A minisign key pair made for one test with Debian's minisign, and signatures made with it.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tavro::update::testing {

using ::tavro::testing::read_file;
using ::tavro::testing::write_file;

// Standard Base64, as feeds and settings carry key and signature files.
inline std::string base64(const std::string& bytes, bool padded = true) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    padded ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

inline std::filesystem::path fresh_dir(const std::string& name) {
  std::string templ = std::string(std::getenv("TAVRO_DATA_DIR")) + "/" + name + "-XXXXXX";
  return mkdtemp(templ.data()) ? std::filesystem::path(templ) : std::filesystem::path();
}

inline std::string quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

class SigningKey {
 public:
  SigningKey() : dir_(fresh_dir("key")) {
    std::string cmd = std::string(TAVRO_MINISIGN) + " -G -W -f -p " + quote(dir_ / "k.pub") + " -s " +
                      quote(dir_ / "k.key") + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // The public-key file's text.
  std::string public_file() const { return read_file(dir_ / "k.pub"); }

  // The .minisig text for `bytes`; `legacy` signs the file itself ("Ed") instead of its hash.
  std::string sign(const std::string& bytes, const std::string& trusted_comment, bool legacy = false) const {
    auto file = dir_ / "payload";
    write_file(file, bytes);
    std::string cmd = std::string(TAVRO_MINISIGN) + " -S" + (legacy ? " -l" : "") + " -s " + quote(dir_ / "k.key") +
                      " -m " + quote(file) + " -x " + quote(dir_ / "payload.sig") + " -t '" + trusted_comment +
                      "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return read_file(dir_ / "payload.sig");
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace tavro::update::testing
