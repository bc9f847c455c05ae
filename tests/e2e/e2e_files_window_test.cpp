// The Files page in the real window with the real interface, against the whole fake box, which
// holds its answer to a delete or a download until the test has pressed again: a press acts once
// wherever its button is drawn. Leaving the page and coming back while a file is deleted finds its Delete busy, and
// pressing it again deletes nothing more; Download pressed twice fetches and saves the file once;
// two files deleted at once are both busy, and the first one's Delete again sends nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "app_window.h"
#include "fakebox/full_box.h"

namespace {

using nlohmann::json;
using tavro::e2e::kEnter;
using tavro::fakebox::FullBox;
using tavro::fakebox::Gate;
using std::chrono_literals::operator""ms;

constexpr const char* kReport = "quarterly-report.pdf";
constexpr const char* kPhoto = "holiday photo with a rather long file name.jpeg";
constexpr const char* kReportId = "00000000-0000-4000-8000-000000000001";
constexpr const char* kPhotoId = "00000000-0000-4000-8000-000000000002";

// Whether the button named `label` is drawn, and whether it is busy (null when it is not drawn).
constexpr const char* kBusy = R"(
  const b = document.querySelector(`button[aria-label="${arguments[0]}"]`);
  return b ? b.getAttribute('aria-disabled') === 'true' : null;)";

// The sidebar's state: its width, whether the pointer is over it, and whether a transition runs
// (null when it is not drawn). It grows when the pointer comes and shrinks a moment after it
// leaves, and its links move with it.
constexpr const char* kSidebar = R"(
  const sidebar = document.querySelector('aside[aria-label="Sidebar"]');
  const moving = document.getAnimations().some(
      (a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
  return sidebar && { width: sidebar.getBoundingClientRect().width, hover: sidebar.matches(':hover'), moving };)";

// Where the pointer goes onto a sidebar link: over its icon, which is there however wide the
// sidebar is.
constexpr const char* kLinkIcon = R"(
  const r = document.querySelector(arguments[0]).getBoundingClientRect();
  return [Math.round(r.left + Math.min(20, r.width / 2)), Math.round(r.top + r.height / 2)];)";

