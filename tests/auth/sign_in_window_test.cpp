// The directory sign-in window under Xvfb: a real WebKitGTK window against a local page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/linux/sign_in_window.h"

namespace tavro::platform {
namespace {

using namespace std::chrono_literals;

// Runs the GTK loop on this (the test's main) thread until `done` or the deadline.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds succeeds whatever the
  // limit. The iteration does not block, and the short sleep is taken only when no event was
  // ready, which keeps the deadline checked without spinning.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Pages of a fake provider on 127.0.0.1.
class Provider {
 public:
  Provider() {
    // The sign-in path is a chain of redirects: /login to /callback to /signin-done?app_return=1.
    // No handler exists for the last page, but a request for it would still be logged.
    server_.Get("/login", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/callback"); });
    server_.Get("/callback",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/signin-done?app_return=1"); });
    server_.Get("/stay", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>provider page</body></html>", "text/html");
    });
    // Changes only the fragment, 100 ms after loading, so the address changes without a new
    // document or a request to this server.
    server_.Get("/frag", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><script>setTimeout(function(){location.hash='no_console=1';},100);</script></body></html>",
          "text/html");
    });
    // The page looks for the script message handler called tavro and reports what it saw by
    // navigating to /report, so the answer reaches the test through the server and needs no
    // bridge.
    server_.Get("/probe", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><script>"
          "var w = window.webkit;"
          "var has = !!(w && w.messageHandlers && w.messageHandlers.tavro);"
          "location.replace('/report?tavro=' + (has ? 'present' : 'absent'));"
          "</script></body></html>",
          "text/html");
    });
    server_.Get("/report", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> g(mu_);
      reports_.push_back(req.get_param_value("tavro"));
      res.set_content("ok", "text/plain");
    });
    server_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
      // The logger and the /report handler run on the server's threads while the test reads on its
      // own, so both lists are touched only under mu_. The path is stored without its query, which
      // is why tests ask for "/signin-done" alone.
      std::lock_guard<std::mutex> g(mu_);
      paths_.push_back(req.path);
    });
    // One request per connection, so stopping never waits out a browser keep-alive.
    server_.set_keep_alive_max_count(1);
    // Zero seconds plus 300000 microseconds, or 0.3 s.
    server_.set_read_timeout(0, 300000);  // idle speculative connections too
    // Binding comes before the thread starts, so the port is known and url() works as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Provider() {
    // stop() makes listen_after_bind return; joining without it would wait forever.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> reports() {
    std::lock_guard<std::mutex> g(mu_);
    return reports_;
  }
  bool fetched(const std::string& path) {
    std::lock_guard<std::mutex> g(mu_);
    return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::vector<std::string> reports_;
  std::vector<std::string> paths_;
};

class SignInWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application's window: its page has the command bridge.
    main_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(main_, "main");
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(ucm, "tavro");
    // Like the application, the main page lives in a web context of its own.
    main_context_ = webkit_web_context_new();
    main_view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", main_context_, "user-content-manager", ucm, nullptr));
    // The view holds its own reference to the manager, so the one from creation is given up here.
    g_object_unref(ucm);
    gtk_container_add(GTK_CONTAINER(main_), GTK_WIDGET(main_view_));
    gtk_widget_show_all(GTK_WIDGET(main_));
    // The callback reads main_ when it is called, so it gives the window of the current test.
    windows_ = std::make_unique<GtkSignInWindows>([this] { return main_; });
  }

  void TearDown() override {
    if (windows_ && windows_->current()) gtk_widget_destroy(GTK_WIDGET(windows_->current()));
    gtk_widget_destroy(GTK_WIDGET(main_));
    // The condition is never true, so this runs the loop for the full 100 ms and lets the work
    // left by the destroyed windows finish before the context is released.
    pump_until([] { return false; }, 100ms);
    g_object_unref(main_context_);
  }

  // Opens from a worker, as the command does, while this thread runs the loop.
  bool open_from_worker(const std::string& url) {
    // The loop must run on this thread while open() is under way on the worker. Calling get()
    // first would block this thread and stop the loop.
    auto f = std::async(std::launch::async, [&] { return windows_->open(url); });
    EXPECT_TRUE(pump_until([&] { return f.wait_for(0s) == std::future_status::ready; }));
    return f.get();
  }

  static int sign_in_toplevels() {
    int n = 0;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
      // A window may have no title, so null is checked before the comparison.
      if (title && std::string(title) == "Sign in with Microsoft") ++n;
    }
    // Frees the list only; the windows in it are not owned by the caller.
    g_list_free(all);
    return n;
  }

  Provider provider_;
  GtkWindow* main_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  WebKitWebContext* main_context_ = nullptr;
  std::unique_ptr<GtkSignInWindows> windows_;
};

