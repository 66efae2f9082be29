#!/usr/bin/python3
"""Plays the browser against the real `veska-native-host` program: native messaging on its standard input and
output (a little-endian u32 length, then JSON), with the hub socket on the other side.

    host_relay.py --host BIN [--hub-peer BIN] [SCENARIO...]

The hub is a plain Unix socket server of this script at the path the host derives from XDG_RUNTIME_DIR
($XDG_RUNTIME_DIR/veska/hub.sock), reading and writing raw bytes, so every byte can be compared; with
--hub-peer, the `hub-echo` scenario puts the application's own hub socket server there instead (the program
given serves the socket and sends every message it decodes back on the same connection).

Scenarios (all by default):
  no-hub        no socket, or a socket nobody listens on: status 1 at once, standard input not read
  path-limit    a socket path of 103 bytes is connected to; 104 bytes: status 1, no connection
  relay         frames in both directions pass byte for byte: small ones, several in one write, empty ones,
                and frames of 40 KiB and 300 KiB that cross many 16 KiB reads
  short-writes  the host's standard output is a 4 KiB pipe and the host is stopped and continued while it
                writes: its writes come back short (seen with strace when present) and are continued; the
                bytes still arrive exactly
  exits         standard input closed while the hub is still sending, the hub closing the connection, and the
                browser closing its end of standard output: each ends the host with status 0
  hub-echo      (with --hub-peer) the relay against the application's hub socket server: canonical messages
                of every size come back byte for byte; the hub stopping ends the host with status 0, and a
                host started after that finds no socket (status 1)
Every scenario also checks that the host wrote nothing to standard error. Exits 0 when all checks hold.
"""

import argparse
import fcntl
import json
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

F_SETPIPE_SZ = 1031
HOST = None
HUB_PEER = None
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL: " + message, flush=True)
    return condition


def frame(payload):
    return struct.pack("<I", len(payload)) + payload


def message(**fields):
    # The hub's canonical form: compact, keys sorted, "/" unescaped.
    return json.dumps(dict(fields, proto=1), separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode()


def read_exactly(stream_fd, count, timeout=20):
    data = bytearray()
    deadline = time.monotonic() + timeout
    while len(data) < count:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([stream_fd], [], [], left)
        if not ready:
            break
        chunk = os.read(stream_fd, min(65536, count - len(data)))
        if not chunk:
            break
        data += chunk
    return bytes(data)


class Runtime:
    """A private XDG_RUNTIME_DIR (optionally padded so the socket path has an exact length)."""

    def __init__(self, socket_path_length=None):
        self.base = tempfile.mkdtemp(prefix="veska-host-")
        self.folder = self.base
        if socket_path_length is not None:
            suffix = "/veska/hub.sock"
            pad = socket_path_length - len(self.base) - 1 - len(suffix)
            assert pad > 0
            self.folder = os.path.join(self.base, "r" * pad)
            os.mkdir(self.folder)
        self.socket_path = os.path.join(self.folder, "veska", "hub.sock")
        os.mkdir(os.path.dirname(self.socket_path), 0o700)

    def environment(self):
        return {"XDG_RUNTIME_DIR": self.folder, "HOME": self.base, "PATH": "/usr/bin:/bin"}

    def listen(self):
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(self.socket_path)
        server.listen(4)
        return server

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)


def start_host(runtime, stdin=subprocess.PIPE, prefix=()):
    return subprocess.Popen(list(prefix) + [HOST], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=runtime.environment())


def finish(host, name, expected_status, timeout=20):
    try:
        status = host.wait(timeout)
    except subprocess.TimeoutExpired:
        host.kill()
        host.wait()
        check(False, f"{name}: the host did not end")
        return
    check(status == expected_status, f"{name}: exit status {status}, expected {expected_status}")
    errors = host.stderr.read()
    check(errors == b"", f"{name}: the host wrote to standard error: {errors[:200]!r}")


def accept(server, timeout=10):
    server.settimeout(timeout)
    connection, _ = server.accept()
    connection.settimeout(None)
    return connection


