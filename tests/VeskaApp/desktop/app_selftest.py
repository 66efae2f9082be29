#!/usr/bin/python3
"""Runs the `veska` program's built-in self-test on the private test desktop and checks its outcome.

    app_selftest.py --veska BIN --out DIR SCENARIO

Runs inside scripts/desktop-session.sh. Each run gets its own settings, state and runtime folders, a spoken WAV
file in place of the microphone (VESKA_TEST_WAV) and the stand-in dictation service on loopback; the program's
standard error is its report and is kept in DIR/SCENARIO/veska.stderr.

Scenarios:
  scripted-take  VESKA_TEST_AUTORUN=1: one take clicked on by the program itself, checked (bubble, clipboard,
                 dictation log); exits 0 and writes its pictures into DIR/scripted-take/snapshots
  snapshots      VESKA_TEST_UI: the popover, settings and dictation-log windows rendered into ui-*.png
  walk           VESKA_TEST_VIDEO=1 against a service that marks words uncertain: highlights, log window,
                 storage options, export; the screen is recorded to DIR/walk/walk.mp4 (ffmpeg x11grab)
  exit-statuses  a table of failure paths and the status each ends the program with, the program's timers
                 sped up (VESKA_TEST_TIME_SCALE)
  linux-words    a stored "holdFn" becomes the default shortcut once, with its note (two launches of the program
                 itself); then the popover, settings and log windows rendered: neither run's standard error nor
                 diagnostic log names another desktop (its modifier glyphs, macOS, Mac, System Settings, Apple,
                 Touch Bar)
  paragraphs     the service's paragraph text differs from its final: the bubble shows the paragraph text and
                 the copy check takes that
  field          a Qt text field has the focus (veska-qt-fields, --fields): the final goes into it, the run
                 checks the inserted state and the field instead of clicking the bubble; the paragraph text
                 differs from the final here too
  keep-audio     VESKA_TEST_STORAGE=keepTextAndAudio: the take passes and its recording stays on disk
Exits 0 when the scenario's checks hold, 1 otherwise, 77 when the desktop is missing.
"""

import argparse
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SENTENCE = "Read the reports, check the patches, and try to merge them before Friday."
# The same words as the service's paragraph text: one break, so it differs from the final.
PARAGRAPHS = "Read the reports, check the patches,\n\nand try to merge them before Friday."
# Words (0-based) the stand-in marks as uncertain: "reports," and "merge".
UNSURE_WORDS = [2, 9]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def png_size(path):
    """(width, height) of a PNG file, or None when it is not one."""
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


