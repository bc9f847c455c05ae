#include "http/transfer.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>

#include "core/text.h"
#include "http/pin.h"
#include "http/query.h"

namespace tavro::http {
namespace {

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// RFC 9110 token characters (method and header names).
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7f) return false;
    if (std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

// A header value may not end the header early or smuggle another one.
bool is_field_value(std::string_view s) {
  for (unsigned char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

bool is_redirect(uint16_t status) { return status >= 300 && status < 400; }

Error builder(std::string cause) { return Error{Error::Kind::Builder, std::string(kBuilderError), std::move(cause)}; }

void free_curl_text(char* p) { curl_free(p); }
using CurlText = UniqueHandle<char, free_curl_text>;

bool has_control_byte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

Transfer::Transfer() = default;

Transfer::~Transfer() {
  if (token) token->detach(multi_.get());
  if (multi_ && easy_) curl_multi_remove_handle(multi_.get(), easy_.get());
}

std::optional<Error> Transfer::prepare(const Request& request, const ClientOptions& options) {
  url = with_query(request.url, request.query);
  timeout_ms = request.timeout.value_or(options.timeout);
  token = request.cancel ? request.cancel : std::make_shared<CancelToken>();

  if (auto e = check_target(request)) return e;
  multi_.reset(curl_multi_init());
  easy_.reset(curl_easy_init());
  if (!multi_ || !easy_) return builder("out of memory");
  bool has_content_type = false;
  if (auto e = set_headers(request, has_content_type)) return e;
  if (auto e = set_body(request, has_content_type)) return e;
  set_transport_options();
  if (request.rate_floor) {
    curl_easy_setopt(easy_.get(), CURLOPT_LOW_SPEED_LIMIT, request.rate_floor->bytes_per_second);
    curl_easy_setopt(easy_.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.rate_floor->window.count()));
  }
  if (auto e = set_tls(options.tls)) return e;
  if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK) return builder("out of memory");
  token->attach(multi_.get());
  return std::nullopt;
}

// Refuses what is not an absolute http(s) URL or a token method before anything touches the
// network. curl reads C strings: a NUL or other control byte would cut or bend the URL it sends.
std::optional<Error> Transfer::check_target(const Request& request) {
  if (has_control_byte(url)) return builder("invalid URL");
  CurlUrl parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return builder("invalid URL");
  }
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return builder("invalid URL");
  const CurlText owned_scheme(scheme);
  const std::string_view scheme_text = scheme;
  if (scheme_text != "http" && scheme_text != "https") return builder("URL scheme is not http or https");
  method_ = request.method.empty() ? "GET" : request.method;
  if (!is_token(method_)) return builder("invalid method");
  return std::nullopt;
}

bool Transfer::append_header(const std::string& line) {
  curl_slist* next = curl_slist_append(header_list_.get(), line.c_str());
  if (!next) return false;
  (void)header_list_.release();  // `next` is the same list, grown
  header_list_.reset(next);
  return true;
}

// The caller's headers, then ours unless the caller set the same name.
std::optional<Error> Transfer::set_headers(const Request& request, bool& has_content_type) {
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_field_value(value)) return builder("invalid header");
    if (eq_ignore_ascii_case(name, "content-type")) has_content_type = true;
    // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
    if (!append_header(value.empty() ? name + ";" : name + ": " + value)) return builder("out of memory");
  }
  if (request.bearer) {
    if (!is_field_value(*request.bearer)) return builder("invalid header");
    if (!append_header("Authorization: Bearer " + *request.bearer)) return builder("out of memory");
  }
  // No "Expect: 100-continue" round trip before bodies.
  if (!append_header("Expect:")) return builder("out of memory");
  return std::nullopt;
}

