/*
 * Reads a response on a thread of its own and hands its lines to the user, so receiving and
 * splitting go on while the user works. The reader takes chunks, split() turns them into pieces
 * (bytes plus line offsets) and hand_on() queues them; on the user's side fill() swaps in the next
 * piece through take_piece(), and next_line() or next_lines() serve views into it. The queue,
 * spare line vectors, waiting flags and end state are shared under `mu_`. A full queue holds the
 * reader back.
 */
#include "http/read_ahead.h"

#include <cstring>

#include "core/text.h"
#include "http/transfer.h"

namespace tavro::http {

ReadAheadLines::ReadAheadLines(Response response, std::chrono::milliseconds idle_timeout)
    : response_(std::move(response)), token_(response_.cancel_token()), idle_timeout_(idle_timeout) {
  // Started in the body, once the members are initialised, because read() uses them at once.
  thread_ = std::thread(&ReadAheadLines::read, this);
}

ReadAheadLines::~ReadAheadLines() {
  // cancel() ends a pending read, while `stopping_` and the wake-up end a wait for queue room;
  // join() could block without both.
  token_->cancel();
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  room_.notify_all();
  thread_.join();
}

void ReadAheadLines::read() noexcept {
  try {
    std::string carry;  // a line begun in an earlier piece
    for (;;) {
      auto bytes = response_.next_chunk();
      if (!bytes) return finish(std::move(bytes).error());
      if (!*bytes) {
        // An unterminated last line counts, as it is (no CR is removed).
        if (!carry.empty()) {
          const std::size_t n = carry.size();
          auto handed = hand_on_line(std::move(carry), n);
          if (!handed) return finish(std::move(handed).error());
          // False means the owner is being destroyed, so no end state is needed.
          if (!handed.value()) return;
        }
        return finish(std::nullopt);
      }
      Piece piece;
      piece.bytes = std::move(**bytes);
      {
        std::lock_guard lock(mu_);
        if (!spare_.empty()) {
          piece.lines = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      auto more = split(std::move(piece), carry);
      if (!more) return finish(std::move(more).error());
      if (!more.value()) return;
    }
  } catch (...) {
    finish(out_of_memory());
  }
}

Result<bool, Error> ReadAheadLines::split(Piece piece, std::string& carry) {
  const char* base = piece.bytes.data();
  const std::size_t size = piece.bytes.size();
  std::size_t pos = 0;
  // The first line end completes the carried line: carry "ab" and bytes "c\r\nd\n" hand on "abc"
  // as its own piece, and the loop below starts at `pos` 3. The CR is looked for after joining, so
  // a CR and LF split between chunks still count as one line end.
  if (!carry.empty()) {
    const void* lf = std::memchr(base, '\n', size);
    if (!lf) {
      carry.append(base, size);
      // Room for the longest line plus its CR, no more.
      if (carry.size() > kMaxLineBytes + 1) return err(line_too_long());
      piece.bytes = std::string();
      return hand_on(std::move(piece));  // no line yet, but news that bytes still come
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
    carry.append(base, at);
    std::size_t n = carry.size();
    if (n > 0 && carry[n - 1] == '\r') --n;
    auto handed = hand_on_line(std::move(carry), n);
    carry = std::string();
    if (!handed || !handed.value()) return handed;
    pos = at + 1;
  }
  // A piece of plain ASCII needs no look at its lines (each is shorter than the piece, and so
  // than the longest line).
  const bool ascii = size - pos <= kMaxLineBytes && is_ascii(std::string_view(base + pos, size - pos));
  // Kept until the piece is handed on, so the good lines before a bad one reach the user ahead of
  // the error.
  std::optional<Error> fault;
  while (pos < size) {
    const void* lf = std::memchr(base + pos, '\n', size - pos);
    if (!lf) {
      carry.assign(base + pos, size - pos);
      if (carry.size() > kMaxLineBytes + 1) fault = line_too_long();
      break;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
    std::size_t n = at - pos;
    if (n > 0 && base[at - 1] == '\r') --n;
    if (!ascii) {
      if (auto e = line_fault(std::string_view(base + pos, n))) {
        fault = std::move(e);
        break;
      }
    }
    piece.lines.push_back({static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(n)});
    pos = at + 1;
  }
  // Handed on even without a whole line: the user's wait for it starts again.
  if (!hand_on(std::move(piece))) return false;
  if (fault) return err(std::move(*fault));
  return true;
}

Result<bool, Error> ReadAheadLines::hand_on_line(std::string bytes, std::size_t size) {
  if (auto e = line_fault(std::string_view(bytes).substr(0, size))) return err(std::move(*e));
  Piece piece;
  piece.lines.push_back({0, static_cast<std::uint32_t>(size)});
  piece.bytes = std::move(bytes);
  return hand_on(std::move(piece));
}

// Blocks while kMaxQueued pieces are waiting; false means the owner is stopping and the piece is
// dropped. The waiting flags change under `mu_`, so each side can skip waking the other without
// missing a wait.
bool ReadAheadLines::hand_on(Piece piece) {
  std::unique_lock lock(mu_);
  reader_waits_ = true;
  room_.wait(lock, [this] { return stopping_ || queue_.size() < kMaxQueued; });
  reader_waits_ = false;
  if (stopping_) return false;
  queue_.push_back(std::move(piece));
  if (user_waits_) ready_.notify_one();
  return true;
}

// Records the end without clearing the queue; take_piece() looks at the queue first, so pieces
// already there are still served.
void ReadAheadLines::finish(std::optional<Error> failure) {
  std::lock_guard lock(mu_);
  ended_ = true;
  end_failure_ = std::move(failure);
  ready_.notify_one();
}

Result<bool, Error> ReadAheadLines::take_piece() {
  std::unique_lock lock(mu_);
  // Gives the used line vector back with its capacity, for read() to fill again without a new
  // allocation.
  if (piece_.lines.capacity() > 0 && spare_.size() < kMaxQueued) {
    piece_.lines.clear();
    spare_.push_back(std::move(piece_.lines));
  }
  user_waits_ = true;
  // The extra second lets a reader whose own wait is equally long report its error first.
  const bool ready =
      ready_.wait_for(lock, idle_timeout_ + std::chrono::seconds(1), [this] { return !queue_.empty() || ended_; });
  user_waits_ = false;
  if (!queue_.empty()) {
    piece_ = std::move(queue_.front());
    queue_.pop_front();
    next_ = 0;
    fetched_ = piece_.bytes.data();
    if (reader_waits_) room_.notify_one();
    return true;
  }
  if (!ready) return err(Error{Error::Kind::Timeout, std::string(kDecodeError), "operation timed out"});
  if (end_failure_) return err(*end_failure_);
  return false;
}

Result<bool, Error> ReadAheadLines::fill() {
  // A failure or the end is remembered, so later calls repeat it without waiting again.
  if (failed_) return err(*failed_);
  if (done_) return false;
  try {
    // Loops because a piece may carry bytes but no whole line; its arrival still starts a fresh
    // wait.
    while (next_ == piece_.lines.size()) {
      auto more = take_piece();
      if (!more) {
        failed_ = std::move(more).error();
        return err(*failed_);
      }
      if (!more.value()) {
        done_ = true;
        return false;
      }
    }
    return true;
  } catch (...) {
    failed_ = out_of_memory();
    return err(*failed_);
  }
}

Result<std::optional<std::string_view>, Error> ReadAheadLines::next_line() {
  TAVRO_TRY(const bool ready, fill());
  if (!ready) return std::optional<std::string_view>();
  const Line line = piece_.lines[next_++];
  const char* at = piece_.bytes.data() + line.begin;
  fetch_ahead(fetched_, at, piece_.bytes.data() + piece_.bytes.size());
  return std::optional<std::string_view>(std::string_view(at, line.size));
}

// Takes what is left of the current piece in one go: after two next_line() calls on a piece of
// five lines, it returns the last three. They refer to `piece_`, so they must be used before a
// later call replaces it.
Result<std::optional<ReadAheadLines::Lines>, Error> ReadAheadLines::next_lines() {
  TAVRO_TRY(const bool ready, fill());
  if (!ready) return std::optional<Lines>();
  const std::size_t from = next_;
  next_ = piece_.lines.size();
  return std::optional<Lines>(Lines(piece_.bytes, piece_.lines.data() + from, next_ - from));
}

}  // namespace tavro::http
