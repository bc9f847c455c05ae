// The updater over real HTTPS from the fake box: feed selection and fallback, the size caps,
// and the install in place with its refusals.
#include "update/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "fakebox/fake_box.h"
#include "signing_key.h"

namespace tavro::update {
namespace {

using fakebox::FakeBox;
using testing::base64;
using ::testing::HasSubstr;
using testing::read_file;
using testing::SigningKey;
using testing::write_file;

// Builds a release document with one platform entry. The signature field carries the whole
// signature file in Base64, not just its signature line.
std::string feed(const std::string& version, const std::string& url, const std::string& sig_file,
                 const std::string& platform = "linux-x86_64") {
  nlohmann::json doc = {{"version", version},
                        {"notes", "Faster.\nSafer."},
                        {"pub_date", "2026-12-01T10:00:00Z"},
                        {"platforms", {{platform, {{"signature", base64(sig_file)}, {"url", url}}}}}};
  return doc.dump();
}

// Finds the updater's temporary files by their name prefix, directly in the folder and not below
// it. The order is whatever the directory gives, so callers test only for emptiness.
std::vector<std::string> leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".tavro-update-")) out.push_back(e.path().filename());
  return out;
}

// Each test gets its own signing key, HTTPS box and install folder holding an executable with the
// text "old program" and mode 0755. Tests tell whether an install happened by reading that file
// again.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() : box_({.tls = true}), dir_(testing::fresh_dir("install")) {
    exe_ = dir_ / "tavro";
    write_file(exe_, "old program");
    ::chmod(exe_.c_str(), 0755);
  }

  // The baseline that tests then adjust: version 0.5.0 is running, so an offered 0.6.0 counts as
  // newer.
  UpdaterSettings settings(std::vector<std::string> endpoints) {
    UpdaterSettings s;
    s.endpoints = std::move(endpoints);
    s.pubkey = base64(key_.public_file());
    s.current_version = "0.5.0";
    s.executable = exe_;
    s.timeout = std::chrono::seconds(5);
    // The box presents a certificate of its own, which is accepted only because the settings name
    // it as the CA file.
    s.ca_file = box_.cert().write_pem(std::getenv("TAVRO_DATA_DIR"));
    return s;
  }
  std::string url(const std::string& path) const { return box_.url() + path; }

  // Serves `package` with a signature naming `signed_version`, under a feed offering `version`.
  Release offer(const std::string& package, const std::string& version = "0.6.0", std::string signed_version = "",
                bool legacy = false) {
    // By default the signature names the offered version. A different one gives a signature that
    // is valid for the bytes but speaks for another release.
    if (signed_version.empty()) signed_version = version;
    box_.on("GET", "/pkg", FakeBox::text(200, package));
    std::string sig = key_.sign(package, "version:" + signed_version + " platform:linux-x86_64", legacy);
    box_.on("GET", "/feed.json", FakeBox::json(200, feed(version, url("/pkg"), sig)));
    // The release comes from a real check() and is not put together by hand, so install tests use
    // what the updater itself read from the feed.
    auto found = Updater(settings({url("/feed.json")})).check();
    EXPECT_TRUE(found && *found) << (found ? "no release" : found.error());
    // EXPECT_TRUE does not stop the test, so a failed check must not be dereferenced; the caller
    // gets an empty release.
    return found && *found ? **found : Release{};
  }

  SigningKey key_;
  FakeBox box_;
  std::filesystem::path dir_, exe_;
};

TEST_F(UpdaterTest, TheFirstValidFeedWithThisPlatformWins) {
  std::string sig = key_.sign("pkg", "version:0.6.0");
  // The first four feeds each fail for a different reason: a missing page, JSON cut short, no
  // entry for this platform, and a package address that is not https.
  box_.on("GET", "/missing.json", FakeBox::text(404, "no"));
  box_.on("GET", "/broken.json", FakeBox::json(200, R"({"version": "0.6.0", "platforms": )"));
  box_.on("GET", "/other-platform.json", FakeBox::json(200, feed("0.7.0", url("/pkg"), sig, "windows-x86_64")));
  box_.on("GET", "/plain-http-package.json", FakeBox::json(200, feed("0.7.0", "http://127.0.0.1:1/pkg", sig)));
  box_.on("GET", "/good.json", FakeBox::json(200, feed("0.6.0", url("/pkg"), sig)));
  // This feed offers a higher version but stands after a valid one, which shows that order decides
  // and not the highest version.
  box_.on("GET", "/later.json", FakeBox::json(200, feed("0.8.0", url("/pkg"), sig)));

  auto found = Updater(settings({url("/missing.json"), url("/broken.json"), url("/other-platform.json"),
                                 url("/plain-http-package.json"), url("/good.json"), url("/later.json")}))
                   .check();
  // The result has two layers: the outer one fails when no feed was usable, the inner one is empty
  // when a feed was valid but offers nothing newer.
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "0.6.0");
  EXPECT_EQ((*found)->notes, "Faster.\nSafer.");
  EXPECT_EQ((*found)->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ((*found)->signature, sig);
  EXPECT_EQ((*found)->raw["version"], "0.6.0");
  // Six feeds are configured and five are asked; check() does not fetch the package either.
  EXPECT_EQ(box_.requests().size(), 5u) << "the endpoint after the winner is not asked";
}

