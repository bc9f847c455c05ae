#pragma once
// What every native suite shares: the data directory the shared test main made for this
// process, whole-file reads and writes, environment variables for one test, threads ordered
// and run together with deadlines, and a matcher for command failures.
//
//   EXPECT_THAT(box_call_dynamic(*store, call), FailsWith("network_error", HasSubstr("Request failed: ")));
//   EXPECT_THAT(error, FailsWith("unauthorized", "Authentication required"));
#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/command_error.h"
#include "core/result.h"

namespace tavro::testing {

// This process's own temporary data directory (TAVRO_DATA_DIR), removed when the suite ends.
const std::filesystem::path& data_dir();

// The whole file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file with exactly `bytes`.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Resident memory of this process (VmRSS), in KiB; -1 when it cannot be read.
long rss_kib();
// Its highest point since the start or the last reset (VmHWM), in KiB; -1 when it cannot be
// read. The reset sets it to the present size; false when the kernel refuses it.
long peak_rss_kib();
bool reset_peak_rss();

// Built with AddressSanitizer or ThreadSanitizer: their own allocators keep freed memory
// resident (the C library's releases do not reach them), so memory checks that need it given
// back say nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// One environment variable, set or unset for a test and put back as it was when it goes.
class EnvVar {
 public:
  explicit EnvVar(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;
  void set(const std::string& v) { ::setenv(name_, v.c_str(), 1); }
  void unset() { ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A one-way gate for ordering threads without sleeping: a fake holds its answer in wait()
// until the test open()s it. Every wait has a deadline; share it by shared_ptr with threads
// that may outlive the test.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // True once open; false when `limit` ran out first.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Asks `done` every 5 ms: true once it holds, false when `limit` ran out first.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  for (const auto end = std::chrono::steady_clock::now() + limit; !done();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs `call` on `n` threads at once and gives their results in start order once all have
// ended. When `limit` runs out first, or a call throws, it fails the test and gives none; the
// threads left running end on their own, so `call` must hold what it uses by value (shared
// pointers), never by reference to the test's stack.
template <class F>
std::optional<std::vector<std::invoke_result_t<F&>>> run_together(
    int n, F call, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  using R = std::invoke_result_t<F&>;
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::optional<R>> results;
    int ended = 0;
    std::optional<std::string> thrown;
  };
  auto s = std::make_shared<Shared>();
  s->results.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::thread([s, call, i]() mutable {
      std::optional<R> r;
      std::optional<std::string> thrown;
      try {
        r.emplace(call());
      } catch (const std::exception& e) {
        thrown = e.what();
      } catch (...) {
        thrown = "an exception that is not a std::exception";
      }
      std::lock_guard lock(s->mu);
      s->results[static_cast<std::size_t>(i)] = std::move(r);
      if (thrown && !s->thrown) s->thrown = std::move(thrown);
      ++s->ended;
      s->cv.notify_all();
    }).detach();
  }
  std::unique_lock lock(s->mu);
  if (!s->cv.wait_for(lock, limit, [&] { return s->ended == n; })) {
    ADD_FAILURE() << "only " << s->ended << " of " << n << " calls ended within " << limit.count() << " ms";
    return std::nullopt;
  }
  if (s->thrown) {
    ADD_FAILURE() << "a call threw: " << *s->thrown;
    return std::nullopt;
  }
  std::vector<R> out;
  for (auto& r : s->results) out.push_back(std::move(*r));
  return out;
}

inline std::optional<CommandError> command_error_of(const CommandError& e) { return e; }
template <class T>
std::optional<CommandError> command_error_of(const Result<T, CommandError>& r) {
  if (r.ok()) return std::nullopt;
  return r.error();
}

// A CommandError, a failed Result<T, CommandError> or a failed ipc::Reply (call_command.h), with
// this code (or one its matcher accepts) and a message that equals `message` (or matches it, when it is a matcher).
MATCHER_P2(FailsWith, code, message,
           std::string(negation ? "is not" : "is") + " a command error " + ::testing::PrintToString(code)) {
  std::optional<CommandError> e = command_error_of(arg);  // found by argument: answers of ipc too
  if (!e) {
    *result_listener << "which succeeded";
    return false;
  }
  *result_listener << "which is {" << e->code << ", " << ::testing::PrintToString(e->message) << "}";
  return ::testing::SafeMatcherCast<const std::string&>(code).Matches(e->code) &&
         ::testing::SafeMatcherCast<const std::string&>(message).Matches(e->message);
}

// The code FailsWith sees for a refusal of the IPC layer (a plain JSON string, not a
// CommandError; see call_command.h).
inline constexpr const char* kRefusal = "<refusal>";

// What error checks use, brought in at once: `using namespace tavro::testing::matchers;`.
namespace matchers {
using ::tavro::testing::FailsWith;
using ::tavro::testing::kRefusal;
using ::testing::_;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;
}  // namespace matchers

}  // namespace tavro::testing
