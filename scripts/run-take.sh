#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and performs one real dictation take: a WAV file
# is streamed at real time through the take controller over a WebSocket, and the live and final text are
# printed as the service sends them.
#
#   scripts/run-take.sh [file.wav]
#
# Without VESKA_SERVER, the local stand-in service starts on loopback for the take and stops after it; with
# VESKA_SERVER=ws://host:port (or wss://...), that service is used. Without a file, a sentence spoken by
# espeak-ng is the take. Any WAV that sox reads is converted to 16 kHz mono 16-bit first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh

jobs=${VESKA_JOBS:-$(nproc)}
build=${VESKA_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKA_TESTS=OFF -DVESKA_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target veska-take

source scripts/lib/standin.sh
work=$(mktemp -d)
cleanup() {
  standin_stop
  rm -rf "$work"
}
trap cleanup EXIT

sentence="Hello from Veska. This take was spoken by a speech synthesiser and streamed to a local dictation service."
if [[ $# -ge 1 ]]; then
  source_wav=$1
else
  source_wav=$work/spoken.wav
  espeak-ng -v en-us -s 150 -w "$source_wav" "$sentence"
fi
wav=$work/take.wav
sox "$source_wav" -r 16000 -c 1 -b 16 -e signed-integer "$wav"

if [[ -z ${VESKA_SERVER:-} ]]; then
  # The stand-in recognises nothing: it answers with the spoken sentence, spread over the audio it receives.
  samples=$(soxi -s "$wav")
  /usr/bin/python3 - "$sentence" "$samples" >"$work/scenario.json" <<'PY'
import json, sys
words = sys.argv[1].split()
frames = max(1, int(sys.argv[2]) // 1600)
print(json.dumps({"words": words, "frames_per_word": max(1, frames // len(words)), "segment_every_words": 4}))
PY
  standin_start "$work" "$work/scenario.json" 900
fi

"$build"/tools/veska-take "$wav"
