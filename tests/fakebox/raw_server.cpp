/*
 * Plays a fixed script of bytes to each client on a loopback port. One thread accepts, and a
 * worker thread per connection reads a single request, records it, sends the steps, then closes,
 * hangs or waits for the client to close. The waits run in short slices that look at the stop flag
 * again, so the destructor can set it and join the threads. One mutex guards the recorded
 * requests, the workers and the count of client closes.
 */
#include "raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tavro::fakebox {
namespace {

int listen_loopback(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("raw server: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 from the zeroed struct lets bind pick a free port, and getsockname reads the choice
  // back into it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("raw server: bind");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Waits until `fd` is readable; false when `stop` turns true first.
template <class Stop>
bool wait_readable(int fd, Stop stop) {
  while (!stop()) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 20);
    // Also true on a hang-up or error, which poll reports unasked, so that the caller's recv sees
    // the end.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
  return false;
}

}  // namespace

RawServer::RawServer(std::vector<Step> steps, Then then) : steps_(std::move(steps)), then_(then) {
  listen_fd_ = listen_loopback(port_);
  acceptor_ = std::thread([this] {
    while (wait_readable(listen_fd_, [this] { return stopping(); })) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.fetch_add(1);
      std::lock_guard lock(mu_);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

RawServer::~RawServer() {
  stopping_.store(true);
  // The acceptor goes first, as it alone adds workers; after this the list is final.
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  // Joined without mu_: a worker in serve() may still need it to record its request, and would
  // never end.
  for (auto& w : workers) w.join();
  ::close(listen_fd_);
}

std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool RawServer::wait_closed_by_client(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // The count only grows, so closes from before the call count too.
  return closed_cv_.wait_for(lock, timeout, [&] { return closed_by_client_ >= n; });
}

void RawServer::serve(int fd) {
  auto stop = [this] { return stopping(); };
  std::string in;
  char buf[65536];
  bool have_request = false;
  if (then_ != Then::Hang || !steps_.empty()) {
    // Read one request: the head, then as many body bytes as Content-Length says.
    size_t need = std::string::npos;
    while (wait_readable(fd, stop)) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      size_t head_end = in.find("\r\n\r\n");
      if (head_end != std::string::npos && need == std::string::npos) {
        size_t body_len = 0;
        std::string head = in.substr(0, head_end);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t cl = head.find("\r\ncontent-length:");
        // 17 is the length of the searched text with its CR LF; with the head ending at 40 and a
        // length of 5, need is 40 + 4 + 5 = 49.
        if (cl != std::string::npos) body_len = std::stoul(head.substr(cl + 17));
        need = head_end + 4 + body_len;
      }
      if (need != std::string::npos && in.size() >= need) {
        have_request = true;
        break;
      }
    }
  }
  if (have_request) {
    std::lock_guard lock(mu_);
    requests_.push_back(in);
  }
  if (have_request) {
    for (const Step& step : steps_) {
      auto until = std::chrono::steady_clock::now() + step.delay;
      while (!stop() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (stop()) break;
      // Without MSG_NOSIGNAL, writing to a client that has gone could end the test process with
      // SIGPIPE.
      if (::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0) break;
    }
  }
  if (then_ == Then::Hang) {
    while (!stop()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (then_ == Then::AwaitClose && have_request) {
    while (wait_readable(fd, stop)) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      // End of stream and a reset both count as closed; bytes that still arrive are dropped above.
      std::lock_guard lock(mu_);
      ++closed_by_client_;
      closed_cv_.notify_all();
      break;
    }
  }
  ::close(fd);
}

uint16_t closed_port() {
  uint16_t port = 0;
  int fd = listen_loopback(port);
  ::close(fd);
  return port;
}

}  // namespace tavro::fakebox
