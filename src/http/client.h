#pragma once
// The application's one way to speak HTTP: libcurl driven by our own deadlines, with standard
// or pinned TLS. A Client holds options only; every send() opens its own connection and closes
// it when the Response goes, so nothing (connections, TLS sessions, DNS) is shared between calls.
//
// Waits: send() waits up to the client's timeout for the status line and headers. Afterwards
// body()/text() get one fresh wait for the whole body, and next_line()/next_chunk() a fresh wait
// each time they need more bytes, so a long stream is never cut while bytes keep coming. A
// request with a rate floor (downloads) also fails when its body drips below that floor.
//
// Memory: nothing a server sends is held without a cap. body()/text() refuse a body past their
// limit (64 MiB unless the caller gives another) with Kind::TooLarge, without reading further;
// message_text() keeps the first 64 KiB and leaves the rest unread; next_chunk() and
// next_line() hold at most a small window (or one line) at a time, pausing the connection
// until the caller takes what arrived.
//
//   auto res = client.send(request);                      // head within the timeout
//   auto json = res->body();                              // whole body, 64 MiB at most
//   auto file = res->body(kMaxDownloadBytes);             // another cap
//   while (auto chunk = res->next_chunk()) {              // streaming to disk
//     if (!*chunk) break;                                  // end of the body
//     write(**chunk);
//   }
//
// Use from one thread at a time; only CancelToken::cancel() may be called from anywhere.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

namespace tavro::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Tls {
  // Hex SHA-256 of the server's end-entity certificate (DER). When set, a TLS connection is
  // accepted exactly when the fingerprint matches ignoring ASCII case; chain, name and validity
  // are not checked (the handshake signature still is). Unset: standard verification against
  // the system roots, with host name and validity.
  std::optional<std::string> pin_sha256_hex;
  // Trust anchors replacing the system store for standard verification. Tests only.
  std::optional<std::string> ca_file;
};

struct ClientOptions {
  Tls tls;
  std::chrono::milliseconds timeout{15000};
};

// One part of a multipart/form-data body.
struct Part {
  std::string name;
  std::optional<std::string> filename;
  std::string mime;  // empty: libcurl's default for the part
  std::string bytes;
};

// A floor on the rate of an answer: one that stays below `bytes_per_second` for `window` fails
// like a wait that ran out (Kind::Timeout), however steadily it drips. Whole seconds: it is
// libcurl's low-speed limit, checked while the connection is not paused.
struct RateFloor {
  long bytes_per_second = 1024;
  std::chrono::seconds window{15};
};
// Downloads held or saved whole: at least 1 KiB/s over any 15 s.
inline constexpr RateFloor kDownloadRateFloor{};

struct JsonBody {  // sent with "Content-Type: application/json"
  std::string text;
};
struct RawBody {
  std::string content_type;
  std::string bytes;
};
struct MultipartBody {
  std::vector<Part> parts;
};
using Body = std::variant<std::monostate, JsonBody, RawBody, MultipartBody>;

// Stops a request from another thread: a pending send() or read returns Error::Kind::Cancelled
// at once. Shareable before the request starts (a stream registry can hold it). Once
// cancelled it stays cancelled: give each request its own token.
class CancelToken {
 public:
  void cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  friend class Transfer;
  void attach(void* multi);
  void detach(void* multi);

  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  void* multi_ = nullptr;  // CURLM* of the running transfer, woken by cancel()
};

struct Request {
  std::string method = "GET";
  // Absolute http/https URL; path segments already encoded (encode_path_segment), sent as is.
  std::string url;
  // Appended as "?k=v&k2=v2" (form-urlencoded), in this order; nothing when empty.
  Headers query;
  Headers headers;
  // Sent as "Authorization: Bearer <token>"; never forwarded to another host on a redirect.
  std::optional<std::string> bearer;
  Body body;  // monostate: none (an empty POST carries no Content-Type)
  // Replaces the client's timeout for both waits of this request (uploads).
  std::optional<std::chrono::milliseconds> timeout;
  // Downloads: kDownloadRateFloor. Unset for streams, which may idle between small keep-alives.
  std::optional<RateFloor> rate_floor;
  std::shared_ptr<CancelToken> cancel;
};

