#include "shell/main_loop_idle.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace tavro::shell {

namespace {

using Clock = std::chrono::steady_clock;

// The loop's time at work is counted in slots of the steady clock; the last kSlots of them
// (about a second) are the stretch it is judged by.
constexpr auto kSlot = std::chrono::milliseconds(100);
constexpr std::int64_t kSlots = 10;
// The most of that stretch the loop may have spent at work and still count as idle. A
// spinner in a window drawn in software keeps it at work a quarter of the time, and half on a
// machine loaded with other work; a stream's events, a few percent; a loop kept busy (answers
// or events back to back), nine tenths and more.
constexpr double kMostAtWork = 2.0 / 3.0;

struct Watch {
  std::mutex mu;
  GPollFunc inner = nullptr;
  bool waiting = false;
  Clock::time_point at_work_since;
  // Slot n covers [n * kSlot, (n + 1) * kSlot) of the steady clock and lives at n % kSlots;
  // `slot` says which n a place holds now.
  std::array<std::int64_t, kSlots> slot{};
  std::array<Clock::duration, kSlots> at_work{};
};

// Never destroyed: the poll function may still be called while the process ends.
Watch& watch() {
  static Watch* w = new Watch;
  return *w;
}

std::int64_t slot_of(Clock::time_point t) { return t.time_since_epoch() / kSlot; }

Clock::time_point slot_start(std::int64_t n) { return Clock::time_point(n * kSlot); }

// Counts [from, to) as time at work. Called with the lock held.
void add_work(Watch& w, Clock::time_point from, Clock::time_point to) {
  from = std::max(from, slot_start(slot_of(to) - kSlots + 1));
  while (from < to) {
    const std::int64_t n = slot_of(from);
    const auto until = std::min(to, slot_start(n + 1));
    const auto place = static_cast<std::size_t>(n % kSlots);
    if (w.slot[place] != n) {
      w.slot[place] = n;
      w.at_work[place] = {};
    }
    w.at_work[place] += until - from;
    from = until;
  }
}

bool idle_now(Watch& w) {
  std::lock_guard lock(w.mu);
  if (!w.waiting) return false;
  const auto now = Clock::now();
  const std::int64_t last = slot_of(now);
  Clock::duration at_work{};
  for (std::size_t place = 0; place < w.slot.size(); ++place)
    if (w.slot[place] > last - kSlots) at_work += w.at_work[place];
  return at_work <= (now - slot_start(last - kSlots + 1)) * kMostAtWork;
}

gint watched_poll(GPollFD* fds, guint nfds, gint timeout) {
  Watch& w = watch();
  // A wait of no time (work already due) is no rest.
  if (timeout != 0) {
    std::lock_guard lock(w.mu);
    add_work(w, w.at_work_since, Clock::now());
    w.waiting = true;
  }
  const gint ready = w.inner(fds, nfds, timeout);
  if (timeout != 0) {
    std::lock_guard lock(w.mu);
    w.waiting = false;
    w.at_work_since = Clock::now();
  }
  return ready;
}

}  // namespace

std::function<bool()> watch_main_loop_idle() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    Watch& w = watch();
    w.at_work_since = Clock::now();
    w.inner = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, watched_poll);
  });
  return [] { return idle_now(watch()); };
}

}  // namespace tavro::shell
