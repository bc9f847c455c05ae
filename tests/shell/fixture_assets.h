#pragma once
// The small interface fixture (tests/shell/fixture_dist) embedded as the app's assets are, in
// the library tavro_fixture_assets.
#include "shell/asset_table.h"

namespace tavro::shell {
const AssetTable& fixture_assets();
}
