// Updates end to end in the real window: the interface finds the fake box's release, shows
// the badge and the dialog, downloads with progress, installs over the executable, and the
// restart runs the new executable. And the close guard: a close request reaches a listening
// page, which keeps the window or destroys it.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "fakebox/fake_box.h"
#include "signing_key.h"
#include "webdriver.h"

// Last: Xlib defines macros (None, Status, ...) that the headers above must not see.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

using nlohmann::json;
using tavro::e2e::gone;
using tavro::e2e::request_close;
using tavro::e2e::WebDriver;
using tavro::fakebox::FakeBox;
using tavro::update::testing::base64;
using tavro::update::testing::fresh_dir;
using tavro::update::testing::read_file;
using tavro::update::testing::SigningKey;
using tavro::update::testing::write_file;

// Polls `script` (its return value) until `ok` holds, for up to `seconds`.
json wait_for(WebDriver& d, const std::string& session, const std::string& script,
              const std::function<bool(const json&)>& ok, int seconds = 20) {
  json v;
  for (int i = 0; i < seconds * 10; ++i) {
    v = d.execute(session, script);
    if (ok(v)) return v;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return v;
}

const char* kBodyText = "return document.body ? document.body.innerText : ''";
auto contains(const std::string& text) {
  return [text](const json& v) { return v.is_string() && v.get<std::string>().find(text) != std::string::npos; };
}
// The key codes held down on the display (which the whole suite shares).
std::vector<int> held_keys() {
  std::vector<int> held;
  Display* x =
      GDK_IS_X11_DISPLAY(gdk_display_get_default()) ? gdk_x11_display_get_xdisplay(gdk_display_get_default()) : nullptr;
  if (!x) return held;
  char keys[32] = {};
  XQueryKeymap(x, keys);
  for (int code = 0; code < 256; ++code)
    if (keys[code / 8] & (1 << (code % 8))) held.push_back(code);
  return held;
}

// Clicks the button whose text is exactly `label`; false when there is none.
bool click(WebDriver& d, const std::string& session, const std::string& label) {
  return d.execute(
             session,
             "const b = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0]);"
             "if (b) b.click(); return !!b;",
             json::array({label})) == true;
}

TEST(UpdateRun, FindsInstallsAndRestartsIntoTheNewExecutable) {
  // The application runs from a folder of its own, which the update writes to.
  auto install_dir = fresh_dir("installed");
  auto app = install_dir / "tavro";
  std::filesystem::copy_file(TAVRO_UPDATE_E2E_APP, app);

  // The "new version": a program that notes how it was started.
  auto marker = install_dir / "restarted";
  const std::string package = "#!/bin/sh\necho \"$$ $*\" > \"$TAVRO_TEST_MARKER\"\n" + std::string(200000, '#') + "\n";
  SigningKey key;
  FakeBox box({.tls = true});
  box.on("GET", "/pkg", FakeBox::text(200, package));
  json feed = {{"version", "0.6.0"},
               {"notes", "Faster answers."},
               {"pub_date", "2026-12-01T10:00:00Z"},
               {"platforms",
                {{"linux-x86_64",
                  {{"url", box.url() + "/pkg"},
                   {"signature", base64(key.sign(package, "version:0.6.0 platform:linux-x86_64"))}}}}}};
  box.on("GET", "/stable/latest.json", FakeBox::json(200, feed.dump()));

  auto data = fresh_dir("update-data");
  auto driver = WebDriver::start({{"TAVRO_DATA_DIR", data.string()},
                                  {"NO_AT_BRIDGE", "1"},
                                  {"TAVRO_TEST_UPDATER_ENDPOINT", box.url() + "/stable/latest.json"},
                                  {"TAVRO_TEST_UPDATER_PUBKEY", base64(key.public_file())},
                                  {"TAVRO_TEST_UPDATER_CA_FILE", box.cert().write_pem(install_dir.string())},
                                  {"TAVRO_TEST_MARKER", marker.string()}});
  ASSERT_NE(driver, nullptr);
  auto session = driver->new_session(app.string(), {"--automation"}, std::chrono::seconds(60));
  ASSERT_TRUE(session) << driver->refusal();

  // Asked before installing: automatic installation off, then a fresh page load.
  wait_for(*driver, *session, "return document.readyState", [](const json& v) { return v == "complete"; });
  driver->execute(*session, "localStorage.setItem('tavro.update.autoInstall', 'false'); location.reload();");

  // The connect screen's badge opens the dialog for the found release.
  auto text = wait_for(*driver, *session, kBodyText, contains("Update available"));
  ASSERT_TRUE(contains("Current: 0.5.0 → New: 0.6.0")(text)) << text;
  EXPECT_TRUE(contains("Faster answers.")(text)) << text;
  EXPECT_EQ(driver->execute(*session, "return [...document.querySelectorAll('button[title]')].map(b => b.title)"),
            json::array({"Version 0.6.0 is available"}));

  // Download with progress; the page's channel events are recorded on their way in.
  driver->execute(*session,
                  "window.__events = []; const ipc = window.__TAVRO_IPC__; const deliver = ipc.channel;"
                  "ipc.channel = (id, evs) => { window.__events.push(...evs); deliver(id, evs); };");
  ASSERT_TRUE(click(*driver, *session, "Install on next restart"));
  const char* kTitles = "return [...document.querySelectorAll('button[title]')].map(b => b.title).join()";
  auto title = wait_for(*driver, *session, kTitles, contains("Restart to finish updating to 0.6.0"));
  ASSERT_EQ(title, "Restart to finish updating to 0.6.0");
  json events = driver->execute(*session, "return window.__events");
  ASSERT_GE(events.size(), 3u) << events;
  EXPECT_EQ(events.front(),
            json::parse(R"({"event":"Started","data":{"contentLength":)" + std::to_string(package.size()) + "}}"));
  EXPECT_EQ(events.back(), json::parse(R"({"event":"Finished"})"));
  size_t received = 0;
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    received += events[i]["data"]["chunkLength"].get<size_t>();
  }
  EXPECT_EQ(received, package.size());

  // Installed in place, the running program untouched until the restart.
  EXPECT_EQ(read_file(app), package);
  struct stat st {};
  ASSERT_EQ(::stat(app.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  for (const auto& e : std::filesystem::directory_iterator(install_dir))
    EXPECT_FALSE(e.path().filename().string().starts_with(".tavro-update-")) << e.path();
  EXPECT_FALSE(std::filesystem::exists(marker));

  // The pill of an installed update restarts.
  driver->execute(*session, "document.querySelector('button[title]').click()");
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(marker)) << "the new executable did not run";
  // The same process (exec), with the same arguments.
  std::string started = read_file(marker);
  EXPECT_NE(started.find("--automation"), std::string::npos) << started;
}

// The application on the small fixture interface, its page loaded, for the close guard.
class CloseGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    driver = WebDriver::start({{"TAVRO_DATA_DIR", fresh_dir("close-data").string()}, {"NO_AT_BRIDGE", "1"}});
    ASSERT_NE(driver, nullptr);
    session = driver->new_session(TAVRO_E2E_APP, {"--automation"}, std::chrono::seconds(60));
    ASSERT_TRUE(session) << driver->refusal();
    wait_for(*driver, *session, "return document.readyState", [](const json& v) { return v == "complete"; });
  }
  // Nothing stays pressed for the windows of later suites, whether or not the close went
  // through.
  void TearDown() override { EXPECT_EQ(held_keys(), std::vector<int>{}); }
  json invoke(const std::string& cmd, const json& args = json::object()) { return driver->invoke(*session, cmd, args); }

  std::unique_ptr<WebDriver> driver;
  std::optional<std::string> session;
};

