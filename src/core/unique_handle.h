#pragma once
// One owning pointer for C handles: the handle is freed by `Free` when the owner goes, on
// every path. Use it for every handle a C library hands out (curl, OpenSSL, addrinfo):
//
//   using CurlEasy = UniqueHandle<CURL, curl_easy_cleanup>;
//   CurlEasy easy(curl_easy_init());
//   if (!easy) return err(...);
//   curl_easy_setopt(easy.get(), ...);
//
// File descriptors (an int, -1 for none) have their own owner, UniqueFd:
//
//   UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (fd.get() < 0) return err(os_error_text(errno));
#include <unistd.h>

#include <memory>
#include <utility>

namespace tavro {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const noexcept {
    if (p) Free(p);
  }
};

template <class T, auto Free>
using UniqueHandle = std::unique_ptr<T, FreeWith<Free>>;

// Closes the descriptor it holds when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor over (the caller closes it); the owner then holds none.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace tavro
