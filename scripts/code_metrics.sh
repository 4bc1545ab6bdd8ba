#!/usr/bin/env bash
# Prints a few figures of the code's shape: the longest functions of the
# programs' sources, and the mutable variables that live at namespace scope in
# the built libraries (from their symbol tables, so run it after a build).
# The second figure also counts constant objects that are built at start-up
# (a const QString at namespace scope): it is a trend, not an exact census.
# Usage: scripts/code_metrics.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
echo "== longest functions (lines), tests and the simulator aside"
git ls-files '*.cpp' | grep -v -E '^(tests|sim|bench)/' |
  ctags -L - -x --kinds-C++=f --fields=+e --output-format=xref \
        --_xformat='%{end} %{line} %{input}:%{line} %{scope}::%{name}' 2>/dev/null |
  awk '$1 ~ /^[0-9]+$/ { printf "%6d  %s %s\n", $1 - $2 + 1, $3, $4 }' | sort -rn | head -15
echo "== namespace-scope variables in the libraries (data and bss: mutable ones and objects built at start-up)"
total=0
for lib in $(find "$build" -name 'libtarvo_*.a' ! -name 'libtarvo_testsupport.a' | sort); do
  # data and bss symbols, less what the compiler makes (vtables, type info,
  # guards) and function-local statics (their names carry the function's)
  n=$(nm -C --defined-only "$lib" 2>/dev/null | awk '$2 ~ /^[bBdD]$/' |
      grep -v -E ' (vtable|typeinfo|guard variable|construction vtable)' |
      sed 's/(anonymous namespace)/{anon}/g' | grep -v -E '\(.*\)::' | grep -v -E ' (_GLOBAL_|\.L|__|qt_incomplete_metaTypeArray|qt_meta_|.*::staticMetaObject$)' | wc -l)
  printf "%5d  %s\n" "$n" "$(basename "$lib")"
  total=$((total + n))
done
printf "%5d  in all\n" "$total"
echo "== extern declarations in headers"
git ls-files '*.h' | grep -v '^tests/' | xargs grep -h -E '^\s*extern\s' | grep -v -c 'extern "C"' || true
