#pragma once
// One request on its own curl multi and easy handle, pumped by the caller's thread against
// deadlines of its choosing. Internal to src/http.
#include <curl/curl.h>
#include <openssl/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/unique_handle.h"
#include "http/client.h"

namespace tavro::http {

using CurlMulti = UniqueHandle<CURLM, curl_multi_cleanup>;
using CurlEasy = UniqueHandle<CURL, curl_easy_cleanup>;
using CurlHeaders = UniqueHandle<curl_slist, curl_slist_free_all>;
using CurlMime = UniqueHandle<curl_mime, curl_mime_free>;
using CurlUrl = UniqueHandle<CURLU, curl_url_cleanup>;

// What next_line() refuses in a line (LF and CR already removed): too long, or not UTF-8.
std::optional<Error> line_fault(std::string_view line);
Error line_too_long();
// A read that ran out of memory.
Error out_of_memory();

class Transfer {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Wait { Ready, Done, Cancelled, TimedOut };

  Transfer();
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Builds the handles from the request; a Builder error when it cannot.
  std::optional<Error> prepare(const Request& request, const ClientOptions& options);

  // Drives the transfer until `ready()` holds, it ends, it is cancelled or `deadline` passes.
  // Body bytes are taken in only while fewer than `room` are held (see Room); a paused
  // connection resumes here once the caller has made room.
  Wait pump(const std::function<bool()>& ready, Clock::time_point deadline);

  // Body bytes held and not yet handed out.
  size_t held() const { return buf.size() - pos; }
  // Drops the handed-out prefix of `buf`.
  void compact();
  // The answer's Content-Length, when it gave one.
  std::optional<uint64_t> content_length() const;

  // The transfer's failure as an Error with `text` (nothing when it ended cleanly).
  Error failure(Error::Kind kind, std::string text) const;
  Error timeout(std::string text) const;
  Error cancelled(std::string text) const;
  std::string send_text() const;

  // Request state.
  std::string url;
  std::chrono::milliseconds timeout_ms{15000};
  std::shared_ptr<CancelToken> token;

  // Answer state, filled by curl's callbacks.
  uint16_t status = 0;
  Headers headers;
  bool head_done = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::string buf;  // body bytes not yet handed out start at `pos`
  size_t pos = 0;
  size_t scan = 0;                  // bytes before this offset hold no line feed
  std::optional<Error> read_error;  // sticky failure of next_line()/next_chunk()

  // How many body bytes may be held. Pause: once `room` are held, the connection pauses
  // until the reader takes some (streams). Refuse: a byte past `room` ends the transfer with
  // `over_limit` set (whole-body reads with a cap).
  enum class Room { Pause, Refuse };
  Room room_rule = Room::Pause;
  size_t room = kChunkWindowBytes;
  bool over_limit = false;

 private:
  static size_t on_header(char* data, size_t size, size_t n, void* self);
  static size_t on_body(char* data, size_t size, size_t n, void* self);
  static int on_prereq(void* self, char*, char*, int, int);
  static CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* self);
  static int verify_pin(X509_STORE_CTX* store, void* self);
  void header_line(std::string_view line);

  // The steps of prepare().
  std::optional<Error> check_target(const Request& request);
  std::optional<Error> set_headers(const Request& request, bool& has_content_type);
  std::optional<Error> set_body(const Request& request, bool has_content_type);
  void set_transport_options();
  std::optional<Error> set_tls(const Tls& tls);
  bool append_header(const std::string& line);

  // Declared so that the easy handle goes first, then its multi, then what it used.
  CurlHeaders header_list_;
  CurlMime mime_;
  CurlMulti multi_;
  CurlEasy easy_;
  std::string body_;
  std::string method_;
  std::string pin_;
  bool redirect_in_block_ = false;
  bool https_seen_ = false;
  bool downgrade_ = false;
  bool pin_mismatch_ = false;
  bool failed_callback_ = false;
  bool paused_ = false;
  char errbuf_[CURL_ERROR_SIZE] = {};
};

}  // namespace tavro::http