class Run:
    """One `veska` test run with its own folders, WAV and stand-in service."""

    def __init__(self, args, name):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="veska-selftest-")
        self.out = os.path.join(args.out, name)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.procs = []
        self.home = os.path.join(self.work, "home")
        for sub in ("config", "state", "data", "runtime"):
            os.makedirs(os.path.join(self.home, sub))
        os.chmod(os.path.join(self.home, "runtime"), 0o700)
        self.server = None

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def wav(self):
        spoken = os.path.join(self.work, "spoken.wav")
        take = os.path.join(self.work, "take.wav")
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "160", "-w", spoken, SENTENCE], check=True)
        subprocess.run(["sox", spoken, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", take],
                       check=True)
        return take

    def start_standin(self, uncertain=True, connections=None):
        scenario = {"words": SENTENCE.split(), "frames_per_word": 3, "segment_every_words": 4}
        if uncertain:
            scenario["uncertain_words"] = UNSURE_WORDS
        if connections:
            scenario["connections"] = connections
        path = os.path.join(self.work, "scenario.json")
        with open(path, "w") as out:
            json.dump(scenario, out)
        standin = os.path.join(self.args.source, "tools", "standin", "veska_standin.py")
        proc = subprocess.Popen(["/usr/bin/python3", standin, "--scenario", path, "--host", "127.0.0.1",
                                 "--max-seconds", "600"],
                                stdout=subprocess.PIPE, stderr=open(os.path.join(self.out, "standin.err"), "w"),
                                text=True)
        self.procs.append(proc)
        match = re.match(r"listening (\d+)", proc.stdout.readline())
        if not match:
            fail("the stand-in service did not start")
        self.server = "ws://127.0.0.1:" + match.group(1)

    def veska(self, env_extra, timeout=120):
        """Runs the program to its end; returns (status, standard error)."""
        env = dict(os.environ,
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_STATE_HOME=os.path.join(self.home, "state"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"),
                   XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"),
                   QT_QPA_PLATFORM="xcb",
                   TMPDIR=self.work)
        for name in ("VESKA_TEST_AUTORUN", "VESKA_TEST_UI", "VESKA_TEST_VIDEO", "VESKA_TEST_EXPECT_PROBLEM",
                     "VESKA_TEST_SNAPSHOT_DIR", "VESKA_TEST_EXPORT_DIR", "VESKA_TEST_WAV", "VESKA_TEST_TIME_SCALE",
                     "VESKA_SERVER"):
            env.pop(name, None)
        if self.server:
            env["VESKA_SERVER"] = self.server
        env.update(env_extra)
        err_path = os.path.join(self.out, "veska.stderr")
        with open(err_path, "w") as err:
            proc = subprocess.Popen([self.args.veska], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err, env=env)
            self.procs.append(proc)
            try:
                status = proc.wait(timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                fail("veska did not end within %d s" % timeout)
        with open(err_path, encoding="utf-8", errors="replace") as f:
            return status, f.read()


def test_lines(stderr):
    """The driver's own lines: (seconds, message)."""
    found = []
    for match in re.finditer(r"test \+(\d+\.\d)s (.*)$", stderr, re.M):
        found.append((float(match.group(1)), match.group(2)))
    return found


def expect_lines(stderr, wanted):
    messages = [m for _, m in test_lines(stderr)]
    for line in wanted:
        if not any(m.startswith(line) for m in messages):
            fail("no line beginning %r in:\n%s" % (line, "\n".join(messages)))


def expect_pictures(folder, names):
    for name in names:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            fail("picture missing: %s (have %s)" % (name, sorted(os.listdir(folder)) if os.path.isdir(folder) else []))
        size = png_size(path)
        if not size or size[0] < 8 or size[1] < 8:
            fail("not a usable PNG: %s %s" % (name, size))


def scenario_scripted_take(args):
    run = Run(args, "scripted-take")
    try:
        run.start_standin()
        snapshots = os.path.join(run.out, "snapshots")
        status, stderr = run.veska({"VESKA_TEST_AUTORUN": "1", "VESKA_TEST_WAV": run.wav(),
                                    "VESKA_TEST_SNAPSHOT_DIR": snapshots})
        if status != 0:
            fail("scripted take ended with %d:\n%s" % (status, stderr))
        # The stand-in answers the status request as the service does.
        if "api-watch: HTTP 200" not in stderr or "api-watch: HTTP 426" in stderr:
            fail("the status request was not answered with a document:\n" + stderr)
        expect_lines(stderr, ["click mic (start)", "state connecting", "state recording", "state stopping",
                              "final after ", "COPY_OK (", "COPIED_HIDE_OK", "LOG_OK (1 entries)", "exit 0"])
        lines = test_lines(stderr)
        click = [s for s, m in lines if m == "click mic (start)"]
        # Stamped about 1.5 s after the driver was made; the clock restarts there.
        if not click or not 1.4 <= click[0] <= 3.0:
            fail("the click is stamped %s" % click)
        after_click = lines[[m for _, m in lines].index("click mic (start)") + 1]
        if after_click[0] > 1.0:
            fail("the clock did not restart at the click: %s" % (after_click,))
        expect_pictures(snapshots, ["0-idle-mic.png", "1-recording-mic.png", "1-recording-bubble.png",
                                    "1-live-bubble.png", "2-finishing-bubble.png", "3-final-bubble.png",
                                    "4-copied-bubble.png", "5-hidden-mic.png", "7-popover.png"])
        # The bubble is hidden before the click and after the copy: no picture of it then.
        for absent in ("0-idle-bubble.png", "5-hidden-bubble.png"):
            if os.path.exists(os.path.join(snapshots, absent)):
                fail("a hidden bubble was pictured: " + absent)
        print("scripted take passed; pictures in " + snapshots)
    finally:
        run.close()


def scenario_snapshots(args):
    run = Run(args, "snapshots")
    try:
        snapshots = os.path.join(run.out, "snapshots")
        status, stderr = run.veska({"VESKA_TEST_UI": "", "VESKA_TEST_SNAPSHOT_DIR": snapshots}, timeout=60)
        if status != 0:
            fail("snapshot mode ended with %d:\n%s" % (status, stderr))
        expect_pictures(snapshots, ["ui-popover.png", "ui-settings.png", "ui-log.png"])
        width, height = png_size(os.path.join(snapshots, "ui-log.png"))
        if (width, height) != (520, 420):
            fail("the log is framed to %dx%d" % (width, height))
        if "click mic" in stderr:
            fail("snapshot mode clicked the microphone")
        print("snapshot mode passed; pictures in " + snapshots)
    finally:
        run.close()


class Recorder:
    """The whole virtual screen into a video file, while the walk runs."""

    def __init__(self, path):
        self.path = path
        self.proc = None
        if not shutil.which("ffmpeg"):
            fail("ffmpeg is missing, so the walk cannot be recorded: scripts/setup-debian.sh installs it")
        size = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
        match = re.search(r"dimensions:\s+(\d+x\d+)", size)
        self.proc = subprocess.Popen(
            ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-framerate", "10",
             "-video_size", match.group(1) if match else "1280x800", "-i", os.environ["DISPLAY"],
             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=open(path + ".log", "w"))

    def stop(self):
        if not self.proc:
            return
        try:
            self.proc.communicate(b"q", timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        if not os.path.exists(self.path) or os.path.getsize(self.path) < 10000:
            fail("the walk's video was not written: " + self.path)
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                self.path], capture_output=True, text=True)
        print("walk video: %s (%s s)" % (self.path, probe.stdout.strip() or "?"))


def scenario_walk(args):
    run = Run(args, "walk")
    recorder = None
    try:
        run.start_standin(uncertain=True)
        snapshots = os.path.join(run.out, "snapshots")
        exports = os.path.join(run.out, "export", "new")
        env = {"VESKA_TEST_AUTORUN": "1", "VESKA_TEST_VIDEO": "1", "VESKA_TEST_WAV": run.wav(),
               "VESKA_TEST_SNAPSHOT_DIR": snapshots, "VESKA_TEST_EXPORT_DIR": exports}
        recorder = Recorder(os.path.join(run.out, "walk.mp4"))
        status, stderr = run.veska(env, timeout=120)
        recorder.stop()
        if status != 0:
            fail("the walk ended with %d:\n%s" % (status, stderr))
        expect_lines(stderr, ["HIGHLIGHT_OK (2 unsure runs in the bubble)", "LOG_HIGHLIGHT_OK (2 uncertain)",
                              "STORAGE text+audio", "CONFIRM_SHOWN", "STORAGE_OK text only", "EXPORT panel",
                              "EXPORT_OK (", "exit 0"])
        done = [s for s, m in test_lines(stderr) if m == "exit 0"]
        if not done or done[0] > 90:
            fail("the walk took %s s" % done)
        zips = [f for f in os.listdir(exports) if f.endswith(".zip")]
        if len(zips) != 1:
            fail("export folder holds %s" % zips)
        with open(os.path.join(exports, zips[0]), "rb") as f:
            if f.read(4) != b"PK\x03\x04":
                fail("the export is not a ZIP archive")
        listing = subprocess.run(["unzip", "-l", os.path.join(exports, zips[0])], capture_output=True, text=True)
        if "veska-dictations.json" not in listing.stdout:
            fail("the archive lacks the log:\n" + listing.stdout)
        expect_pictures(snapshots, ["v1-final-bubble.png"])
        print("walk passed in %.1f s after the click" % done[0])
    finally:
        if recorder and recorder.proc and recorder.proc.poll() is None:
            recorder.proc.kill()
        run.close()


# Some paths end on the program's own timers (the unanswered stop's 30 s, the 90 s limit): the table runs them
# this many times faster (VESKA_TEST_TIME_SCALE), which leaves the limit (18 s) well above a take that ends on
# its own. "no service" ends on the limit alone, so it takes a larger factor.
EXIT_TIME_SCALE = "5"

# name, stand-in (None: nothing listens), environment, expected status, a line the run must log.
EXIT_TABLE = [
    ("no service", None, {"VESKA_TEST_TIME_SCALE": "30"}, 3, "TIMEOUT"),
    ("no service, problem expected", None, {"VESKA_TEST_EXPECT_PROBLEM": "1"}, 0, "bubble problem: "),
    ("no text", {"connections": [{"empty_final": True}]}, {}, 4, "CHECK FAILED: bubble is not showing the final"),
    ("refused take", {"connections": [{"error": {"code": "bad_request", "message": "refused by the test"}}]}, {},
     2, "take failed: "),
    ("walk without unsure words", {"uncertain": False}, {"VESKA_TEST_VIDEO": "1"}, 4,
     "CHECK FAILED: the final has no unsure word (does the mock send uncertain?)"),
    # A normal close after the stop with no final ends the take by the no-text rule (it used to hang to the
    # timeout): the scripted audio holds speech, so the take fails with its audio kept for Retry.
    ("close without a final", {"connections": [{"at_stop": {"close": [1000, "done"]}}]}, {}, 2,
     "take failed: No text came back \u2014 Retry"),
    ("error after the stop", {"connections": [{"at_stop": {"error": {"code": "internal", "message": "engine fault"},
                                                           "close": [1011, "internal"]}}]},
     {"VESKA_TEST_EXPECT_PROBLEM": "1"}, 0,
     "bubble problem: Something went wrong \u2014 your recording is saved [Retry, Discard]"),
    ("unanswered stop", {"connections": [{"at_stop": {"ignore": True}}]}, {"VESKA_TEST_EXPECT_PROBLEM": "1"}, 0,
     "bubble problem: Something went wrong \u2014 your recording is saved [Retry, Discard]"),
]


def scenario_exit_statuses(args):
    failures = []
    for name, standin, extra, expected, line in EXIT_TABLE:
        run = Run(args, "exit-statuses/" + name.replace(" ", "-").replace(",", ""))
        try:
            if standin is None:
                run.server = "ws://127.0.0.1:9"  # the discard port: nothing listens
            else:
                run.start_standin(uncertain=standin.get("uncertain", True), connections=standin.get("connections"))
            env = {"VESKA_TEST_AUTORUN": "1", "VESKA_TEST_WAV": run.wav(),
                   "VESKA_TEST_TIME_SCALE": EXIT_TIME_SCALE}
            env.update(extra)
            started = time.monotonic()
            status, stderr = run.veska(env, timeout=120)
            messages = [m for _, m in test_lines(stderr)]
            logged = any(m.startswith(line) for m in messages)
            scaled = "time scale " + env["VESKA_TEST_TIME_SCALE"] in messages
            ended = messages[-1] if messages else ""
            verdict = "ok" if status == expected and logged and scaled and ended == "exit %d" % expected else "WRONG"
            print("%-28s status %d (expected %d) after %4.1f s, %s: %s" %
                  (name, status, expected, time.monotonic() - started, verdict, line))
            if verdict != "ok":
                failures.append("%s: status %d, last line %r\n%s" % (name, status, ended, stderr))
        finally:
            run.close()
    if failures:
        fail("\n".join(failures))


HOLD_FN_NOTE = "Hold Fn isn't available on this desktop; the shortcut is now Ctrl+Alt+Space"
FOREIGN_WORDS = re.compile("\u2303|\u2325|\u2318|macOS|System Settings|Apple|Touch Bar|\\bMac\\b")


def foreign_lines(text):
    """The lines that name another desktop."""
    return [line for line in text.splitlines() if FOREIGN_WORDS.search(line)]


def scenario_linux_words(args):
    if foreign_lines("unavailable on this Mac") != ["unavailable on this Mac"] or foreign_lines("veska-macos iMac"):
        fail("the word check itself is wrong")
    run = Run(args, "linux-words")
    try:
        settings_path = os.path.join(run.home, "config", "Veska", "defaults.json")
        os.makedirs(os.path.dirname(settings_path))
        with open(settings_path, "w") as out:
            # Settings that open by themselves for a missing permission would ask for a consent first.
            json.dump({"veska.settings.v1": {"text": json.dumps({"shortcut": "holdFn", "languages": ["en"]})},
                       "veska.openedSettingsForPermissions": True}, out)
        log_path = os.path.join(run.home, "state", "Veska", "veska.log")
        env = dict(os.environ,
                   XDG_CONFIG_HOME=os.path.join(run.home, "config"),
                   XDG_STATE_HOME=os.path.join(run.home, "state"),
                   XDG_DATA_HOME=os.path.join(run.home, "data"),
                   XDG_RUNTIME_DIR=os.path.join(run.home, "runtime"),
                   QT_QPA_PLATFORM="xcb", TMPDIR=run.work, VESKA_SERVER="ws://127.0.0.1:9")
        for name in ("VESKA_TEST_AUTORUN", "VESKA_TEST_UI", "VESKA_TEST_VIDEO", "VESKA_TEST_SNAPSHOT_DIR"):
            env.pop(name, None)
        reports = []
        for launch in (1, 2):
            err_path = os.path.join(run.out, "launch%d.stderr" % launch)
            proc = subprocess.Popen([args.veska], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=open(err_path, "w"), env=env)
            run.procs.append(proc)
            deadline = time.monotonic() + 30
            stderr = ""
            while "shortcut on (" not in stderr and time.monotonic() < deadline and proc.poll() is None:
                time.sleep(0.2)
                with open(err_path, encoding="utf-8", errors="replace") as f:
                    stderr = f.read()
            time.sleep(1.0)  # the launch's remaining lines
            proc.send_signal(signal.SIGTERM)
            proc.wait(10)
            with open(err_path, encoding="utf-8", errors="replace") as f:
                stderr = f.read()
            if "shortcut on (Ctrl+Alt+Space, registered)" not in stderr:
                fail("launch %d did not install the default combination:\n%s" % (launch, stderr))
            notes = stderr.count(HOLD_FN_NOTE)
            if notes != (1 if launch == 1 else 0):
                fail("launch %d wrote the note %d times:\n%s" % (launch, notes, stderr))
            with open(settings_path) as f:
                stored = json.loads(json.load(f)["veska.settings.v1"]["text"])
            if stored.get("shortcut") != "combo":
                fail("after launch %d the stored shortcut is %r" % (launch, stored.get("shortcut")))
            reports.append(("launch %d stderr" % launch, stderr))
        with open(log_path, encoding="utf-8") as f:
            log = f.read()
        if log.count(HOLD_FN_NOTE) != 1:
            fail("the diagnostic log holds the note %d times:\n%s" % (log.count(HOLD_FN_NOTE), log))
        reports.append(("diagnostic log", log))

        # Every window the program has, rendered by itself: the popover, settings and the dictation log (its
        # footer then names an unencrypted loopback server).
        run.server = "ws://127.0.0.1:9"
        snapshots = os.path.join(run.out, "snapshots")
        status, stderr = run.veska({"VESKA_TEST_UI": "", "VESKA_TEST_SNAPSHOT_DIR": snapshots}, timeout=60)
        if status != 0:
            fail("the windows' run ended with %d:\n%s" % (status, stderr))
        expect_pictures(snapshots, ["ui-popover.png", "ui-settings.png", "ui-log.png"])
        reports.append(("windows' run stderr", stderr))
        found = ["%s: %s" % (where, line) for where, text in reports for line in foreign_lines(text)]
        if found:
            fail("lines that name another desktop:\n" + "\n".join(found))
        print("linux words passed; the note once, nothing foreign in %s; pictures in %s" %
              (", ".join(where for where, _ in reports), snapshots))
    finally:
        run.close()


def scenario_paragraphs(args):
    run = Run(args, "paragraphs")
    try:
        run.start_standin(connections=[{"para_text": PARAGRAPHS}])
        snapshots = os.path.join(run.out, "snapshots")
        status, stderr = run.veska({"VESKA_TEST_AUTORUN": "1", "VESKA_TEST_WAV": run.wav(),
                                    "VESKA_TEST_SNAPSHOT_DIR": snapshots})
        if status != 0:
            fail("the take with a paragraph result ended with %d:\n%s" % (status, stderr))
        expect_lines(stderr, ["paragraphs (", "COPY_OK (", "COPIED_HIDE_OK", "LOG_OK (1 entries)", "exit 0"])
        if not any(m.startswith("COPY_OK") and "the paragraph text" in m for _, m in test_lines(stderr)):
            fail("the copy was not checked against the paragraph text:\n" + stderr)
        expect_pictures(snapshots, ["3-final-bubble.png", "4-copied-bubble.png"])
        print("paragraph take passed; pictures in " + snapshots)
    finally:
        run.close()


def scenario_field(args):
    if not args.fields:
        fail("the field scenario needs --fields (the veska-qt-fields program)")
    run = Run(args, "field")
    try:
        run.start_standin(connections=[{"para_text": PARAGRAPHS}])
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        fields = subprocess.Popen([args.fields, "edit", ""], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=env, text=True)
        run.procs.append(fields)
        if not fields.stdout.readline().startswith("ready "):
            fail("the text field application did not get ready")
        snapshots = os.path.join(run.out, "snapshots")
        status, stderr = run.veska({"VESKA_TEST_AUTORUN": "1", "VESKA_TEST_WAV": run.wav(),
                                    "VESKA_TEST_SNAPSHOT_DIR": snapshots, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        if status != 0:
            fail("the take into a focused field ended with %d:\n%s" % (status, stderr))
        expect_lines(stderr, ["paragraphs (", "INSERTED_OK (", "FIELD_OK (",
                              "INSERTED_HIDE_OK", "LOG_OK (1 entries)", "exit 0"])
        if any(m.startswith("COPY_OK") for _, m in test_lines(stderr)):
            fail("the bubble was clicked although the final went into the field")
        fields.stdin.write("text\n")
        fields.stdin.flush()
        held = json.loads(fields.stdout.readline())
        if held not in (SENTENCE, PARAGRAPHS):
            fail("the field holds %r" % held)
        expect_pictures(snapshots, ["3-inserted-bubble.png"])
        print("take into a focused field passed (%s); pictures in %s" %
              ("the paragraph text" if held == PARAGRAPHS else "the final", snapshots))
    finally:
        run.close()


def scenario_keep_audio(args):
    run = Run(args, "keep-audio")
    try:
        run.start_standin()
        status, stderr = run.veska({"VESKA_TEST_AUTORUN": "1", "VESKA_TEST_WAV": run.wav(),
                                    "VESKA_TEST_STORAGE": "keepTextAndAudio"})
        if status != 0:
            fail("the keep-audio take ended with %d:\n%s" % (status, stderr))
        expect_lines(stderr, ["storage keepTextAndAudio", "COPY_OK (", "LOG_OK (1 entries)", "exit 0"])
        kept = []
        for folder, _, files in os.walk(os.path.join(run.home, "data")):
            kept += [os.path.join(folder, name) for name in files if not name.startswith(".")]
        if not kept:
            fail("no recording was kept under keepTextAndAudio")
        print("keep-audio take passed; kept %s" % ", ".join(os.path.relpath(f, run.home) for f in sorted(kept)))
    finally:
        run.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--veska", required=True)
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))))
    parser.add_argument("--out", required=True)
    parser.add_argument("--fields", help="the veska-qt-fields program (the field scenario)")
    parser.add_argument("scenario")
    args = parser.parse_args()
    if os.environ.get("VESKA_DESKTOP_SESSION") != "1":
        print("skipped: needs the private desktop (scripts/desktop-session.sh)")
        sys.exit(77)
    table = {
        "scripted-take": scenario_scripted_take,
        "snapshots": scenario_snapshots,
        "walk": scenario_walk,
        "exit-statuses": scenario_exit_statuses,
        "linux-words": scenario_linux_words,
        "paragraphs": scenario_paragraphs,
        "field": scenario_field,
        "keep-audio": scenario_keep_audio,
    }
    if args.scenario not in table:
        parser.error("unknown scenario " + args.scenario)
    table[args.scenario](args)


if __name__ == "__main__":
    main()
