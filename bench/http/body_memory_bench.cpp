// Peak memory of reading and decoding one JSON answer, per MiB of body, as a box call does it:
// the client reads the whole body (capped at 64 MiB) and the chat decoders read it in place
// into thread or message records, or a pass-through answer is written as the text the page receives
// (strict::dynamic_text; beside it, for comparison, the earlier way: a dynamic value and then
// its text). Every allocation made on the calling thread between the request and the decoded
// value or text is counted (the fake box serves from other threads and is not); the peak is
// over the live bytes at any moment.
//
//   build/bench/http/tavro_body_memory_bench [MiB ...]     (default 1 8 32)
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chat/records.h"
#include "core/json_write.h"
#include "core/strict_json.h"
#include "fakebox/fake_box.h"
#include "http/client.h"
#include "http/global_init.h"

namespace {

thread_local bool t_counting = false;
thread_local long long t_live = 0;
thread_local long long t_peak = 0;

void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (t_counting) {
    t_live += static_cast<long long>(malloc_usable_size(p));
    if (t_live > t_peak) t_peak = t_live;
  }
  return p;
}

void counted_free(void* p) {
  if (!p) return;
  if (t_counting) t_live -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using tavro::fakebox::FakeBox;
namespace http = tavro::http;
namespace strict = tavro::strict;

// A page of thread records as the box sends them: ids, names, tags, metadata, dates.
std::string thread_page(size_t target) {
  std::string out = R"({"data":[)";
  for (size_t i = 0; out.size() < target; ++i) {
    if (i) out += ',';
    out += fmt::format(
        R"({{"id":"0b9c{:08x}-5d2e-4f7a-9c1b-7e2d4c6a8f10","user_id":"u-1f2e3d4c","organization_id":null,)"
        R"("name":"Quarterly planning notes {}","summary":"A thread about the budget, the roadmap and who owns what.",)"
        R"("tags":["work","planning"],"metadata":{{"source":"web","pinned_order":{}}},"space_id":null,)"
        R"("summary_updated_at":"2026-12-01T10:00:00Z","created_at":"2026-11-30T09:12:44Z",)"
        R"("updated_at":"2026-12-14T13:05:29Z","pinned":false}})",
        i, i, i);
  }
  return out + R"(],"next_cursor":null})";
}

// A page of chat messages: mostly text content, on one line or (as answers mostly are) on
// several, each line break an escape whose decoded text the reader keeps apart.
std::string message_page_with(size_t target, const std::string& content) {
  std::string out = R"({"data":[)";
  for (size_t i = 0; out.size() < target; ++i) {
    if (i) out += ',';
    out += fmt::format(
        R"({{"id":"m-{:08x}","thread_id":"t-1","index":{},"role":"assistant","content":"{}",)"
        R"("attachment_ids":[],"tool_activity":[],"is_streaming":false,"created_at":"2026-12-14T13:05:29Z"}})",
        i, i, content);
  }
  return out + R"(],"next_cursor":null})";
}
std::string message_page(size_t target) { return message_page_with(target, std::string(900, 'w')); }
std::string message_lines_page(size_t target) {
  std::string content;
  for (int i = 0; i < 11; ++i) content += std::string(80, 'w') + "\\n";
  return message_page_with(target, content);
}

// The worst case for any tree: one small number per two bytes.
std::string small_numbers(size_t target) {
  std::string out = "[";
  for (size_t i = 0; out.size() < target; ++i) {
    if (i) out += ',';
    out += static_cast<char>('0' + i % 10);
  }
  return out + "]";
}

// The slowest shape for writing straight from the body: small numbers at the bottom of
// objects nested 120 deep, each level scanned again to find its members' ends.
std::string nested_numbers(size_t target) {
  std::string open, close;
  for (int i = 0; i < 120; ++i) {
    open += R"({"k":)";
    close += '}';
  }
  return open + small_numbers(target - open.size() - close.size()) + close;
}

enum class Decode { Threads, Messages, PassThrough, ValueThenText };

struct Figure {
  size_t body = 0;
  long long peak = 0;
  double decode_ms = 0;  // decoding or writing only, after the body is read
  bool ok = false;
};

Figure measure(const FakeBox& box, const std::string& path, Decode how) {
  http::Request r;
  r.url = box.url() + path;
  Figure f;
  t_live = t_peak = 0;
  t_counting = true;
  {
    auto res = http::Client().send(std::move(r));
    if (res) {
      auto body = res->body(http::kMaxJsonBodyBytes);
      if (body) {
        f.body = body->size();
        const auto started = std::chrono::steady_clock::now();
        switch (how) {
          case Decode::Threads:
            f.ok = tavro::chat::decode_thread_page(*body).ok();
            break;
          case Decode::Messages:
            f.ok = tavro::chat::decode_message_page(*body).ok();
            break;
          case Decode::PassThrough:
            f.ok = strict::dynamic_text(*body).ok();
            break;
          case Decode::ValueThenText: {
            auto value = strict::parse_dynamic(*body);
            f.ok = value && !tavro::json_text(tavro::json_value(*value)).empty();
            break;
          }
        }
        f.decode_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      }
    }
  }
  t_counting = false;
  f.peak = t_peak;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  tavro::http::global_init();
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1, 8, 32};

  FakeBox box;
  struct Case {
    const char* name;
    std::string (*make)(size_t);
    Decode how;
  };
  const Case cases[] = {
      {"thread records", thread_page, Decode::Threads},
      {"message records", message_page, Decode::Messages},
      {"message records, lines", message_lines_page, Decode::Messages},
      {"thread page, pass-through", thread_page, Decode::PassThrough},
      {"message page, pass-through", message_page, Decode::PassThrough},
      {"small numbers, pass-through", small_numbers, Decode::PassThrough},
      {"numbers 120 objects deep, pass-through", nested_numbers, Decode::PassThrough},
      {"thread page, value then text", thread_page, Decode::ValueThenText},
      {"message page, value then text", message_page, Decode::ValueThenText},
      {"small numbers, value then text", small_numbers, Decode::ValueThenText},
  };
  std::printf("| answer | body MiB | peak MiB | peak per MiB of body | decode ms |\n|---|---:|---:|---:|---:|\n");
  for (const auto& c : cases) {
    for (size_t mib : sizes) {
      const std::string path = fmt::format("/{}/{}", static_cast<int>(c.how), mib);
      box.on("GET", path, FakeBox::json(200, c.make((mib << 20) - 64)));
      const Figure f = measure(box, path, c.how);
      if (!f.ok) {
        std::printf("| %s | %zu | failed | |\n", c.name, mib);
        continue;
      }
      const double body_mib = static_cast<double>(f.body) / (1 << 20);
      const double peak_mib = static_cast<double>(f.peak) / (1 << 20);
      std::printf("| %s | %.1f | %.1f | %.2f | %.0f |\n", c.name, body_mib, peak_mib, peak_mib / body_mib, f.decode_ms);
      std::fflush(stdout);
    }
  }
  return 0;
}
