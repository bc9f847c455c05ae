// The timed copy on the real X clipboard (GTK, under Xvfb), read back by a second X client.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string>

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

class XClipboard : public ::testing::Test {
 protected:
  std::unique_ptr<platform::Clipboard> clipboard = platform::make_system_clipboard();
  const milliseconds delay{2500};  // room for the second client to start twice
};

TEST_F(XClipboard, PlacedWithThePasswordManagerHintAndClearedAfterTheDelay) {
  ASSERT_TRUE(copy_with_timed_clear(*clipboard, "tv_live_SECRET", delay));
  EXPECT_EQ(clipboard_text(), "tv_live_SECRET");
  EXPECT_EQ(probe_read("x-kde-passwordManagerHint"), "secret");
  spin_for(delay + milliseconds(400));
  EXPECT_EQ(clipboard_text(), "");

  // A NUL inside the value: the text up to it is placed, and still cleared.
  ASSERT_TRUE(copy_with_timed_clear(*clipboard, std::string_view("ab\0cd", 5), delay));
  EXPECT_EQ(clipboard_text(), "ab");
  spin_for(delay + milliseconds(400));
  EXPECT_EQ(clipboard_text(), "");
}

TEST_F(XClipboard, AnotherProgramsTextStaysUnlessItIsTheSameText) {
  for (const char* theirs : {"their own text", "KEY-1"}) {
    SCOPED_TRACE(theirs);
    const auto copied = std::chrono::steady_clock::now();
    ASSERT_TRUE(copy_with_timed_clear(*clipboard, "KEY-1", delay));
    GSubprocess* owner = start_probe({"own", theirs, "8000"});
    ASSERT_NE(owner, nullptr);
    ASSERT_TRUE(spin_until([&] { return clipboard_text() == theirs; }));
    // The other program must have taken over before our clean-up ran.
    ASSERT_LT(std::chrono::steady_clock::now() - copied, delay) << "the second client started too slowly";
    spin_for(delay + milliseconds(400));
    EXPECT_EQ(clipboard_text(), std::string(theirs) == "KEY-1" ? "" : theirs);
    g_subprocess_force_exit(owner);
    spin_until([&] { return g_subprocess_get_identifier(owner) == nullptr; }, milliseconds(3000));
    g_object_unref(owner);
  }
}

}  // namespace
}  // namespace tavro::account
