#include "shell/main_loop_idle.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace tavro::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough that a loop woken steadily (a stream's events, an animation) never counts as
// idle between two wake-ups.
constexpr auto kSettled = std::chrono::milliseconds(250);
constexpr std::int64_t kAtWork = -1;

GPollFunc g_inner_poll = nullptr;
// When the loop began its current wait, in the steady clock's ticks; kAtWork while it works.
std::atomic<std::int64_t> g_waiting_since{kAtWork};

gint watched_poll(GPollFD* fds, guint nfds, gint timeout) {
  // A wait of no time (work already due) is no rest.
  if (timeout != 0) g_waiting_since = Clock::now().time_since_epoch().count();
  const gint ready = g_inner_poll(fds, nfds, timeout);
  g_waiting_since = kAtWork;
  return ready;
}

}  // namespace

std::function<bool()> watch_main_loop_idle() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    g_inner_poll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, watched_poll);
  });
  return [] {
    const std::int64_t since = g_waiting_since;
    return since != kAtWork && Clock::now() - Clock::time_point(Clock::duration(since)) >= kSettled;
  };
}

}  // namespace tavro::shell
