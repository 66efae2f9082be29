#!/usr/bin/python3
"""Drives the real `veska` program through whole takes on the private test desktop.

    app_take.py --veska BIN --fields BIN --out DIR SCENARIO [--server ws://...]

Runs inside scripts/desktop-session.sh (Xvfb + openbox, private D-Bus with the accessibility bus, PulseAudio
with the null sink $VESKA_TEST_SINK whose monitor is the default source). Each scenario starts the stand-in
dictation service on loopback (unless --server names a real one), a Qt text field application that holds the
focus, and `veska` with its own settings, state and runtime folders; keys are pressed through XTest (xdotool),
speech comes from espeak-ng played into the null sink, and the field is read back over AT-SPI.

Scenarios:
  push-to-talk   hold Ctrl+Alt while speaking: the final lands in the field; exact log lines; no dictated
                 text in the log; a screenshot of the bubble while live
  cancel         a press of another key during push-to-talk cancels the take: nothing inserted
  combo          Ctrl+Alt+Space tapped starts hands-free, a second tap stops it; the final lands
  service-down   no service: the bubble shows its problem card (read over AT-SPI and in a screenshot)
  slow-upgrade   the service answers the upgrade after 2 s: the audio it receives still begins at the press
  mic            the on-screen microphone shows; a click starts a take, a second click stops it and the final
                 lands in the field, which kept the focus; with its setting off it still shows (no touch strip)
  demo           push-to-talk, printing what the field received and where the screenshot is (the run command)
  no-a11y-bus    on a desktop of its own with no accessibility bus at all (a session bus that cannot start one,
                 no AT_SPI_BUS on the root window): veska starts, says so in one line, and a push-to-talk take
                 ends in the bubble, whose click copies the text (pasted into the field by hand to prove it)
  dead-a11y-bus  the same on this desktop with AT_SPI_BUS_ADDRESS naming a socket nobody listens on
Exits 0 when the scenario's checks hold, 1 otherwise, 77 when the desktop is missing.
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SENTENCE = "Hello from Veska. This take was spoken by a speech synthesiser and streamed to a local dictation service."
ARROW = "\u2192"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(predicate, timeout, what):
    # Most conditions hold within a second, and a check may walk the program's whole accessible tree: ask often at
    # first, then four times a second, so a long wait does not keep the program and the bus busy answering.
    deadline = time.monotonic() + timeout
    pause = 0.05
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(pause)
        pause = min(pause * 1.25, 0.25)
    fail("timed out waiting for " + what)


class Atspi:
    """Reads text over the accessibility bus (python3-gi, as an assistive technology would)."""

    def __init__(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi as module
        self.m = module

    def applications(self):
        desktop = self.m.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None:
                yield app

    def app_of(self, pid):
        for app in self.applications():
            try:
                if app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None

    def walk(self, node, depth=0):
        if node is None or depth > 40:
            return
        yield node
        try:
            count = node.get_child_count()
        except Exception:
            return
        for i in range(count):
            try:
                child = node.get_child_at_index(i)
            except Exception:
                continue
            yield from self.walk(child, depth + 1)

    def field_text(self, pid):
        app = self.app_of(pid)
        if app is None:
            return None
        for node in self.walk(app):
            try:
                role = node.get_role()
            except Exception:
                continue
            if role in (self.m.Role.ENTRY, self.m.Role.TEXT) and node.get_state_set().contains(self.m.StateType.FOCUSED):
                text = node.get_text_iface()
                if text is not None:
                    return text.get_text(0, text.get_character_count())
        return None

    def texts(self, pid):
        app = self.app_of(pid)
        found = []
        if app is None:
            return found
        for node in self.walk(app):
            try:
                name = node.get_name()
                if name:
                    found.append(name)
                text = node.get_text_iface()
                if text is not None and text.get_character_count() > 0:
                    found.append(text.get_text(0, text.get_character_count()))
            except Exception:
                continue
        return found


class Desktop:
    def __init__(self, args, scenario):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="veska-app-")
        self.out = os.path.join(args.out, scenario)
        os.makedirs(self.out, exist_ok=True)
        self.procs = []
        self.record = os.path.join(self.work, "standin.jsonl")
        self.server = args.server
        self.veska = None
        self.fields = None
        self.home = os.path.join(self.work, "home")
        for sub in ("config/Veska", "state", "data", "runtime"):
            os.makedirs(os.path.join(self.home, sub), exist_ok=True)
        os.chmod(os.path.join(self.home, "runtime"), 0o700)

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        subprocess.run(["xdotool", "keyup", "ctrl", "alt", "space"], check=False)
        shutil.rmtree(self.work, ignore_errors=True)

    def speech(self, text=SENTENCE):
        wav = os.path.join(self.work, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", wav, text], check=True)
        return wav

    def start_standin(self, connections=None, words=None, segment_every_words=4):
        words = (words or SENTENCE).split()
        scenario = {"words": words, "frames_per_word": 3, "segment_every_words": segment_every_words}
        if connections:
            scenario["connections"] = connections
        path = os.path.join(self.work, "scenario.json")
        with open(path, "w") as out:
            json.dump(scenario, out)
        standin = os.path.join(self.args.source, "tools", "standin", "veska_standin.py")
        log = open(os.path.join(self.out, "standin.err"), "w")
        proc = subprocess.Popen(["/usr/bin/python3", standin, "--scenario", path, "--host", "127.0.0.1",
                                 "--record", self.record, "--max-seconds", "600"],
                                stdout=subprocess.PIPE, stderr=log, text=True)
        self.procs.append(proc)
        line = proc.stdout.readline()
        match = re.match(r"listening (\d+)", line)
        if not match:
            fail("the stand-in service did not start")
        self.server = "ws://127.0.0.1:" + match.group(1)

    def start_fields(self):
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        proc = subprocess.Popen([self.args.fields, "line", ""], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                env=env, text=True)
        self.procs.append(proc)
        line = proc.stdout.readline()
        if not line.startswith("ready "):
            fail("the text field application did not get ready")
        self.fields = proc
        self.fields_pid = int(line.split()[1])

    def field_text_by_app(self):
        self.fields.stdin.write("text\n")
        self.fields.stdin.flush()
        return json.loads(self.fields.stdout.readline())

    def start_veska(self, shortcut, extra_env=None, **extra):
        settings = {"shortcut": shortcut, "languages": ["en"], "insertIntoFocusedField": True}
        settings.update(extra)
        with open(os.path.join(self.home, "config", "Veska", "defaults.json"), "w") as out:
            # Settings that open by themselves for a missing permission would take the field's focus.
            json.dump({"veska.settings.v1": {"text": json.dumps(settings)},
                       "veska.openedSettingsForPermissions": True}, out)
        env = dict(os.environ,
                   VESKA_SERVER=self.server,
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_STATE_HOME=os.path.join(self.home, "state"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"),
                   XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"),
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_QPA_PLATFORM="xcb")
        env.update(extra_env or {})
        self.veska_err = os.path.join(self.out, "veska.stderr")
        proc = subprocess.Popen([self.args.veska], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=open(self.veska_err, "w"), env=env)
        self.procs.append(proc)
        self.veska = proc
        self.veska_env = env
        wanted = "shortcuts on (Ctrl+Alt)" if shortcut == "holdCtrlOpt" else "shortcut on ("
        wait_for(lambda: wanted in self.stderr(), 20, "the shortcut to be installed")

    def close_veska(self):
        self.veska.send_signal(signal.SIGTERM)
        self.veska.wait(10)
        self.procs.remove(self.veska)
        self.veska = None

    def stderr(self):
        with open(self.veska_err, encoding="utf-8", errors="replace") as f:
            return f.read()

    def log_file(self):
        path = os.path.join(self.home, "state", "Veska", "veska.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8") as f:
            return f.read()

    def play(self, wav, background=False):
        sink = os.environ.get("VESKA_TEST_SINK", "")
        command = ["paplay"] + (["-d", sink] if sink else []) + [wav]
        if background:
            return subprocess.Popen(command)
        subprocess.run(command, check=True)
        return None

    def screenshot(self, name):
        path = os.path.join(self.out, name)
        subprocess.run(["import", "-window", "root", path], check=True)
        return path

    def records(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [json.loads(line) for line in f if line.strip()]


def keys(*args):
    subprocess.run(["xdotool"] + list(args), check=True)


def normalised(text):
    return " ".join((text or "").split())


def push_to_talk(d, atspi, wav, cancel=False):
    keys("keydown", "ctrl", "alt")
    pressed = time.monotonic()
    time.sleep(0.3)
    player = d.play(wav, background=True)
    time.sleep(1.8)
    shot = d.screenshot("bubble-live.png")
    if cancel:
        keys("key", "x")
    player.wait()
    time.sleep(0.4)
    keys("keyup", "ctrl", "alt")
    return pressed, shot


def check_inserted(d, atspi, shot):
    final = wait_for(lambda: (lambda t: t if t and normalised(t) == normalised(SENTENCE) else None)(
        atspi.field_text(d.fields_pid)), 30, "the final text in the field (over AT-SPI)")
    if normalised(d.field_text_by_app()) != normalised(SENTENCE):
        fail("the application's own view of the field differs")
    text = wait_for(lambda: (lambda t: t if ("insert " + ARROW + " ax") in t else None)(d.log_file()), 10,
                    "the insertion line in the log file")
    expected = [
        "final " + ARROW + " insert (editable=true secure=false sameApp=true blind=not-bubble-route)",
        "para target=flat applied=false",
        "insert " + ARROW + " ax ax=set:0 (app=veska-qt-fields",
    ]
    for line in expected:
        if line not in text:
            fail("log lacks: " + line + "\n" + text)
    if not re.search(r"^\[veska \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] speech: ", text, re.M):
        fail("log lacks the speech line in its format")
    for word in ("synthesiser", "dictation", "Hello"):
        if word in text or word in d.stderr():
            fail("dictated text reached the log: " + word)
    return final


def scenario_push_to_talk(args, demo=False):
    d = Desktop(args, "demo" if demo else "push-to-talk")
    try:
        atspi = Atspi()
        if not d.server:
            d.start_standin()
        d.start_fields()
        d.start_veska("holdCtrlOpt")
        wav = d.speech()
        _, shot = push_to_talk(d, atspi, wav)
        if demo and args.server:
            final = wait_for(lambda: atspi.field_text(d.fields_pid), 60, "text in the field")
        else:
            final = check_inserted(d, atspi, shot)
        print("field received: " + final)
        print("bubble screenshot: " + shot)
        print("diagnostic log: " + os.path.join(d.out, "veska.stderr"))
    finally:
        d.close()


def scenario_cancel(args):
    d = Desktop(args, "cancel")
    try:
        atspi = Atspi()
        d.start_standin()
        d.start_fields()
        d.start_veska("holdCtrlOpt")
        push_to_talk(d, atspi, d.speech(), cancel=True)
        time.sleep(4)
        if atspi.field_text(d.fields_pid):
            fail("a cancelled take inserted text: " + atspi.field_text(d.fields_pid))
        log = d.log_file()
        if "final " + ARROW in log:
            fail("a cancelled take was routed")
        take_lines = [line for line in log.splitlines() if "] take: " in line]
        if not any(re.search(r"\] take: cancelled \(.+\)$", line) for line in take_lines) or \
                any("take: discarded" in line for line in take_lines):
            fail("the cancel is not logged as one: %s" % take_lines)
        print("cancelled: nothing inserted; " + " | ".join(take_lines))
    finally:
        d.close()


def scenario_combo(args):
    d = Desktop(args, "combo")
    try:
        atspi = Atspi()
        d.start_standin()
        d.start_fields()
        d.start_veska("combo")
        wav = d.speech()
        keys("key", "ctrl+alt+space")
        time.sleep(0.3)
        d.play(wav)
        time.sleep(0.4)
        shot = d.screenshot("bubble-hands-free.png")
        if d.records() and False:
            pass
        keys("key", "ctrl+alt+space")
        final = check_inserted(d, atspi, shot)
        print("hands-free take inserted: " + final)
    finally:
        d.close()


def scenario_service_down(args):
    d = Desktop(args, "service-down")
    try:
        atspi = Atspi()
        d.server = "ws://127.0.0.1:9"  # discard port: nothing listens
        d.start_fields()
        d.start_veska("combo")
        keys("key", "ctrl+alt+space")
        def card():
            texts = atspi.texts(d.veska.pid)
            joined = " | ".join(texts)
            # The card's sentence is painted text; its buttons are what the accessibility bus shows of it.
            return joined if "Retry" in texts and "Discard and start new" in texts else None
        try:
            shown = wait_for(card, 40, "the bubble's problem card")
        finally:
            shot = d.screenshot("bubble-service-down.png")
            print("bubble texts: " + " | ".join(atspi.texts(d.veska.pid)))
        print("problem card: " + shown)
        print("screenshot: " + shot)
    finally:
        d.close()


def scenario_slow_upgrade(args):
    d = Desktop(args, "slow-upgrade")
    try:
        atspi = Atspi()
        d.start_standin(connections=[{"upgrade_delay_ms": 2000}])
        d.start_fields()
        d.start_veska("holdCtrlOpt")
        keys("keydown", "ctrl", "alt")
        pressed = time.monotonic()
        time.sleep(4.0)
        keys("keyup", "ctrl", "alt")
        held = time.monotonic() - pressed
        records = wait_for(lambda: [r for r in d.records() if "samples" in r], 30, "the stand-in's record")
        samples = records[0]["samples"]
        seconds = samples / 16000.0
        print("held %.2f s, the service received %.2f s of audio (upgrade answered after 2 s)" % (held, seconds))
        # Without the held audio the service would miss the two seconds of the upgrade.
        if seconds < held - 0.8:
            fail("audio from before the connection was lost: %.2f s of %.2f s" % (seconds, held))
    finally:
        d.close()


def visible_window(title):
    """The first mapped window titled exactly `title`: (id, its xdotool geometry as a dict), else None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                           capture_output=True, text=True)
    ids = found.stdout.split()
    if not ids:
        return None
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ids[0]], capture_output=True, text=True)
    return ids[0], dict(line.split("=", 1) for line in geometry.stdout.split() if "=" in line)


