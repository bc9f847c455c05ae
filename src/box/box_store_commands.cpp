#include "box/box_commands.h"
#include "box/box_files.h"
#include "box/box_store.h"

namespace tavro::box {

namespace {

std::vector<BoxView> views(const std::vector<BoxRecord>& list) {
  std::vector<BoxView> out;
  out.reserve(list.size());
  for (const auto& r : list) out.push_back(box_view(r));
  return out;
}

}  // namespace

std::optional<BoxView> box_current() {
  if (auto r = load_box_record()) return box_view(*r);
  return std::nullopt;
}

std::vector<BoxView> box_recents() { return views(box_recents_snapshot()); }

std::vector<BoxView> box_forget_recent(const std::string& host, std::uint16_t port) {
  return views(forget_recent_box(host, port));
}

void box_clear() { clear_active_box(); }

}  // namespace tavro::box
