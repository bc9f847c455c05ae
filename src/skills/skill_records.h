#pragma once
// The skill records read from the box and written back to the interface with every key, in
// the order declared here. Reading is strict, as for every box record (see mcp_records.h).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json_write.h"
#include "core/strict_json.h"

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

SkillResourceView read_resource(strict::Object& o);
SkillSummaryView read_summary(strict::Object& o);
SkillDetailView read_detail(strict::Object& o);
SkillOwnedView read_owned(strict::Object& o);

nlohmann::ordered_json to_json(const SkillResourceView& v);
void write_record(RecordWriter& w, const SkillSummaryView& v);
void write_record(RecordWriter& w, const SkillDetailView& v);
void write_record(RecordWriter& w, const SkillOwnedView& v);

}  // namespace tavro::skills
