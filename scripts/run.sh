#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and runs the sample: a recorded service event
# stream decoded and shown as the client reads it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh

jobs=${VESKA_JOBS:-$(nproc)}
build=${VESKA_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKA_TESTS=OFF -DVESKA_BENCH=OFF
cmake --build "$build" -j "$jobs" --target veska-decode-events
"$build"/tools/veska-decode-events tools/samples/take-events.jsonl
