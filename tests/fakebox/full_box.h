#pragma once
// A whole box as the real interface meets it, for the window tests and the screenshot tool:
// version, sign-in (password, authenticator code, forced password change, authenticator
// set-up), the signed-in user's chat threads with a streamed answer, and the account pages'
// records. One account; every signed-in route wants its bearer token.
//
//   FullBox box({.answer = "Hello there", .pace = 100ms});
//   ... the application connects to box.url(), signs in as box.options().email ...
//
// A test that acts while the box works holds its answers at a gate (see FakeBox::hold):
// box.raw().hold("DELETE", "/v1/chat/uploads/*") for a route's answers, hold_answers() for the
// streamed answers' rest.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_box.h"

namespace tavro::fakebox {

struct FullBoxOptions {
  std::string email = "ada@example.com";
  std::string password = "correct horse battery";
  std::string name = "Ada Lovelace";
  // Sign-in asks for an authenticator code (any six digits pass) after the password.
  bool second_factor = false;
  // The account has no authenticator yet: the signed-in user is asked to set one up.
  bool needs_authenticator = false;
  // The user must choose a new password before going on.
  bool must_set_password = false;
  std::string min_app_version = "0.1.0";
  std::string enforcement = "warn";
  // The answer to every chat message, streamed `chunk` characters at a time, one piece every
  // `pace`.
  std::string answer = "Hello! This is the box answering.";
  std::size_t chunk = 16;
  std::chrono::milliseconds pace{40};
  // Some records on the account pages (keys, usage, connections, skills, files).
  bool filled_account = true;
  // A second account (none when `other_email` is empty), signed in with its own password and
  // token: its API keys are its own (one, "Other's key"), and keys are created for the account
  // whose token asks.
  std::string other_email;
  std::string other_password = "another horse battery";
  std::string other_name = "Bob Baker";
};

class FullBox {
 public:
  explicit FullBox(FullBoxOptions options = {});
  // Stops serving before the threads and counters the handlers use go.
  ~FullBox();
  FullBox(const FullBox&) = delete;
  FullBox& operator=(const FullBox&) = delete;

  const FullBoxOptions& options() const { return options_; }
  uint16_t port() const { return box_.port(); }
  std::string url() const { return box_.url(); }
  FakeBox& raw() { return box_; }

  // Pieces of answers written so far (all streams together) and answers cut off by the
  // client before their end.
  std::size_t pieces_sent() const;
  int streams_cut() const;

  // The answers streamed from now on (a chat message's, an incognito chat's) send their start
  // and first piece, then wait at the gate returned for the rest.
  std::shared_ptr<Gate> hold_answers();

  // The next chat message is stored, and its answer then cut before any event: the box answers
  // 200 and closes the connection.
  void cut_next_answer();

  // The requests for files of the person's uploads so far: DELETE /v1/chat/uploads/{id}, or GET
  // of its bytes (`method`), by the file's id, in order.
  std::vector<std::string> upload_requests(const std::string& method) const;

  // The texts of the messages the box keeps in thread `id`, in order (a rewind drops those from
  // its index on).
  std::vector<std::string> messages_of(const std::string& id) const;
  // Adds a thread of one question and its answer, as made in another session; its id.
  std::string add_thread(const std::string& question, const std::string& answer);

 private:
  struct Message {
    std::string id, role, content;
    bool streaming = false;
  };
  struct Thread {
    std::string id, name;
    std::vector<Message> messages;
  };

  void add_routes();
  bool signed_in(const Recorded& rec) const;
  // Whether the call comes with the second account's token.
  bool of_other(const Recorded& rec) const;
  Reply stream_answer(const std::string& thread_id, const std::string& content);
  std::string thread_json(const Thread& t) const;
  std::string messages_json(const Thread& t) const;
  Thread* find(const std::string& id);
  // The upload `id` while it is not deleted (the lock held).
  const nlohmann::json* live_upload(const std::string& id) const;

  FullBoxOptions options_;
  FakeBox box_;
  mutable std::mutex mu_;
  bool must_set_password_;
  bool needs_authenticator_;
  std::vector<Thread> threads_;
  // The person's uploads (the list's records), and the ones deleted since.
  std::vector<nlohmann::json> uploads_;
  std::set<std::string> deleted_;
  // The API keys created so far, by the token that asked.
  std::map<std::string, nlohmann::json> created_keys_;
  std::shared_ptr<Gate> answers_gate_;
  bool cut_next_ = false;
  int next_id_ = 1;
  std::size_t pieces_sent_ = 0;
  int streams_cut_ = 0;
};

}  // namespace tavro::fakebox
