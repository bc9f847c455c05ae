#pragma once
// The directory sign-in window "microsoft-sign-in" on GTK/WebKitGTK.
//
// Its web view has a content manager of its own with no message handler and no user
// scripts, so a provider's page can never reach the application's commands. Every
// navigation (redirects and new-window requests included) passes the policy check; one
// whose address contains a return marker is refused and the window closes from an idle
// callback. Same-document changes that skip the policy check are caught on the URI change.
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/sign_in_window.h"

namespace tavro::platform {

class GtkSignInWindows final : public SignInWindows {
 public:
  // `find_main` runs on the UI thread and answers the window "main", or null.
  explicit GtkSignInWindows(std::function<GtkWindow*()> find_main);
  ~GtkSignInWindows() override;

  bool open(const std::string& url) override;

  // UI thread only: the open sign-in window, or null.
  GtkWindow* current() const { return window_; }
  // UI thread only: creates the window at once (what open() posts).
  bool open_on_ui_thread(const std::string& url);

 private:
  struct Watch;
  void schedule_close();
  void forget(GtkWidget* w);

  std::function<GtkWindow*()> find_main_;
  GtkWindow* window_ = nullptr;
  unsigned generation_ = 0;
};

// An absolute http or https address, parsed by GLib.
bool is_http_address(const std::string& url);

}  // namespace tavro::platform
