/*
 * Turns the body of a release feed into the Release for one platform, or an error for the first
 * rule it breaks. The checks go from the outside in: the JSON itself, the version, the platform's
 * entry, then its address and signature. The signature is parsed here only to prove its form; its
 * decoded text is what the Release carries, and no key is involved yet.
 */
#include "update/release_feed.h"

#include <fmt/format.h>

#include "core/strict_json.h"
#include "update/minisign.h"
#include "update/version.h"

namespace tavro::update {

namespace {

using nlohmann::json;

// A missing key and a value that is not text look the same to the caller. Notes given as a number
// are thus dropped quietly, while a version given as a number fails the whole feed.
std::optional<std::string> optional_text(const json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<Release> parse_release_feed(std::string_view body, std::string_view platform) {
  auto parsed = strict::parse_dynamic(body);
  if (!parsed) return err(fmt::format("the release JSON does not parse: {}", parsed.error()));
  json doc = std::move(parsed).value();
  if (!doc.is_object()) return err("the release JSON is not an object");

  Release r;
  auto version = optional_text(doc, "version");
  if (!version || !parse_version(*version)) return err("the release JSON has no valid version");
  r.version = *version;
  r.notes = optional_text(doc, "notes");
  r.pub_date = optional_text(doc, "pub_date");

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return err("the release JSON has no platforms");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return err(fmt::format("the release JSON has no entry for the platform {}", platform));
  auto url = optional_text(*entry, "url");
  auto signature = optional_text(*entry, "signature");
  if (!url || !url->starts_with("https://")) return err("the release's package address is not an https address");
  if (!signature) return err("the release has no signature");
  auto sig_file = minisign::decode_base64(*signature);
  if (!sig_file || !minisign::parse_signature(*sig_file)) return err("the release's signature is not a signature file");
  r.url = *url;
  r.signature = std::move(sig_file).value();
  // The document is moved out last, because platforms and entry are iterators into it.
  r.raw = std::move(doc);
  return r;
}

}  // namespace tavro::update
