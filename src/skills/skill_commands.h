#pragma once
// Bodies of the skill commands: the catalogue, the user's own skills and their resource files.
// Argument decoding and the pool belong to the command table (ipc/commands_skills.cpp).
#include <optional>
#include <string>
#include <vector>

#include "box/box_store.h"
#include "core/command_error.h"
#include "core/result.h"
#include "skills/skill_records.h"

namespace tavro::skills {

// The optional fields of a create or update; only given ones are sent.
struct SkillFields {
  std::optional<std::string> description;
  std::optional<std::string> content;
  std::optional<std::string> version;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> enabled;
};

Result<std::vector<SkillSummaryView>, CommandError> list_catalogue(box::BoxStore& store);
Result<SkillDetailView, CommandError> get_catalogue_skill(box::BoxStore& store, const std::string& name);
Result<std::vector<SkillOwnedView>, CommandError> list_own(box::BoxStore& store);
Result<SkillOwnedView, CommandError> get_own(box::BoxStore& store, const std::string& name);
// `fields.description` is required for a create (the command table refuses a missing one).
Result<SkillOwnedView, CommandError> create_own(box::BoxStore& store, const std::string& name,
                                                const SkillFields& fields);
Result<SkillOwnedView, CommandError> update_own(box::BoxStore& store, const std::string& name,
                                                const SkillFields& fields);
Result<void, CommandError> delete_own(box::BoxStore& store, const std::string& name);

// One multipart part "file" with the file name as given and `mime` as its type. A mime that
// is not a media type: "bad_request" "Invalid mime type: builder error", nothing sent.
Result<SkillResourceView, CommandError> upload_own_resource(box::BoxStore& store, const std::string& name,
                                                            const std::string& filename, const std::string& mime,
                                                            std::string bytes);
Result<void, CommandError> delete_own_resource(box::BoxStore& store, const std::string& name,
                                               const std::string& resource_id);

// Request bodies, keys in byte order: the create body always has "description" and "name";
// the update body holds only the given fields ({} when none).
std::string create_body(const std::string& name, const SkillFields& fields);
std::string update_body(const SkillFields& fields);

}  // namespace tavro::skills
