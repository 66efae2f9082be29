#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and runs the `veska` program.
#
#   scripts/run.sh
#
# Without VESKA_SERVER, the local stand-in dictation service starts on loopback and `veska` is pointed at it;
# with VESKA_SERVER=ws://host:port (or wss://...), that service is used.
#
# On a desktop (DISPLAY set): `veska` runs there until Ctrl+C; press Ctrl+Alt+Space and speak, press it again
# to stop (or hold it while you speak), and the text goes into the focused field. The diagnostic log is
# $XDG_STATE_HOME/Veska/veska.log.
#
# With no display: a private virtual desktop is started (scripts/desktop-session.sh) and one take is performed
# by itself: a Qt text field gets the focus, the run picks Hold Ctrl+Alt and holds Ctrl+Alt through XTest while
# espeak-ng speaks into the virtual microphone, and the script prints what the field received and where the
# bubble's screenshot is.
# (The stand-in recognises nothing: it answers with the sentence that was spoken.)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh

jobs=${VESKA_JOBS:-$(nproc)}
build=${VESKA_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKA_TESTS=OFF -DVESKA_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target veska veska-qt-fields

if [[ -z ${DISPLAY:-} ]]; then
  out=$PWD/$build/run
  mkdir -p "$out"
  exec bash scripts/desktop-session.sh /usr/bin/python3 tests/VeskaApp/desktop/app_take.py \
    --veska "$build/src/VeskaApp/veska" --fields "$build/tools/veska-qt-fields" --out "$out" \
    --server "${VESKA_SERVER:-}" demo
fi

source scripts/lib/standin.sh
work=$(mktemp -d)
cleanup() {
  standin_stop
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -z ${VESKA_SERVER:-} ]]; then
  echo '{"words": ["Hello", "from", "the", "stand-in", "service."], "frames_per_word": 5}' >"$work/scenario.json"
  standin_start "$work" "$work/scenario.json"
fi
"$build"/src/VeskaApp/veska
