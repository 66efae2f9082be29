#!/usr/bin/env bash
# Builds the libFuzzer targets (and only them) with clang 14 and gives each a short run from its seed corpus,
# as many at once as there are jobs. A crash, leak or sanitizer report fails the run, and so does a build that
# made no target. `fuzz-smoke.sh build` only builds.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${VESKA_FUZZ_SECONDS:-20}
build=${VESKA_FUZZ_BUILD_DIR:-build/fuzz}
jobs=${VESKA_JOBS:-$(nproc)}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESKA_FUZZ=ON -DVESKA_TESTS=OFF -DVESKA_BENCH=OFF -DVESKA_WERROR=ON -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_UNITY_BUILD_BATCH_SIZE=16
cmake --build "$build" -j "$jobs" --target veska-fuzzers
if [[ ${1:-} == build ]]; then
  exit 0
fi

shopt -s nullglob
targets=()
for file in "$build"/fuzz/fuzz-*; do
  [[ -f $file && -x $file ]] && targets+=("$file")
done
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets built" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One fuzz target from a copy of its seeds; its log stays in the build folder.
fuzz_one() {
  local target=$1 name corpus seeds
  name=$(basename "$target")
  corpus="$work/$name"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/${name#fuzz-}"
  [[ -d $seeds ]] && cp -r "$seeds"/. "$corpus"/
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" >"$build/$name.log" 2>&1
}

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
declare -A running=()
failed=()
wait_one() {
  local pid
  wait -n -p pid "${!running[@]}" && status=0 || status=$?
  if ((status != 0)); then
    failed+=("${running[$pid]}")
  fi
  unset "running[$pid]"
}
for target in "${targets[@]}"; do
  while ((${#running[@]} >= jobs)); do
    wait_one
  done
  fuzz_one "$target" &
  running[$!]=$target
done
while ((${#running[@]} > 0)); do
  wait_one
done

if ((${#failed[@]} > 0)); then
  for target in "${failed[@]}"; do
    name=$(basename "$target")
    echo "fuzz: $name failed" >&2
    tail -60 "$build/$name.log" >&2
  done
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran clean"
