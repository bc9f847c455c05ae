#pragma once
// Process-wide set-up of the HTTP and TLS libraries. Call once at start-up before any thread
// that may make a request starts (tests call it too); later calls do nothing.
namespace tavro::http {

// curl_global_init, OpenSSL initialisation without its atexit clean-up (detached readers may
// outlive main), SIGPIPE ignored. Aborts nothing: a failure shows up as failing requests.
void global_init();

}  // namespace tavro::http
