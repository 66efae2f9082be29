#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the sample run need.
# Idempotent: asks apt only for what is missing, and refreshes the package lists once.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ clang-14 libclang-rt-14-dev lld pkg-config clang-format
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  nlohmann-json3-dev libicu-dev libasio-dev libssl-dev node-llhttp
  qt6-base-dev qt6-declarative-dev qt6-websockets-dev qt6-svg-dev zlib1g-dev libglib2.0-dev
  # desktop platform: X11 key listening, hot keys and synthesised keys, accessibility, sound
  libx11-dev libxi-dev libxtst-dev libxext-dev libatspi2.0-dev libpulse-dev libfontconfig-dev
  # QML modules the views use
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-window qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-shapes qml6-module-qtquick-dialogs
  qml6-module-qtqml-workerscript qml6-module-qt-labs-platform qml6-module-qttest qt6-qpa-plugins
  # test peers and the private test desktop (scripts/desktop-session.sh)
  python3-websockets openssl xvfb xauth dbus espeak-ng sox unzip
  openbox at-spi2-core pulseaudio pulseaudio-utils x11-utils x11-xserver-utils xdotool python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0
  imagemagick fonts-dejavu-core chromium
  # terminals the insertion tests paste into: one without accessibility (xterm) and a VTE-based one (sakura)
  xterm sakura
  # a tray host for the tray tests (the X11 tray protocol)
  trayer
  # the screen recording of the self-test's walk (x11grab)
  ffmpeg
  # the native host's relay test watches its short writes through strace (and finds the host's pid with pgrep)
  strace procps
  # a locale with a decimal comma, for the tests that check number formatting ignores the process locale
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Any Node.js with npm serves the interop peers; Debian's own is taken only when none is there.
if ! command -v npm >/dev/null; then
  missing+=(npm)
fi

if ((${#missing[@]} > 0)); then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
  fi
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The decimal-comma locale those tests switch to; generated once.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi

# Node peers for the transport interop tests, pinned by their lock file; skipped while already in place.
peers_dir="$(dirname "$0")/../tests/VeskaNet/peers"
if [[ ! -d $peers_dir/node_modules/ws ]]; then
  (cd "$peers_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi

# The user interface's typefaces, from the npm registry into Resources/Fonts (not kept in the repository).
bash "$(dirname "$0")/fetch-fonts.sh"
