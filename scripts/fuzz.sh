#!/usr/bin/env bash
# Runs the fuzz targets under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), in a build folder of its own.
#   scripts/fuzz.sh [target] [seconds]     target: e.g. trade_stream, or "all"
# FUZZ_JOBS sets the build's parallel jobs (default: every core).
# Each target starts from its checked-in corpus (tests/fuzz/corpus/<target>);
# inputs that add coverage are merged back into that folder (-merge=1 keeps
# only what adds coverage). A crash is saved as build-fuzz/crashes/<target>-crash-...
# and named in the output; the script then exits non-zero. Undefined behaviour
# and an input that runs over 25 s count as findings like a crash does.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:-all}"
seconds="${2:-60}"
bash scripts/setup.sh

# clang with its runtimes (libFuzzer and the sanitizers, which Debian ships
# apart from the compiler) and llvm-symbolizer for readable stacks: installed
# here when a small libFuzzer program does not build.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
can_fuzz() {
  command -v clang++ >/dev/null &&
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' |
    clang++ -x c++ - -fsanitize=fuzzer,address,undefined -o "$probe_dir/probe" >/dev/null 2>&1
}
if ! can_fuzz; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  if ! command -v clang++ >/dev/null; then
    echo "fuzz: installing clang"
    $SUDO apt-get install -y -qq --no-install-recommends clang >/dev/null
  fi
  major=$(clang++ -dumpversion | cut -d. -f1)
  echo "fuzz: installing libclang-rt-$major-dev llvm-$major"
  $SUDO apt-get install -y -qq --no-install-recommends "libclang-rt-$major-dev" "llvm-$major" >/dev/null
  can_fuzz || { echo "fuzz: clang++ cannot build a libFuzzer program with AddressSanitizer and UndefinedBehaviorSanitizer"; exit 2; }
fi
major=$(clang++ -dumpversion | cut -d. -f1)
for s in llvm-symbolizer "llvm-symbolizer-$major"; do
  if command -v "$s" >/dev/null; then
    export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v "$s")}
    break
  fi
done

if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_LIBFUZZER=ON >/dev/null
fi
if [ "$target" = "all" ]; then
  targets=$(cd tests/fuzz && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
else
  [ -f "tests/fuzz/${target}_fuzz.cpp" ] || { echo "fuzz: no target $target"; exit 2; }
  targets="$target"
fi
cmake --build build-fuzz -j "${FUZZ_JOBS:-$(nproc)}" --target $(for t in $targets; do echo "${t}_fuzz"; done)

mkdir -p build-fuzz/crashes
# the caller's own sanitizer options, added to the script's
ubsan_extra=${UBSAN_OPTIONS:-}
lsan_extra=${LSAN_OPTIONS:-}
failed=0
findings=0
printf '%-16s %10s %13s %13s %9s\n' target "inputs/s" "corpus before" "corpus after" findings
for t in $targets; do
  corpus="tests/fuzz/corpus/$t"
  mkdir -p "$corpus"
  before=$(ls "$corpus" | wc -l)
  new="build-fuzz/new-corpus/$t"
  rm -rf "$new"; mkdir -p "$new"
  log="build-fuzz/$t.log"
  set +e
  # Undefined behaviour is a finding like a crash: the build makes it fatal,
  # halt_on_error covers code built without that, and a report in the log counts.
  # An input that runs longer than 25 s is a finding too (a hang).
  # Leaks are findings too, less those of system libraries that lsan.supp
  # names with their reasons (the same list the sanitizer build's tests use).
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${ubsan_extra:+:$ubsan_extra}"
  export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0${lsan_extra:+:$lsan_extra}"
  QT_QPA_PLATFORM=offscreen "build-fuzz/tests/fuzz/${t}_fuzz" "$new" "$corpus" \
    -max_total_time="$seconds" -timeout=25 -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$t-" >"$log" 2>&1
  rc=$?
  set -e
  if [ $rc -eq 0 ] && grep -q 'runtime error:' "$log"; then
    rc=1
  fi
  found=0
  if [ $rc -ne 0 ]; then
    found=1
    findings=$((findings + 1))
    failed=1
    echo "fuzz: $t failed (exit $rc); see $log and $(ls -t build-fuzz/crashes/$t-* 2>/dev/null | head -1)"
  fi
  # keep only inputs that add coverage to what the corpus already has
  # (with the same sanitizer settings; anything it would save goes with the crashes)
  QT_QPA_PLATFORM=offscreen "build-fuzz/tests/fuzz/${t}_fuzz" -merge=1 -artifact_prefix="build-fuzz/crashes/$t-merge-" \
    "$corpus" "$new" >>"$log" 2>&1 || true
  after=$(ls "$corpus" | wc -l)
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo 0)
  printf '%-16s %10s %13s %13s %9s\n' "$t" "$(( ${runs:-0} / seconds ))" "$before" "$after" "$found"
done
echo "fuzz: $findings finding(s)"
exit $failed
