#pragma once
// A blocking GLib/D-Bus call with a deadline. The call runs on a detached thread holding
// only shared state; past the deadline its cancellable is cancelled and the caller goes on
// without an answer (a late answer is dropped when the thread ends). For session-bus and
// system-bus calls that would otherwise wait without limit (no session bus, a bus that
// never answers, a keyring daemon that hangs).
//
//   auto found = call_with_deadline<Lookup>(kKeyringDeadline, [](GCancellable* c) { ... });
//   if (!found) return err("keyring: no answer in time");
#include <gio/gio.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/linux/gobject_ptr.h"

namespace tavro::platform {

template <class T, class F>
std::optional<T> call_with_deadline(std::chrono::milliseconds wait, F call) {
  auto cancellable = std::make_shared<GObjectPtr<GCancellable>>(g_cancellable_new());
  auto result = std::make_shared<std::promise<T>>();
  std::future<T> answer = result->get_future();
  try {
    std::thread([result, cancellable, call = std::move(call)]() mutable {
      try {
        result->set_value(call(cancellable->get()));
      } catch (...) {
        try {
          result->set_exception(std::current_exception());
        } catch (...) {
        }
      }
    }).detach();
  } catch (...) {
    return std::nullopt;  // no thread: no answer
  }
  if (answer.wait_for(wait) != std::future_status::ready) {
    g_cancellable_cancel(cancellable->get());
    return std::nullopt;
  }
  try {
    return answer.get();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavro::platform
