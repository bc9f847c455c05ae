#pragma once
// A test with the app's window open under WebKitWebDriver, on a data directory of its own;
// the session ends with the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "webdriver.h"

namespace tavro::e2e {

class AppWindowTest : public ::testing::Test {
 protected:
  // The driver goes here too, before the members of the test (a fake box, say) it may still call.
  void TearDown() override {
    if (driver_ && !session_.empty()) driver_->delete_session(session_);
    driver_.reset();
  }

  // "<TAVRO_DATA_DIR>/<prefix>-<test name>": the data directory of this test.
  static std::filesystem::path test_data_dir(const std::string& prefix) {
    return std::filesystem::path(std::getenv("TAVRO_DATA_DIR")) /
           (prefix + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // Starts the driver with `data_dir` as the app's data directory and opens a session on
  // TAVRO_UI_E2E_APP; call with ASSERT_NO_FATAL_FAILURE.
  void open_app(const std::filesystem::path& data_dir) {
    driver_ = WebDriver::start({{"TAVRO_DATA_DIR", data_dir.string()}, {"NO_AT_BRIDGE", "1"}});
    ASSERT_NE(driver_, nullptr) << "WebKitWebDriver did not start";
    auto s = driver_->new_session(TAVRO_UI_E2E_APP, {"--automation"}, std::chrono::seconds(90));
    ASSERT_TRUE(s) << "no WebDriver session with " << TAVRO_UI_E2E_APP;
    session_ = *s;
  }

  // What the page shows, for failure messages.
  std::string body_text() {
    nlohmann::json t = driver_->execute(session_, "return document.body ? document.body.innerText : ''");
    return t.is_string() ? t.get<std::string>() : std::string();
  }

  std::unique_ptr<WebDriver> driver_;
  std::string session_;
};

}  // namespace tavro::e2e
