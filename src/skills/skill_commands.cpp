/*
 * Maps each skill command to one HTTP call on the box service and its JSON answer to a typed
 * record. Callers pass the store, names and optional fields; the helpers build the path and body,
 * and the box_call functions send the request and return either the record or a CommandError.
 * Nothing is kept between calls. The shared catalogue is only read here, while the user's own
 * skills under "/v1/me/skills" can also be changed.
 */
#include "skills/skill_commands.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "box/box_http.h"
#include "core/json_write.h"
#include "core/text.h"
#include "http/media_type.h"

namespace tavro::skills {

using box::BoxCall;

namespace {

// The name is encoded as a single path segment, so characters with a meaning in a URL do not
// change which resource is addressed.
std::string own_path(const std::string& name) { return "/v1/me/skills/" + encode_path_segment(name); }

// The wrapped owned skill of get, create and update.
Result<SkillOwnedView, CommandError> read_skill_envelope(box::BoxStore& store, const BoxCall& call) {
  return box::box_call<SkillOwnedView>(store, call, box::data_record<SkillOwnedView>());
}

// A field is sent when it was given, even if its value is empty or false: enabled = false gives
// "enabled": false and an empty tag list gives [], while an absent field leaves no key. An update
// can therefore clear a value without touching the others.
nlohmann::json fields_json(const SkillFields& f) {
  nlohmann::json body = nlohmann::json::object();
  if (f.content) body["content"] = *f.content;
  if (f.description) body["description"] = *f.description;
  if (f.enabled) body["enabled"] = *f.enabled;
  if (f.tags) body["tags"] = *f.tags;
  if (f.version) body["version"] = *f.version;
  return body;
}

}  // namespace

// Overwrites the optional description with a definite one, so the key is present even when the
// caller gave none. With only enabled set, the keys are "description", "enabled", "name".
std::string create_body(const std::string& name, const SkillFields& fields) {
  nlohmann::json body = fields_json(fields);
  body["description"] = fields.description.value_or("");
  body["name"] = name;
  return json_text(body);
}

// Carries no name: the skill to change is identified by the path alone.
std::string update_body(const SkillFields& fields) { return json_text(fields_json(fields)); }

Result<std::vector<SkillSummaryView>, CommandError> list_catalogue(box::BoxStore& store) {
  return box::box_call<std::vector<SkillSummaryView>>(store, {.method = "GET", .path = "/v1/skills"},
                                                      box::data_record_list<SkillSummaryView>());
}

Result<SkillDetailView, CommandError> get_catalogue_skill(box::BoxStore& store, const std::string& name) {
  return box::box_call<SkillDetailView>(store, {.method = "GET", .path = "/v1/skills/" + encode_path_segment(name)},
                                        box::data_record<SkillDetailView>());
}

Result<std::vector<SkillOwnedView>, CommandError> list_own(box::BoxStore& store) {
  return box::box_call<std::vector<SkillOwnedView>>(store, {.method = "GET", .path = "/v1/me/skills"},
                                                    box::data_record_list<SkillOwnedView>());
}

Result<SkillOwnedView, CommandError> get_own(box::BoxStore& store, const std::string& name) {
  return read_skill_envelope(store, {.method = "GET", .path = own_path(name)});
}

Result<SkillOwnedView, CommandError> create_own(box::BoxStore& store, const std::string& name,
                                                const SkillFields& fields) {
  // The create goes to the collection path with the name in the body, whereas get, update and
  // delete put the name in the path.
  return read_skill_envelope(store, {.method = "POST", .path = "/v1/me/skills", .json = create_body(name, fields)});
}

Result<SkillOwnedView, CommandError> update_own(box::BoxStore& store, const std::string& name,
                                                const SkillFields& fields) {
  return read_skill_envelope(store, {.method = "PATCH", .path = own_path(name), .json = update_body(fields)});
}

Result<void, CommandError> delete_own(box::BoxStore& store, const std::string& name) {
  // A successful delete has no record to read, hence the variant that returns only success or an
  // error.
  return box::box_call_no_content(store, {.method = "DELETE", .path = own_path(name)});
}

Result<SkillResourceView, CommandError> upload_own_resource(box::BoxStore& store, const std::string& name,
                                                            const std::string& filename, const std::string& mime,
                                                            std::string bytes) {
  // The token comes first: without a session the answer is "unauthorized" whatever the mime.
  TAVRO_TRY_VOID(box::bearer_token(store));
  // The mime goes into the part's header as written: refuse anything that is not a media type.
  if (!http::is_media_type(mime))
    return err(CommandError::bad_request(fmt::format("Invalid mime type: {}", http::kBuilderError)));
  // The suffix is added after the name has been encoded, so its slash remains a real separator.
  BoxCall call{.method = "POST", .path = own_path(name) + "/resources"};
  // The file travels as a multipart body instead of the `json` member used by the other writes.
  // The bytes are moved out of the parameter, which must not be read after this.
  call.body = http::MultipartBody{{http::Part{"file", filename, mime, std::move(bytes)}}};
  return box::box_call<SkillResourceView>(store, call, box::data_record<SkillResourceView>());
}

Result<void, CommandError> delete_own_resource(box::BoxStore& store, const std::string& name,
                                               const std::string& resource_id) {
  // Skill name and resource id are encoded separately, each as its own segment around the literal
  // "/resources/".
  return box::box_call_no_content(
      store, {.method = "DELETE", .path = own_path(name) + "/resources/" + encode_path_segment(resource_id)});
}

}  // namespace tavro::skills
