#include "http/client.h"

#include <cstring>

#include "core/text.h"
#include "http/transfer.h"

namespace tavro::http {

void CancelToken::cancel() {
  cancelled_.store(true, std::memory_order_release);
  std::lock_guard lock(mu_);
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void CancelToken::attach(void* multi) {
  std::lock_guard lock(mu_);
  multi_ = multi;
}

void CancelToken::detach(void* multi) {
  std::lock_guard lock(mu_);
  if (multi_ == multi) multi_ = nullptr;
}

std::string Error::display() const { return cause.empty() ? text : text + ": " + cause; }

Error Error::decode(std::string cause) { return Error{Kind::Decode, std::string(kDecodeError), std::move(cause)}; }

Error line_too_long() { return Error::decode("line longer than 16 MiB"); }

Error out_of_memory() { return Error{Error::Kind::Body, std::string(kBodyReadError), "out of memory"}; }

std::optional<Error> line_fault(std::string_view line) {
  if (line.size() > kMaxLineBytes) return line_too_long();
  if (!is_valid_utf8(line)) return Error::decode("stream did not contain valid UTF-8");
  return std::nullopt;
}

Response::Response(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

uint16_t Response::status() const { return t_->status; }
const Headers& Response::headers() const { return t_->headers; }
const std::string& Response::url() const { return t_->url; }

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [k, v] : t_->headers) {
    if (eq_ignore_ascii_case(k, name)) return std::string_view(v);
  }
  return std::nullopt;
}

void Response::cancel() { t_->token->cancel(); }
std::shared_ptr<CancelToken> Response::cancel_token() const { return t_->token; }

namespace {

// One fresh wait for body bytes; the error when it was stopped or ran out.
std::optional<Error> wait_for_body(Transfer& t, const std::function<bool()>& ready) {
  switch (t.pump(ready, Transfer::Clock::now() + t.timeout_ms)) {
    case Transfer::Wait::Ready:
      return std::nullopt;
    case Transfer::Wait::Done:
      // The request's rate floor ended it (no other curl time-out is set): a wait that ran out.
      if (t.result == CURLE_OPERATION_TIMEDOUT) break;
      return std::nullopt;
    case Transfer::Wait::Cancelled:
      return t.cancelled(std::string(kBodyReadError));
    case Transfer::Wait::TimedOut:
      break;
  }
  return t.timeout(std::string(kDecodeError));
}

Error too_large(Transfer& t) {
  t.over_limit = true;
  return t.failure(Error::Kind::TooLarge, std::string(kBodyTooLarge));
}

// The rest of the body, at most `max` bytes, handed over without a copy.
Result<std::string, Error> read_rest(Transfer& t, size_t max) {
  if (t.read_error) return err(*t.read_error);
  t.room = max;
  t.room_rule = Transfer::Room::Refuse;
  if (t.held() > max) return err(too_large(t));
  t.compact();
  // A declared length past the cap fails before a byte more is read; a smaller one is
  // reserved once, so the buffer does not grow by doubling.
  if (auto length = t.content_length(); length && !t.done) {
    if (*length > max) return err(too_large(t));
    t.buf.reserve(static_cast<size_t>(*length));
  }
  if (auto e = wait_for_body(t, [] { return false; })) return err(std::move(*e));
  if (t.over_limit) return err(too_large(t));
  if (t.result != CURLE_OK) return err(t.failure(Error::Kind::Body, std::string(kBodyReadError)));
  std::string out = std::move(t.buf);
  t.buf = std::string();
  t.pos = t.scan = 0;
  return out;
}

// The body's first `max` + 1 bytes at most (more than `max` means it goes on); the rest stays
// unread.
Result<std::string, Error> read_prefix(Transfer& t, size_t max) {
  if (t.read_error) return err(*t.read_error);
  t.room = max + 1;
  t.room_rule = Transfer::Room::Pause;
  if (auto e = wait_for_body(t, [&t, max] { return t.held() > max; })) return err(std::move(*e));
  if (t.held() <= max && t.result != CURLE_OK) return err(t.failure(Error::Kind::Body, std::string(kBodyReadError)));
  std::string out = t.buf.substr(t.pos, std::min(max + 1, t.held()));
  t.buf.clear();
  t.pos = t.scan = 0;
  return out;
}

Result<std::optional<std::string>, Error> read_chunk(Transfer& t) {
  if (t.read_error) return err(*t.read_error);
  t.room = kChunkWindowBytes;
  t.room_rule = Transfer::Room::Pause;
  if (t.held() == 0) {
    if (auto e = wait_for_body(t, [&t] { return t.held() > 0; })) {
      t.read_error = *e;
      return err(std::move(*e));
    }
  }
  if (t.held() == 0) {
    if (t.result != CURLE_OK) {
      t.read_error = t.failure(Error::Kind::Body, std::string(kBodyReadError));
      return err(*t.read_error);
    }
    return std::optional<std::string>();
  }
  std::string out;
  if (t.pos == 0) {
    out = std::move(t.buf);
    t.buf = std::string();
  } else {
    out = t.buf.substr(t.pos);
    t.buf.clear();
  }
  t.pos = t.scan = 0;
  return std::optional<std::string>(std::move(out));
}

Result<std::optional<std::string_view>, Error> read_line(Transfer& t) {
  if (t.read_error) return err(*t.read_error);
  t.room_rule = Transfer::Room::Pause;
  auto fail = [&t](Error e) {
    t.read_error = e;
    return err(std::move(e));
  };
  // The line handed out last is not needed any more: drop the consumed prefix once it
  // dominates the buffer, so bursts stay linear.
  if (t.pos == t.buf.size()) {
    t.buf.clear();
    t.pos = t.scan = 0;
  } else if (t.pos >= 65536 && t.pos * 2 >= t.buf.size()) {
    t.compact();
  }
  auto take = [&t, &fail](size_t end, size_t next) -> Result<std::optional<std::string_view>, Error> {
    const std::string_view line(t.buf.data() + t.pos, end - t.pos);
    t.pos = next;
    t.scan = next;
    if (auto e = line_fault(line)) return fail(std::move(*e));
    return line;  // the optional is built in place (a copy of a fresh one stalls on its flag)
  };

  for (;;) {
    const char* base = t.buf.data();
    const void* lf = t.scan < t.buf.size() ? std::memchr(base + t.scan, '\n', t.buf.size() - t.scan) : nullptr;
    if (lf) {
      size_t at = static_cast<size_t>(static_cast<const char*>(lf) - base);
      size_t end = (at > t.pos && t.buf[at - 1] == '\r') ? at - 1 : at;
      return take(end, at + 1);
    }
    t.scan = t.buf.size();
    // Room for the longest line plus its CR, no more: a box cannot grow memory without bound.
    if (t.held() > kMaxLineBytes + 1) return fail(line_too_long());
    if (t.done) {
      if (t.result != CURLE_OK) return fail(t.failure(Error::Kind::Body, std::string(kBodyReadError)));
      if (t.pos < t.buf.size()) return take(t.buf.size(), t.buf.size());
      return std::optional<std::string_view>();
    }
    // Take in at least one more network read than is held; the connection pauses past that.
    t.room = std::max(kChunkWindowBytes, t.held() + 1);
    const size_t have = t.buf.size();
    if (auto e = wait_for_body(t, [&t, have] { return t.buf.size() != have; })) return fail(std::move(*e));
  }
}

}  // namespace

Result<std::string, Error> Response::body(size_t max_bytes) {
  try {
    return read_rest(*t_, max_bytes);
  } catch (...) {
    return err(out_of_memory());
  }
}

Result<std::string, Error> Response::text(size_t max_bytes) {
  TAVRO_TRY(std::string bytes, body(max_bytes));
  return lossy_utf8(bytes);
}

Result<std::string, Error> Response::message_text() {
  try {
    TAVRO_TRY(std::string bytes, read_prefix(*t_, kMaxMessageBytes));
    if (bytes.size() <= kMaxMessageBytes) return lossy_utf8(bytes);
    return lossy_utf8(cut_utf8(bytes, kMaxMessageBytes)) + std::string(kTruncatedMarker);
  } catch (...) {
    return err(out_of_memory());
  }
}

Result<std::optional<std::string>, Error> Response::next_chunk() {
  try {
    return read_chunk(*t_);
  } catch (...) {
    return err(out_of_memory());
  }
}

Result<std::optional<std::string_view>, Error> Response::next_line() {
  try {
    return read_line(*t_);
  } catch (...) {
    return err(out_of_memory());
  }
}

Client::Client(ClientOptions options) : options_(std::move(options)) {}

Result<Response, Error> Client::send(Request request) const {
  try {
    auto t = std::make_unique<Transfer>();
    if (auto e = t->prepare(request, options_)) return err(std::move(*e));
    const auto deadline = Transfer::Clock::now() + t->timeout_ms;
    switch (t->pump([&t] { return t->head_done; }, deadline)) {
      case Transfer::Wait::Ready:
        break;
      case Transfer::Wait::Done:
        if (t->result != CURLE_OK) return err(t->failure(Error::Kind::Send, t->send_text()));
        t->head_done = true;
        break;
      case Transfer::Wait::Cancelled:
        return err(t->cancelled(t->send_text()));
      case Transfer::Wait::TimedOut:
        return err(t->timeout(t->send_text()));
    }
    return Response(std::move(t));
  } catch (...) {
    return err(Error{Error::Kind::Builder, std::string(kBuilderError), "out of memory"});
  }
}

}  // namespace tavro::http
