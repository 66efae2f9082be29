#!/usr/bin/python3
"""Takes started and stopped with the default shortcut the way people press it, into other toolkits' fields.

    app_keys.py --veska BIN --fields BIN --out DIR SCENARIO

Runs inside scripts/desktop-session.sh. `veska` runs with its default settings (the combination Ctrl+Alt+Space,
tap for hands-free, hold for push-to-talk, finals into the focused field) against the stand-in service on
loopback, with a WAV file in place of the microphone. Keys are pressed as a person presses them: the chord goes
down as one, stays down for a real time, then comes up (one xdotool run of keydown, sleep, keyup), so the
combination's passive grab holds the keyboard for as long as a real press does.

Scenarios (one program start each, shared by every try):
  gtk       a GTK 3 entry
  qt        a Qt line edit
  chromium  a textarea of a local page in Chromium
            each: five rounds of a push-to-talk take and five hands-free takes whose stopping press is held 10,
            80, 150, 250 and 400 ms; every take's final lands in the field exactly once
  held-end  a take whose audio runs out while the combination is still held: its final lands in the field
            once the keys are released (a GTK 3 entry, which hides its focus while the combination is grabbed)
  layouts   under the layouts `ru` and `gr` (no Latin letters), takes pasted into a Chromium textarea (Chromium
            without its accessibility, so the final goes by paste): each lands once, and the keyboard mapping
            afterwards (`xmodmap -pke`) is the one before the take
  quick-restart  a push-to-talk take into a Chromium textarea, and the next one pressed half a second after the
            first's release, while the first final's paste still waits for Chromium's tree to settle: the first
            final still lands in the field, and every final sent to the field gets in
Exits 0 when the scenario's checks hold, 1 otherwise, 77 when the desktop is missing.
"""

import json
import math
import os
import struct
import subprocess
import time
import wave

from app_take import ARROW, Atspi, Desktop, fail, keys, run_scenarios, wait_for

# The stand-in says one word every few frames of audio: a take of half a second or more has said both.
WORDS = ["Keystone", "marmalade"]
MARK = "marmalade"
CHORD = "ctrl+alt+space"
STOP_HOLDS_MS = (10, 80, 150, 250, 400)
# Each round: one push-to-talk take, then one hands-free take for each hold of the stopping press.
ROUNDS = 5


def write_wav(path, seconds):
    """16 kHz mono 16-bit: a quiet tone, so the take has something to stream."""
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(16000)
        count = int(seconds * 16000)
        out.writeframes(b"".join(struct.pack("<h", int(3000 * math.sin(i * 0.05))) for i in range(count)))


def chord_down():
    keys("keydown", CHORD)


def chord_up():
    keys("keyup", CHORD)


def press(seconds):
    # One xdotool process presses, holds and lets go, with no pause between the chord's keys: the hold the X server
    # sees is then the one asked for. A process for each end adds both starts to it, which on a loaded machine
    # turns a tap into a hold past the push-to-talk limit.
    keys("keydown", "--delay", "0", CHORD, "sleep", "%.3f" % seconds, "keyup", "--delay", "0", CHORD)


