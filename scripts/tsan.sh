#!/usr/bin/env bash
# Builds the concurrency runtime's tests under ThreadSanitizer and runs them: frames' shared bytes, tasks,
# actors, streams, one-shot waiters, clocks, the serial sender, the Qt main-thread executor, the take
# controller (the runtime's main user) and the capture session that feeds it from the capture thread, the Qt
# WebSocket transport (callers on any thread, sockets on the Qt thread), the hub's script runner (a worker
# thread per runner), the hub's socket and WebSocket servers (an I/O thread beside the owner's), and the
# network WebSocket transport (callers on any thread, the connection on a loop thread of its own). Any data
# race report fails the run.
# VESKA_TSAN_FILTER replaces the GoogleTest filter (for example to add a module's transport tests).
# `tsan.sh build` only builds.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${VESKA_JOBS:-$(nproc)}
build=${VESKA_TSAN_BUILD_DIR:-build/tsan}
filter=${VESKA_TSAN_FILTER:-'SharedBytes*:Task*:ScopedTask*:Actor*:AsyncStream*:OneShot*:*VeskaClock*:SystemVeskaRNG*:SerialSender*:QtMain*:TakeController*:CaptureSession*:QtWebSocket*:Qt/*'}
hub_filter=${VESKA_TSAN_HUB_FILTER:-'ProcessScriptRunner*:WordInsertQueueClock*'}
hub_server_filter=${VESKA_TSAN_HUB_SERVER_FILTER:-'HubSocketServer*:HubWebSocketServer*:*HubWebSocketClient*'}
net_filter=${VESKA_TSAN_NET_FILTER:-'NetWebSocketTransport*:Net/WebSocketTransportContract/*'}

# The test programs are made of only the test files these filters select (and their fixtures and helpers).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKA_TSAN=ON -DVESKA_WERROR=ON \
  -DVESKA_BENCH=OFF -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
  -DVESKA_TEST_SUITES="$filter:$hub_filter:$hub_server_filter:$net_filter"
cmake --build "$build" -j "$jobs" --target VeskaCoreTests VeskaUITests VeskaQtNetTests VeskaHubTests VeskaNetTests
if [[ ${1:-} == build ]]; then
  exit 0
fi

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-qt.supp}
# Repeated runs give the scheduler more chances to interleave the threads differently.
repeat=${VESKA_TSAN_REPEAT:-3}
"$build"/tests/VeskaCore/VeskaCoreTests --gtest_filter="$filter" --gtest_repeat="$repeat" --gtest_brief=1
"$build"/tests/VeskaUI/VeskaUITests --gtest_filter="$filter" --gtest_repeat="$repeat" --gtest_brief=1
"$build"/tests/VeskaQtNet/VeskaQtNetTests --gtest_filter="$filter" --gtest_repeat="$repeat" --gtest_brief=1
"$build"/tests/VeskaHub/VeskaHubTests --gtest_filter="$hub_filter:$hub_server_filter" --gtest_repeat="$repeat" \
  --gtest_brief=1
"$build"/tests/VeskaNet/VeskaNetTests --gtest_filter="$net_filter" --gtest_repeat="$repeat" --gtest_brief=1
echo "tsan: clean"