def scenario_no_hub():
    for case in ["missing", "not listening"]:
        runtime = Runtime()
        try:
            if case == "not listening":
                orphan = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                orphan.bind(runtime.socket_path)  # the file exists, nobody listens: connect is refused
            stdin_path = os.path.join(runtime.base, "stdin")
            with open(stdin_path, "wb") as out:
                out.write(frame(message(type="ping", n=1)))
            with open(stdin_path, "rb") as stdin:
                started = time.monotonic()
                host = start_host(runtime, stdin=stdin)
                finish(host, f"no-hub ({case})", 1)
                check(time.monotonic() - started < 5, f"no-hub ({case}): the host waited")
                # The descriptor's offset is shared with the host: it read nothing.
                check(os.lseek(stdin.fileno(), 0, os.SEEK_CUR) == 0, f"no-hub ({case}): standard input was read")
        finally:
            runtime.close()


def scenario_path_limit():
    for length, connects in [(103, True), (104, False)]:
        runtime = Runtime(socket_path_length=length)
        try:
            check(len(runtime.socket_path.encode()) == length, "path-limit: padding")
            server = runtime.listen()
            host = start_host(runtime)
            if connects:
                connection = accept(server)
                host.stdin.close()
                finish(host, f"path-limit {length}", 0)
                connection.close()
            else:
                finish(host, f"path-limit {length}", 1)
                server.settimeout(0.2)
                try:
                    server.accept()
                    check(False, f"path-limit {length}: the host connected")
                except socket.timeout:
                    pass
            server.close()
        finally:
            runtime.close()


def browser_frames():
    title = "T" * 40000
    return [
        frame(message(type="hello", kind="gdocs", version="1.2", caps={"html": True, "uncertainMarks": False})),
        frame(message(type="focus", canInsert=True, docKey="https://docs.example/d/1", title=title)),
        frame(message(type="ping", n=1)) + frame(message(type="ping", n=2)),
        frame(b""),
        frame(message(type="inserted", takeId="A", ok=True, how="dom", error="x" * 300000)),
    ]


def hub_frames():
    return [
        frame(message(type="welcome", version="1.0")),
        frame(message(type="final", takeId="B", text="\u00e9crit " * 20000, uncertain=[[0, 5]])),
        frame(message(type="pong", n=1)) + frame(message(type="pong", n=2)),
        frame(b""),
    ]


def relay_both_ways(host, connection, name):
    upstream = b"".join(browser_frames())
    downstream = b"".join(hub_frames())

    def browser_writes():
        for piece in browser_frames():
            host.stdin.write(piece)
            host.stdin.flush()

    def hub_writes():
        for piece in hub_frames():
            connection.sendall(piece)

    writers = [threading.Thread(target=browser_writes), threading.Thread(target=hub_writes)]
    for writer in writers:
        writer.start()
    got_down = read_exactly(host.stdout.fileno(), len(downstream))
    got_up = read_exactly(connection.fileno(), len(upstream))
    for writer in writers:
        writer.join()
    check(got_up == upstream, f"{name}: the hub received {len(got_up)} bytes, not the browser's {len(upstream)}")
    check(got_down == downstream, f"{name}: the browser received {len(got_down)} bytes, not the hub's {len(downstream)}")


def scenario_relay():
    runtime = Runtime()
    try:
        server = runtime.listen()
        host = start_host(runtime)
        connection = accept(server)
        relay_both_ways(host, connection, "relay")
        host.stdin.close()
        finish(host, "relay", 0)
        connection.close()
        server.close()
    finally:
        runtime.close()


def short_writes_in(trace):
    # strace lines: write(1, "..."..., 16384) = 4096
    short = []
    for line in trace.splitlines():
        found = re.search(r"write\((\d+), .*, (\d+)\) = (\d+)$", line)
        if found and int(found.group(3)) < int(found.group(2)):
            short.append(line)
    return short


def scenario_short_writes():
    strace = shutil.which("strace")
    if not check(strace, "short-writes: strace is missing, so no short write can be seen: scripts/setup-debian.sh "
                 "installs it"):
        return
    runtime = Runtime()
    trace_path = os.path.join(runtime.base, "trace")
    try:
        server = runtime.listen()
        prefix = [strace, "-f", "-qq", "-e", "trace=write", "-e", "signal=none", "-o", trace_path]
        host = start_host(runtime, prefix=prefix)
        connection = accept(server)
        fcntl.fcntl(host.stdout.fileno(), F_SETPIPE_SZ, 4096)
        payload = b"".join(frame(message(type="final", takeId=str(i), text="w" * 30000, uncertain=[]))
                           for i in range(4))
        sender = threading.Thread(target=connection.sendall, args=(payload,))
        sender.start()
        target = host.pid
        if strace:
            # The host runs as strace's child.
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                children = subprocess.run(["pgrep", "-P", str(host.pid)], capture_output=True, text=True).stdout.split()
                if children:
                    target = int(children[0])
                    break
                time.sleep(0.05)
        received = bytearray()
        # Each stop and continue while a write waits on the full pipe cuts that write short.
        for _ in range(40):
            time.sleep(0.03)
            os.kill(target, signal.SIGSTOP)
            time.sleep(0.01)
            os.kill(target, signal.SIGCONT)
            received += os.read(host.stdout.fileno(), 1024)
        received += read_exactly(host.stdout.fileno(), len(payload) - len(received))
        sender.join()
        check(bytes(received) == payload, f"short-writes: {len(received)} bytes differ from the hub's {len(payload)}")
        host.stdin.close()
        finish(host, "short-writes", 0)
        connection.close()
        server.close()
        with open(trace_path) as trace:
            short = short_writes_in(trace.read())
        check(short, "short-writes: strace saw no short write")
        print(f"short-writes: {len(short)} short writes continued, e.g. {short[0] if short else '-'}")
    finally:
        runtime.close()


