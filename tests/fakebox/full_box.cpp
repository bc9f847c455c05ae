/*
 * Serves a chat product's HTTP API out of memory: sign-in, account pages, threads and streamed
 * answers, uploads and keys. The constructor takes the options and registers the routes; their
 * handlers capture this and share the threads, uploads, keys, flags and counters, which are
 * guarded by mu_. Small helpers such as find and live_upload take no lock and rely on the caller
 * holding it, while stream_answer and the token replies lock for themselves and must be called
 * without it. An answer's stream outlives the handler's lock: its steps carry callbacks that lock
 * again as pieces go out. The public methods let a test seed threads, hold or cut answers, and
 * read back what happened.
 */
#include "full_box.h"

#include <ctime>
#include <utility>

#include <nlohmann/json.hpp>

#include "chat_scripts.h"

namespace tavro::fakebox {
namespace {

using nlohmann::json;

// Tokens are constants, not issued per sign-in. signed_in compares against them, so a client's
// token goes on working after a logout or a refresh. The two access tokens also key created_keys_,
// which keeps the users' keys apart.
constexpr const char* kAccessToken = "full-box-access";
constexpr const char* kOtherToken = "full-box-access-other";
// Only links the password step to the second-factor step; signed_in does not accept it as a bearer
// token.
constexpr const char* kPreAuthToken = "full-box-pre-auth";
// One timestamp for threads, messages and more, so a client cannot work out an order from these
// times; the order of the lists carries it.
constexpr const char* kWhen = "2026-12-01T10:00:00Z";
// The trailing slash matters: cutting off this prefix leaves the bare id, and a request for the
// list, which has no slash at the end, does not match it.
constexpr std::string_view kUploadsPath = "/v1/chat/uploads/";

// For replies whose envelope holds nothing but the data. Lists with a cursor, a quota or another
// field beside it build their own.
Reply data(const json& value) { return FakeBox::json(200, json{{"data", value}}.dump()); }

// Gives the message one level down, as in {"error":{"message":"Not found"}}.
Reply error(int status, const std::string& message) {
  return FakeBox::json(status, json{{"error", {{"message", message}}}}.dump());
}

// With exceptions turned off, an empty or malformed body gives a discarded value instead of a
// throw. That value is not an object, so text_field reads each field of it as empty.
json body_of(const Recorded& rec) { return json::parse(rec.body, nullptr, false); }

// A missing key, a value that is not a string and a body that is not an object all come back as
// "", so callers cannot tell them from an empty string. contains must be asked first, because []
// on a const object needs the key to exist.
std::string text_field(const json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// A day of use `offset` days before today (the pages show the last days up to today).
json usage_day(int offset, int n) {
  // Whole days are subtracted in UTC, where no clock change can skip or repeat a date: at 10:00
  // UTC on 1 December, offset 3 gives 28 November. Near midnight the date may differ from the
  // local one.
  const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(offset) * 86400;
  std::tm day{};
  gmtime_r(&t, &day);
  // The format needs 10 characters and the terminator.
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &day);
  // Keeps tokens equal to input plus output: n = 2 gives 20 requests and 2400 + 1600 = 4000
  // tokens.
  return {{"date", date},
          {"requests", 10 * n},
          {"input_tokens", 1200 * n},
          {"output_tokens", 800 * n},
          {"tokens", 2000 * n}};
}

}  // namespace

// The two flags are read from options_ because options has been moved from by then, which needs
// options_ to be declared before them in the class. They are copies since routes clear them later,
// while options_ keeps the starting values.
FullBox::FullBox(FullBoxOptions options)
    : options_(std::move(options)),
      must_set_password_(options_.must_set_password),
      needs_authenticator_(options_.needs_authenticator) {
  // Comes last, as it reads options_ and may fill uploads_.
  add_routes();
}

// Handlers use the members through this. Stopping first waits for a running one to finish, so none
// is left using a member that is being destroyed.
FullBox::~FullBox() { box_.stop(); }

// Counts non-empty pieces written to thread answers, over the whole life of the box. Incognito
// answers carry no callback and are not counted.
std::size_t FullBox::pieces_sent() const {
  std::lock_guard lk(mu_);
  return pieces_sent_;
}

// Counts thread answers whose writing failed before they were done. An answer cut through
// cut_next_answer is not among them, as it has no assistant message and no callbacks.
int FullBox::streams_cut() const {
  std::lock_guard lk(mu_);
  return streams_cut_;
}

// Tells what was asked for, not what succeeded: an id that got a 404 is listed too, and a repeated
// request appears again. It reads the box's own record, so mu_ is not needed.
std::vector<std::string> FullBox::upload_requests(const std::string& method) const {
  std::vector<std::string> ids;
  for (const Recorded& r : box_.requests())
    if (r.method == method && r.path.starts_with(kUploadsPath)) ids.push_back(r.path.substr(kUploadsPath.size()));
  return ids;
}

// Returns copies in thread order. While an answer is streaming, its entry holds the text written
// so far. An unknown id gives an empty list, just like a thread without messages.
std::vector<std::string> FullBox::messages_of(const std::string& id) const {
  std::lock_guard lk(mu_);
  std::vector<std::string> texts;
  for (const Thread& t : threads_)
    if (t.id == id)
      for (const Message& m : t.messages) texts.push_back(m.content);
  return texts;
}

// Seeds a finished exchange without any request. Threads and messages draw on one counter, so with
// next_id_ at 5 this makes t-5, m-6 and m-7, and no number is used twice.
std::string FullBox::add_thread(const std::string& question, const std::string& answer) {
  std::lock_guard lk(mu_);
  Thread t{"t-" + std::to_string(next_id_++), "", {}};
  t.messages.push_back({"m-" + std::to_string(next_id_++), "user", question, false});
  t.messages.push_back({"m-" + std::to_string(next_id_++), "assistant", answer, false});
  threads_.push_back(std::move(t));
  // t has been moved from, so the id is read from the stored thread.
  return threads_.back().id;
}

// Holds for one answer: the next question sent to an existing thread uses it up. A 404 or an
// incognito answer leaves it set.
void FullBox::cut_next_answer() {
  std::lock_guard lk(mu_);
  cut_next_ = true;
}

// The gate applies to answers that start from now on, in threads and incognito alike, and stays in
// place for later ones too. A second call puts a new gate there but does not open the old one;
// answers already under way keep the gate they copied.
std::shared_ptr<Gate> FullBox::hold_answers() {
  std::lock_guard lk(mu_);
  answers_gate_ = std::make_shared<Gate>();
  return answers_gate_;
}

// Call with mu_ held, and use the pointer only while holding it. Deleting just notes the id in
// deleted_ and leaves the entry in uploads_, so that set is checked first. Unknown and deleted ids
// both give null.
const json* FullBox::live_upload(const std::string& id) const {
  if (deleted_.contains(id)) return nullptr;
  for (const json& u : uploads_)
    if (u["id"] == id) return &u;
  return nullptr;
}

// A missing header becomes "", which can never equal a text that starts with "Bearer ". No lock is
// needed, as only constants and options_ are read, and the handlers never write options_.
bool FullBox::signed_in(const Recorded& rec) const {
  return rec.header("authorization").value_or("") == std::string("Bearer ") + kAccessToken || of_other(rec);
}

// The second user exists only if other_email is set; without it that user's token is refused like
// an unknown one.
bool FullBox::of_other(const Recorded& rec) const {
  return !options_.other_email.empty() &&
         rec.header("authorization").value_or("") == std::string("Bearer ") + kOtherToken;
}

// Call with mu_ held and drop the pointer before letting go: another request may add a thread, and
// that can move the stored ones.
FullBox::Thread* FullBox::find(const std::string& id) {
  for (Thread& t : threads_)
    if (t.id == id) return &t;
  return nullptr;
}

// Returns finished JSON text, which the callers splice into a larger string instead of parsing it
// again. A thread not yet named goes out with a null name, not an empty one.
std::string FullBox::thread_json(const Thread& t) const {
  return json{{"id", t.id},
              {"user_id", "u-1"},
              {"organization_id", nullptr},
              {"name", t.name.empty() ? json(nullptr) : json(t.name)},
              {"summary", nullptr},
              {"tags", json::array()},
              {"metadata", json::object()},
              {"space_id", nullptr},
              {"summary_updated_at", nullptr},
              {"created_at", kWhen},
              {"updated_at", kWhen},
              {"pinned", false}}
      .dump();
}

// The index is the position in the thread, the same count that rewind takes as to_index. During a
// stream this shows the partial content with is_streaming true.
std::string FullBox::messages_json(const Thread& t) const {
  json list = json::array();
  for (std::size_t i = 0; i < t.messages.size(); ++i) {
    const Message& m = t.messages[i];
    list.push_back({{"id", m.id},
                    {"thread_id", t.id},
                    {"index", i},
                    {"role", m.role},
                    {"content", m.content},
                    {"reasoning_content", nullptr},
                    {"model_id", m.role == "assistant" ? json("tavro/large") : json(nullptr)},
                    {"is_streaming", m.streaming},
                    {"streaming_status", nullptr},
                    {"feedback", nullptr},
                    {"attachment_ids", json::array()},
                    {"tool_activity", json::array()},
                    {"created_at", kWhen}});
  }
  // The whole thread goes out at once, so there is never a next page.
  return json{{"data", list}, {"next_cursor", nullptr}}.dump();
}

// The answer as server-sent events, one piece every `pace`; what went out is kept in the
// thread's assistant message, as the box keeps a stopped answer.
Reply FullBox::stream_answer(const std::string& thread_id, const std::string& content) {
  // These two outlive the locked block below: the steps are built after the lock is released.
  std::string message_id;
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lk(mu_);
    // A copy, so that a later hold_answers does not change what this stream waits for. It is null
    // if no gate was ever asked for.
    gate = answers_gate_;
    Thread* t = find(thread_id);
    if (!t) return error(404, "Thread not found");
    // Stored before the cut is looked at, so a cut answer still leaves the question in the thread,
    // with no assistant message after it.
    t->messages.push_back({"m-" + std::to_string(next_id_++), "user", content, false});
    // exchange reads and clears the flag in one go, so only this answer breaks off. A line that
    // starts with a colon is a comment in server-sent events: the client receives bytes but no
    // event.
    if (std::exchange(cut_next_, false)) return FakeBox::sse({{": stored\n\n"}}, Reply::End::Break);
    message_id = "m-" + std::to_string(next_id_++);
    // The empty message is there before the first byte goes out, so a client that loads the thread
    // meanwhile finds it marked as streaming.
    t->messages.push_back({message_id, "assistant", "", true});
  }
  // Makes the callback for one step. It runs later, outside this call and its lock, so it holds
  // the ids and the piece by value and looks the message up again instead of keeping a pointer.
  auto update = [this, thread_id, message_id](const std::string& piece, bool last) {
    return [this, thread_id, message_id, piece, last](bool written) {
      std::lock_guard lk(mu_);
      Thread* t = find(thread_id);
      Message* m = t ? &t->messages.back() : nullptr;
      // Once a newer question has put its own messages last, the ids differ, and a late callback
      // of the older stream changes neither text nor counters.
      if (!m || m->id != message_id) return;
      // The streaming flag makes a stream count once, even if more than one of its steps reports a
      // failed write. The pieces written before stay in the message.
      if (!written) {
        if (m->streaming) ++streams_cut_;
        m->streaming = false;
        return;
      }
      // Text is added only after its write succeeded, so the stored answer never runs ahead of
      // what was sent.
      m->content += piece;
      // The start and done steps pass an empty piece and are left out of the count.
      if (!piece.empty()) ++pieces_sent_;
      if (last) m->streaming = false;
    };
  };
  // Step 0 is the start, then come the pieces, then done. The gate goes on step 2, which is the
  // second piece, or done if there is one piece. An empty answer has just two steps, so min(2, 1)
  // puts the gate on done.
  std::vector<Step> steps;
  steps.push_back(
      {sse_event("start", json{{"message_id", message_id}}.dump()), std::chrono::milliseconds(0), update("", false)});
  const std::string& answer = options_.answer;
  // At least 1, because a chunk of 0 would never move the loop forward.
  const std::size_t chunk = std::max<std::size_t>(1, options_.chunk);
  // The last piece may be shorter: 10 bytes in chunks of 4 go out as 4, 4 and 2.
  for (std::size_t at = 0; at < answer.size(); at += chunk) {
    std::string piece = answer.substr(at, chunk);
    steps.push_back({sse_event("stream", json{{"message_id", message_id}, {"content", piece}}.dump()), options_.pace,
                     update(piece, false)});
  }
  // Only this step passes last as true, which ends the message's streaming state once the event is
  // written.
  steps.push_back({sse_event("done", json{{"message_id", message_id}}.dump()), options_.pace, update("", true)});
  // After the start and the first piece.
  steps[std::min<std::size_t>(2, steps.size() - 1)].gate = gate;
  return FakeBox::sse(std::move(steps));
}

