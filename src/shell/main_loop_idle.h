#pragma once
// Whether the UI thread's main loop is idle: waiting for events now, and at work for only a
// small share of the last second. The blocking pool asks it before it gives memory back (see
// core/blocking_pool.h): a release holds the allocator's locks, and a loop at work would wait
// behind them.
//
// Judged by the share of time rather than by one long wait: an animation in the window (a
// spinner, a pulse) wakes the loop a few hundred times a second for a moment's drawing, so it
// never rests for long, yet it is idle; a loop kept at work (answers and events arriving back
// to back) is not.
#include <functional>

namespace tavro::shell {

// From the first call on, watches the default main context's waits (through its poll
// function, so that watching wakes nothing). The answer may be asked on any thread. Call on
// the UI thread after GTK is initialised, before the loop runs.
std::function<bool()> watch_main_loop_idle();

}  // namespace tavro::shell
