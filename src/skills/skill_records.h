#pragma once
// The skill records read from the box and written back to the interface with every key, in
// the order declared here. Reading is strict, as for every box record (see mcp_records.h).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/record_fields.h"

namespace tavro::skills {

struct SkillResourceView {
  std::string id;
  std::string filename;
  std::string mime;
  std::int64_t size_bytes = 0;
  std::string sha256;
};

struct SkillSummaryView {
  std::string name;
  std::string description;
  std::string version;
  std::vector<std::string> tags;
};

struct SkillDetailView {
  std::string name;
  std::string description;
  std::string version;
  std::vector<std::string> tags;
  std::string content;
  std::int64_t revision = 0;
  std::string updated_at;
  std::vector<SkillResourceView> resources;  // absent: empty
};

struct SkillOwnedView {
  std::string id;
  std::string name;
  std::string description;
  std::string version;
  std::vector<std::string> tags;
  std::string content;
  std::int64_t revision = 0;
  bool enabled = false;
  std::optional<std::string> organization_id;
  std::optional<std::string> created_by;
  std::string created_at;
  std::string updated_at;
  std::vector<SkillResourceView> resources;  // absent: empty
  std::int64_t resource_count = 0;           // absent: 0; never derived from resources
};

// The field tables: key order, rules and defaults of each record, for its reader and writer.
using fields::to_json;

constexpr auto describe(std::type_identity<SkillResourceView>) {
  using namespace fields;
  using V = SkillResourceView;
  return table<V>("SkillResourceView", strict::Form::ObjectOnly, required("id", &V::id),
                  required("filename", &V::filename), required("mime", &V::mime),
                  required("size_bytes", &V::size_bytes), required("sha256", &V::sha256));
}

// The fields every skill has, from name to tags.
template <class V>
constexpr auto skill_summary_fields() {
  using namespace fields;
  return run(required("name", &V::name), required("description", &V::description), required("version", &V::version),
             required("tags", &V::tags));
}

// The fields a catalogue skill and an owned skill share, from name to revision.
template <class V>
constexpr auto skill_body_fields() {
  using namespace fields;
  return run(skill_summary_fields<V>(), required("content", &V::content), required("revision", &V::revision));
}

constexpr auto describe(std::type_identity<SkillSummaryView>) {
  return fields::table<SkillSummaryView>("SkillSummaryView", strict::Form::ObjectOnly,
                                         skill_summary_fields<SkillSummaryView>());
}

constexpr auto describe(std::type_identity<SkillDetailView>) {
  using namespace fields;
  using V = SkillDetailView;
  return table<V>("SkillDetailView", strict::Form::ObjectOnly, skill_body_fields<V>(),
                  required("updated_at", &V::updated_at), optional("resources", &V::resources));
}

constexpr auto describe(std::type_identity<SkillOwnedView>) {
  using namespace fields;
  using V = SkillOwnedView;
  return table<V>("SkillOwnedView", strict::Form::ObjectOnly, required("id", &V::id), skill_body_fields<V>(),
                  required("enabled", &V::enabled), nullable("organization_id", &V::organization_id),
                  nullable("created_by", &V::created_by), required("created_at", &V::created_at),
                  required("updated_at", &V::updated_at), optional("resources", &V::resources),
                  optional("resource_count", &V::resource_count));
}

}  // namespace tavro::skills
