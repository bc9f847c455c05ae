// The timed copy on the real X clipboard (GTK, under Xvfb), read back by a second X client.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account/clipboard_copy.h"
#include "platform/clipboard.h"

#ifndef TAVRO_CLIPBOARD_PROBE
#error "TAVRO_CLIPBOARD_PROBE names the probe program"
#endif

namespace tavro::account {
namespace {

using std::chrono::milliseconds;

// Runs the main loop (this process serves the selection meanwhile) until `done` or 10 s.
template <class F>
bool spin_until(F done, milliseconds limit = milliseconds(10000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

void spin_for(milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  spin_until([&] { return std::chrono::steady_clock::now() >= end; }, d + milliseconds(1000));
}

GSubprocess* start_probe(std::initializer_list<const char*> args) {
  std::vector<const char*> argv{TAVRO_CLIPBOARD_PROBE};
  argv.insert(argv.end(), args);
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* p = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (error) g_error_free(error);
  return p;
}

// What the second client reads for `target`, or nullopt when the clipboard has none.
std::optional<std::string> probe_read(const char* target) {
  GSubprocess* p = start_probe({"read", target});
  if (!p) return std::nullopt;
  struct Out {
    bool done = false;
    bool ok = false;
    std::string text;
  } out;
  g_subprocess_communicate_async(
      p, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer user) {
        auto* o = static_cast<Out*>(user);
        GBytes* stdout_bytes = nullptr;
        if (g_subprocess_communicate_finish(G_SUBPROCESS(src), res, &stdout_bytes, nullptr, nullptr)) {
          o->ok = g_subprocess_get_if_exited(G_SUBPROCESS(src)) && g_subprocess_get_exit_status(G_SUBPROCESS(src)) == 0;
          gsize n = 0;
          const char* d = stdout_bytes ? static_cast<const char*>(g_bytes_get_data(stdout_bytes, &n)) : nullptr;
          if (d) o->text.assign(d, n);
          if (stdout_bytes) g_bytes_unref(stdout_bytes);
        }
        o->done = true;
      },
      &out);
  const bool finished = spin_until([&] { return out.done; });
  g_object_unref(p);
  if (!finished || !out.ok) return std::nullopt;
  return out.text;
}

std::optional<std::string> clipboard_text() { return probe_read("UTF8_STRING"); }

// The real clipboard, with the clean-up timers held until the test fires them, so the
// interleaving with the second client does not depend on how fast the machine is.
class HeldTimers final : public platform::Clipboard {
 public:
  explicit HeldTimers(platform::Clipboard& real) : real_(real) {}
  Take place_secret_text(std::string_view text) override { return real_.place_secret_text(text); }
  void read_text(std::function<void(std::optional<std::string>)> done) override { real_.read_text(std::move(done)); }
  void write_empty() override { real_.write_empty(); }
  void after(milliseconds, std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  void fire() {
    auto tasks = std::move(tasks_);
    tasks_.clear();
    for (auto& t : tasks) t();
  }

 private:
  platform::Clipboard& real_;
  std::vector<std::function<void()>> tasks_;
};

class XClipboard : public ::testing::Test {
 protected:
  std::unique_ptr<platform::Clipboard> clipboard = platform::make_system_clipboard();
  HeldTimers held{*clipboard};
};

TEST_F(XClipboard, PlacedWithThePasswordManagerHintAndClearedAtTheDeadline) {
  ASSERT_TRUE(copy_with_timed_clear(held, "tv_live_SECRET"));
  EXPECT_EQ(clipboard_text(), "tv_live_SECRET");
  EXPECT_EQ(probe_read("x-kde-passwordManagerHint"), "secret");
  held.fire();
  EXPECT_TRUE(spin_until([] { return clipboard_text() == ""; }));

  // A NUL inside the value: the text up to it is placed, and still cleared.
  ASSERT_TRUE(copy_with_timed_clear(held, std::string_view("ab\0cd", 5)));
  EXPECT_EQ(clipboard_text(), "ab");
  held.fire();
  EXPECT_TRUE(spin_until([] { return clipboard_text() == ""; }));

  // And on the main loop's own timer.
  ASSERT_TRUE(copy_with_timed_clear(*clipboard, "tv_timer", milliseconds(200)));
  spin_for(milliseconds(400));
  EXPECT_TRUE(spin_until([] { return clipboard_text() == ""; }));
}

TEST_F(XClipboard, AnotherProgramsTextStaysUnlessItIsTheSameText) {
  for (const char* theirs : {"their own text", "KEY-1"}) {
    SCOPED_TRACE(theirs);
    ASSERT_TRUE(copy_with_timed_clear(held, "KEY-1"));
    // Let our own change of owner (and a dead owner of the last round) be reported first.
    spin_for(milliseconds(200));
    int owner_changes = 0;
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gulong watch = g_signal_connect(cb, "owner-change",
                                    G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer n) { ++*static_cast<int*>(n); }),
                                    &owner_changes);
    GSubprocess* owner = start_probe({"own", theirs, "20000"});
    ASSERT_NE(owner, nullptr);
    // Wait until the other program owns the selection: with the same text, reading it would
    // not tell whether it took it yet.
    ASSERT_TRUE(spin_until([&] { return owner_changes > 0; }));
    g_signal_handler_disconnect(cb, watch);
    ASSERT_TRUE(spin_until([&] { return clipboard_text() == theirs; }));
    held.fire();
    if (std::string(theirs) == "KEY-1") {
      // Same text: the clean-up empties it, however long the other owner takes to answer.
      EXPECT_TRUE(spin_until([] { return clipboard_text() == ""; }));
    } else {
      spin_for(milliseconds(300));
      EXPECT_EQ(clipboard_text(), theirs);
    }
    g_subprocess_force_exit(owner);
    g_object_unref(owner);
  }
}

}  // namespace
}  // namespace tavro::account