TEST_F(SignInWindowTest, OpensOwnedByMainAndClosesOnTheReturnRedirect) {
  ASSERT_TRUE(open_from_worker(provider_.url("/login")));
  GtkWindow* w = windows_->current();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(gtk_window_get_title(w), "Sign in with Microsoft");
  EXPECT_EQ(gtk_window_get_transient_for(w), main_);
  EXPECT_TRUE(pump_until([&] { return windows_->current() == nullptr; })) << "the window did not close";
  EXPECT_TRUE(provider_.fetched("/callback"));
  EXPECT_FALSE(provider_.fetched("/signin-done"));  // the marked page is refused, never loaded
  EXPECT_EQ(sign_in_toplevels(), 0);
}

TEST_F(SignInWindowTest, ASecondStartReplacesTheFirst) {
  ASSERT_TRUE(open_from_worker(provider_.url("/stay")));
  GtkWindow* first = windows_->current();
  ASSERT_NE(first, nullptr);
  // GObject sets `first` to null when the window is destroyed. A plain pointer would keep its old
  // value, and the check below could not tell whether the window was gone.
  g_object_add_weak_pointer(G_OBJECT(first), reinterpret_cast<gpointer*>(&first));
  ASSERT_TRUE(open_from_worker(provider_.url("/stay")));
  EXPECT_EQ(first, nullptr);  // destroyed before the new one was made
  EXPECT_NE(windows_->current(), nullptr);
  EXPECT_EQ(sign_in_toplevels(), 1);
}

TEST_F(SignInWindowTest, NoBridgeIsReachableFromTheProviderPage) {
  // Control: the main window's page does see its handler.
  webkit_web_view_load_uri(main_view_, provider_.url("/probe").c_str());
  ASSERT_TRUE(pump_until([&] { return provider_.reports().size() == 1; }));
  EXPECT_EQ(provider_.reports()[0], "present");

  ASSERT_TRUE(open_from_worker(provider_.url("/probe")));
  // Reports arrive in order: entry 0 is the main page's and entry 1 the sign-in page's. Waiting
  // for the first before opening the second keeps them apart.
  ASSERT_TRUE(pump_until([&] { return provider_.reports().size() == 2; }));
  EXPECT_EQ(provider_.reports()[1], "absent");
}

TEST_F(SignInWindowTest, SameDocumentMarkerClosesThroughTheUriWatch) {
  ASSERT_TRUE(open_from_worker(provider_.url("/frag")));
  EXPECT_TRUE(pump_until([&] { return windows_->current() == nullptr; }));
}

TEST_F(SignInWindowTest, NonWebAddressesAreRefused) {
  for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "about:blank", "not a url"}) {
    // Called straight from the main thread with no loop running, so a refusal has to come back
    // without any loop work.
    EXPECT_FALSE(windows_->open(bad)) << bad;
    EXPECT_EQ(windows_->current(), nullptr);
  }
}

TEST_F(SignInWindowTest, WithoutMainTheWindowHasNoOwner) {
  GtkSignInWindows lonely([] { return static_cast<GtkWindow*>(nullptr); });
  auto f = std::async(std::launch::async, [&] { return lonely.open(provider_.url("/stay")); });
  ASSERT_TRUE(pump_until([&] { return f.wait_for(0s) == std::future_status::ready; }));
  ASSERT_TRUE(f.get());
  ASSERT_NE(lonely.current(), nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(lonely.current()), nullptr);
  // TearDown closes only the window of windows_, so this one is destroyed here, while `lonely`
  // still exists.
  gtk_widget_destroy(GTK_WIDGET(lonely.current()));
}

}  // namespace
}  // namespace tavro::platform
