#!/usr/bin/env bash
# Puts the five typefaces of the user interface into Resources/Fonts, which development runs register at launch.
# Source Serif 4 and Source Code Pro are open fonts (SIL OFL) that Debian does not package; their upstream
# releases are on the npm registry. The archives are checked against pinned SHA-256 sums before anything is
# unpacked, and only the five .otf files are kept. Skipped while all five are already in place.
set -euo pipefail
cd "$(dirname "$0")/.."

dest=Resources/Fonts
serif=(SourceSerif4-Regular.otf SourceSerif4-Semibold.otf SourceSerif4-It.otf)
mono=(SourceCodePro-Regular.otf SourceCodePro-Medium.otf)

complete=1
for f in "${serif[@]}" "${mono[@]}"; do
  [[ -s $dest/$f ]] || complete=0
done
((complete)) && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fetch() {
  local spec=$1 sum=$2
  local file
  file=$(cd "$work" && npm pack --silent --no-audit --no-fund "$spec" | tail -n1)
  echo "$sum  $work/$file" | sha256sum --check --quiet
  mkdir -p "$work/${spec%@*}"
  tar -xzf "$work/$file" -C "$work/${spec%@*}"
}

fetch source-serif@4.5.1 19a448df98f4aa777de3452b0a1e29aa7ffe29252fe552c8a2d2531702d80746
fetch source-code-pro@2.42.0 51f898e0712c5f1b3f583b63c9ab7d51daaa9bae1d4c8dc63dc2a4b6a72d7ae4

mkdir -p "$dest"
for f in "${serif[@]}"; do install -m 0644 "$work/source-serif/package/OTF/$f" "$dest/$f"; done
for f in "${mono[@]}"; do install -m 0644 "$work/source-code-pro/package/OTF/$f" "$dest/$f"; done
echo "fonts: ${#serif[@]} serif and ${#mono[@]} mono faces in $dest" >&2