def mic_window():
    """The on-screen microphone's window while it is mapped: (id, x, y), else None."""
    window = visible_window("Veska microphone")
    if window is None:
        return None
    window_id, values = window
    return window_id, int(values["X"]), int(values["Y"])


def active_window():
    return subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()


def scenario_mic(args):
    d = Desktop(args, "mic")
    try:
        atspi = Atspi()
        d.start_standin()
        d.start_fields()
        d.start_veska("holdCtrlOpt", showMicOnScreen=True)
        window, x, y = wait_for(mic_window, 10, "the on-screen microphone")
        labels = lambda: atspi.texts(d.veska.pid)
        wait_for(lambda: "Start dictation" in labels(), 10, "the microphone's label \"Start dictation\"")
        focused = active_window()
        wav = d.speech()
        # The disc's centre: 12 points of margin, then half of the 56-point disc.
        keys("mousemove", str(x + 40), str(y + 40), "click", "1")
        wait_for(lambda: "Stop dictation" in labels(), 10, "the take to start from the click")
        if active_window() != focused:
            fail("the click moved the focus away from the field's window")
        d.play(wav)
        time.sleep(0.4)
        shot = d.screenshot("bubble-mic.png")
        keys("mousemove", str(x + 40), str(y + 40), "click", "1")
        final = check_inserted(d, atspi, shot)
        if "Start dictation" not in labels():
            fail("the microphone did not return to \"Start dictation\": " + " | ".join(labels()))
        print("clicked take inserted: " + final)
        d.close_veska()
        # Without a touch strip the floating microphone is the only surface: its setting off does not hide it.
        d.start_veska("holdCtrlOpt", showMicOnScreen=False)
        wait_for(mic_window, 10, "the on-screen microphone with its setting off")
        print("with the setting off the microphone still shows (no touch strip on this desktop)")
    finally:
        d.close()


