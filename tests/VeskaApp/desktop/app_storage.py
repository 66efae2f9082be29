#!/usr/bin/python3
"""Drives the real `veska` program against hostile storage on the private test desktop.

    app_storage.py --veska BIN --fields BIN --out DIR SCENARIO

Same desktop, stand-in service and text field as app_take.py (whose Desktop and helpers it uses).

Scenarios:
  read-only-settings  the settings folder stops taking writes (a read-only bind mount when run as root, whom no
                      mode stops; mode 0500 otherwise): a take's text still lands in the field, the diagnostic
                      log has one line for the failed save, the popover's status line reads "Can't save settings
                      and history: <reason>" (over AT-SPI and in a screenshot), and once the folder takes
                      writes again the entry is in the settings file and the line is gone
  kill-during-write   veska with VESKA_TEST_WRITE_LOOP=1 (the settings and a recording written without pause)
                      is killed with SIGKILL the moment a temporary file shows, again and again; the next normal
                      start leaves no temporary file and no samples without metadata
  fifo-files          a FIFO in place of the settings file and of the diagnostic log: veska starts and quits
                      (on SIGTERM) within bounded times and leaves both FIFOs as they were
  private-modes       under umask 022, a first start and then a take keeping text and audio: every folder
                      veska made under its Veska folders is 0700 and every file in them 0600
Exits 0 when the scenario's checks hold, 1 otherwise, 77 when the desktop is missing.
"""

import json
import os
import re
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_take import (Atspi, Desktop, check_inserted, fail, keys, mic_window, push_to_talk,  # noqa: E402
                      run_scenarios, wait_for)

STARTED = re.compile(r"shortcuts? (on|off)|could not be registered")
SAVE_FAILED = "settings and history not saved"
PROBLEM_PREFIX = "Can't save settings and history: "


def veska_folders(d):
    return {
        "config": os.path.join(d.home, "config", "Veska"),
        "state": os.path.join(d.home, "state", "Veska"),
        "data": os.path.join(d.home, "data", "Veska"),
    }


def recordings_folder(d):
    return os.path.join(veska_folders(d)["data"], "recordings")


def start_plain(d, extra_env=None, umask=0o022, wait=True):
    """veska over the Desktop's folders without writing its settings first (the scenario has prepared them)."""
    env = dict(os.environ,
               VESKA_SERVER=d.server,
               XDG_CONFIG_HOME=os.path.join(d.home, "config"),
               XDG_STATE_HOME=os.path.join(d.home, "state"),
               XDG_DATA_HOME=os.path.join(d.home, "data"),
               XDG_RUNTIME_DIR=os.path.join(d.home, "runtime"),
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_QPA_PLATFORM="xcb")
    env.update(extra_env or {})
    d.veska_err = os.path.join(d.out, "veska.stderr")
    if not getattr(d, "stderr_kept", False):
        # A scenario's runs share one file; an earlier scenario run's lines must not count.
        open(d.veska_err, "w").close()
        d.stderr_kept = True
    before = len(d.stderr())
    proc = subprocess.Popen([d.args.veska], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=open(d.veska_err, "a"), env=env, preexec_fn=lambda: os.umask(umask))
    d.procs.append(proc)
    d.veska = proc
    if wait:
        started = time.monotonic()
        wait_for(lambda: STARTED.search(d.stderr()[before:]) or proc.poll() is not None, 20,
                 "veska to finish starting")
        if proc.poll() is not None:
            fail("veska ended while starting, status %d:\n%s" % (proc.returncode, d.stderr()))
        return time.monotonic() - started
    return None


def stop(d, timeout=10):
    """SIGTERM and the time the program took to end; fails when it does not end within `timeout` seconds."""
    proc = d.veska
    started = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        fail("veska did not quit within %d s of SIGTERM" % timeout)
    d.procs.remove(proc)
    d.veska = None
    return time.monotonic() - started


def write_settings(d, **settings):
    """Merges settings into the stored record, keeping the file (and its mode) that veska made."""
    path = os.path.join(veska_folders(d)["config"], "defaults.json")
    with open(path, "r+") as f:
        stored = json.load(f)
        record = json.loads(stored.get("veska.settings.v1", {}).get("text", "{}"))
        record.update(settings)
        stored["veska.settings.v1"] = {"text": json.dumps(record)}
        stored["veska.openedSettingsForPermissions"] = True
        f.seek(0)
        f.truncate()
        json.dump(stored, f)