class Target:
    """The application whose field has the focus, and a way to read that field."""

    def __init__(self, d, kind, accessible=True):
        self.d = d
        self.kind = kind
        self.proc = None
        if kind == "chromium":
            self.start_chromium(accessible)
        else:
            self.start_line_program()

    def start_line_program(self):
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        if self.kind == "gtk":
            helper = os.path.join(self.d.args.source, "tests", "VeskaLinux", "helpers", "gtk_fields.py")
            command = ["/usr/bin/python3", helper, "entry"]
        else:
            command = [self.d.args.fields, "line", ""]
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
        self.d.procs.append(self.proc)
        line = self.proc.stdout.readline()
        if not line.startswith("ready "):
            fail("the " + self.kind + " field program did not get ready")

    def start_chromium(self, accessible):
        if not os.path.exists("/usr/bin/chromium"):
            fail("chromium is missing: scripts/setup-debian.sh installs it")
        page = os.path.join(self.d.work, "page.html")
        with open(page, "w") as out:
            out.write("""<!doctype html><meta charset="utf-8"><title>loading</title>
<textarea id="field" autofocus rows="6" cols="60"></textarea>
<script>
const field = document.getElementById('field');
field.addEventListener('input', () => { document.title = 'value:' + field.value; });
window.addEventListener('load', () => { field.focus(); document.title = 'value:'; });
</script>""")
        # Chromium joins the accessibility bus only where assistive technologies are switched on.
        env = dict(os.environ)
        if accessible:
            env["ACCESSIBILITY_ENABLED"] = "1"
        else:
            env.pop("ACCESSIBILITY_ENABLED", None)
        self.proc = subprocess.Popen(
            ["/usr/bin/chromium", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--password-store=basic",
             "--user-data-dir=" + os.path.join(self.d.work, "chromium"), "file://" + page],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.d.procs.append(self.proc)
        wait_for(lambda: self.text() == "", 60, "Chromium to show the page with its textarea focused")

    def text(self):
        if self.kind == "chromium":
            title = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True,
                                   text=True).stdout.rstrip("\n")
            suffix = " - Chromium"
            if not title.startswith("value:") or not title.endswith(suffix):
                return None
            return title[len("value:"):-len(suffix)]
        self.proc.stdin.write("text\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())


def start_program(d, wav):
    d.start_standin(words=" ".join(WORDS))
    # The default settings; only the first-run settings window, which would take the field's focus, is kept shut.
    with open(os.path.join(d.home, "config", "Veska", "defaults.json"), "w") as out:
        json.dump({"veska.openedSettingsForPermissions": True}, out)
    env = dict(os.environ,
               VESKA_SERVER=d.server,
               VESKA_TEST_WAV=wav,
               XDG_CONFIG_HOME=os.path.join(d.home, "config"),
               XDG_STATE_HOME=os.path.join(d.home, "state"),
               XDG_DATA_HOME=os.path.join(d.home, "data"),
               XDG_RUNTIME_DIR=os.path.join(d.home, "runtime"),
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_QPA_PLATFORM="xcb")
    d.veska_err = os.path.join(d.out, "veska.stderr")
    proc = subprocess.Popen([d.args.veska], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=open(d.veska_err, "w"), env=env)
    d.procs.append(proc)
    d.veska = proc
    wait_for(lambda: "shortcut on (" in d.stderr(), 20, "the default shortcut to be registered")


def final_lines(d):
    return [line for line in d.log_file().splitlines() if ("final " + ARROW) in line or ("insert " + ARROW) in line]


def expect_landed(d, target, count, what):
    """The field holds the take's words exactly `count` times, and keeps doing so a moment later."""
    def landed():
        text = target.text()
        return text is not None and text.count(MARK) >= count
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not landed():
        time.sleep(0.05)
    # A second copy (a paste after a set, say) would come within this time.
    time.sleep(0.5)
    text = target.text()
    found = text.count(MARK) if text is not None else 0
    if found != count:
        # The program's own account of the last takes (keys, take changes, routes): a retry overwrites its files.
        fail("%s: the field holds the final %d times, expected %d: %r\n%s" %
             (what, found, count, text, "\n".join(d.log_file().splitlines()[-30:])))
    print("%s: landed once" % what)


def scenario_toolkit(args, kind):
    d = Desktop(args, "keys-" + kind)
    try:
        Atspi()
        wav = os.path.join(d.work, "long.wav")
        # Longer than any take here: every take ends by its keys.
        write_wav(wav, 30)
        target = Target(d, kind)
        start_program(d, wav)
        landed = 0
        for round in range(ROUNDS):
            # Held past the tap limit: push-to-talk, stopped by the release.
            press(1.0 + 0.1 * round)
            landed += 1
            expect_landed(d, target, landed, "%s push-to-talk, try %d" % (kind, round + 1))
            for hold_ms in STOP_HOLDS_MS:
                press(0.06)
                time.sleep(0.8)
                # The stopping press: the final comes back while the chord is still down.
                press(hold_ms / 1000.0)
                landed += 1
                expect_landed(d, target, landed, "%s hands-free, stop held %d ms, try %d" % (kind, hold_ms, round + 1))
        lines = final_lines(d)
        routed = [line for line in lines if ("final " + ARROW) in line]
        if len(routed) != landed or any(("final " + ARROW + " bubble") in line for line in routed):
            fail("not every final went to the field:\n" + "\n".join(lines))
    finally:
        d.close()


def scenario_held_end(args):
    d = Desktop(args, "keys-held-end")
    try:
        Atspi()
        wav = os.path.join(d.work, "short.wav")
        write_wav(wav, 0.8)
        target = Target(d, "gtk")
        start_program(d, wav)
        chord_down()
        try:
            # The audio runs out after 0.8 s and the take ends by itself; its final arrives while the chord is down.
            wait_for(lambda: any(("final " + ARROW) in line or "speech:" in line for line in d.log_file().splitlines()),
                     10, "the take to end by itself")
            time.sleep(0.3)
            if MARK in (target.text() or ""):
                fail("the final landed while the combination was still held")
        finally:
            chord_up()
        expect_landed(d, target, 1, "a take ended while the combination was held")
    finally:
        d.close()

def scenario_quick_restart(args):
    d = Desktop(args, "keys-quick-restart")
    try:
        Atspi()
        wav = os.path.join(d.work, "long.wav")
        write_wav(wav, 30)
        target = Target(d, "chromium")
        start_program(d, wav)
        press(1.2)
        # As a person who starts the next sentence at once: the first final is on its way into the field.
        time.sleep(0.5)
        press(1.2)
        wait_for(lambda: MARK in (target.text() or ""), 15, "the first final in the field")

        def field_routes():
            lines = final_lines(d)
            decided = [line for line in lines if ("final " + ARROW) in line and
                       not any(("final " + ARROW + " " + other) in line for other in ("bubble", "hub", "dropped"))]
            inserted = [line for line in lines if ("insert " + ARROW) in line]
            return decided, inserted

        # Every final sent to the field got in (the second may find Chromium's tree unsettled and stay in the
        # bubble); none was dropped because the next take had started.
        wait_for(lambda: (lambda routes: routes[0] and len(routes[1]) >= len(routes[0]))(field_routes()), 10,
                 "an insertion for every final sent to the field")
        for line in d.log_file().splitlines():
            if "chrome-ax" in line or ("final " + ARROW) in line or ("insert " + ARROW) in line:
                print(line)
        print("field: %r" % target.text())
    finally:
        d.close()


def keyboard_mapping():
    return subprocess.run(["xmodmap", "-pke"], capture_output=True, text=True, check=True).stdout


def set_layout(layout):
    subprocess.run(["setxkbmap", layout], check=True)


def scenario_layouts(args):
    d = Desktop(args, "keys-layouts")
    query = subprocess.run(["setxkbmap", "-query"], capture_output=True, text=True, check=True).stdout
    previous = next((line.split()[1] for line in query.splitlines() if line.startswith("layout:")), "us")
    try:
        Atspi()
        wav = os.path.join(d.work, "long.wav")
        write_wav(wav, 30)
        target = Target(d, "chromium", accessible=False)
        start_program(d, wav)
        landed = 0
        for layout in ("ru", "gr"):
            set_layout(layout)
            before = keyboard_mapping()
            for what, first, hold in (("push-to-talk", 1.2, None), ("hands-free", 0.06, 0.15)):
                press(first)
                if hold is not None:
                    time.sleep(0.8)
                    press(hold)
                landed += 1
                expect_landed(d, target, landed, "%s %s into Chromium" % (layout, what))
                # The key given `v` for the paste is put back once the paste has settled.
                deadline = time.monotonic() + 5
                while keyboard_mapping() != before and time.monotonic() < deadline:
                    time.sleep(0.1)
                if keyboard_mapping() != before:
                    fail("%s %s: the keyboard mapping differs after the paste" % (layout, what))
                print("%s %s: the keyboard mapping is the one before" % (layout, what))
        pasted = [line for line in final_lines(d) if ("insert " + ARROW + " paste ") in line]
        if len(pasted) != landed:
            fail("not every final went by paste:\n" + "\n".join(final_lines(d)))
    finally:
        set_layout(previous)
        d.close()


def main():
    run_scenarios({
        "gtk": lambda args: scenario_toolkit(args, "gtk"),
        "qt": lambda args: scenario_toolkit(args, "qt"),
        "chromium": lambda args: scenario_toolkit(args, "chromium"),
        "held-end": scenario_held_end,
        "layouts": scenario_layouts,
        "quick-restart": scenario_quick_restart,
    })


if __name__ == "__main__":
    main()
