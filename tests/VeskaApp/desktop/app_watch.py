#!/usr/bin/python3
"""Drives the real `veska` program through its service watch and its one relaunch on the private test desktop.

    app_watch.py --veska BIN --fields BIN --out DIR SCENARIO

Runs inside scripts/desktop-session.sh, with the helpers of app_take.py.

Scenarios:
  api-watch        a loopback status service names languages and API major 2: the launch check logs the answer
                   and the update alert shows (read over AT-SPI)
  trust-relaunch   accessibility off at launch (the accessibility bus's IsEnabled false): the watcher arms; once it
                   is switched on the program quits, and a new instance starts with the relaunch argument, holding
                   the single-instance lock and the shortcut, and does not arm again
Exits 0 when the scenario's checks hold, 1 otherwise, 77 when the desktop is missing.
"""

import http.server
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_take import Atspi, Desktop, fail, run_scenarios, wait_for  # noqa: E402


def serve_status(body):
    """A loopback HTTP service that answers every GET with the status document; returns its base URL."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            data = json.dumps(body).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d" % server.server_address[1]


def set_accessibility(enabled):
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                    "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                    "<%s>" % ("true" if enabled else "false")], check=True, stdout=subprocess.DEVNULL)


def instances_of(binary, runtime):
    """Process ids of `binary` whose runtime folder is `runtime` (this test's own instances only)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath("/proc/%s/exe" % entry) != os.path.realpath(binary):
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if ("XDG_RUNTIME_DIR=" + runtime).encode() in environment:
            found.append(int(entry))
    return found


def scenario_api_watch(args):
    d = Desktop(args, "api-watch")
    server, url = serve_status({"langs": ["en", "de"],
                                "api": {"major": 2, "update_url": "https://example.com/update"}})
    try:
        d.server = url
        d.start_veska("combo")
        wait_for(lambda: "api-watch: HTTP 200, major=2" in d.stderr(), 20, "the launch check's answer")
        atspi = Atspi()
        wait_for(lambda: "Veska needs an update to keep working" in atspi.texts(d.veska.pid), 20,
                 "the update alert")
        shot = d.screenshot("update-alert.png")
        print("api-watch: answer logged, update alert shown; screenshot: " + shot)
    finally:
        server.shutdown()
        d.close()


def scenario_trust_relaunch(args):
    d = Desktop(args, "trust-relaunch")
    server, url = serve_status({"langs": ["en"]})
    runtime = os.path.join(d.home, "runtime")
    relaunched = []
    set_accessibility(False)
    try:
        d.server = url
        d.start_veska("combo")
        wait_for(lambda: "trust watcher: ax=false post=true at launch, relaunched=false, armed=true" in d.stderr(),
                 20, "the armed watcher")
        first = d.veska.pid
        set_accessibility(True)
        wait_for(lambda: "accessibility granted while running: relaunching once" in d.stderr(), 10,
                 "the relaunch")
        if d.veska.wait(20) != 0:
            fail("the first instance did not quit cleanly")
        line = "trust watcher: ax=true post=true at launch, relaunched=true, armed=false"
        wait_for(lambda: line in d.log_file(), 20, "the relaunched instance's watcher line")
        relaunched[:] = wait_for(lambda: instances_of(args.veska, runtime), 10, "the relaunched process")
        if first in relaunched:
            fail("the first instance is still running")
        with open("/proc/%d/cmdline" % relaunched[0], "rb") as f:
            arguments = f.read().split(b"\0")[1:-1]
        if arguments != [b"--after-trust-relaunch"]:
            fail("the relaunched instance's arguments: %r" % arguments)
        after = d.log_file().split(line, 1)[1]
        wait_for(lambda: "shortcut on (" in d.log_file().split(line, 1)[1], 20,
                 "the relaunched instance's shortcut")
        if "Veska is already running" in after:
            fail("the relaunched instance met the single-instance lock")
        print("trust-relaunch: pid %d quit, pid %d runs with --after-trust-relaunch and holds the shortcut"
              % (first, relaunched[0]))
    finally:
        set_accessibility(True)
        for pid in relaunched:
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        server.shutdown()
        d.close()



def main():
    run_scenarios({"api-watch": scenario_api_watch, "trust-relaunch": scenario_trust_relaunch})


if __name__ == "__main__":
    main()
