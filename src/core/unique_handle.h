#pragma once
// One owning pointer for C handles: the handle is freed by `Free` when the owner goes, on
// every path. Use it for every handle a C library hands out (curl, OpenSSL, addrinfo):
//
//   using CurlEasy = UniqueHandle<CURL, curl_easy_cleanup>;
//   CurlEasy easy(curl_easy_init());
//   if (!easy) return err(...);
//   curl_easy_setopt(easy.get(), ...);
#include <memory>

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

}  // namespace tavro