def leftovers(d):
    """Temporary files and samples without metadata under veska's folders."""
    found = []
    for folder in (veska_folders(d)["config"], recordings_folder(d)):
        if not os.path.isdir(folder):
            continue
        names = os.listdir(folder)
        for name in names:
            if name.startswith(".") and ".tmp-" in name:
                found.append(os.path.join(folder, name))
            elif name.endswith(".s16le") and name[:-len(".s16le")] + ".json" not in names:
                found.append(os.path.join(folder, name))
    return sorted(found)


class ReadOnlyFolder:
    """A folder that refuses writes until undone: a read-only bind mount for root (whom modes do not stop),
    mode 0500 for anyone else."""

    def __init__(self, path):
        self.path = path
        self.mounted = False
        if os.geteuid() == 0:
            subprocess.run(["mount", "--bind", path, path], check=True)
            self.mounted = True
            subprocess.run(["mount", "-o", "remount,ro,bind", path], check=True)
        else:
            os.chmod(path, 0o500)
        probe = os.path.join(path, ".probe")
        try:
            open(probe, "w").close()
            os.unlink(probe)
            fail("the folder still takes writes: " + path)
        except OSError:
            pass

    def undo(self):
        if self.mounted:
            subprocess.run(["umount", self.path], check=True)
            self.mounted = False
        else:
            os.chmod(self.path, 0o700)


def stored_log_text(d):
    with open(os.path.join(veska_folders(d)["config"], "defaults.json")) as f:
        stored = json.load(f)
    return stored.get("veska.dictations.v1", {}).get("text", "")


def scenario_read_only_settings(args):
    d = Desktop(args, "read-only-settings")
    folder = None
    try:
        atspi = Atspi()
        d.start_standin()
        d.start_fields()
        d.start_veska("holdCtrlOpt", showMicOnScreen=True)
        _, x, y = wait_for(mic_window, 10, "the on-screen microphone")
        wav = d.speech()
        folder = ReadOnlyFolder(veska_folders(d)["config"])
        _, shot = push_to_talk(d, atspi, wav)
        check_inserted(d, atspi, shot)
        failed = wait_for(lambda: [line for line in d.log_file().splitlines() if SAVE_FAILED in line], 10,
                          "the failed save in the diagnostic log")
        print("logged: " + failed[0])
        # The retries while the folder still refuses add nothing to the log.
        time.sleep(6)
        failed = [line for line in d.log_file().splitlines() if SAVE_FAILED in line]
        if len(failed) != 1:
            fail("expected one line for the failed save, found %d:\n%s" % (len(failed), "\n".join(failed)))
        if "synthesiser" in stored_log_text(d):
            fail("the entry reached the settings file while its folder refused writes")
        # The popover opens from the microphone's context menu on a desktop without a tray.
        keys("mousemove", str(x + 40), str(y + 40), "click", "3")
        time.sleep(1.0)
        print("popover screenshot: " + d.screenshot("popover-save-problem.png"))
        deadline = time.monotonic() + 10
        problem = []
        while not problem and time.monotonic() < deadline:
            problem = [t for t in atspi.texts(d.veska.pid) if t.startswith(PROBLEM_PREFIX)]
            time.sleep(0.1)
        if not problem:
            fail("the popover's status line does not say the save failed: " + " | ".join(atspi.texts(d.veska.pid)))
        print("status line: " + problem[0])
        folder.undo()
        folder = None
        wait_for(lambda: "synthesiser" in stored_log_text(d), 15, "the kept entry written once the folder is writable")
        wait_for(lambda: "settings and history saved again" in d.log_file(), 5, "the line saying the save recovered")
        wait_for(lambda: not [t for t in atspi.texts(d.veska.pid) if t.startswith(PROBLEM_PREFIX)], 5,
                 "the status line to drop the problem")
        print("status line after recovery: " + " | ".join(
            t for t in atspi.texts(d.veska.pid) if t in ("Ready to dictate", "Recording — speak now")))
        print("popover screenshot after recovery: " + d.screenshot("popover-saved-again.png"))
    finally:
        if folder:
            folder.undo()
        d.close()


