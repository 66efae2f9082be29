#!/usr/bin/python3
"""The clipboard and the instance lock of the real `veska` program on the private test desktop.

    app_clipboard.py --veska BIN --fields BIN --manager BIN --out DIR SCENARIO

Scenarios:
  clipboard-at-quit  a GTK program owns the user's copy (text, HTML, PNG); a push-to-talk take pastes into a
                     Chromium input (the blind paste) and the user's copy is put back. Without a clipboard
                     manager `veska` quits as fast as after a take with no paste, and the clipboard is empty
                     afterwards; with the manager stub (veska-clipboard-manager-stub) running, a second paste still
                     lands the dictated text, and a quit straight after it hands the stub the user's content,
                     never the dictated text, which the stub keeps offering
  single-instance    a second `veska` on the same display does not run beside the first (it opens the first's
                     popover and ends with status 0), with or without XDG_RUNTIME_DIR,
                     whichever of the two the first had
Exits 0 when the checks hold, 1 otherwise, 77 outside the private desktop.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_take  # noqa: E402
from app_take import ARROW, SENTENCE, fail, run_scenarios, wait_for  # noqa: E402

HELPER = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "VeskaLinux",
                      "helpers", "desktop_helper.py")
# A 1x1 PNG: an image among the user's formats.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763f8cfc0"
                    "00000301010018dd8db00000000049454e44ae426082")
USER_TEXT = "the user's own copy"
USER_HTML = "<b>the user's</b> copy"


class Lines:
    """A helper program whose standard output is read line by line, with a deadline."""

    def __init__(self, command, **kwargs):
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, **kwargs)
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.seen = []
        self.partial = ""

    def poll(self):
        try:
            self.partial += os.read(self.proc.stdout.fileno(), 65536).decode("utf-8", "replace")
        except BlockingIOError:
            pass
        while "\n" in self.partial:
            line, self.partial = self.partial.split("\n", 1)
            self.seen.append(line)
        return self.seen

    def wait_line(self, wanted, timeout):
        return wait_for(lambda: wanted in self.poll(), timeout, wanted + " from " + self.proc.args[0])

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def clipboard_now(target):
    out = subprocess.run(["/usr/bin/python3", HELPER, "clipboard-read", target], capture_output=True, text=True,
                         timeout=20).stdout.split()
    return out[0] if out else ""


class ChromiumPage:
    """Chromium on a local page whose input has the focus; the page writes the input's value into its title."""

    def __init__(self, work):
        page = os.path.join(work, "page.html")
        with open(page, "w") as f:
            f.write("<!doctype html><meta charset=\"utf-8\"><title>loading</title><input id=\"field\" autofocus>"
                    "<script>const field = document.getElementById('field');"
                    "field.addEventListener('input', () => { document.title = 'value:' + field.value; });"
                    "window.addEventListener('load', () => { field.focus(); document.title = 'value:'; });"
                    "</script>")
        if not os.path.exists("/usr/bin/chromium"):
            fail("chromium is missing: scripts/setup-debian.sh installs it")
        self.proc = subprocess.Popen(
            ["/usr/bin/chromium", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--password-store=basic",
             "--user-data-dir=" + os.path.join(work, "profile"), "file://" + page],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, ACCESSIBILITY_ENABLED="1"))
        wait_for(lambda: self.value() is not None, 60, "the Chromium page in front")

    @staticmethod
    def value():
        title = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True,
                               text=True).stdout.rstrip("\n")
        suffix = " - Chromium"
        if not title.startswith("value:") or not title.endswith(suffix):
            return None
        return title[len("value:"):-len(suffix)]

    def clear(self):
        app_take.keys("key", "ctrl+a", "BackSpace")
        wait_for(lambda: self.value() == "", 10, "the input to be empty")

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def timed_quit(d):
    started = time.monotonic()
    d.close_veska()
    return time.monotonic() - started


def paste_take(d, page, wav, wait_for_restore=True):
    """One push-to-talk take whose final the blind paste puts into the page; the user's copy comes back (or is
    still held back when `wait_for_restore` is false)."""
    restores = d.log_file().count("clipboard " + ARROW + " restored")
    app_take.push_to_talk(d, None, wav)
    wait_for(lambda: app_take.normalised(page.value()) == app_take.normalised(SENTENCE), 30,
             "the final text in the Chromium input")
    if not wait_for_restore:
        return
    line = wait_for(lambda: (lambda t: t if t.count("clipboard " + ARROW + " restored") > restores else None)(
        d.log_file()), 15, "the clipboard restore line")
    if "clipboard " + ARROW + " restored (formatsNotRestored=0)" not in line:
        fail("the restore lost formats:\n" + line)
    if "final " + ARROW + " paste (unreadable focus)" not in d.log_file():
        fail("the take did not take the paste route:\n" + d.log_file())


