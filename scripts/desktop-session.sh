#!/usr/bin/env bash
# Runs a command inside a private desktop: Xvfb on a free display with a window manager, a private D-Bus session
# bus with the accessibility bus, and a PulseAudio daemon whose default source is the monitor of a null sink.
# Every socket and folder lives in one temporary directory; nothing reaches the user's own desktop, and all of it
# is torn down when the command ends. The command's exit status is returned.
#
#   scripts/desktop-session.sh ctest --test-dir build/check
#   VESKA_DESKTOP_A11Y_BUS=none scripts/desktop-session.sh veska    # a desktop with no accessibility bus
#   VESKA_DESKTOP_WM=metacity scripts/desktop-session.sh veska      # another window manager
#
# VESKA_DESKTOP_WM picks the window manager: openbox (the default) or metacity, whose focus-stealing prevention
# is stricter (a window that asks for the focus without a user's timestamp newer than the focused window's may be
# refused it); it is run without compositing, as openbox is, and must be installed (apt-get install metacity).
#
# Inside, the command sees DISPLAY, DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER, XDG_RUNTIME_DIR and private
# XDG_CONFIG_HOME/XDG_DATA_HOME/XDG_STATE_HOME, plus VESKA_TEST_SINK (the null sink that tests play into) and
# VESKA_DESKTOP_SESSION=1 so tests that need these services know they are there.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi

root=$(mktemp -d /tmp/veska-desktop.XXXXXX)
chmod 700 "$root"
pids=()

teardown() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    # Each service runs in its own process group so its helpers (the accessibility bus's daemon, the registry)
    # go with it.
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for ((i = 0; i < 50; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      nap
    done
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$root"
}
trap teardown EXIT
trap 'exit 130' INT TERM

log() { echo "desktop-session: $*" >&2; }

# 50 ms without starting a process: a desktop comes up and goes down in some hundred of these polls, and the
# suite makes one desktop per desktop test.
exec 9<> <(:)
nap() { read -r -t 0.05 -u 9 || true; }

# Starts a service in a process group of its own, with its output in the session's log folder.
start() {
  local name=$1
  shift
  setsid "$@" >"$root/$name.log" 2>&1 9<&- &
  pids+=($!)
}

wait_for() {
  local what=$1 check=$2
  for ((i = 0; i < 200; i++)); do
    if eval "$check" >/dev/null 2>&1; then
      return 0
    fi
    nap
  done
  log "$what did not come up"
  for f in "$root"/*.log; do
    [[ -s $f ]] && { echo "--- $f" >&2; tail -20 "$f" >&2; }
  done
  return 1
}

mkdir -p "$root/runtime" "$root/config" "$root/data" "$root/state" "$root/pulse"
chmod 700 "$root/runtime"
export XDG_RUNTIME_DIR=$root/runtime
export XDG_CONFIG_HOME=$root/config
export XDG_DATA_HOME=$root/data
export XDG_STATE_HOME=$root/state
unset WAYLAND_DISPLAY

# X server: -displayfd picks a free display number and writes it once the server accepts connections.
# -noreset: a server resets whenever its last client leaves (the accessibility bus launcher connects only for a
# moment), and a client connecting during that reset is refused.
exec 3<> <(:)
displayfile=$root/display
start xvfb bash -c "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -nolisten unix -ac -noreset 3>'$displayfile'"
wait_for "Xvfb" "[[ -s '$displayfile' ]]"
export DISPLAY=:$(head -n1 "$displayfile")
exec 3>&-

# Private session bus, then the accessibility bus registered on it; toolkits ask the session bus for it.
# VESKA_DESKTOP_A11Y_BUS=none makes a desktop without any accessibility bus, as an X session without at-spi2-core
# is: a session bus that cannot start one on request (no service files) and no AT_SPI_BUS on the root window.
if [[ ${VESKA_DESKTOP_A11Y_BUS:-} == none ]]; then
  cat >"$root/session-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$root/session-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  start dbus dbus-daemon --config-file="$root/session-bus.conf" --nofork --nopidfile
else
  start dbus dbus-daemon --session --nofork --nopidfile --address="unix:path=$root/session-bus"
fi
export DBUS_SESSION_BUS_ADDRESS=unix:path=$root/session-bus
wait_for "the session bus" "[[ -S '$root/session-bus' ]]"
if [[ ${VESKA_DESKTOP_A11Y_BUS:-} == none ]]; then
  unset AT_SPI_BUS_ADDRESS GTK_MODULES
else
  start atspi /usr/libexec/at-spi-bus-launcher --a11y=1
  wait_for "the accessibility bus" \
    "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress"
  export GTK_MODULES=gail:atk-bridge
  export NO_AT_BRIDGE=0
fi

case ${VESKA_DESKTOP_WM:-openbox} in
  openbox)
    # A valid, empty configuration: openbox's defaults, and no "syntax error" dialog on the screen of every test.
    echo '<openbox_config xmlns="http://openbox.org/3.4/rc"/>' >"$root/openbox.xml"
    start openbox openbox --sm-disable --config-file "$root/openbox.xml"
    ;;
  metacity)
    # Its settings in memory: the defaults, and nothing read from or written to the user's own.
    start metacity env GSETTINGS_BACKEND=memory metacity --sm-disable --compositor=none
    ;;
  *)
    log "unknown window manager VESKA_DESKTOP_WM=$VESKA_DESKTOP_WM (openbox or metacity)"
    exit 2
    ;;
esac
wait_for "the window manager" "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"

# Sound server: no default script, only the modules the tests need; the null sink's monitor, remapped, is the
# default source, so whatever a test plays into the sink is what the microphone records.
export PULSE_RUNTIME_PATH=$root/pulse
export PULSE_STATE_PATH=$root/pulse
export PULSE_SERVER=unix:$root/pulse/native
export VESKA_TEST_SINK=veska_null
start pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
  --load="module-native-protocol-unix socket=$root/pulse/native auth-anonymous=1" \
  --load="module-null-sink sink_name=veska_null rate=48000 channels=2" \
  --load="module-remap-source master=veska_null.monitor source_name=veska_mic" \
  --load="module-always-sink"
wait_for "PulseAudio" "pactl info"
pactl set-default-sink veska_null
pactl set-default-source veska_mic
# A null sink renders in blocks as long as the latency its clients ask for, up to two seconds when nobody asks:
# a new recording stream then waits that long for its first bytes. A real microphone delivers at once, so keep
# one low-latency reader on the monitor for the whole session.
start pulse-keeper parec -d veska_null.monitor --raw --latency-msec=10 --rate=16000 --channels=1 --format=s16le \
  /dev/null
# The sink took its first block before the reader came, at the longest latency: suspending and resuming it starts
# the next block at the reader's 10 ms at once instead of after that block's two seconds.
wait_for "the monitor's reader" "pactl list short source-outputs | grep -q ."
pactl suspend-sink veska_null 1
pactl suspend-sink veska_null 0
wait_for "the low-latency monitor" \
  '[ "$(timeout 0.5 parec -d veska_null.monitor --raw --latency-msec=10 | head -c 64 | wc -c)" = 64 ]'

export VESKA_DESKTOP_SESSION=1
log "DISPLAY=$DISPLAY, buses and sound server in $root"
status=0
"$@" 9<&- || status=$?
exit "$status"
