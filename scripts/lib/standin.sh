# The local stand-in dictation service for the run scripts; source this file, then:
#
#   standin_start WORK_DIR SCENARIO_JSON [MAX_SECONDS]
#                                          starts it on loopback (ending after MAX_SECONDS, default never), waits
#                                          until it listens (up to 10 s), exports VESKA_SERVER=ws://127.0.0.1:<port>;
#                                          exits the script when it fails
#   standin_stop                           ends it (safe to call when it never started; use it in an EXIT trap)
#
# Its output goes to WORK_DIR/standin.out and WORK_DIR/standin.err.

standin_pid=

standin_start() {
  local work=$1 scenario=$2 seconds=${3:-0} port=
  /usr/bin/python3 tools/standin/veska_standin.py --scenario "$scenario" --host 127.0.0.1 --max-seconds "$seconds" \
    >"$work/standin.out" 2>"$work/standin.err" &
  standin_pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's/^listening \([0-9]*\)$/\1/p' "$work/standin.out")
    [[ -n $port ]] && break
    if ! kill -0 "$standin_pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  if [[ -z $port ]]; then
    echo "run: the stand-in service did not start" >&2
    cat "$work/standin.err" >&2
    exit 1
  fi
  export VESKA_SERVER=ws://127.0.0.1:$port
  echo "run: stand-in dictation service on $VESKA_SERVER" >&2
}

standin_stop() {
  if [[ -n $standin_pid ]]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
    standin_pid=
  fi
}