TEST_F(UpdaterTest, AReleaseThatIsNotNewerGivesNothing) {
  std::string sig = key_.sign("pkg", "version:0.5.0");
  // A leading "v" is ignored in the comparison, so v0.5.0 equals the running version, and the
  // pre-release 0.5.0-rc.1 ranks below 0.5.0. All four give success without a release, not an
  // error.
  for (const char* version : {"0.5.0", "v0.5.0", "0.4.9", "0.5.0-rc.1"}) {
    box_.on("GET", "/feed.json", FakeBox::json(200, feed(version, url("/pkg"), sig)));
    auto found = Updater(settings({url("/feed.json")})).check();
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found) << version;
  }
}

TEST_F(UpdaterTest, FailuresNameEveryEndpointAndItsReason) {
  // 2 << 20 is 2097152 spaces, twice the cap of 1048576 bytes. Leading spaces are valid JSON, so
  // size is the only ground for refusing it.
  box_.on("GET", "/big.json", FakeBox::json(200, std::string(2 << 20, ' ') + "{}"));
  box_.on("GET", "/no-version.json", FakeBox::json(200, R"({"platforms": {}})"));
  // It uses the port the box really listens on, so the refusal comes from the scheme and not from
  // a closed port.
  const std::string plain = fmt::format("http://127.0.0.1:{}/feed.json", box_.port());
  auto found = Updater(settings({url("/big.json"), url("/no-version.json"), plain})).check();
  ASSERT_FALSE(found);
  EXPECT_THAT(found.error(), ::testing::StartsWith("Could not fetch a valid release JSON from the remote: "));
  EXPECT_THAT(found.error(), HasSubstr(url("/big.json") + ": larger than 1048576 bytes"));
  EXPECT_THAT(found.error(), HasSubstr(url("/no-version.json") + ": the release JSON has no valid version"));
  EXPECT_THAT(found.error(), HasSubstr(plain + ": not an https address"));
  EXPECT_EQ(box_.requests().size(), 2u) << "plain http is refused before connecting";

  // The endpoint's address is in the text, so the interface can see the placeholder host
  // (not looked up here: the name would leave the machine).
  auto unreachable = settings({"https://127.0.0.1:1/stable/latest.json"});
  auto none = Updater(unreachable).check();
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error(), HasSubstr("https://127.0.0.1:1/stable/latest.json: "));
  EXPECT_THAT(Updater(settings({})).check().error(), HasSubstr("no release feed is configured"));
}

TEST_F(UpdaterTest, FeedsAreCheckedAgainstTheSystemTrustStore) {
  std::string sig = key_.sign("pkg", "version:0.6.0");
  box_.on("GET", "/feed.json", FakeBox::json(200, feed("0.6.0", url("/pkg"), sig)));
  auto s = settings({url("/feed.json")});
  // With ca_file unset the system store decides. Nothing else differs from a feed that would be
  // accepted.
  s.ca_file.reset();  // the box's own certificate is in no system store
  auto found = Updater(s).check();
  ASSERT_FALSE(found);
  EXPECT_THAT(found.error(), HasSubstr("error sending request"));
}

