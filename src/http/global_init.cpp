#include "http/global_init.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <csignal>
#include <mutex>

namespace tavro::http {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Before curl initialises OpenSSL, so the no-atexit flag wins: reader threads may still
    // be inside OpenSSL when static destructors run.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                     nullptr);
    curl_global_init(CURL_GLOBAL_ALL);
    // A peer closing a socket mid-write must be an error, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
  });
}

}  // namespace tavro::http