class FilesWindow : public tavro::e2e::AppWindowTest {
 protected:
  void SetUp() override {
    // A data directory that knows the box already (the app opens on the sign-in), and a Downloads
    // folder of the test's own, named in the user directories the app reads.
    auto dir = data_dir_with_box("files-window", box_.port());
    downloads_ = dir / "Downloads";
    std::filesystem::create_directories(downloads_);
    std::filesystem::create_directories(dir / "config");
    std::ofstream(dir / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads_.string() << "\"\n";
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(open_app(dir));
    ASSERT_NO_FATAL_FAILURE(sign_in(box_));
    ASSERT_NO_FATAL_FAILURE(go("/files"));
    ASSERT_TRUE(wait_until([this] { return busy(kPhoto) == false; })) << body_text();
  }

  // Goes to the page at `path` by its sidebar link. The pointer goes onto the link first, and the
  // click waits until the sidebar has grown under it and stopped: a click aimed at a sidebar still
  // growing or shrinking (the pointer came or left just before) lands beside the link.
  void go(const std::string& path) {
    const std::string css = "a[href='" + path + "']";
    ASSERT_TRUE(element(css)) << driver_->refusal() << body_text();
    json at = driver_->execute(session_, kLinkIcon, json::array({css}));
    ASSERT_TRUE(
        at.is_array() && at.size() == 2 &&
        pointer_actions(json::array({{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", at[0]}, {"y", at[1]}}})))
        << driver_->refusal() << body_text();
    ASSERT_TRUE(sidebar_settles([](const json& s) { return s["hover"] == true && s["width"].get<double>() > 200; }))
        << "the sidebar did not open under the pointer: " << driver_->execute(session_, kSidebar).dump();
    auto link = element(css);
    ASSERT_TRUE(link && driver_->click(session_, *link)) << driver_->refusal() << body_text();
  }
  // Waits until the sidebar has stopped moving in a state `wanted` takes; whether it has.
  bool sidebar_settles(const std::function<bool(const json&)>& wanted) {
    return wait_until([&] {
      json s = driver_->execute(session_, kSidebar, json::array());
      return s.is_object() && s["moving"] == false && wanted(s);
    });
  }
  static std::string button(const std::string& action, const std::string& file) {
    return "button[aria-label=\"" + action + " " + file + "\"]";
  }
  // Whether `file`'s Delete is busy; nullopt once its row has gone.
  std::optional<bool> busy(const std::string& file, const std::string& action = "Delete") {
    json v = driver_->execute(session_, kBusy, json::array({action + " " + file}));
    return v.is_boolean() ? std::optional(v.get<bool>()) : std::nullopt;
  }
  // Presses the button by the keyboard: its focus, then Enter.
  bool enter_on(const std::string& css) {
    driver_->execute(session_, "document.querySelector(arguments[0]).focus()", json::array({css}));
    return driver_->keys(session_, kEnter);
  }
  // Presses the busy button `css` again, by the pointer and by the keyboard, and waits until the
  // page has handled both presses; whether it has. Call with ASSERT_TRUE.
  bool press_busy_again(const std::string& css) {
    json before = page_record();
    auto again = driver_->find(session_, "css selector", css);
    const int ups = again && driver_->click(session_, *again) ? 1 : 0;
    return enter_on(css) && handled_since(before, ups, 1);
  }
  // Two pointer clicks on the middle of the element `css`, `gap` apart, as one run of real input.
  // The pointer goes there first and the page settles: a sidebar the pointer left (after a click
  // on its links) collapses and the page's column moves with it.
  bool click_twice(const std::string& css, std::chrono::milliseconds gap) {
    json at = middle(css);
    if (!at.is_array() || at.size() != 2) return false;
    if (!pointer_actions(json::array({{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", at[0]}, {"y", at[1]}}})))
      return false;
    if (!sidebar_settles([](const json& s) { return s["width"].get<double>() < 100; })) return false;
    return double_click(css, gap);  // aimed anew, where the settled page draws it
  }
  // The files saved in the Downloads folder (not the ones still being written).
  std::vector<std::string> saved() const {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(downloads_))
      if (!f.path().filename().string().starts_with(".")) names.push_back(f.path().filename().string());
    return names;
  }

  // The box's answers to deletes and downloads, held until the test opens the gate.
  std::shared_ptr<Gate> hold(const std::string& method) { return box_.raw().hold(method, "/v1/chat/uploads/*"); }

  FullBox box_;
  std::filesystem::path downloads_;
};

TEST_F(FilesWindow, LeavingAndComingBackWhileAFileIsDeletedFindsItsDeleteBusy) {
  auto deleting = hold("DELETE");
  ASSERT_TRUE(enter_on(button("Delete", kReport))) << driver_->refusal();
  ASSERT_TRUE(deleting->wait_reached(1));
  ASSERT_NO_FATAL_FAILURE(go("/chat"));
  ASSERT_TRUE(element("textarea[aria-label='Message']")) << driver_->refusal() << body_text();
  ASSERT_NO_FATAL_FAILURE(go("/files"));

  // Drawn again while the box deletes the file, its Delete is busy and takes no press.
  ASSERT_TRUE(wait_until([this] { return busy(kPhoto).has_value(); })) << body_text();
  EXPECT_EQ(busy(kReport), std::optional(true)) << "drawn again while its file is deleted, Delete is not busy";
  json before = page_record();
  ASSERT_TRUE(press_busy_again(button("Delete", kReport))) << driver_->refusal() << body_text();
  EXPECT_EQ(asked_since(before, "chat_uploads_delete"), 0u) << "a press of the busy Delete deleted again";
  EXPECT_EQ(deleting->reached(), 1u) << "a press of the busy Delete deleted again";

  deleting->open();
  ASSERT_TRUE(wait_until([this] { return !busy(kReport).has_value(); })) << "the row stayed: " << body_text();
  EXPECT_EQ(box_.upload_requests("DELETE"), std::vector<std::string>{kReportId});
  EXPECT_EQ(busy(kPhoto), std::optional(false));
}

TEST_F(FilesWindow, DownloadPressedTwiceSavesTheFileOnce) {
  struct Twice {
    const char* how;
    std::function<bool()> press;
    int key_ups;  // the key-ups of the presses (the clicks wait for their own mouse-ups)
  };
  const std::string download = button("Download", kReport);
  const std::vector<Twice> ways = {
      {"two clicks at once", [&] { return click_twice(download, 0ms); }, 0},
      {"two clicks 120 ms apart", [&] { return click_twice(download, 120ms); }, 0},
      {"Enter twice", [&] { return enter_on(download) && driver_->keys(session_, kEnter); }, 2},
  };
  for (std::size_t i = 0; i < ways.size(); ++i) {
    SCOPED_TRACE(ways[i].how);
    auto fetching = hold("GET");
    json before = page_record();
    ASSERT_TRUE(ways[i].press()) << driver_->refusal();
    // Both presses handled: a second fetch, had the second press started one, has been asked.
    ASSERT_TRUE(handled_since(before, 0, ways[i].key_ups)) << body_text();
    ASSERT_TRUE(fetching->wait_reached(1)) << body_text();
    EXPECT_EQ(asked_since(before, "chat_uploads_save"), 1u) << "the second press fetched the file again";
    fetching->open();
    ASSERT_TRUE(wait_until([&] { return saved().size() > i; }))
        << "fetched " << box_.upload_requests("GET").size() << " times: " << body_text();
    ASSERT_TRUE(wait_until([this] { return busy(kReport, "Download") == false; })) << body_text();
    EXPECT_EQ(box_.upload_requests("GET").size(), i + 1) << "the file was fetched more than once";
    EXPECT_EQ(saved().size(), i + 1) << "the file was saved more than once";
  }
}

TEST_F(FilesWindow, TwoFilesDeletedAtOnceAreBothBusyAndTheFirstDeletesOnce) {
  auto deleting = hold("DELETE");
  ASSERT_TRUE(enter_on(button("Delete", kReport))) << driver_->refusal();
  std::this_thread::sleep_for(250ms);  // the person's pause
  auto photo = element(button("Delete", kPhoto));
  ASSERT_TRUE(photo && driver_->click(session_, *photo)) << driver_->refusal();
  ASSERT_TRUE(deleting->wait_reached(2));
  EXPECT_EQ(busy(kReport), std::optional(true)) << "the first file's Delete stopped being busy";
  EXPECT_EQ(busy(kPhoto), std::optional(true));

  // The first file's Delete again, by the pointer and the keyboard, while both run.
  json before = page_record();
  ASSERT_TRUE(press_busy_again(button("Delete", kReport))) << driver_->refusal() << body_text();
  EXPECT_EQ(asked_since(before, "chat_uploads_delete"), 0u) << "a press of the busy Delete deleted again";
  EXPECT_EQ(deleting->reached(), 2u) << "a press of the busy Delete deleted again";

  deleting->open();
  ASSERT_TRUE(wait_until([this] { return !busy(kReport).has_value() && !busy(kPhoto).has_value(); })) << body_text();
  EXPECT_EQ(box_.upload_requests("DELETE"), (std::vector<std::string>{kReportId, kPhotoId}));
}

// Leaving a page while the box works is not only the Files page's: a key created on the API keys
// page while the person leaves it and comes back is shown there, in full and once.
TEST_F(FilesWindow, AKeyCreatedWhileThePersonLeftAndCameBackIsShownOnce) {
  constexpr const char* kFullKey = "tvr_live_5f7e1c2a9b8d4e6f";
  box_.raw().on("POST", "/v1/me/api-keys", [&](const auto&) {
    return tavro::fakebox::FakeBox::json(200, json{{"data",
                                                    {{"id", "k-9"},
                                                     {"user_id", "u-1"},
                                                     {"name", "Build bot"},
                                                     {"prefix", "tvr_live"},
                                                     {"is_active", true},
                                                     {"created_at", "2026-12-01T09:00:00Z"},
                                                     {"expires_at", nullptr},
                                                     {"last_used_at", nullptr},
                                                     {"full_api_key", kFullKey}}}}
                                                  .dump());
  });
  auto creating = box_.raw().hold("POST", "/v1/me/api-keys");
  // The created key's field, when it is shown.
  auto shown_key = [this]() -> std::optional<std::string> {
    json v = driver_->execute(session_, "const f = document.getElementById('new-api-key'); return f?.value ?? null;");
    return v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
  };
  // The page's button whose text is `text`, once it takes presses.
  auto press = [this](const std::string& text) {
    const std::string xpath = "//button[normalize-space(.)='" + text + "' and not(@aria-disabled='true')]";
    std::optional<std::string> b;
    return wait_until([&] { return (b = driver_->find(session_, "xpath", xpath)).has_value(); }) &&
           driver_->click(session_, *b);
  };

  // The sidebar's API half: the keys page and, to leave it for, the dashboard.
  ASSERT_EQ(driver_->execute(session_,
                             "const b = document.querySelector(\"button[aria-label='Chat - switch to API']\") ||"
                             " [...document.querySelectorAll('[aria-label=Mode] button')].find((x) =>"
                             " x.textContent.trim() === 'API');"
                             "b?.click(); return !!b;"),
            json(true));
  ASSERT_NO_FATAL_FAILURE(go("/me/api-keys"));
  ASSERT_TRUE(press("Create API key")) << driver_->refusal() << body_text();
  auto name = element("#api-key-name");
  ASSERT_TRUE(name && driver_->click(session_, *name)) << driver_->refusal() << body_text();
  ASSERT_TRUE(driver_->keys(session_, std::string("Build bot") + kEnter)) << driver_->refusal();
  ASSERT_TRUE(creating->wait_reached(1)) << body_text();

  // Away and back while the box creates the key: it answers to the page drawn anew.
  ASSERT_TRUE(driver_->keys(session_, tavro::e2e::kEscape)) << driver_->refusal();
  ASSERT_NO_FATAL_FAILURE(go("/dashboard"));
  ASSERT_TRUE(wait_until([this] { return !driver_->find(session_, "css selector", "#api-key-name"); }));
  ASSERT_TRUE(wait_until([this] {
    return !driver_->find(session_, "css selector", "button[aria-label='Revoke Laptop scripts']");
  })) << "the keys page was not left: "
      << body_text();
  ASSERT_NO_FATAL_FAILURE(go("/me/api-keys"));
  ASSERT_TRUE(element("button[aria-label='Revoke Laptop scripts']")) << driver_->refusal() << body_text();
  creating->open();

  ASSERT_TRUE(wait_until([&] { return shown_key().has_value(); })) << "the created key is not shown: " << body_text();
  EXPECT_EQ(shown_key(), std::optional<std::string>(kFullKey));
  ASSERT_TRUE(press("Done")) << driver_->refusal() << body_text();
  ASSERT_TRUE(wait_until([&] { return !shown_key().has_value(); })) << body_text();

  // Shown once: the page drawn again shows it no more.
  ASSERT_NO_FATAL_FAILURE(go("/dashboard"));
  ASSERT_NO_FATAL_FAILURE(go("/me/api-keys"));
  ASSERT_TRUE(element("button[aria-label='Revoke Laptop scripts']")) << driver_->refusal() << body_text();
  EXPECT_EQ(shown_key(), std::nullopt);
  EXPECT_EQ(body_text().find(kFullKey), std::string::npos);
}

}  // namespace
