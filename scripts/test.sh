#!/usr/bin/env bash
# Sets up, builds and runs every test: the native suites (under Xvfb, for the window and
# WebDriver tests) and the web interface's unit and browser suites.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

status=0
# The window suites share one X display (and its keyboard) with WebKit processes; they take
# turns on it (the RESOURCE_LOCK tavro_shared_display of their ctest registrations).
(cd build && xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure -j"$(nproc)" --timeout 600) || status=1
# The suites labelled tsan once more under ThreadSanitizer: the tsan preset builds the layers
# they use with it, and only those suites (build-tsan/).
(cmake --preset tsan ${CMAKE_ARGS:-} >/dev/null && cmake --build --preset tsan && ctest --preset tsan -j"$(nproc)") || status=1
if [ -f ui/package.json ]; then
  # scripts/build.sh has just built the interface (the app embeds it); its tests use that build.
  (cd ui && TAVRO_UI_BUILT=1 npm run --silent test) || status=1
fi
exit $status
