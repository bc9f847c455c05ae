/*
 * Looks for a newer release in the feeds, and downloads, verifies and installs one. Both jobs
 * fetch through get() and read_capped(), which hold them to https and a size cap. An install
 * settles the key, the signature's header and the version before it touches the network. Each
 * chunk then goes to the staged file and to the verifier, and the rename happens only after the
 * verifier accepts the whole. ReleaseHandles keeps releases under numbers, guarded by one mutex.
 */
#include "update/updater.h"

#include <fmt/format.h>

#include <charconv>

#include "http/client.h"
#include "update/minisign.h"
#include "update/staged_file.h"
#include "update/version.h"

namespace tavro::update {

namespace {

http::Client client_for(const UpdaterSettings& s) {
  http::ClientOptions options;
  options.timeout = s.timeout;
  options.tls.ca_file = s.ca_file;
  return http::Client(options);
}

std::optional<uint64_t> content_length(const http::Response& r) {
  auto h = r.header("content-length");
  if (!h) return std::nullopt;
  // The whole header must be one decimal number that fits. "12x", an empty value or an overflow
  // counts as no declared length, not as an error.
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(h->data(), h->data() + h->size(), n);
  if (ec != std::errc() || end != h->data() + h->size()) return std::nullopt;
  return n;
}

// GET over https; a status other than 2xx or a declared length over `cap` is an error.
Result<http::Response> get(const http::Client& client, const std::string& url, size_t cap) {
  if (!url.starts_with("https://")) return err(std::string("not an https address"));
  http::Request req;
  req.url = url;
  auto sent = client.send(std::move(req));
  if (!sent) return err(sent.error().display());
  http::Response r = std::move(sent).value();
  if (!r.success()) return err(fmt::format("status {}", r.status()));
  // This only refuses early, before any body is read. The header may be absent, so read_capped()
  // still counts the bytes that arrive.
  if (auto len = content_length(r); len && *len > cap) return err(fmt::format("larger than {} bytes", cap));
  return r;
}

// Reads the body chunk by chunk into `sink`; more than `cap` bytes is an error.
Result<void> read_capped(http::Response& r, size_t cap, const std::function<Result<void>(std::string_view)>& sink) {
  // The count is checked before the sink runs, so the sink gets at most cap bytes. With a cap of
  // 10 and two chunks of 6, the first is passed on and the second, making 12, cancels the
  // response.
  size_t total = 0;
  for (;;) {
    auto chunk = r.next_chunk();
    if (!chunk) return err(chunk.error().display());
    // A successful read without a chunk marks the end of the body.
    if (!*chunk) return {};
    total += (*chunk)->size();
    if (total > cap) {
      r.cancel();
      return err(fmt::format("larger than {} bytes", cap));
    }
    if (auto ok = sink(**chunk); !ok) {
      r.cancel();
      return ok;
    }
  }
}

}  // namespace

bool comment_names_version(std::string_view comment, std::string_view version) {
  // Whole tokens between blanks are compared, because a plain search for "version:1.2" would also
  // accept "version:1.20".
  const std::string want = fmt::format("version:{}", version);
  size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    size_t j = i;
    while (j < comment.size() && comment[j] != ' ' && comment[j] != '\t') ++j;
    if (j > i && comment.substr(i, j - i) == want) return true;
    i = j;
  }
  return false;
}

Result<std::optional<Release>> Updater::check() const {
  const http::Client client = client_for(settings_);
  std::string failures;
  for (const std::string& endpoint : settings_.endpoints) {
    // The TAVRO_TRY macros return early on an error. Inside this lambda that ends one attempt
    // only, and the loop goes on to the next endpoint.
    auto attempt = [&]() -> Result<Release> {
      TAVRO_TRY(http::Response r, get(client, endpoint, settings_.feed_cap));
      std::string body;
      TAVRO_TRY_VOID(read_capped(r, settings_.feed_cap, [&body](std::string_view c) -> Result<void> {
        body.append(c);
        return {};
      }));
      return parse_release_feed(body, settings_.platform);
    };
    auto release = attempt();
    if (release) {
      // An empty optional is a success that means nothing newer. Later endpoints are not asked,
      // and failures gathered from earlier ones are dropped.
      if (!is_newer(release->version, settings_.current_version)) return std::optional<Release>();
      return std::optional<Release>(std::move(release).value());
    }
    // The common prefix is written once, before the first failure, and later ones follow after ";
    // ", as in "<prefix>: <url>: status 404; <url>: status 500".
    failures +=
        fmt::format("{}{}: {}", failures.empty() ? fmt::format("{}: ", kFeedFailure) : "; ", endpoint, release.error());
  }
  // No failures at this point means the loop never ran, as each endpoint either returned or added
  // its reason.
  if (failures.empty()) return err(fmt::format("{}: no release feed is configured", kFeedFailure));
  return err(failures);
}

