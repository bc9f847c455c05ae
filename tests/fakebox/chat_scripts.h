#pragma once
// Scripts for the chat routes of the fake box: server-sent events, completion chunks, a
// trickling stream and the box's thread and message records.
#include <chrono>
#include <string>
#include <vector>

#include "fake_box.h"

namespace tavro::fakebox {

// "event: {name}\ndata: {data}\n\n"
inline std::string sse_event(const std::string& name, const std::string& data) {
  return "event: " + name + "\ndata: " + data + "\n\n";
}

// "data: {chunk}\n\n"
inline std::string completion_chunk(const std::string& chunk) { return "data: " + chunk + "\n\n"; }

// The same bytes, one step per byte.
inline std::vector<Step> byte_by_byte(const std::string& bytes) {
  std::vector<Step> steps;
  for (char c : bytes) steps.push_back({std::string(1, c), std::chrono::milliseconds(0)});
  return steps;
}

// The bytes in steps cut at the given offsets, each step after a short pause so that the
// pieces travel separately.
inline std::vector<Step> split_at(const std::string& bytes, const std::vector<std::size_t>& cuts) {
  std::vector<Step> steps;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    steps.push_back({bytes.substr(from, cut - from), std::chrono::milliseconds(15)});
    from = cut;
  }
  steps.push_back({bytes.substr(from), std::chrono::milliseconds(15)});
  return steps;
}

// `count` copies of `bytes`, one every `every`.
inline std::vector<Step> trickle(const std::string& bytes, int count, std::chrono::milliseconds every) {
  return std::vector<Step>(static_cast<std::size_t>(count), Step{bytes, every});
}

// A thread as the box writes it.
inline std::string thread_json(const std::string& id, const std::string& extra = "") {
  return R"({"id":")" + id +
         R"(","user_id":"u1","organization_id":null,"name":"Trip","summary":null,"tags":["a"],)"
         R"("metadata":{"b":1,"a":2},"space_id":null,"summary_updated_at":null,)"
         R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-02T00:00:00Z")" +
         extra + "}";
}

}  // namespace tavro::fakebox
