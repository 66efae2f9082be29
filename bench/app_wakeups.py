#!/usr/bin/python3
"""What the whole `veska` program costs while it records and while it waits: CPU, context switches, wake-ups.

    bench/app_wakeups.py --veska build/release/src/VeskaApp/veska \\
                         --fields build/release/tests/VeskaApp/veska-qt-fields \\
                         [--out DIR] [--idle-seconds 20] [--take-seconds 20] [--repeat 1] [--compositor]

Run it as it is: outside the private desktop it starts itself again inside scripts/desktop-session.sh (Xvfb and
openbox, the accessibility bus, PulseAudio whose default source is the monitor of the null sink). The stand-in
service runs on loopback, a Qt text field holds the focus, and `veska` (release build) starts with the on-screen
microphone shown. Then, `--repeat` times:

- idle: the program after its start has settled, for `--idle-seconds`: voluntary context switches per second
  summed over its threads (each one is a sleep that something later woke), the busiest threads by name, and its
  CPU share of a core.
- take: Ctrl+Alt held while espeak-ng speech (about `--take-seconds`) plays into the null sink, so the
  microphone records speech: the program's CPU time (user + system, all threads) and its voluntary and
  involuntary context switches from the press to the release, per audio second and (CPU) per audio minute. The
  final must reach the field.
- idle after the take, once the bubble has hidden itself: the same figures as idle.

At the end the program is sent SIGTERM, and the time until it has exited is the quit time. Screenshots of the
microphone and the bubble while recording, and of the bubble with the final, are written to --out
(`--compositor` runs xcompmgr first, from the Debian package of that name, so the windows are translucent and
cast their shadows). Figures come from
/proc/<pid>/stat and /proc/<pid>/task/*/status; the machine's load average is printed beside them, since other
work on the machine shows in every figure.
"""

import argparse
import collections
import os
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "VeskaApp", "desktop"))

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User + system time of every thread of the process, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # After the command name: state is field 3, utime 14 and stime 15 (1-based over the whole line).
    return (int(fields[11]) + int(fields[12])) / TICKS


def thread_switches(pid):
    """{(tid, name): (voluntary, involuntary)} for every thread alive now."""
    found = {}
    task = "/proc/%d/task" % pid
    for tid in os.listdir(task):
        try:
            with open(os.path.join(task, tid, "status")) as f:
                values = dict(line.split(":", 1) for line in f if ":" in line)
        except FileNotFoundError:
            continue
        found[(int(tid), values["Name"].strip())] = (int(values["voluntary_ctxt_switches"]),
                                                     int(values["nonvoluntary_ctxt_switches"]))
    return found


class Sample:
    def __init__(self, pid):
        self.pid = pid
        self.at = time.monotonic()
        self.cpu = cpu_seconds(pid)
        self.threads = thread_switches(pid)


def difference(before, after):
    """Seconds, CPU seconds, voluntary and involuntary switches, and voluntary switches per thread; a thread
    that ended in between counts with what it did before (its last count is lost, as /proc keeps no dead
    threads)."""
    voluntary = involuntary = 0
    by_name = collections.Counter()
    for key, (v1, n1) in after.threads.items():
        v0, n0 = before.threads.get(key, (0, 0))
        voluntary += v1 - v0
        involuntary += n1 - n0
        # Threads the program does not name carry the process's name: the thread id tells them apart.
        by_name["%s/%d" % (key[1], key[0]) if key[0] != after.pid else key[1] + "/main"] += v1 - v0
    return after.at - before.at, after.cpu - before.cpu, voluntary, involuntary, by_name


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def busiest(by_name, seconds, count=6):
    return ", ".join("%s %.1f/s" % (name, n / seconds) for name, n in by_name.most_common(count) if n > 0) or "-"


def measure_idle(pid, seconds, label):
    before = Sample(pid)
    time.sleep(seconds)
    spent, cpu, voluntary, involuntary, by_name = difference(before, Sample(pid))
    print("%-22s %5.1f wake-ups/s (voluntary switches), %.3f %% of a core over %.0f s; load %s" %
          (label, voluntary / spent, 100 * cpu / spent, spent, load()))
    print("%-22s busiest: %s" % ("", busiest(by_name, spent)))
    return voluntary / spent


