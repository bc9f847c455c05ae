// The keyring with no usable session bus: a save gives up after the keyring's deadline,
// the session stays in memory only and sign-in completes. Before the deadline existed a
// bus that never answers kept sign-in waiting for good (ctest's time-out ends that run).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "auth/commands.h"
#include "auth/sealed_protector.h"
#include "auth_testing.h"
#include "platform/linux/keyring_protector.h"

namespace tavro::auth::testing {
namespace {

// A D-Bus address whose socket accepts connections and never says a word.
class SilentBus {
 public:
  SilentBus() {
    path_ = tavro::testing::data_dir() / "silent-bus";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
  }
  ~SilentBus() {
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  std::string address() const { return "unix:path=" + path_.string(); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

class KeyringDeadline : public ::testing::Test {
 protected:
  // A mock sign-in, its session sealed with a key from the real (unreachable) keyring.
  void sign_in_completes_in_memory() {
    AuthDeps deps = h.deps();
    deps.protector = std::make_shared<SealedProtector>(std::make_shared<platform::KeyringKeyStore>());
    auto st = std::make_shared<AuthState>(/*mock=*/true, std::nullopt, std::move(deps));
    std::filesystem::remove(session_path());

    auto signed_in = auth_password_login(*st, "a@example.com", "pw");
    ASSERT_TRUE(signed_in.ok()) << signed_in.error().message;
    EXPECT_TRUE(auth_current(*st));
    EXPECT_FALSE(std::filesystem::exists(session_path()));
    auto lines = h.log->snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[auth] Failed to save session: protect: keyring: ", 0), 0u) << lines[0];
  }

  using EnvVar = tavro::testing::EnvVar;
  Harness h;
  EnvVar bus{"DBUS_SESSION_BUS_ADDRESS"};
  EnvVar display{"DISPLAY"};
  EnvVar home{"HOME"};
};

TEST_F(KeyringDeadline, BusThatNeverAnswers) {
  SilentBus silent;
  bus.set(silent.address());
  home.set(tavro::testing::data_dir().string());
  sign_in_completes_in_memory();
}

TEST_F(KeyringDeadline, NoSessionBusAtAll) {
  bus.unset();
  display.unset();  // nothing to autolaunch a bus on
  home.set(tavro::testing::data_dir().string());
  sign_in_completes_in_memory();
}

}  // namespace
}  // namespace tavro::auth::testing