// Runs once, from the constructor. Handlers stay registered after it returns, so they capture its
// locals by value and reach the changing state through this.
void FullBox::add_routes() {
  // Checks the token before the handler runs, so a refused request changes nothing. It holds no
  // lock while calling, which leaves each handler free to take mu_.
  auto authed = [this](Handler h) {
    return Handler([this, h = std::move(h)](const Recorded& rec) {
      return signed_in(rec) ? h(rec) : error(401, "Not authenticated");
    });
  };
  const json user = {{"id", "u-1"}, {"email", options_.email}, {"name", options_.name}};
  const json other = {{"id", "u-2"}, {"email", options_.other_email}, {"name", options_.other_name}};
  // Locks mu_ because must_set_password_ can change between sign-ins, so callers must not hold it
  // already. The second user is never told to set a password.
  auto tokens = [this, user, other](bool for_other = false) {
    std::lock_guard lk(mu_);
    return FakeBox::json(200, json{{"access_token", for_other ? kOtherToken : kAccessToken},
                                   {"refresh_token", for_other ? "full-box-refresh-other" : "full-box-refresh"},
                                   {"token_type", "Bearer"},
                                   {"expires_in", 3600},
                                   {"must_set_password", !for_other && must_set_password_},
                                   {"user", for_other ? other : user}}
                                  .dump());
  };

  // A fixed reply, made once from the options and given without sign-in.
  box_.on("GET", "/v1/meta/version",
          data({{"enforcement", options_.enforcement},
                {"min_app_version", options_.min_app_version},
                {"os_version", "TavroOS 3"},
                {"backend_version", "1.4.0"}}));
  // The reachability check of a new box: answers 401 until signed in.
  box_.on("GET", "/v1/models", authed([](const Recorded&) {
            return FakeBox::json(200, R"({"object":"list","data":[)"
                                      R"({"id":"tavro/large","object":"model","owned_by":"tavro","name":"Large"},)"
                                      R"({"id":"tavro/fast","object":"model","owned_by":"tavro","name":"Fast"}]})");
          }));

  // Sign-in.
  box_.on("GET", "/v1/auth/capabilities",
          FakeBox::json(200, R"({"password":true,"otp":false,"totp":true,"password_min_length":8})"));
  // The answer is the same for whatever address is sent, so an unknown one is turned down only at
  // the password step.
  box_.on("POST", "/v1/auth/identify", FakeBox::json(200, R"({"next":"password"})"));
  box_.on("POST", "/v1/auth/password/verify", Handler([this, tokens](const Recorded& rec) {
            json b = body_of(rec);
            // The second user is tried first and gets tokens straight away, even with
            // second_factor on.
            if (!options_.other_email.empty() && text_field(b, "email") == options_.other_email &&
                text_field(b, "password") == options_.other_password)
              return tokens(true);
            if (text_field(b, "email") != options_.email || text_field(b, "password") != options_.password)
              return error(401, "Invalid email or password");
            // No access token yet: the client has to bring this one to the totp route to get a
            // real pair.
            if (options_.second_factor)
              return FakeBox::json(200, json{{"pre_auth_token", kPreAuthToken}, {"expires_in", 300}}.dump());
            return tokens();
          }));
  box_.on("POST", "/v1/auth/totp/verify", Handler([tokens](const Recorded& rec) {
            json b = body_of(rec);
            std::string code = text_field(b, "code");
            // Six digits of any value pass, and so does any non-empty recovery code; 12345 and
            // 12345a do not. The length test also keeps out an empty code, in which
            // find_first_not_of would find nothing wrong.
            bool ok = text_field(b, "pre_auth_token") == kPreAuthToken &&
                      ((code.size() == 6 && code.find_first_not_of("0123456789") == std::string::npos) ||
                       !text_field(b, "recovery_code").empty());
            return ok ? tokens() : error(401, "Incorrect code");
          }));
  // Never refuses. Only the second user's refresh token gives that user's pair; anything else,
  // even an unreadable body, gives the main user's.
  box_.on("POST", "/v1/auth/refresh", Handler([tokens](const Recorded& rec) {
            return tokens(text_field(body_of(rec), "refresh_token") == "full-box-refresh-other");
          }));
  // Both logouts are fixed replies that change no state.
  box_.on("POST", "/v1/auth/logout", FakeBox::text(204, ""));
  box_.on("POST", "/v1/auth/logout-all", FakeBox::text(204, ""));
  box_.on("POST", "/v1/auth/enrolment", error(400, "Invalid or expired code"));

  // The signed-in user.
  box_.on("GET", "/v1/me", authed([this](const Recorded& rec) {
            // Guards the two flags, which the password and totp routes below can clear.
            std::lock_guard lk(mu_);
            const bool o = of_other(rec);
            return data({{"id", o ? "u-2" : "u-1"},
                         {"email", o ? options_.other_email : options_.email},
                         {"name", o ? options_.other_name : options_.name},
                         {"is_active", true},
                         {"is_verified", true},
                         {"is_platform_admin", false},
                         {"is_tavro_admin", true},
                         {"custom_rate_limit_per_minute", nullptr},
                         {"created_at", "2026-01-15T09:30:00Z"},
                         {"last_login", kWhen},
                         {"totp_enabled", !needs_authenticator_},
                         {"password_set_at", "2026-06-01T08:00:00Z"},
                         {"must_set_password", must_set_password_}});
          }));
  // The body is not read. Only the flag changes, so signing in still takes the password from the
  // options.
  box_.on("POST", "/v1/me/password", authed([this](const Recorded&) {
            std::lock_guard lk(mu_);
            must_set_password_ = false;
            return FakeBox::text(204, "");
          }));
  box_.on(
      "POST", "/v1/me/totp/enroll", authed([this](const Recorded&) {
        // Enrolling leaves the flag alone, so it can be repeated until a confirm; from then on it
        // gets a 400.
        std::lock_guard lk(mu_);
        if (!needs_authenticator_) return error(400, "TOTP already enabled");
        return FakeBox::json(
            200,
            R"({"secret":"JBSWY3DPEHPK3PXP","otpauth_uri":"otpauth://totp/Tavro:ada@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Tavro"})");
      }));
  // Accepts any body. Afterwards /v1/me reports totp_enabled as true.
  box_.on("POST", "/v1/me/totp/confirm", authed([this](const Recorded&) {
            std::lock_guard lk(mu_);
            needs_authenticator_ = false;
            return FakeBox::json(200,
                                 R"({"recovery_codes":["7F3K-9QWE","M2PX-4LTA","Z8RD-1VNB","C5HJ-6YUG","Q9TS-3KMW",)"
                                 R"("B4NE-8XRC","H6WA-2PLD","J1VF-7ZQS"]})");
          }));

  // Chat.
  box_.on("GET", "/v1/chat/capabilities", authed([](const Recorded&) {
            return FakeBox::json(200, R"({"training":false,"adapters":false,"reasoning":true,"search":true})");
          }));
  box_.on("GET", "/v1/chat/threads", authed([this](const Recorded&) {
            std::lock_guard lk(mu_);
            // Joined as text because thread_json returns text. A size above 1 means an entry
            // follows the bracket, so the first gets no comma.
            std::string list = "[";
            // Walks backwards to put the newest thread first.
            for (auto it = threads_.rbegin(); it != threads_.rend(); ++it)
              list += (list.size() > 1 ? "," : "") + thread_json(*it);
            return FakeBox::json(200, R"({"data":)" + list + R"(],"next_cursor":null})");
          }));
  box_.on("POST", "/v1/chat/threads", authed([this](const Recorded&) {
            std::lock_guard lk(mu_);
            // The body is not read: a thread starts unnamed, and a name comes with a later PUT.
            threads_.push_back({"t-" + std::to_string(next_id_++), "", {}});
            return FakeBox::json(200, R"({"data":)" + thread_json(threads_.back()) + "}");
          }));
  box_.on("GET", "/v1/chat/threads/*", authed([this](const Recorded& rec) {
            const std::string rest = rec.path.substr(std::string("/v1/chat/threads/").size());
            // One route serves the thread and its messages. For t-3/messages the slash is at 3, so
            // the id is t-3; without a slash, substr up to npos takes the whole rest.
            const auto slash = rest.find('/');
            std::lock_guard lk(mu_);
            Thread* t = find(rest.substr(0, slash));
            // Checked before the suffix, so an unknown thread gives this message whatever follows
            // its id.
            if (!t) return error(404, "Thread not found");
            if (slash == std::string::npos) return FakeBox::json(200, R"({"data":)" + thread_json(*t) + "}");
            if (rest.substr(slash) == "/messages") return FakeBox::json(200, messages_json(*t));
            return error(404, "Not found");
          }));
  box_.on("PUT", "/v1/chat/threads/*", authed([this](const Recorded& rec) {
            const std::string id = rec.path.substr(std::string("/v1/chat/threads/").size());
            std::lock_guard lk(mu_);
            // The whole rest of the path is the id here, so a path with a suffix finds no thread.
            Thread* t = find(id);
            if (!t) return error(404, "Thread not found");
            std::string name = text_field(body_of(rec), "name");
            // An empty or missing name keeps the old one, and the reply is still a 200 with the
            // thread.
            if (!name.empty()) t->name = name;
            return FakeBox::json(200, R"({"data":)" + thread_json(*t) + "}");
          }));
  box_.on("POST", "/v1/chat/threads/*", authed([this](const Recorded& rec) {
            const std::string rest = rec.path.substr(std::string("/v1/chat/threads/").size());
            const auto slash = rest.find('/');
            if (slash != std::string::npos && rest.substr(slash) == "/rewind") {
              // value throws on anything but an object, hence the test. A missing to_index becomes
              // null and is refused below as not being an integer.
              const json to = body_of(rec).is_object() ? body_of(rec).value("to_index", json()) : json();
              std::lock_guard lk(mu_);
              Thread* t = find(rest.substr(0, slash));
              if (!t) return error(404, "Thread not found");
              // Negative numbers must be caught before the conversion to size_t, which would turn
              // them into huge ones. A fraction, or even 2.0, is refused too.
              if (!to.is_number_integer() || to.get<std::int64_t>() < 0) return error(400, "Invalid to_index");
              // to_index is how many messages stay: with 4 messages, 2 keeps indexes 0 and 1. A
              // value at or past the end changes nothing, and the test keeps resize from adding
              // blank messages.
              if (to.get<std::size_t>() < t->messages.size()) t->messages.resize(to.get<std::size_t>());
              return FakeBox::json(200, R"({"data":)" + thread_json(*t) + "}");
            }
            if (slash == std::string::npos || rest.substr(slash) != "/messages") return error(404, "Not found");
            // Called without mu_, which stream_answer takes itself. Missing content is stored as
            // an empty question.
            return stream_answer(rest.substr(0, slash), text_field(body_of(rec), "content"));
          }));
  // Titles for new threads; an incognito chat's streamed answer (the same text as the saved
  // chat's, in completion chunks).
  box_.on(
      "POST", "/v1/chat/completions", authed([this](const Recorded& rec) {
        json b = body_of(rec);
        // A body that cannot be parsed counts as not streaming and gets the fixed title.
        if (b.is_object() && b.value("stream", false)) {
          std::shared_ptr<Gate> gate;
          {
            std::lock_guard lk(mu_);
            // The gate is all this path takes from the shared state. No thread is touched, so an
            // incognito chat never shows up in the thread list.
            gate = answers_gate_;
          }
          std::vector<Step> steps;
          const std::size_t chunk = std::max<std::size_t>(1, options_.chunk);
          for (std::size_t at = 0; at < options_.answer.size(); at += chunk) {
            // The explicit array keeps the nested braces from being read as an object: choices has
            // to be a list, here with one entry.
            json delta = {{"choices",
                           json::array({{{"index", 0}, {"delta", {{"content", options_.answer.substr(at, chunk)}}}}})}};
            steps.push_back({completion_chunk(delta.dump()), options_.pace});
          }
          // There is no start event here, so the gate on step 1 comes after the first piece, the
          // same point as in a thread. For an empty answer this is the only step, and the gate
          // goes on it.
          steps.push_back({completion_chunk("[DONE]"), options_.pace});
          steps[std::min<std::size_t>(1, steps.size() - 1)].gate = gate;
          return FakeBox::sse(std::move(steps));
        }
        return FakeBox::json(200, R"({"choices":[{"index":0,"message":{"role":"assistant",)"
                                  R"("content":"A walk through the answer"}}]})");
      }));

  // The account pages.
  const bool filled = options_.filled_account;
  if (filled) {
    uploads_.push_back({{"id", "00000000-0000-4000-8000-000000000001"},
                        {"filename", "quarterly-report.pdf"},
                        {"mime", "application/pdf"},
                        {"size_bytes", 482133},
                        {"created_at", "2026-11-28T14:02:00Z"},
                        {"source", "upload"},
                        {"extraction_status", "ok"}});
    uploads_.push_back({{"id", "00000000-0000-4000-8000-000000000002"},
                        {"filename", "holiday photo with a rather long file name.jpeg"},
                        {"mime", "image/jpeg"},
                        {"size_bytes", 3145728},
                        {"created_at", "2026-11-20T09:15:00Z"},
                        {"source", "upload"},
                        {"extraction_status", "ok"}});
  }
  box_.on("GET", "/v1/chat/uploads", authed([this](const Recorded&) {
            std::lock_guard lk(mu_);
            json files = json::array();
            for (const json& u : uploads_)
              if (live_upload(u["id"].get<std::string>())) files.push_back(u);
            // used_bytes is the sum of the two seeded files, 482133 + 3145728 = 3627861, so a
            // change to either size_bytes needs a change here.
            return FakeBox::json(
                200,
                json{{"data", files},
                     {"quota", {{"used_bytes", 3627861}, {"quota_bytes", 1073741824}, {"max_upload_bytes", 67108864}}}}
                    .dump());
          }));
  // One file: its bytes, named as the list names it, or its deletion.
  box_.on("GET", std::string(kUploadsPath) + "*", authed([this](const Recorded& rec) {
            std::lock_guard lk(mu_);
            // The pointer is used up to the end of the handler, so the lock stays held that long.
            const json* u = live_upload(rec.path.substr(kUploadsPath.size()));
            if (!u) return error(404, "upload not found");
            const std::string name = (*u)["filename"].get<std::string>();
            Reply r = FakeBox::text(200, "The bytes of " + name + "\n");
            // The quotes are needed because a seeded name contains spaces.
            r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
            return r;
          }));
  box_.on("DELETE", std::string(kUploadsPath) + "*", authed([this](const Recorded& rec) {
            std::lock_guard lk(mu_);
            const std::string id = rec.path.substr(kUploadsPath.size());
            if (!live_upload(id)) return error(404, "upload not found");
            // Hides the file from the list and from downloads; deleting it a second time gives a
            // 404.
            deleted_.insert(id);
            return FakeBox::text(204, "");
          }));
  auto key = [](const std::string& id, const std::string& user_id, const std::string& name) {
    return json{{"id", id},
                {"user_id", user_id},
                {"name", name},
                {"prefix", "tvr_" + id},
                {"is_active", true},
                {"created_at", "2026-12-01T09:00:00Z"},
                {"expires_at", nullptr},
                {"last_used_at", nullptr}};
  };
  box_.on("POST", "/v1/me/api-keys", authed([this, key](const Recorded& rec) {
            std::lock_guard lk(mu_);
            // The first use of a token creates a null entry, which the next line turns into an
            // array.
            json& mine = created_keys_[of_other(rec) ? kOtherToken : kAccessToken];
            if (!mine.is_array()) mine = json::array();
            // Numbered by count, c1 then c2, which stays unique for a user because no route
            // removes keys. Both users can have a c1.
            json made = key("c" + std::to_string(mine.size() + 1), of_other(rec) ? "u-2" : "u-1",
                            text_field(body_of(rec), "name"));
            // Stored before the full key is added, so the full key appears in this reply alone and
            // never in the list.
            mine.push_back(made);
            made["full_api_key"] = "tvr_secret_" + made["id"].get<std::string>();
            return data(made);
          }));
  box_.on("GET", "/v1/me/api-keys", authed([this, filled, key](const Recorded& rec) {
            std::lock_guard lk(mu_);
            json keys = json::array();
            // The second user has one fixed key whatever filled says; the seeded pair belongs to
            // the main user. Keys made through POST follow in either case.
            if (of_other(rec)) {
              keys.push_back(key("o-1", "u-2", "Other's key"));
            } else if (filled) {
              keys.push_back({{"id", "k-1"},
                              {"user_id", "u-1"},
                              {"name", "Laptop scripts"},
                              {"prefix", "tvr_a1b2"},
                              {"is_active", true},
                              {"created_at", "2026-11-02T09:00:00Z"},
                              {"expires_at", nullptr},
                              {"last_used_at", "2026-11-30T17:45:00Z"}});
              keys.push_back({{"id", "k-2"},
                              {"user_id", "u-1"},
                              {"name", "Old integration"},
                              {"prefix", "tvr_c3d4"},
                              {"is_active", false},
                              {"created_at", "2026-03-10T09:00:00Z"},
                              {"expires_at", "2026-09-10T09:00:00Z"},
                              {"last_used_at", nullptr}});
            }
            // Looking up a token can insert a null entry, so even this read needs the lock, and
            // the array test skips the null.
            const json& made = created_keys_[of_other(rec) ? kOtherToken : kAccessToken];
            if (made.is_array())
              for (const json& k : made) keys.push_back(k);
            return data(keys);
          }));
  box_.on("GET", "/v1/me/usage", authed([filled](const Recorded&) {
            json daily = json::array();
            // Days back and their share of the totals below (15 parts).
            if (filled)
              for (auto [back, parts] : {std::pair{0, 2}, {1, 3}, {3, 1}, {4, 4}, {6, 5}})
                daily.push_back(usage_day(back, parts));
            // The totals must agree with the days and the models. The parts add up to 2 + 3 + 1 +
            // 4 + 5 = 15, giving 150 requests and 15 * 2000 = 30000 tokens; the models give 100 +
            // 50 and 20000 + 10000. Days without use are left out of daily.
            return data({{"range_days", 30},
                         {"total_requests", filled ? 150 : 0},
                         {"total_tokens", filled ? 30000 : 0},
                         {"input_tokens", filled ? 18000 : 0},
                         {"output_tokens", filled ? 12000 : 0},
                         {"daily", daily},
                         {"models", filled ? json::parse(R"([{"model":"tavro/large","requests":100,"input_tokens":12000,
                                                     "output_tokens":8000,"tokens":20000},{"model":"tavro/fast",
                                                     "requests":50,"input_tokens":6000,"output_tokens":4000,
                                                     "tokens":10000}])")
                                           : json::array()}});
          }));
  box_.on("GET", "/v1/me/leaderboard", authed([this](const Recorded&) {
            // The first row repeats the totals of a filled account's usage page, so the two have
            // to be changed together.
            return data({{"range_days", 30},
                         {"top_users",
                          {{{"user_id", "u-1"},
                            {"email", options_.email},
                            {"request_count", 150},
                            {"input_tokens", 18000},
                            {"output_tokens", 12000},
                            {"total_tokens", 30000},
                            {"is_you", true}},
                           {{"user_id", "u-2"},
                            {"email", "grace@example.com"},
                            {"request_count", 90},
                            {"input_tokens", 9000},
                            {"output_tokens", 6000},
                            {"total_tokens", 15000},
                            {"is_you", false}}}}});
          }));
  box_.on("GET", "/v1/me/mcp/servers", authed([filled](const Recorded&) {
            json servers = json::array();
            if (filled)
              servers.push_back({{"id", "srv-1"},
                                 {"name", "calendar"},
                                 {"description", "Team calendar"},
                                 {"url", "https://calendar.example/mcp"},
                                 {"transport", "streamable_http"},
                                 {"auth_mode", "person"},
                                 {"has_extra_headers", false},
                                 {"has_auth_token", false},
                                 {"has_my_token", false},
                                 {"user_variables", json::array()},
                                 {"enabled_for_me", true},
                                 {"effective_credential", ""},
                                 {"enabled", true},
                                 {"last_connected_at", nullptr},
                                 {"last_error", nullptr},
                                 {"tools", {{{"name", "list_events"}, {"description", "Lists events"}}}},
                                 {"created_at", kWhen},
                                 {"updated_at", kWhen}});
            // Built by hand because outbound_enabled sits beside data, not inside it.
            return FakeBox::json(200, json{{"data", servers}, {"outbound_enabled", true}}.dump());
          }));
  box_.on("GET", "/v1/me/mcp/requests", authed([](const Recorded&) { return data(json::array()); }));
  box_.on("GET", "/v1/mcp", authed([](const Recorded&) {
            return data({{"protocol", "mcp"},
                         {"protocol_version", "2025-06-18"},
                         {"transport", "streamable_http"},
                         {"streaming", true},
                         {"methods", {"tools/list", "tools/call"}}});
          }));
  // Shared by the two skill routes below, which keeps the name, description and tags the same in
  // both lists.
  const json skill = {{"id", "sk-1"},
                      {"name", "meeting-notes"},
                      {"description", "Turns a transcript into tidy meeting notes"},
                      {"version", "1"},
                      {"tags", {"writing"}},
                      {"content", "# Steps\n1. Read the transcript\n2. List decisions"},
                      {"revision", 1},
                      {"updated_at", kWhen},
                      {"resources", json::array()},
                      {"enabled", true},
                      {"organization_id", nullptr},
                      {"created_by", "u-1"},
                      {"created_at", kWhen},
                      {"resource_count", 0}};
  box_.on("GET", "/v1/me/skills",
          authed([filled, skill](const Recorded&) { return data(filled ? json::array({skill}) : json::array()); }));
  box_.on("GET", "/v1/skills", authed([filled, skill](const Recorded&) {
            json list = json::array();
            if (filled)
              list.push_back({{"name", skill["name"]},
                              {"description", skill["description"]},
                              {"version", "1"},
                              {"tags", skill["tags"]}});
            // Listed for an empty account too, and absent from /v1/me/skills, so there is a skill
            // here that the user does not have.
            list.push_back({{"name", "summarise"},
                            {"description", "Short summaries of long texts"},
                            {"version", "2"},
                            {"tags", {"reading"}}});
            return data(list);
          }));
}

}  // namespace tavro::fakebox