std::optional<Error> Transfer::set_body(const Request& request, bool has_content_type) {
  CURL* easy = easy_.get();
  const bool has_fields =
      std::holds_alternative<JsonBody>(request.body) || std::holds_alternative<RawBody>(request.body);
  const bool is_multipart = std::holds_alternative<MultipartBody>(request.body);
  // An empty POST/PUT/PATCH still says "no body" with a zero length, and without a type:
  // curl would otherwise label it form-urlencoded.
  const bool empty_upload =
      !has_fields && !is_multipart && (method_ == "POST" || method_ == "PUT" || method_ == "PATCH");

  if (const auto* json = std::get_if<JsonBody>(&request.body)) {
    body_ = json->text;
    if (!has_content_type && !append_header("Content-Type: application/json")) return builder("out of memory");
  } else if (const auto* raw = std::get_if<RawBody>(&request.body)) {
    body_ = raw->bytes;
    if (!has_content_type) {
      if (!is_field_value(raw->content_type)) return builder("invalid content type");
      if (!append_header(raw->content_type.empty() ? "Content-Type:" : "Content-Type: " + raw->content_type)) {
        return builder("out of memory");
      }
    }
  } else if (const auto* multipart = std::get_if<MultipartBody>(&request.body)) {
    mime_.reset(curl_mime_init(easy));
    if (!mime_) return builder("out of memory");
    for (const Part& p : multipart->parts) {
      // curl writes the type as given: a control byte would end the part header early.
      if (has_control_byte(p.mime)) return builder("invalid part type");
      curl_mimepart* part = curl_mime_addpart(mime_.get());
      if (!part || curl_mime_name(part, p.name.c_str()) != CURLE_OK ||
          curl_mime_data(part, p.bytes.data(), p.bytes.size()) != CURLE_OK ||
          (p.filename && curl_mime_filename(part, p.filename->c_str()) != CURLE_OK) ||
          (!p.mime.empty() && curl_mime_type(part, p.mime.c_str()) != CURLE_OK)) {
        return builder("invalid multipart part");
      }
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime_.get());
  } else if (empty_upload && !has_content_type) {
    if (!append_header("Content-Type:")) return builder("out of memory");
  }
  if (has_fields || empty_upload) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_.data());
  }
  // A body makes curl POST; any other method is then named explicitly.
  if (method_ == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method_ == "GET" && !has_fields && !is_multipart) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method_ != "POST") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_.c_str());
  }
  return std::nullopt;
}

void Transfer::set_transport_options() {
  CURL* easy = easy_.get();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list_.get());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Network reads of up to 128 KiB (curl's default is 16): a fast stream costs a quarter of
  // the reads and wake-ups. The room rules below still bound what is held.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 131072L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Nothing outlives the call: no connection or TLS session is kept for another request.
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::on_prereq);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
}

std::optional<Error> Transfer::set_tls(const Tls& tls) {
  CURL* easy = easy_.get();
  if (tls.pin_sha256_hex) {
    pin_ = *tls.pin_sha256_hex;
    // The pin replaces curl's checks; the verify callback installed on every new TLS context
    // is then the only judge of the server certificate. Fail closed if the hook is missing.
    if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::on_ssl_ctx) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this) != CURLE_OK) {
      return builder("pinned TLS needs libcurl built with OpenSSL");
    }
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  } else {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (tls.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, tls.ca_file->c_str());
  }
  return std::nullopt;
}

void Transfer::compact() {
  if (pos == 0) return;
  buf.erase(0, pos);
  scan -= std::min(scan, pos);
  pos = 0;
}

std::optional<uint64_t> Transfer::content_length() const {
  curl_off_t n = -1;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n) != CURLE_OK || n < 0) return std::nullopt;
  return static_cast<uint64_t>(n);
}

Transfer::Wait Transfer::pump(const std::function<bool()>& ready, Clock::time_point deadline) {
  for (;;) {
    // Checked before curl runs too, so a request stopped beforehand sends nothing.
    if (!done && token->cancelled()) return Wait::Cancelled;
    if (!done && paused_ && held() < room) {
      // Unpausing may hand over the bytes curl kept back at once (and pause again).
      paused_ = false;
      curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
    }
    if (!done) {
      int running = 0;
      curl_multi_perform(multi_.get(), &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
        if (msg->msg == CURLMSG_DONE) {
          done = true;
          result = msg->data.result;
        }
      }
    }
    if (ready()) return Wait::Ready;
    if (done) return Wait::Done;
    if (token->cancelled()) return Wait::Cancelled;
    auto now = Clock::now();
    if (now >= deadline) return Wait::TimedOut;
    auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(std::min<long long>(left_ms, INT_MAX)), nullptr);
  }
}

