#!/usr/bin/env bash
# Installs what is missing, configures and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR="$PWD"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
# moc scanning does not notice headers that a glob picked up after the last run:
# when the set of headers has changed since the last build, let it look again
# (it regenerates only what changed). An unchanged tree starts at once.
headers=$(find . -path ./build -prune -o -path './build-*' -prune -o -name '*.h' -print | LC_ALL=C sort | md5sum)
if [ "$(cat build/.headers 2>/dev/null)" != "$headers" ]; then
  find build -path '*_autogen/timestamp' -delete 2>/dev/null || true
fi
# -l: start no new job while the machine is already loaded (several builds at once)
cmake --build build -j "$(nproc)" -- -l "$(( $(nproc) + 2 ))"
echo "$headers" > build/.headers
