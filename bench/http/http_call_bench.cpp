// One box call as the application makes it (a new client, its own connection, head then body)
// beside a bare libcurl loop (a new easy handle per request, nothing else), against the same
// fake box in the same run. Reports the median latency of a call and calls per second.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fakebox/fake_box.h"
#include "http/client.h"
#include "http/global_init.h"

namespace {

using tavro::fakebox::FakeBox;
using Clock = std::chrono::steady_clock;

constexpr const char* kBody = R"({"data":[{"id":"m1","name":"Model one"},{"id":"m2","name":"Model two"}]})";

FakeBox& box(bool tls) {
  static FakeBox* plain = [] {
    auto* b = new FakeBox();
    b->on("GET", "/v1/models", FakeBox::json(200, kBody));
    return b;
  }();
  static FakeBox* secure = [] {
    auto* b = new FakeBox({.tls = true});
    b->on("GET", "/v1/models", FakeBox::json(200, kBody));
    return b;
  }();
  return tls ? *secure : *plain;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// Each iteration makes one bare call and one of ours, alternating which goes first, so both
// see the same machine load. Reports each side's median latency and calls per second (from its
// mean latency), and ours over bare for both.
template <class Bare, class Ours>
void side_by_side(benchmark::State& state, Bare bare, Ours ours) {
  std::vector<double> bare_us;
  std::vector<double> ours_us;
  bool ours_first = false;
  auto timed = [](auto call, std::vector<double>& out) {
    auto start = Clock::now();
    bool ok = call();
    out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    return ok;
  };
  for (auto _ : state) {
    bool ok =
        ours_first ? (timed(ours, ours_us) && timed(bare, bare_us)) : (timed(bare, bare_us) && timed(ours, ours_us));
    ours_first = !ours_first;
    if (!ok) {
      state.SkipWithError("call failed");
      return;
    }
  }
  const double bare_median = median(bare_us);
  const double ours_median = median(ours_us);
  state.counters["bare_median_us"] = bare_median;
  state.counters["tavro_median_us"] = ours_median;
  state.counters["median_ratio"] = ours_median / bare_median;
  state.counters["bare_calls_per_s"] = 1e6 / mean(bare_us);
  state.counters["tavro_calls_per_s"] = 1e6 / mean(ours_us);
  state.counters["rate_ratio"] = mean(bare_us) / mean(ours_us);
}

bool tavro_call(bool tls) {
  FakeBox& b = box(tls);
  tavro::http::ClientOptions options;
  if (tls) options.tls.pin_sha256_hex = b.cert().sha256_hex;
  tavro::http::Client client(options);
  tavro::http::Request r;
  r.url = b.url() + "/v1/models";
  r.bearer = "token";
  auto res = client.send(std::move(r));
  if (!res.ok() || res->status() != 200) return false;
  auto body = res->body();
  return body.ok() && body->size() == std::char_traits<char>::length(kBody);
}

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

bool bare_call(bool tls) {
  FakeBox& b = box(tls);
  CURL* h = curl_easy_init();
  std::string url = b.url() + "/v1/models";
  std::string body;
  curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer token");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (tls) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  curl_slist_free_all(headers);
  return rc == CURLE_OK && status == 200 && body.size() == std::char_traits<char>::length(kBody);
}

void BM_Http(benchmark::State& s) {
  side_by_side(
      s, [] { return bare_call(false); }, [] { return tavro_call(false); });
}
void BM_PinnedHttps(benchmark::State& s) {
  side_by_side(
      s, [] { return bare_call(true); }, [] { return tavro_call(true); });
}

BENCHMARK(BM_Http)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_PinnedHttps)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  tavro::http::global_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
