// The skills family: the catalogue, the user's own skills and their resource files.
#include "ipc/command_table.h"
#include "skills/skill_commands.h"

namespace tavro::ipc {

namespace {

// The optional fields, decoded in the order the commands list them.
skills::SkillFields optional_fields(const ArgReader& a, skills::SkillFields f = {}) {
  // Works on the copy passed in and leaves description alone, so a description set by the caller
  // survives. Fields missing from the call become empty optionals.
  f.content = a.opt_text("content");
  f.version = a.opt_text("version");
  f.tags = a.opt_text_list("tags");
  f.enabled = a.opt_bool("enabled");
  return f;
}

// A skill of one's own is created and changed with the same arguments; only creating needs a
// description.
ArgDecls own_skill_args(ArgKind description) {
  // The description kind must match how the handler reads it: Text goes with a.text in
  // skills_create_own, OptText with a.opt_text in skills_update_own. The other five arguments are
  // shared, and a new optional one needs a line in optional_fields as well.
  return {{"name", ArgKind::Text},       {"description", description},   {"content", ArgKind::OptText},
          {"version", ArgKind::OptText}, {"tags", ArgKind::OptTextList}, {"enabled", ArgKind::OptBool}};
}

}  // namespace

// Registers commands for the catalogue and for the user's own skills, with handlers that run on
// the pool and forward to the skills functions. Creating and updating share one declaration helper
// and one decoder, and differ in whether a description must be given. Deleting and resource
// uploads name the skill by its text name, so that name is the key running through the family.
void register_skills_commands(CommandTable& table) {
  table.add("skills_list", Mode::Async, {},
            [](const ArgReader&, AppContext& c) { return Reply::from(skills::list_catalogue(*c.box)); });
  table.add("skills_get", Mode::Async, {{"name", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    std::string name = a.text("name");
    return Reply::from(skills::get_catalogue_skill(*c.box, name));
  });
  table.add("skills_list_own", Mode::Async, {},
            [](const ArgReader&, AppContext& c) { return Reply::from(skills::list_own(*c.box)); });
  table.add("skills_get_own", Mode::Async, {{"name", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    std::string name = a.text("name");
    return Reply::from(skills::get_own(*c.box, name));
  });
  table.add("skills_create_own", Mode::Async, own_skill_args(ArgKind::Text), [](const ArgReader& a, AppContext& c) {
    std::string name = a.text("name");
    skills::SkillFields fields;
    // Set before optional_fields runs, so a bad description is refused ahead of the remaining
    // fields.
    fields.description = a.text("description");
    // The struct is moved in, completed and assigned back; without the assignment the decoded
    // fields would be lost.
    fields = optional_fields(a, std::move(fields));
    return Reply::from(skills::create_own(*c.box, name, fields));
  });
  table.add("skills_update_own", Mode::Async, own_skill_args(ArgKind::OptText), [](const ArgReader& a, AppContext& c) {
    std::string name = a.text("name");
    skills::SkillFields fields;
    // A missing description stays empty, so an update with just name and enabled carries a single
    // engaged field to update_own.
    fields.description = a.opt_text("description");
    fields = optional_fields(a, std::move(fields));
    return Reply::from(skills::update_own(*c.box, name, fields));
  });
  table.add("skills_delete_own", Mode::Async, {{"name", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    std::string name = a.text("name");
    return Reply::from(skills::delete_own(*c.box, name));
  });
  table.add("skills_upload_own_resource", Mode::Async,
            {{"name", ArgKind::Text}, {"filename", ArgKind::Text}, {"mime", ArgKind::Text}, {"bytes", ArgKind::Bytes}},
            [](const ArgReader& a, AppContext& c) {
              std::string name = a.text("name");
              std::string filename = a.text("filename");
              std::string mime = a.text("mime");
              // The bytes are copied into a std::string by iterator range, not as a C string, so
              // the length is kept and a zero byte does not cut the file short: 3 bytes 41 00 42
              // stay 3 bytes.
              std::vector<std::uint8_t> bytes = a.bytes("bytes");
              return Reply::from(
                  skills::upload_own_resource(*c.box, name, filename, mime, std::string(bytes.begin(), bytes.end())));
            });
  table.add("skills_delete_own_resource", Mode::Async, {{"name", ArgKind::Text}, {"resourceId", ArgKind::Text}},
            [](const ArgReader& a, AppContext& c) {
              std::string name = a.text("name");
              // The resource is named by its id together with the owning skill's name; the
              // upload's filename plays no part here.
              std::string resource_id = a.text("resourceId");
              return Reply::from(skills::delete_own_resource(*c.box, name, resource_id));
            });
}

}  // namespace tavro::ipc
