/*
 * Runs a probe on its own thread and lets callers stop waiting at a deadline. The promise is
 * shared with the thread, so a late answer still has somewhere to go.
 */
#include "box/detached_probe.h"

#include <memory>
#include <thread>

namespace tavro::box {

std::shared_future<bool> start_detached_probe(std::function<bool()> probe) {
  auto result = std::make_shared<std::promise<bool>>();
  std::shared_future<bool> answer = result->get_future().share();
  try {
    std::thread([result, probe = std::move(probe)] {
      bool ok = false;
      try {
        ok = probe();
      } catch (...) {
      }
      try {
        result->set_value(ok);
      } catch (...) {
      }
    }).detach();
  } catch (...) {
    result->set_value(false);  // no thread: the probe counts as unanswered
  }
  return answer;
}

bool answer_by(const std::shared_future<bool>& answer, std::chrono::steady_clock::time_point deadline) {
  // get runs only once the answer is ready, so it cannot block past the deadline.
  return answer.wait_until(deadline) == std::future_status::ready && answer.get();
}

}  // namespace tavro::box
