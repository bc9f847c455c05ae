#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds and starts Tavro.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/src/app/tavro "$@"
