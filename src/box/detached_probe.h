#pragma once
// A probe on a detached thread whose answer the caller awaits only as long as it wants: a
// late answer is dropped with the shared state, and the thread ends by itself.
#include <chrono>
#include <functional>
#include <future>

namespace tavro::box {

// Starts `probe` on a detached thread. The future holds its answer; a probe that throws
// answers false. When no thread can be started, the future is already false.
std::shared_future<bool> start_detached_probe(std::function<bool()> probe);

// The answer if it arrives before the deadline, else false.
bool answer_by(const std::shared_future<bool>& answer, std::chrono::steady_clock::time_point deadline);

}  // namespace tavro::box
