#pragma once
// Byte-exact servers for what an HTTP library will not write: odd status lines, split CR/LF,
// invalid UTF-8, heads that never arrive; a silent listener (accepts and never answers) and a
// closed port.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_box.h"

namespace tavro::fakebox {

class RawServer {
 public:
  // After reading each request (head plus a Content-Length body), writes `steps` in order, then
  // closes the connection, or keeps it open and silent until destroyed when `hang` is set.
  explicit RawServer(std::vector<Step> steps, bool hang = false);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }
  // Each request as received, head and body bytes.
  std::vector<std::string> requests() const;

 private:
  void serve(int fd);
  bool stopping() const { return stopping_.load(); }

  std::vector<Step> steps_;
  bool hang_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<std::string> requests_;
};

// Accepts connections and never sends a byte.
class SilentListener : public RawServer {
 public:
  SilentListener() : RawServer({}, true) {}
};

// A 127.0.0.1 port that was just free: nothing listens there.
uint16_t closed_port();

}  // namespace tavro::fakebox
