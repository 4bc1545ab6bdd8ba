#!/usr/bin/env bash
# Sets up, checks the code's layout, builds and runs every test. Extra arguments
# go to ctest (e.g. -L link).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/format_check.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd build
ctest -j "$(nproc)" --output-on-failure --timeout 600 "$@"