def scenario_kill_during_write(args):
    d = Desktop(args, "kill-during-write")
    try:
        d.start_standin()
        kills = 24
        for index in range(kills):
            start_plain(d, {"VESKA_TEST_WRITE_LOOP": "1"}, wait=False)
            # Alternate between the settings folder and the recordings folder; kill the moment a temporary shows.
            folder = veska_folders(d)["config"] if index % 2 == 0 else recordings_folder(d)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                try:
                    if any(".tmp-" in name for name in os.listdir(folder)):
                        break
                except FileNotFoundError:
                    pass
            d.veska.send_signal(signal.SIGKILL)
            d.veska.wait()
            d.procs.remove(d.veska)
            d.veska = None
        left = leftovers(d)
        print("after %d kills: %d leftovers" % (kills, len(left)))
        for path in left:
            print("  " + os.path.relpath(path, d.home) + " (%d bytes)" % os.path.getsize(path))
        if not left:
            fail("no kill landed inside a write: the loop proved nothing")
        start_plain(d)
        remaining = leftovers(d)
        if remaining:
            fail("a normal start left: " + ", ".join(remaining))
        log = d.log_file()
        removed = re.findall(r"removed \d+ leftover temporary files from .*", log)
        print("normal start: no leftovers; " + (removed[-1] if removed else "(temporaries only in recordings)"))
        stop(d)
    finally:
        d.close()


def scenario_fifo_files(args):
    d = Desktop(args, "fifo-files")
    try:
        d.start_standin()
        settings = os.path.join(veska_folders(d)["config"], "defaults.json")
        log = os.path.join(veska_folders(d)["state"], "veska.log")
        os.makedirs(os.path.dirname(log), exist_ok=True)
        os.mkfifo(settings, 0o600)
        os.mkfifo(log, 0o600)
        took = start_plain(d)
        print("started in %.1f s with FIFOs as the settings file and the log" % took)
        refused = wait_for(lambda: [line for line in d.stderr().splitlines() if "is not a regular file" in line], 10,
                           "veska to say the log is not a regular file")
        print("\n".join(refused))
        took = stop(d)
        print("quit in %.1f s" % took)
        for path in (settings, log):
            if not stat.S_ISFIFO(os.lstat(path).st_mode):
                fail("the FIFO was replaced: " + path)
    finally:
        d.close()


def scenario_private_modes(args):
    d = Desktop(args, "private-modes")
    try:
        atspi = Atspi()
        os.rmdir(veska_folders(d)["config"])
        d.start_standin()
        d.start_fields()
        start_plain(d)
        stop(d)
        write_settings(d, shortcut="holdCtrlOpt", languages=["en"], insertIntoFocusedField=True,
                       storage="keepTextAndAudio")
        start_plain(d)
        _, shot = push_to_talk(d, atspi, d.speech())
        check_inserted(d, atspi, shot)
        wait_for(lambda: os.path.isdir(recordings_folder(d)) and any(
            name.endswith(".s16le") for name in os.listdir(recordings_folder(d))), 15, "the take's recording")
        stop(d)
        checked = 0
        wrong = []
        for root in veska_folders(d).values():
            if not os.path.isdir(root):
                fail("veska made no folder " + root)
            for folder, subfolders, files in os.walk(root):
                for path, wanted in [(folder, 0o700)] + [(os.path.join(folder, f), 0o600) for f in files]:
                    mode = stat.S_IMODE(os.lstat(path).st_mode)
                    checked += 1
                    if mode != wanted:
                        wrong.append("%s %o (wanted %o)" % (os.path.relpath(path, d.home), mode, wanted))
        if wrong:
            fail("entries with other modes under umask 022:\n" + "\n".join(wrong))
        print("%d folders and files under the Veska folders, all private" % checked)
    finally:
        d.close()


def main():
    run_scenarios({
        "read-only-settings": scenario_read_only_settings,
        "kill-during-write": scenario_kill_during_write,
        "fifo-files": scenario_fifo_files,
        "private-modes": scenario_private_modes,
    })


if __name__ == "__main__":
    main()