def bubble_window():
    """The bubble's window while it is mapped: (x, y, width, height), else None."""
    window = visible_window("Veska bubble")
    if window is None:
        return None
    values = window[1]
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def take_without_accessibility(d, extra_env):
    """A push-to-talk take where veska cannot reach the accessibility bus: the final waits in the bubble, and a
    click on it copies the text, which the user then pastes into the field themselves."""
    d.start_standin()
    d.start_fields()
    d.start_veska("holdCtrlOpt", extra_env=extra_env)
    unavailable = [line for line in d.stderr().splitlines() if "accessibility unavailable: " in line]
    if len(unavailable) != 1:
        fail("expected one line saying the accessibility layer is unavailable:\n" + d.stderr())
    print(unavailable[0])
    push_to_talk(d, None, d.speech())
    bubbled = "final " + ARROW + " bubble (phase 2, no Accessibility grant)"
    wait_for(lambda: bubbled in d.log_file(), 30, "the final routed to the bubble")
    if d.field_text_by_app():
        fail("text reached the field without accessibility: " + d.field_text_by_app())
    x, y, width, height = wait_for(bubble_window, 10, "the bubble with the final")
    shot = d.screenshot("bubble-final.png")
    keys("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
    time.sleep(0.5)
    # As a user would: back in the field, paste what the bubble copied.
    keys("key", "ctrl+v")
    pasted = wait_for(lambda: (lambda t: t if normalised(t) == normalised(SENTENCE) else None)(
        d.field_text_by_app()), 10, "the copied final pasted into the field")
    if d.veska.poll() is not None:
        fail("veska ended with status %d" % d.veska.returncode)
    if "launched (" not in d.stderr():
        fail("veska never said it launched:\n" + d.stderr())
    print("bubble screenshot: " + shot)
    print("copied from the bubble and pasted: " + pasted)


def scenario_no_a11y_bus(args):
    if os.environ.get("VESKA_DESKTOP_A11Y_BUS") != "none":
        # A desktop of its own: this one's accessibility bus is on its root window for every client.
        session = os.path.join(args.source, "scripts", "desktop-session.sh")
        command = [session, sys.executable, os.path.abspath(__file__), "--veska", args.veska, "--fields",
                   args.fields, "--source", args.source, "--out", args.out, "no-a11y-bus"]
        sys.exit(subprocess.run(command, env=dict(os.environ, VESKA_DESKTOP_A11Y_BUS="none")).returncode)
    absent = subprocess.run(["xprop", "-root", "AT_SPI_BUS"], capture_output=True, text=True).stdout
    if "no such atom" not in absent and "not found" not in absent:
        fail("the desktop has an accessibility bus on its root window: " + absent)
    d = Desktop(args, "no-a11y-bus")
    try:
        take_without_accessibility(d, {})
    finally:
        d.close()


def scenario_dead_a11y_bus(args):
    d = Desktop(args, "dead-a11y-bus")
    try:
        # A socket file nobody listens on: connecting is refused, as after the bus's daemon died.
        dead = os.path.join(d.work, "dead-a11y-bus")
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.bind(dead)
        sock.close()
        take_without_accessibility(d, {"AT_SPI_BUS_ADDRESS": "unix:path=" + dead})
    finally:
        d.close()



def run_scenarios(scenarios, extra_arguments=(), server=""):
    """The desktop scripts' command line: the programs under test, the output folder and a scenario name, which
    `scenarios` maps to a function of the parsed arguments. Outside the private desktop it exits 77, skipped."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--veska", required=True)
    parser.add_argument("--fields", required=True)
    for name in extra_arguments:
        parser.add_argument(name, required=True)
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))))
    parser.add_argument("--out", required=True)
    parser.add_argument("--server", default=server)
    parser.add_argument("scenario")
    args = parser.parse_args()
    if os.environ.get("VESKA_DESKTOP_SESSION") != "1":
        print("skipped: needs the private desktop (scripts/desktop-session.sh)")
        sys.exit(77)
    if args.scenario not in scenarios:
        parser.error("unknown scenario " + args.scenario)
    scenarios[args.scenario](args)


def main():
    run_scenarios({
        "push-to-talk": scenario_push_to_talk,
        "demo": lambda args: scenario_push_to_talk(args, demo=True),
        "cancel": scenario_cancel,
        "combo": scenario_combo,
        "service-down": scenario_service_down,
        "slow-upgrade": scenario_slow_upgrade,
        "mic": scenario_mic,
        "no-a11y-bus": scenario_no_a11y_bus,
        "dead-a11y-bus": scenario_dead_a11y_bus,
    }, server=os.environ.get("VESKA_SERVER_FOR_DEMO", ""))


if __name__ == "__main__":
    main()