inline constexpr std::string_view kBuilderError = "builder error";
inline constexpr std::string_view kDecodeError = "error decoding response body";
inline constexpr std::string_view kBodyReadError = "error reading a body from connection";
inline constexpr std::string_view kPinMismatch = "pinned cert mismatch";
inline constexpr std::string_view kBodyTooLarge = "response body too large";
// Longest line next_line() hands out; a longer one is a read failure.
inline constexpr size_t kMaxLineBytes = size_t{16} << 20;

// What the application holds of one answer, per kind of answer:
// - a JSON answer (records, pass-through values, sign-in answers): body()'s default;
inline constexpr size_t kMaxJsonBodyBytes = size_t{64} << 20;
// - a body used as a message for people (error answers): message_text() keeps this much;
inline constexpr size_t kMaxMessageBytes = size_t{64} << 10;
inline constexpr std::string_view kTruncatedMarker = "… [truncated]";
// - a download handed to the page (as a JSON list of byte values, several times its size);
inline constexpr size_t kMaxDownloadBytes = size_t{64} << 20;
// - a download saved to disk: not held at all, streamed with next_chunk().
// Most bytes next_chunk() waits for before it pauses the connection.
inline constexpr size_t kChunkWindowBytes = size_t{256} << 10;

struct Error {
  enum class Kind {
    Builder,    // the request could not be built (bad URL, scheme, header bytes)
    Send,       // connect, TLS, redirect or transfer failure before the head arrived
    Timeout,    // a wait ran out (head or body)
    Body,       // the body broke off
    Decode,     // the body is not what the reader asked for (invalid UTF-8 line, overlong line,
                // or a caller's decoding failure through Error::decode())
    TooLarge,   // the body is longer than the reader's limit; nothing more was read
    Cancelled,  // CancelToken::cancel()
  };
  Kind kind = Kind::Send;
  // The interface texts: "builder error", "error sending request for url ({url})",
  // "error decoding response body", "error reading a body from connection",
  // "response body too large".
  std::string text;
  // What went wrong underneath (curl's text, "pinned cert mismatch", "operation timed out").
  std::string cause;

  // text, plus ": " and the cause when there is one.
  std::string display() const;

  static Error decode(std::string cause = {});
};

class Transfer;

class Response {
 public:
  explicit Response(std::unique_ptr<Transfer> t);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  uint16_t status() const;
  bool success() const { return status() >= 200 && status() <= 299; }
  // Headers of the final answer (after redirects), in arrival order.
  const Headers& headers() const;
  // First header of that name, compared ignoring ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
  // The URL as sent (with the query), as in "error sending request for url (...)".
  const std::string& url() const;

  // The rest of the body, within one fresh wait. A body longer than `max_bytes` fails with
  // Kind::TooLarge as soon as that is known (a larger Content-Length fails before reading);
  // at most `max_bytes` are ever held.
  Result<std::string, Error> body(size_t max_bytes = kMaxJsonBodyBytes);
  // body() decoded as UTF-8 with each invalid sequence replaced by U+FFFD.
  Result<std::string, Error> text(size_t max_bytes = kMaxJsonBodyBytes);
  // The body as a message for people (an error answer's text): decoded like text(), at most
  // kMaxMessageBytes of it; a longer body is cut on a character boundary, gets
  // kTruncatedMarker and the rest is never read. One fresh wait.
  Result<std::string, Error> message_text();
  // The body's next bytes as they arrive: whatever is held (at most kChunkWindowBytes and one
  // network read), waiting when nothing is; nullopt at the end of the body. Each wait for
  // more bytes gets the full timeout, so a slow download does not fail while bytes flow above
  // the request's rate floor.
  Result<std::optional<std::string>, Error> next_chunk();
  // The next line (LF removed, and one CR before it), nullopt at the end of the body. An
  // unterminated last line counts. Each wait for more bytes gets the full timeout. Invalid
  // UTF-8 and lines over kMaxLineBytes fail with Kind::Decode. The line is a view into the
  // response's buffer, valid until the next call on this response (copy what must outlive it).
  Result<std::optional<std::string_view>, Error> next_line();

  // Stops the transfer (same as the request's CancelToken); safe from any thread.
  void cancel();
  std::shared_ptr<CancelToken> cancel_token() const;

 private:
  std::unique_ptr<Transfer> t_;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  // Sends the request and waits for the answer's head. Any status is a Response; only
  // transport failures are errors. Never throws.
  Result<Response, Error> send(Request request) const;

  const ClientOptions& options() const { return options_; }

 private:
  ClientOptions options_;
};

}  // namespace tavro::http