def crop(shot, geometry, name, out):
    x, y, width, height = geometry
    path = os.path.join(out, name)
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", path], check=True)
    return path


def measure(args):
    import app_take as at

    d = at.Desktop(args, "wakeups")
    compositor = None
    try:
        if args.compositor:
            if not shutil.which("xcompmgr"):
                at.fail("--compositor needs xcompmgr (apt-get install xcompmgr)")
            compositor = subprocess.Popen(["xcompmgr", "-c"])
            time.sleep(0.5)
        atspi = at.Atspi()
        d.start_standin(words=" ".join([at.SENTENCE] * 2))
        d.start_fields()
        d.start_veska("holdCtrlOpt", showMicOnScreen=True)
        pid = d.veska.pid
        speech = os.path.join(d.work, "speech.wav")
        text = " ".join([at.SENTENCE] * max(1, round(args.take_seconds / 7)))
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", speech, text], check=True)
        time.sleep(3)
        print("veska pid %d; load %s" % (pid, load()))
        for round_ in range(1, args.repeat + 1):
            measure_idle(pid, args.idle_seconds, "idle (round %d)" % round_)

            earlier = atspi.field_text(d.fields_pid) or ""
            at.keys("keydown", "ctrl", "alt")
            before = Sample(pid)
            player = d.play(speech, background=True)
            if round_ == 1:
                time.sleep(2.5)
                shot = d.screenshot("live.png")
                mic = at.mic_window()
                if mic:
                    crop(shot, (mic[1], mic[2], 80, 94), "mic-recording.png", d.out)
                bubble = at.bubble_window()
                if bubble:
                    crop(shot, bubble, "bubble-live.png", d.out)
            player.wait()
            time.sleep(0.3)
            after = Sample(pid)
            at.keys("keyup", "ctrl", "alt")
            released = time.monotonic()
            audio, cpu, voluntary, involuntary, by_name = difference(before, after)
            print("take (round %d)        %.1f s of audio: CPU %.2f s per audio minute (%.3f s in all), "
                  "%.0f voluntary + %.0f involuntary switches per audio second; load %s" %
                  (round_, audio, 60 * cpu / audio, cpu, voluntary / audio, involuntary / audio, load()))
            print("%-22s busiest: %s" % ("", busiest(by_name, audio)))

            at.wait_for(lambda: len(atspi.field_text(d.fields_pid) or "") > len(earlier), 60,
                        "the final in the field")
            print("%-22s final in the field %.2f s after the release" % ("", time.monotonic() - released))
            if round_ == 1:
                bubble = at.bubble_window()
                if bubble:
                    crop(d.screenshot("final.png"), bubble, "bubble-final.png", d.out)
            at.wait_for(lambda: at.bubble_window() is None, 30, "the bubble to hide itself")
            time.sleep(1)
            measure_idle(pid, args.idle_seconds, "idle after (round %d)" % round_)

        asked = time.monotonic()
        d.veska.send_signal(signal.SIGTERM)
        d.veska.wait(30)
        print("quit: %.2f s from SIGTERM to exit (status %d)" % (time.monotonic() - asked, d.veska.returncode))
        d.procs.remove(d.veska)
        print("screenshots in " + d.out)
    finally:
        if compositor:
            compositor.terminate()
            compositor.wait()
        d.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--veska", required=True)
    parser.add_argument("--fields", required=True)
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "app-wakeups"))
    parser.add_argument("--idle-seconds", type=float, default=20)
    parser.add_argument("--take-seconds", type=float, default=20)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--compositor", action="store_true")
    parser.add_argument("--source", default=ROOT)
    parser.add_argument("--server", default="")
    args = parser.parse_args()
    args.veska = os.path.abspath(args.veska)
    args.fields = os.path.abspath(args.fields)
    args.out = os.path.abspath(args.out)
    if os.environ.get("VESKA_DESKTOP_SESSION") != "1":
        session = os.path.join(ROOT, "scripts", "desktop-session.sh")
        sys.exit(subprocess.run([session, "/usr/bin/python3", os.path.abspath(__file__)] + sys.argv[1:]).returncode)
    measure(args)


if __name__ == "__main__":
    main()
