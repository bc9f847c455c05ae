/*
 * Converts skill records between JSON objects and plain structs, in both directions. The readers
 * pull each field out of an Object by key, and the detail and owned readers pass read_resource on
 * to build their nested lists. The writers add the same keys to a RecordWriter in a fixed order.
 * Two templates hold the run of fields that detail and owned records share, so a field added to
 * the reading one needs its counterpart in the writing one.
 */
#include "skills/skill_records.h"

#include "core/json_write.h"

namespace tavro::skills {

using strict::Form;
using strict::Object;

// The braces fill the struct by position, so the reads must stay in the order its members are
// declared. Four of the five values are text, and swapping two of them would still compile.
SkillResourceView read_resource(Object& o) {
  return {o.text("id"), o.text("filename"), o.text("mime"), o.i64("size_bytes"), o.text("sha256")};
}

SkillSummaryView read_summary(Object& o) {
  return {o.text("name"), o.text("description"), o.text("version"), o.text_list("tags")};
}

namespace {

// The fields a catalogue skill and an owned skill share, from name to revision.
template <class View>
void read_skill_body(Object& o, View& v) {
  v.name = o.text("name");
  v.description = o.text("description");
  v.version = o.text("version");
  v.tags = o.text_list("tags");
  v.content = o.text("content");
  v.revision = o.i64("revision");
}

// Returns the writer it was given, so that a caller can chain its own later keys straight after
// revision.
template <class View>
RecordWriter& write_skill_body(RecordWriter& w, const View& v) {
  return w.add("name", v.name)
      .add("description", v.description)
      .add("version", v.version)
      .add("tags", v.tags)
      .add("content", v.content)
      .add("revision", v.revision);
}

}  // namespace

SkillDetailView read_detail(Object& o) {
  SkillDetailView v;
  read_skill_body(o, v);
  v.updated_at = o.text("updated_at");
  v.resources = o.record_list_or("resources", "SkillResourceView", read_resource, Form::ObjectOnly);
  return v;
}

SkillOwnedView read_owned(Object& o) {
  SkillOwnedView v;
  v.id = o.text("id");
  read_skill_body(o, v);
  v.enabled = o.boolean("enabled");
  v.organization_id = o.opt_text("organization_id");
  v.created_by = o.opt_text("created_by");
  v.created_at = o.text("created_at");
  v.updated_at = o.text("updated_at");
  v.resources = o.record_list_or("resources", "SkillResourceView", read_resource, Form::ObjectOnly);
  // A record that lists three resources but has no count gives 0 here, not 3.
  v.resource_count = o.i64_or("resource_count", 0);
  return v;
}

nlohmann::ordered_json to_json(const SkillResourceView& v) {
  return RecordWriter()
      .add("id", v.id)
      .add("filename", v.filename)
      .add("mime", v.mime)
      .add("size_bytes", v.size_bytes)
      .add("sha256", v.sha256)
      .take();
}

void write_record(RecordWriter& w, const SkillSummaryView& v) {
  w.add("name", v.name).add("description", v.description).add("version", v.version).add("tags", v.tags);
}

void write_record(RecordWriter& w, const SkillDetailView& v) {
  write_skill_body(w, v).add("updated_at", v.updated_at).add("resources", v.resources);
}

void write_record(RecordWriter& w, const SkillOwnedView& v) {
  w.add("id", v.id);
  // The id is already written at this point, which keeps it ahead of the shared run in the key
  // order.
  write_skill_body(w, v)
      .add("enabled", v.enabled)
      .add("organization_id", v.organization_id)
      .add("created_by", v.created_by)
      .add("created_at", v.created_at)
      .add("updated_at", v.updated_at)
      .add("resources", v.resources)
      .add("resource_count", v.resource_count);
}

}  // namespace tavro::skills
