#pragma once
// What every native suite shares: the data directory the shared test main made for this
// process, whole-file reads and writes, environment variables for one test, and a matcher
// for command failures.
//
//   EXPECT_THAT(box_call_dynamic(*store, call), FailsWith("network_error", HasSubstr("Request failed: ")));
//   EXPECT_THAT(error, FailsWith("unauthorized", "Authentication required"));
#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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