def scenario_clipboard_at_quit(args):
    d = app_take.Desktop(args, "clipboard-at-quit")
    png = os.path.join(d.work, "user.png")
    with open(png, "wb") as f:
        f.write(PNG)
    helpers = []
    page = None
    try:
        d.start_standin()
        wav = d.speech()
        page = ChromiumPage(d.work)

        # The time a quit takes with nothing of ours on the clipboard: the measure for the others.
        d.start_veska("holdCtrlOpt")
        baseline = timed_quit(d)

        # No clipboard manager: the user's copy is back after the paste, and gone with the program.
        owner = Lines(["/usr/bin/python3", HELPER, "clipboard-own", USER_TEXT, USER_HTML, png])
        helpers.append(owner)
        owner.wait_line("READY", 20)
        d.start_veska("holdCtrlOpt")
        paste_take(d, page, wav)
        if clipboard_now("UTF8_STRING") != USER_TEXT.encode().hex():
            fail("the user's copy is not back after the paste")
        owner.close()
        without_manager = timed_quit(d)
        print("quit: %.2f s with nothing of ours on the clipboard, %.2f s holding the user's copy without a "
              "manager" % (baseline, without_manager))
        if without_manager > baseline + 0.5:
            fail("quitting without a clipboard manager takes longer than before: %.2f s against %.2f s"
                 % (without_manager, baseline))
        if clipboard_now("UTF8_STRING") != "NONE":
            fail("with no clipboard manager something still offers a clipboard after the quit")

        # With the manager stub: the paste still lands, and at quit the stub gets the user's copy.
        manager = Lines([args.manager])
        helpers.append(manager)
        manager.wait_line("READY", 10)
        owner = Lines(["/usr/bin/python3", HELPER, "clipboard-own", USER_TEXT, USER_HTML, png])
        helpers.append(owner)
        owner.wait_line("READY", 20)
        page.clear()
        d.start_veska("holdCtrlOpt")
        # The quit follows the paste at once, while the dictated text may still be on the clipboard.
        paste_take(d, page, wav, wait_for_restore=False)
        owner.close()
        if "STORED" in manager.poll():
            fail("the manager was asked to save before the quit")
        log = d.log_file()
        with_manager = timed_quit(d)
        restored_before_quit = "clipboard " + ARROW + " restored" in log
        print("the paste's restore ran " + ("before the quit" if restored_before_quit else "at the quit"))
        manager.wait_line("OWNING", 10)
        saved = {}
        for line in manager.seen:
            parts = line.split(" ")
            if parts[0] == "SAVED":
                saved[parts[1]] = parts[2] if len(parts) > 2 else ""
        print("quit with the manager: %.2f s; it saved %s" % (with_manager, ", ".join(sorted(saved))))
        for target, content in (("UTF8_STRING", USER_TEXT.encode()), ("text/html", USER_HTML.encode()),
                                ("image/png", PNG)):
            if saved.get(target) != content.hex():
                fail("the manager did not receive the user's %s: %s" % (target, saved.get(target)))
        for target, content in saved.items():
            if "synthesiser" in bytes.fromhex(content).decode("utf-8", "replace"):
                fail("the manager received the dictated text as " + target)
        if clipboard_now("UTF8_STRING") != USER_TEXT.encode().hex():
            fail("after the quit the clipboard does not offer the user's copy")
        print("the manager holds the user's copy after the quit; the dictated text never reached it")
    finally:
        for helper in reversed(helpers):
            helper.close()
        if page:
            page.close()
        d.close()


def scenario_single_instance(args):
    d = app_take.Desktop(args, "single-instance")
    try:
        d.server = "ws://127.0.0.1:9"
        other_runtime = tempfile.mkdtemp(prefix="veska-other-runtime-")
        os.chmod(other_runtime, 0o700)
        for first_has_runtime in (True, False):
            d.start_veska("holdCtrlOpt")
            if not first_has_runtime:
                d.close_veska()
                env = dict(d.veska_env)
                del env["XDG_RUNTIME_DIR"]
                d.veska_err = os.path.join(d.out, "veska-no-runtime.stderr")
                d.veska = subprocess.Popen([args.veska], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=open(d.veska_err, "w"), env=env)
                d.procs.append(d.veska)
                wait_for(lambda: "shortcuts on (" in d.stderr(), 20, "the first program without XDG_RUNTIME_DIR")
            for runtime in (None, other_runtime, os.path.join(d.home, "runtime")):
                env = dict(d.veska_env)
                env.pop("XDG_RUNTIME_DIR")
                if runtime:
                    env["XDG_RUNTIME_DIR"] = runtime
                heard = d.stderr().count("started again: the popover opens")
                second = subprocess.run([args.veska], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                        env=env, timeout=30)
                what = "first %s XDG_RUNTIME_DIR, second with %s" % ("with" if first_has_runtime else "without",
                                                                      runtime or "none")
                # It hands over to the running program (which opens its popover) and ends with status 0.
                if second.returncode != 0 or "already running" not in second.stderr:
                    fail("a second program started (%s): status %d, %s" % (what, second.returncode, second.stderr))
                # The second ends only after the first answered, which it does after this line.
                if d.stderr().count("started again: the popover opens") != heard + 1:
                    fail("the running program never heard the second start (%s)" % what)
                print("handed over: " + what)
            d.close_veska()
    finally:
        d.close()



def main():
    run_scenarios({
        "clipboard-at-quit": scenario_clipboard_at_quit,
        "single-instance": scenario_single_instance,
    }, extra_arguments=("--manager",))


if __name__ == "__main__":
    main()
