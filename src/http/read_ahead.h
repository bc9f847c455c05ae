#pragma once
// The lines of a streamed answer, read and split on a thread of their own, so that reading the
// connection and using the lines overlap (a fast stream's reader is otherwise busy with both):
//
//   http::ReadAheadLines lines(std::move(response), timeout);
//   for (;;) {
//     auto line = lines.next_line();      // the same answers as Response::next_line()
//     if (!line || !*line) break;         // a failure, or the end of the body
//     use(**line);
//   }
//
// The reading thread takes the body as it arrives (Response::next_chunk(), no copy), splits
// each piece into lines by the rules of Response::next_line() while its bytes are still in
// that core's cache, and queues the piece with where its lines are. A line that runs on into
// the next piece is joined into a piece of its own. At most kMaxQueued pieces wait to be used:
// the reading thread waits while they do and the connection pauses behind it, so what is held
// stays bounded (the pieces, and at most one unfinished line of kMaxLineBytes). Destroying the
// reader stops the transfer and joins the thread.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.h"
#include "http/client.h"

namespace tavro::http {

class ReadAheadLines {
 public:
  static constexpr std::size_t kMaxQueued = 8;

  // Starts the reading thread (std::system_error when none can be started). `idle_timeout` is
  // the response's wait for more bytes: the reading thread hands on every piece (with lines or
  // not), the end or a failure within that, so next_line() waits for it at most that long and a
  // second more.
  ReadAheadLines(Response response, std::chrono::milliseconds idle_timeout);
  ~ReadAheadLines();
  ReadAheadLines(const ReadAheadLines&) = delete;
  ReadAheadLines& operator=(const ReadAheadLines&) = delete;

  // The next line, as Response::next_line() gives it; the view is valid until the next call.
  // An end or failure is given again by every later call.
  Result<std::optional<std::string_view>, Error> next_line();

 private:
  struct Line {
    std::uint32_t begin;
    std::uint32_t size;
  };
  // A piece was written on the reading thread's core: its bytes are asked into this one's cache
  // kPrefetchBytes ahead of the line in use, once a cache line (`fetched` is how far that has
  // gone; `end` where the piece ends).
  static constexpr std::size_t kPrefetchBytes = 4096;
  static void fetch_ahead(const char*& fetched, const char* line, const char* end) {
    for (const char* ahead = std::min(end, line + kPrefetchBytes); fetched < ahead; fetched += 64)
      __builtin_prefetch(fetched);
  }

 public:
  // The lines that next_line() would give next, as many as arrived together (at least one).
  class Lines {
   public:
    std::size_t size() const { return count_; }
    std::string_view operator[](std::size_t i) const {
      const char* line = bytes_ + lines_[i].begin;
      fetch_ahead(fetched_, line, end_);
      return {line, lines_[i].size};
    }

   private:
    friend class ReadAheadLines;
    Lines(const std::string& bytes, const Line* lines, std::size_t count)
        : bytes_(bytes.data()),
          end_(bytes.data() + bytes.size()),
          fetched_(bytes_ + lines[0].begin),
          lines_(lines),
          count_(count) {}
    const char* bytes_;
    const char* end_;
    mutable const char* fetched_;
    const Line* lines_;
    std::size_t count_;
  };

  // Those lines, or nullopt at the end of the body; the views are valid until the next call on
  // this reader. The same ends and failures as next_line().
  Result<std::optional<Lines>, Error> next_lines();

 private:
  struct Piece {
    std::string bytes;
    std::vector<Line> lines;
  };

  // The reading thread.
  void read() noexcept;
  // Splits `piece` (after a line begun earlier, in `carry`) and queues what it holds; the
  // failure of a line that breaks the rules, after the lines before it are queued.
  Result<bool, Error> split(Piece piece, std::string& carry);
  bool hand_on(Piece piece);  // false when the reader is going away
  // Checks and queues a piece of one line, the first `size` bytes of `bytes` (a line that ran
  // on from one piece into the next, or the body's unterminated last line).
  Result<bool, Error> hand_on_line(std::string bytes, std::size_t size);
  void finish(std::optional<Error> failure);

  // The user's thread.
  Result<bool, Error> fill();        // a line is left to hand out; false at the end of the body
  Result<bool, Error> take_piece();  // false at the end of the body

  Response response_;
  std::shared_ptr<CancelToken> token_;
  const std::chrono::milliseconds idle_timeout_;

  std::mutex mu_;
  std::condition_variable ready_;  // a piece was queued, or the body ended
  std::condition_variable room_;   // a piece was taken, or the reader is going away
  std::deque<Piece> queue_;
  std::vector<std::vector<Line>> spare_;  // line lists of used pieces, kept for their room
  bool ended_ = false;
  std::optional<Error> end_failure_;
  bool user_waits_ = false;
  bool reader_waits_ = false;
  bool stopping_ = false;

  // The piece being handed out, line by line.
  Piece piece_;
  std::size_t next_ = 0;
  const char* fetched_ = nullptr;  // how far the piece is asked into the cache
  bool done_ = false;
  std::optional<Error> failed_;

  std::thread thread_;  // last: it starts once everything above is built
};

}  // namespace tavro::http