Result<void> Updater::download_and_install(const Release& release, const DownloadEvents& events) const {
  auto fail = [](std::string_view what, const std::string& why) { return err(fmt::format("{}: {}", what, why)); };
  if (settings_.pubkey.empty()) return err(std::string("No public key is configured to verify updates"));
  // The setting is Base64 of the entire key file, whose key line is Base64 again, so this decodes
  // the outer layer and parse_public_key() the inner one.
  auto key_file = minisign::decode_base64(settings_.pubkey);
  if (!key_file) return fail("The configured update key is invalid", key_file.error());
  auto key = minisign::parse_public_key(*key_file);
  if (!key) return fail("The configured update key is invalid", key.error());
  auto sig = minisign::parse_signature(release.signature);
  if (!sig) return fail("The update's signature is invalid", sig.error());
  // Refuse before downloading: a validly signed older package must not pass as this release.
  if (!comment_names_version(sig->trusted_comment, release.version))
    return err(fmt::format("The update's signature does not name version {}", release.version));
  minisign::Verifier verifier(*key, std::move(sig).value());
  // The version match above counts only because this confirms that the configured key signed the
  // comment.
  if (!verifier.header()) return fail("The update's signature is invalid", verifier.header().error());
  if (settings_.executable.empty()) return err(std::string("The running program's path is unknown"));

  // The staged file comes before the request, so an unwritable folder fails without a download.
  // From here on, an early return removes the file through its destructor.
  auto staged = StagedFile::create_beside(settings_.executable);
  if (!staged) return fail("Could not install the update", staged.error());

  const http::Client client = client_for(settings_);
  auto response = get(client, release.url, settings_.package_cap);
  if (!response) return fail("Could not download the update", response.error());
  if (events.started) events.started(content_length(*response));
  // read_capped() returns disk and network failures alike. This keeps a disk failure apart, so
  // that it is reported as an install problem and not a download one.
  Result<void> write_error;
  auto read = read_capped(*response, settings_.package_cap, [&](std::string_view chunk) -> Result<void> {
    if (auto w = staged->write(chunk); !w) {
      write_error = err(w.error());
      return w;
    }
    // The verifier must see the same bytes in the same order as the file, so it is fed only after
    // the chunk is written.
    verifier.update(chunk);
    if (events.progress) events.progress(chunk.size());
    return {};
  });
  if (!write_error) return fail("Could not install the update", write_error.error());
  if (!read) return fail("Could not download the update", read.error());
  // This signals the last byte received, not success: verification and installation can still fail
  // after it.
  if (events.finished) events.finished();

  // This must stay ahead of install_over(), as nothing later checks the file's content.
  if (auto ok = verifier.finish(); !ok) return fail("The update's signature is invalid", ok.error());
  if (auto ok = staged->install_over(settings_.executable); !ok)
    return fail("Could not install the update", ok.error());
  return {};
}

int64_t ReleaseHandles::add(Release release) {
  std::lock_guard lock(mu_);
  // Handles count up from 1 and are not reused after close(), so an old number cannot reach a
  // newer release.
  int64_t rid = next_++;
  releases_.emplace(rid, std::move(release));
  return rid;
}

std::optional<Release> ReleaseHandles::get(int64_t rid) const {
  std::lock_guard lock(mu_);
  auto it = releases_.find(rid);
  if (it == releases_.end()) return std::nullopt;
  // The copy is made under the lock, so the caller can go on using it after another thread closes
  // the handle.
  return it->second;
}

bool ReleaseHandles::close(int64_t rid) {
  std::lock_guard lock(mu_);
  return releases_.erase(rid) > 0;
}

}  // namespace tavro::update
