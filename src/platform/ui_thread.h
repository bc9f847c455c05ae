#pragma once
// Running work on the UI thread (the GLib main context) from any thread.
#include <chrono>
#include <functional>

namespace tavro::platform {

// Queues `task` to run once on the UI thread. The task must not throw; anything it throws
// is swallowed there.
void post_to_ui(std::function<void()> task);
// The same, once `delay` has passed (a main-loop timer; never cancelled).
void post_to_ui_after(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace tavro::platform
