/*
 * Answers the box commands by passing each to the store and turning the returned records into
 * views, so pin texts stay behind. It keeps no state, and lists keep the store's order.
 */
#include "box/box_commands.h"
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

std::optional<BoxView> box_current(BoxStore& store) {
  if (auto r = store.active()) return box_view(*r);
  return std::nullopt;
}

std::vector<BoxView> box_recents(BoxStore& store) { return views(store.recents()); }

std::vector<BoxView> box_forget_recent(BoxStore& store, const std::string& host, std::uint16_t port) {
  return views(store.forget_recent(host, port));
}

void box_clear(BoxStore& store) { store.clear(); }

}  // namespace tavro::box
