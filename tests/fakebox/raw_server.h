#pragma once
// Byte-exact servers for what an HTTP library will not write: odd status lines, split CR/LF,
// invalid UTF-8, heads that never arrive; a silent listener (accepts and never answers) and a
// closed port.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_box.h"

namespace tavro::fakebox {

class RawServer {
 public:
  // What the server does with a connection once the steps are written.
  enum class Then {
    Close,
    Hang,  // keeps it open and silent until destroyed
    // Keeps it open until the client closes it, as a client that has read a whole answer sent
    // with "Connection: close" does: a test knows that the client has the answer's end.
    AwaitClose,
  };
  // After reading each request (head plus a Content-Length body), writes `steps` in order, then
  // does what `then` says.
  RawServer(std::vector<Step> steps, Then then);
  // Closes the connection after the steps, or keeps it open and silent when `hang` is set.
  explicit RawServer(std::vector<Step> steps, bool hang = false)
      : RawServer(std::move(steps), hang ? Then::Hang : Then::Close) {}
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }
  // Each request as received, head and body bytes.
  std::vector<std::string> requests() const;
  // Then::AwaitClose: waits until the clients of `n` connections have closed them after the
  // steps; false after `timeout`.
  bool wait_closed_by_client(std::size_t n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  void serve(int fd);
  bool stopping() const { return stopping_.load(); }

  std::vector<Step> steps_;
  Then then_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<std::string> requests_;
  mutable std::condition_variable closed_cv_;
  std::size_t closed_by_client_ = 0;
};

// Accepts connections and never sends a byte.
class SilentListener : public RawServer {
 public:
  SilentListener() : RawServer({}, true) {}
};

// A 127.0.0.1 port that was just free: nothing listens there.
uint16_t closed_port();

}  // namespace tavro::fakebox
