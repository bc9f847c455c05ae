/*
 * Resolves a host and tries its addresses one after another, all against the same deadline. Each
 * attempt starts a non-blocking connect and waits in poll for the outcome, with the wait
 * recomputed from the deadline each time. The first socket that connects is handed to the caller,
 * who then owns it.
 */
#include "box/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "core/os_error.h"

namespace tavro::box {

int ms_until(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  // The cast drops the fraction, so one is added to keep poll from waking early: 12.7 ms left
  // becomes 13. The cap keeps the value within an int.
  return left.count() > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left.count()) + 1;
}

namespace {

Result<UniqueFd> connect_one(const addrinfo* ai, Deadline deadline) {
  UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
  if (fd.get() < 0) return err(os_error_text(errno));
  if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) return err(os_error_text(errno));
  while (true) {
    pollfd p{fd.get(), POLLOUT, 0};
    int n = ::poll(&p, 1, ms_until(deadline));
    // A signal cut the wait short; the next round waits just for the time still left.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(os_error_text(errno));
    if (n == 0) return err(std::string("connection timed out"));
    // A failed connect also makes the socket ready, so SO_ERROR has to tell success (0) from a
    // refusal.
    int so = 0;
    socklen_t len = sizeof so;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &so, &len) != 0) return err(os_error_text(errno));
    if (so != 0) return err(os_error_text(so));
    return fd;
  }
}

}  // namespace

Result<UniqueFd> tcp_connect(const std::string& host_in, std::uint16_t port, Deadline deadline,
                             bool first_address_only) {
  std::string host = host_in;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) return err(std::string(rc == EAI_SYSTEM ? errno_text(errno) : gai_strerror(rc)));
  const UniqueHandle<addrinfo, ::freeaddrinfo> list(res);
  std::string last = "could not resolve to any addresses";
  for (const addrinfo* ai = res; ai; ai = ai->ai_next) {
    // A silent address can use up all the time, and the remaining ones are then not tried.
    if (std::chrono::steady_clock::now() >= deadline) return err(std::string("connection timed out"));
    auto fd = connect_one(ai, deadline);
    if (fd) return fd;
    last = fd.error();
    if (first_address_only) break;
  }
  return err(last);
}

}  // namespace tavro::box