std::string Transfer::send_text() const { return "error sending request for url (" + url + ")"; }

Error Transfer::failure(Error::Kind kind, std::string text) const {
  Error e{kind, std::move(text), {}};
  if (pin_mismatch_) {
    e.cause = std::string(kPinMismatch);
  } else if (over_limit) {
    e.cause = "more than " + std::to_string(room) + " bytes";
  } else if (downgrade_) {
    e.cause = "redirect from https to http refused";
  } else if (errbuf_[0] != '\0') {
    e.cause = errbuf_;
  } else {
    e.cause = curl_easy_strerror(result);
  }
  return e;
}

Error Transfer::timeout(std::string text) const {
  return Error{Error::Kind::Timeout, std::move(text), "operation timed out"};
}

Error Transfer::cancelled(std::string text) const {
  return Error{Error::Kind::Cancelled, std::move(text), "request cancelled"};
}

void Transfer::header_line(std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    // A new answer (after a 1xx or a followed redirect): only the last one's headers count.
    headers.clear();
    redirect_in_block_ = false;
    size_t sp = line.find(' ');
    status = 0;
    if (sp != std::string_view::npos && line.size() >= sp + 4) {
      for (size_t i = sp + 1; i < sp + 4; ++i) {
        char c = line[i];
        if (c < '0' || c > '9') {
          status = 0;
          break;
        }
        status = static_cast<uint16_t>(status * 10 + (c - '0'));
      }
    }
    return;
  }
  std::string_view body = trim_ows(line);
  if (body.empty()) {
    // End of a header block: the head is complete unless curl goes on to another answer.
    if (status >= 200 && !(is_redirect(status) && redirect_in_block_)) head_done = true;
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = trim_ows(line.substr(0, colon));
  std::string_view value = trim_ows(line.substr(colon + 1));
  if (eq_ignore_ascii_case(name, "location") && !value.empty()) redirect_in_block_ = true;
  headers.emplace_back(std::string(name), std::string(value));
}

size_t Transfer::on_header(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  try {
    t->header_line(std::string_view(data, size * n));
    return size * n;
  } catch (...) {
    t->failed_callback_ = true;
    return 0;
  }
}

size_t Transfer::on_body(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t bytes = size * n;
  t->head_done = true;
  if (t->room_rule == Room::Refuse) {
    if (bytes > t->room - std::min(t->room, t->held())) {
      t->over_limit = true;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
  } else if (t->held() >= t->room) {
    // curl keeps these bytes and offers them again once pump() resumes the transfer.
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  try {
    t->buf.append(data, bytes);
    return bytes;
  } catch (...) {
    t->failed_callback_ = true;
    return 0;
  }
}

int Transfer::on_prereq(void* self, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(self);
  char* scheme = nullptr;
  curl_easy_getinfo(t->easy_.get(), CURLINFO_SCHEME, &scheme);
  const bool https = scheme && eq_ignore_ascii_case(scheme, "https");
  if (https) {
    t->https_seen_ = true;
  } else if (t->https_seen_) {
    // Never carry an https request on to plain http (its body and headers would travel bare).
    t->downgrade_ = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

CURLcode Transfer::on_ssl_ctx(CURL*, void* ssl_ctx, void* self) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, &Transfer::verify_pin, self);
  return CURLE_OK;
}

int Transfer::verify_pin(X509_STORE_CTX* store, void* self) {
  auto* t = static_cast<Transfer*>(self);
  try {
    X509* cert = X509_STORE_CTX_get0_cert(store);
    const std::string der = certificate_der(cert);
    if (!der.empty() && fingerprint_matches(t->pin_, sha256_hex(der))) return 1;
  } catch (...) {
  }
  t->pin_mismatch_ = true;
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

}  // namespace tavro::http