def scenario_exits():
    # Standard input ends while the hub still has bytes for the browser (nobody reads them).
    runtime = Runtime()
    try:
        server = runtime.listen()
        host = start_host(runtime)
        connection = accept(server)
        stop = threading.Event()

        def flood():
            try:
                while not stop.is_set():
                    connection.sendall(frame(message(type="pong", n=7)) * 100)
            except OSError:
                pass

        flooder = threading.Thread(target=flood)
        flooder.start()
        time.sleep(0.2)
        host.stdin.close()
        finish(host, "exits: standard input closed", 0)
        stop.set()
        connection.close()
        flooder.join()

        # The hub closes the connection.
        host = start_host(runtime)
        connection = accept(server)
        connection.sendall(frame(message(type="welcome", version="1.0")))
        check(read_exactly(host.stdout.fileno(), 4 + len(message(type="welcome", version="1.0"))) ==
              frame(message(type="welcome", version="1.0")), "exits: welcome before the close")
        connection.close()
        finish(host, "exits: hub closed", 0)

        # The browser goes away: the next write to standard output fails.
        host = start_host(runtime)
        connection = accept(server)
        host.stdout.close()
        try:
            for _ in range(50):
                connection.sendall(frame(message(type="pong", n=1)))
                time.sleep(0.01)
        except OSError:
            pass
        finish(host, "exits: standard output closed", 0)
        connection.close()
        server.close()
    finally:
        runtime.close()


def scenario_hub_echo():
    if not HUB_PEER:
        print("hub-echo: no --hub-peer given; skipped")
        return
    runtime = Runtime()
    try:
        peer = subprocess.Popen([HUB_PEER, runtime.socket_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                env=runtime.environment())
        check(peer.stdout.readline().strip() == b"listening", "hub-echo: the hub did not start")
        host = start_host(runtime)
        # The hub sends back what it decoded, encoded again: canonical messages come back byte for byte.
        messages = [m for m in browser_frames() if len(m) > 4 and m.count(b'"proto"') == 1]
        for piece in messages:
            host.stdin.write(piece)
            host.stdin.flush()
            echoed = read_exactly(host.stdout.fileno(), len(piece))
            check(echoed == piece, f"hub-echo: a frame of {len(piece)} bytes came back as {len(echoed)} bytes")
        # The hub stops: it closes the connection (status 0) and removes its socket (the next host finds none).
        peer.stdin.close()
        check(peer.wait(20) == 0, "hub-echo: the hub did not stop cleanly")
        finish(host, "hub-echo: hub stopped", 0)
        finish(start_host(runtime), "hub-echo: after the hub stopped", 1)
    finally:
        runtime.close()


SCENARIOS = {
    "no-hub": scenario_no_hub,
    "path-limit": scenario_path_limit,
    "relay": scenario_relay,
    "short-writes": scenario_short_writes,
    "exits": scenario_exits,
    "hub-echo": scenario_hub_echo,
}


def main():
    global HOST, HUB_PEER
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--hub-peer")
    parser.add_argument("scenarios", nargs="*")
    arguments = parser.parse_args()
    HOST = arguments.host
    HUB_PEER = arguments.hub_peer
    for name in arguments.scenarios or list(SCENARIOS):
        started = time.monotonic()
        SCENARIOS[name]()
        print(f"{name}: done in {time.monotonic() - started:.1f} s", flush=True)
    if FAILURES:
        print(f"{len(FAILURES)} checks failed")
        return 1
    print("all checks held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
