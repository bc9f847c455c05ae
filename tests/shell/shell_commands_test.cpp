// reveal_path and register_global_hotkey through the dispatcher, with fake facilities.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "ipc/command_table.h"
#include "ipc/dispatch.h"
#include "platform/file_manager.h"
#include "platform/hotkey.h"
#include "support/call_command.h"

namespace {

using tavro::Result;
using tavro::ipc::Reply;
using namespace ::tavro::testing::matchers;

// Stands in for the desktop's file manager. With a failure set it refuses before recording, so the
// list of shown paths holds only accepted requests.
class FakeFileManager final : public tavro::platform::FileManager {
 public:
  std::vector<std::string> shown;
  std::optional<std::string> failure;
  Result<void> show_item(const std::string& path) override {
    if (failure) return tavro::err(*failure);
    shown.push_back(path);
    return {};
  }
};

// Accepts an accelerator once and refuses the same one afterwards. The refusal text is fixed and
// does not follow the accelerator passed in.
class FakeHotkey final : public tavro::platform::Hotkey {
 public:
  std::vector<std::string> held;
  Result<void> register_hotkey(std::string_view accel) override {
    for (const auto& h : held)
      if (h == accel) return tavro::err(std::string("Hotkey Super+Shift+L is already registered"));
    held.emplace_back(accel);
    return {};
  }
};

// Runs commands through the real table and dispatcher, while the context points at the two fakes,
// so a test sees both the reply and what reached the facility.
class ShellCommands : public ::testing::Test {
 protected:
  Reply call(const std::string& cmd, nlohmann::json args) {
    std::optional<Reply> answer;
    // The callback writes to a local by reference, so the command has to answer before this
    // function returns.
    tavro::ipc::Invocation inv{cmd, std::move(args), [&](Reply r) { answer = std::move(r); }, {}};
    EXPECT_TRUE(tavro::ipc::dispatch_command(table, ctx, std::move(inv)));
    EXPECT_TRUE(answer.has_value()) << "shell commands answer in place";
    // The checks above record a failure and carry on, so an empty reply stands in when no answer
    // came.
    return answer.value_or(Reply{});
  }

  void SetUp() override {
    ctx.file_manager = &files;
    ctx.hotkey = &hotkey;
    // Relies on the test program's main having set this variable; the folder made here is itself a
    // valid path to reveal.
    dir = std::filesystem::path(std::getenv("TAVRO_DATA_DIR")) / "downloads";
    std::filesystem::create_directories(dir);
  }

  tavro::ipc::CommandTable table = tavro::ipc::build_command_table();
  tavro::ipc::AppContext ctx;
  FakeFileManager files;
  FakeHotkey hotkey;
  std::filesystem::path dir;
};

TEST_F(ShellCommands, RevealPathShowsAnExistingFileOrFolderAsGiven) {
  auto file = dir / "report (1).pdf";
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // command looks for it.
  std::ofstream(file) << "x";
  Reply r = call("reveal_path", {{"path", file.string()}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, "null");
  r = call("reveal_path", {{"path", dir.string()}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(files.shown, (std::vector<std::string>{file.string(), dir.string()}));
}

TEST_F(ShellCommands, RevealPathOfAMissingFileLaunchesNothing) {
  auto file = dir / "gone.txt";
  std::ofstream(file) << "x";
  std::filesystem::remove(file);
  // The last path is built with an explicit length of 3 to keep its NUL. Cut at the NUL it would
  // read as the existing folder with a slash after it, and would wrongly be found.
  for (std::string path :
       {file.string(), std::string(), (dir / "gone.txt ").string(), dir.string() + std::string("/\0x", 3)}) {
    Reply r = call("reveal_path", {{"path", path}});
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r, FailsWith("not_found", "File no longer exists")) << path;
  }
  EXPECT_TRUE(files.shown.empty());
}

TEST_F(ShellCommands, RevealPathReportsAFileManagerThatCannotStart) {
  // The folder exists, so the request gets past the existence check and the error comes from the
  // facility, with the command's own prefix before it.
  files.failure = "No such file or directory";
  Reply r = call("reveal_path", {{"path", dir.string()}});
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r, FailsWith("reveal_failed", "Could not open file manager: No such file or directory"));
  r = call("reveal_path", nlohmann::json::object());
  EXPECT_EQ(r.json,
            R"("invalid args `path` for command `reveal_path`: command reveal_path missing required key path")");
}

TEST_F(ShellCommands, RegisterGlobalHotkeyAnswersNullThenTheFacilitysRefusalAsAString) {
  Reply r = call("register_global_hotkey", nlohmann::json::object());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, "null");
  // The request carries no arguments, so the accelerator comes from the command itself. The second
  // call therefore repeats it and meets the fake's refusal, leaving one entry held.
  EXPECT_EQ(hotkey.held, (std::vector<std::string>{"<Super><Shift>L"}));
  r = call("register_global_hotkey", nlohmann::json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.json, R"("Hotkey Super+Shift+L is already registered")");
  EXPECT_EQ(hotkey.held.size(), 1u);
}

}  // namespace
