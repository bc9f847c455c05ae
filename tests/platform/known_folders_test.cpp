// Where the data directory lies as the application resolves it: TAVRO_DATA_DIR when usable,
// else the application's folder in the XDG data home, whose place comes from XDG_DATA_HOME,
// HOME or the password database. Each case is written out to the byte.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "app/startup.h"
#include "core/data_dir.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using Var = std::optional<std::string>;  // nullopt: unset

// The password database's home folder of this user.
std::string passwd_home() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

TEST(DataDirectoryPlace, EveryCombinationOfTheVariables) {
  app::init_known_folders();  // as the start-up does, before anything reads the directory
  const std::string app = "/com.zentrilox.userapp", pw = passwd_home();
  ASSERT_FALSE(pw.empty()) << "this user has no home folder in the password database";
  struct Case {
    const char* what;
    Var tavro, xdg, home;
    std::string want;
  } cases[] = {
      {"TAVRO_DATA_DIR wins", "/d/tavro", "/x", "/h", "/d/tavro"},
      {"TAVRO_DATA_DIR taken as given", "rel/d//", "/x", "/h", "rel/d//"},
      {"TAVRO_DATA_DIR empty: names relative to the current folder", "", "/x", "/h", ""},
      {"TAVRO_DATA_DIR not UTF-8 is passed over", "/d/x\xFF", "/x", "/h", "/x" + app},
      {"XDG_DATA_HOME absolute", std::nullopt, "/x/data", "/h", "/x/data" + app},
      {"XDG_DATA_HOME with a trailing slash", std::nullopt, "/x/", "/h", "/x" + app},
      {"XDG_DATA_HOME the root", std::nullopt, "/", "/h", app},
      {"XDG_DATA_HOME absolute without a home", std::nullopt, "/x", std::nullopt, "/x" + app},
      {"XDG_DATA_HOME empty: the home's", std::nullopt, "", "/h", "/h/.local/share" + app},
      {"XDG_DATA_HOME relative: the home's", std::nullopt, "x/data", "/h", "/h/.local/share" + app},
      {"XDG_DATA_HOME unset: the home's", std::nullopt, std::nullopt, "/h", "/h/.local/share" + app},
      {"HOME with a trailing slash kept as written", std::nullopt, std::nullopt, "/h/", "/h//.local/share" + app},
      {"HOME relative", std::nullopt, std::nullopt, "h", "h/.local/share" + app},
      {"HOME empty: the password database's", std::nullopt, std::nullopt, "", pw + "/.local/share" + app},
      {"HOME unset: the password database's", std::nullopt, "rel", std::nullopt, pw + "/.local/share" + app},
  };
  testing::EnvVar tavro_dir{"TAVRO_DATA_DIR"}, xdg{"XDG_DATA_HOME"}, home{"HOME"};
  auto put = [](testing::EnvVar& var, const Var& value) { value ? var.set(*value) : var.unset(); };
  for (const auto& c : cases) {
    put(tavro_dir, c.tavro);
    put(xdg, c.xdg);
    put(home, c.home);
    auto got = data_dir();
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(got->native(), c.want) << c.what;
  }
}

}  // namespace
}  // namespace tavro