// The close guard, on the application's start-up with the small fixture interface.
TEST_F(CloseGuard, ACloseRequestReachesAListeningPageWhichDecides) {
  driver->execute(*session,
                  "window.__events = [];"
                  "window.__TAVRO_IPC__.event = (name, payload) => window.__events.push(name);");
  json listened = invoke("plugin:event|listen", {{"event", "close-requested"}});
  ASSERT_EQ(listened["ok"], true) << listened;
  request_close();
  auto events = wait_for(*driver, *session, "return window.__events", [](const json& v) { return v.size() >= 1; });
  EXPECT_EQ(events, json::array({"close-requested"}));
  // "Keep it open": the page does nothing and the window stays (the shell sends the event in
  // place of the close, so the window has been kept by the time the page hears of it).
  EXPECT_EQ(driver->execute(*session, "return 1 + 1"), 2);

  // "destroy" ends the window even while the page listens.
  // (Its answer may not reach WebDriver: the page goes with the window.)
  invoke("plugin:window|destroy");
  EXPECT_TRUE(gone(*driver, *session)) << "the window is still there";
}

TEST_F(CloseGuard, APageThatStoppedListeningOrReloadedDoesNotHoldTheWindow) {
  json id = invoke("plugin:event|listen", {{"event", "close-requested"}})["value"];
  EXPECT_EQ(invoke("plugin:event|unlisten", {{"event", "close-requested"}, {"eventId", id}}),
            json::parse(R"({"ok":true,"value":null})"));
  invoke("plugin:event|listen", {{"event", "close-requested"}});
  driver->execute(*session, "location.reload()");
  wait_for(*driver, *session, "return document.readyState", [](const json& v) { return v == "complete"; });
  request_close();
  EXPECT_TRUE(gone(*driver, *session)) << "the close did not go through";
}

}  // namespace
