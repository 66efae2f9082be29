#!/usr/bin/python3
"""Drives the real `veska` program through its service watch and its one relaunch on the private test desktop.

    app_watch.py --veska BIN --fields BIN --out DIR SCENARIO

Runs inside scripts/desktop-session.sh, with the helpers of app_take.py.

Scenarios:
  api-watch        a loopback status service names languages and API major 2: the launch check logs the answer
                   and the update alert shows (read over AT-SPI)
  update-alert     the update alert from the keyboard, with a stand-in `xdg-open` that records every call: Escape
                   and the window's close button (the window manager's close request) close it and open nothing;
                   Return on "Get the update" opens the status's update page, once
  trust-relaunch   accessibility off at launch (the accessibility bus's IsEnabled false): the watcher arms; once it
                   is switched on the program quits, and a new instance starts with the relaunch argument, holding
                   the single-instance lock and the shortcut, and does not arm again
Exits 0 when the scenario's checks hold, 1 otherwise, 77 when the desktop is missing.
"""

import ctypes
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


def request_close(window):
    """Asks the window manager to close `window`, as its title bar's close button does (_NET_CLOSE_WINDOW)."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0)
    event.xclient.format = 32
    event.xclient.data[1] = 2  # from a pager or the user's own tools
    substructure = (1 << 19) | (1 << 20)
    x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, substructure, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def mapped(window):
    """Whether the X window is on the screen (the accessibility tree may still list a closed one for a while)."""
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True)
    return out.returncode == 0 and "IsViewable" in out.stdout


def scenario_update_alert(args):
    d = Desktop(args, "update-alert")
    page = "https://example.com/update"
    server, url = serve_status({"langs": ["en"], "api": {"major": 2, "update_url": page}})
    stub = os.path.join(d.out, "xdg-open-stub")
    os.makedirs(stub, exist_ok=True)
    calls = os.path.join(stub, "calls")
    if os.path.exists(calls):
        os.remove(calls)
    with open(os.path.join(stub, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n" % calls)
    os.chmod(os.path.join(stub, "xdg-open"), 0o755)

    def recorded():
        if not os.path.exists(calls):
            return []
        with open(calls) as f:
            return f.read().splitlines()

    alert_text = "Veska needs an update to keep working"
    try:
        d.server = url
        atspi = Atspi()
        # The page opens in the last case only: its one call also shows that the earlier ones, which ran
        # first, called nothing.
        for case in ("Escape", "close button", "Return on Get the update"):
            d.start_veska("combo", extra_env={"PATH": stub + os.pathsep + os.environ.get("PATH", "")})
            wait_for(lambda: alert_text in atspi.texts(d.veska.pid), 20, "the update alert (%s)" % case)

            def alert_window():
                out = subprocess.run(["xdotool", "getactivewindow", "getwindowpid"], capture_output=True,
                                     text=True)
                active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
                return out.stdout.strip() == str(d.veska.pid) and int(active.stdout.strip())
            window = wait_for(alert_window, 10, "the update alert to hold the keyboard focus (%s)" % case)
            shot = d.screenshot("update-alert-%s.png" % case.split()[0].lower())
            if case == "Escape":
                subprocess.run(["xdotool", "key", "Escape"], check=True)
            elif case == "close button":
                request_close(window)
            else:
                subprocess.run(["xdotool", "key", "Return"], check=True)
            wait_for(lambda: not mapped(window), 10, "the alert to close (%s)" % case)
            if case.startswith("Return"):
                wait_for(lambda: recorded(), 10, "xdg-open to be called for the update page")
            d.close_veska()
            print("update-alert: %s closed the alert; screenshot: %s" % (case, shot))
        if recorded() != [page]:
            fail("xdg-open calls: %r; only Get the update may open the page, once" % recorded())
        print("update-alert: Escape and the close button opened nothing; Get the update opened " + page)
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
    run_scenarios({"api-watch": scenario_api_watch, "update-alert": scenario_update_alert,
                   "trust-relaunch": scenario_trust_relaunch})


if __name__ == "__main__":
    main()