TEST_F(UpdaterTest, InstallReplacesTheExecutableAndReportsProgress) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string package = "#!/bin/sh\necho new\n" + std::string(300000, '#');
    Release release = offer(package, "0.6.0", "", legacy);
    std::vector<std::string> events;
    // Piece sizes are only summed, since how the body is split depends on the transport; the total
    // must equal the package size.
    size_t received = 0;
    DownloadEvents ev{
        [&](std::optional<uint64_t> len) { events.push_back("Started " + std::to_string(len.value_or(0))); },
        [&](size_t n) { received += n; }, [&] { events.push_back("Finished"); }};
    // No endpoints are configured: installing works from the release alone and does not ask a feed
    // again.
    auto ok = Updater(settings({})).download_and_install(release, ev);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(read_file(exe_), package);
    struct stat st {};
    ASSERT_EQ(::stat(exe_.c_str(), &st), 0);
    // The mask drops the file type bits. The new program must be executable, with the same mode as
    // the one it replaced.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // Comparing the whole list proves that each event came once and in this order, with the length
    // known at the start.
    EXPECT_EQ(events, (std::vector<std::string>{"Started " + std::to_string(package.size()), "Finished"}));
    EXPECT_EQ(received, package.size());
    EXPECT_TRUE(leftovers(dir_).empty());
    // Puts the old text back, so the second pass cannot succeed merely because the first already
    // installed the same package.
    write_file(exe_, "old program");
  }
}

TEST_F(UpdaterTest, RefusedInstallsLeaveTheRunningVersionInPlace) {
  const std::string package = "new program";
  // The release is a function because offer() registers answers on the box. Running it inside the
  // loop gives each case a fresh /pkg, so an answer replaced by an earlier case does not carry
  // over.
  struct Case {
    const char* name;
    std::function<Release()> release;
    std::function<void(UpdaterSettings&)> adjust;
    const char* error;
  };
  // The older file passes the signature check itself, but its trusted comment names 0.6.0 while
  // the feed claims 0.7.0, so the version comparison has to stop it. The package is 11 bytes long,
  // which puts it over the cap of 5.
  const Case cases[] = {
      {"a package changed after signing",
       [&] {
         // offer() must run first: it signs and serves the original, and only then is /pkg
         // replaced, which leaves the signature covering the old bytes.
         Release r = offer(package);
         box_.on("GET", "/pkg", FakeBox::text(200, "new programme"));
         return r;
       },
       nullptr, "The update's signature is invalid: the signature does not match the file"},
      {"a validly signed older file offered as a newer version", [&] { return offer(package, "0.7.0", "0.6.0"); },
       nullptr, "The update's signature does not name version 0.7.0"},
      {"another channel's key", [&] { return offer(package); },
       [&](UpdaterSettings& s) { s.pubkey = base64(SigningKey().public_file()); },
       "The update's signature is invalid: the signature was made with another key"},
      {"no key configured", [&] { return offer(package); }, [](UpdaterSettings& s) { s.pubkey.clear(); },
       "No public key is configured to verify updates"},
      {"a package over the cap", [&] { return offer(package); }, [](UpdaterSettings& s) { s.package_cap = 5; },
       "Could not download the update: larger than 5 bytes"},
      {"a package that is not there",
       [&] {
         Release r = offer(package);
         box_.on("GET", "/pkg", FakeBox::text(404, "gone"));
         return r;
       },
       nullptr, "Could not download the update: status 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Release r = c.release();
    auto s = settings({});
    if (c.adjust) c.adjust(s);
    bool finished = false;
    auto result = Updater(s).download_and_install(r, {nullptr, nullptr, [&] { finished = true; }});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // After each refusal the old program must be intact and no temporary file may remain beside
    // it.
    EXPECT_EQ(read_file(exe_), "old program");
    EXPECT_TRUE(leftovers(dir_).empty());
  }
}

TEST_F(UpdaterTest, AnUnwritableFolderIsAClearErrorBeforeAnythingIsDownloaded) {
  Release r = offer("new program");
  auto s = settings({});
  // Root writes anywhere a mode allows nothing; /proc refuses new files to everyone.
  std::filesystem::path locked = dir_ / "locked";
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  // Root is not held back by mode 0555, so under root the test would install into the locked
  // folder; /proc gives the same refusal there.
  s.executable = ::geteuid() == 0 ? std::filesystem::path("/proc/self/tavro") : locked / "tavro";
  // Counted after offer(), which has already made a feed request of its own; an equal count later
  // means that the package was not fetched.
  size_t before = box_.requests().size();
  auto result = Updater(s).download_and_install(r, {});
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::StartsWith("Could not install the update: cannot write to the folder "));
  EXPECT_EQ(box_.requests().size(), before);
}

}  // namespace
}  // namespace tavro::update
