#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 and gives each a short run from its seed corpus.
# A crash, leak or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${VESKA_FUZZ_SECONDS:-20}
build=${VESKA_FUZZ_BUILD_DIR:-build/fuzz}
jobs=${VESKA_JOBS:-$(nproc)}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESKA_FUZZ=ON -DVESKA_TESTS=OFF -DVESKA_BENCH=OFF -DVESKA_WERROR=ON
cmake --build "$build" -j "$jobs"

shopt -s nullglob
targets=("$build"/fuzz/fuzz-*)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets built" >&2
  exit 0
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus=$(mktemp -d)
  seeds="fuzz/corpus/${name#fuzz-}"
  [[ -d $seeds ]] && cp -r "$seeds"/. "$corpus"/
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" 2>"$build/$name.log" \
    || { tail -60 "$build/$name.log" >&2; rm -rf "$corpus"; exit 1; }
  rm -rf "$corpus"
done
echo "fuzz: ${#targets[@]} targets ran clean"
