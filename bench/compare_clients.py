#!/usr/bin/python3
"""Veska's take engine against a minimal Python client doing the same work, side by side, over loopback.

    bench/compare_clients.py [--veska-take [LABEL=]PATH ...] [--floor PATH] [--repeat 3]
                             [--live-seconds 60] [--replay-seconds 600] [--skip-live] [--skip-replay]

Both clients talk to the same stand-in service (tools/standin/veska_standin.py) on 127.0.0.1, send the same
start message (the one Veska sent first, as the service recorded it) and the same audio frames, and wait for the
final text (and the paragraph text when the service announces it) before closing. The runs alternate, each
Veska build given then Python, `--repeat` times, so all see the same load on the machine; the medians and
their ratios are printed.

- live: the audio is fed at real time (one 100 ms frame every 100 ms). CPU is the client process's user +
  system time (getrusage of the child); per audio minute and as the ratio Veska / Python.
- replay: the whole file is handed over without pacing (`veska-take --burst`; the Python client sends every
  frame as fast as its send returns) to a service that allows any replay rate, so both stream the ten minutes
  as fast as they can: the wall time from launch to exit, as the ratio Veska / Python. Veska's pump sends it
  exactly as a replay after a drop does (buffered frames, paced by the service's rate).
- memory: the peak resident size of each client; Veska's growth is its peak in the long run minus its peak in
  a one-second take, minus the file's samples that veska-take itself holds.
- floor (with `--floor build/release/bench/veska-take-floor`): a third client that does only what the
  measurement needs (a blocking socket, absolute sleeps, no event loop), the same messages to the same service,
  run after Python in each round: how far a live take's CPU could go down, as the ratio floor / Python. It
  writes each frame with a system call of its own, so in the replay it is no yardstick (gathered writes win).

The stand-in's own CPU is not counted. The machine may be shared: compare only numbers from one run.

Two other comparisons replace these:

    bench/compare_clients.py --long-live-seconds 600 [--live-seconds 60] [--repeat 3] [--veska-take ...]

- veska-take's live CPU per audio minute in a short and a long take, alternating, the long figure beside the
  short one (user and system time apart): whether a long take costs more per minute than a short one.

    scripts/desktop-session.sh bench/compare_clients.py --desktop [--veska [LABEL=]PATH ...] [--repeat 3]
        [--takes 3] [--load N|cores] [--skip-python] [--idle-seconds S] [--log-window] [--threads]
        [--long-take SECONDS [--short-take 60]]

- the whole `veska` program against bench/ptt_client.py (a minimal push-to-talk client) on the private desktop:
  CPU and voluntary context switches per audio second of a take, children counted, and final -> field into a
  focused GTK 3 entry (see desktop_comparison below), beside its floor: the same text set into the entry over
  AT-SPI from another process. `--load cores` keeps every processor the run may use busy with a busy-loop process
  at the run's own priority meanwhile (run it under `taskset -c ...` to choose them); `--skip-python` measures
  veska alone. `--veska` given more than once compares builds (say an older and a newer one): each round runs
  every build in the order given, then Python, so all see the same load, and their figures are printed side by
  side, each beside the yardstick of the same rounds.
- `--idle-seconds S`: before its first take, each veska's voluntary context switches (wake-ups) per second and
  CPU share while it waits, over S seconds.
- `--threads`: where each veska's switches and CPU come from: per thread name (/proc/<pid>/task/*/comm; threads
  of one name summed, one that starts during a take counted from zero, one that ends during it left out), the
  median over the takes of its voluntary switches and CPU milliseconds per audio second, busiest first.
- `--log-window`: each veska starts with 50 entries in its dictation log and the on-screen microphone shown;
  after its `--takes` takes it opens the log window (the microphone's context menu, then the menu item's
  accessibility Press action), gives the focus back to the entry and does `--takes` more: CPU and final -> field
  with the window closed and open, and their ratio. Both halves run with Qt's accessibility on, which the
  window's opening needs.
- `--long-take SECONDS`: no Python client; each veska, one after another in its own start, does a take of
  `--short-take` seconds, then one of SECONDS (the speech played in a loop, the stand-in's transcript growing
  all the way): the program's CPU per minute and its GUI (main) thread's beside it, sampled from /proc each
  minute, and its memory (RSS, PSS, private dirty from /proc/<pid>/smaps_rollup) once each final is in the
  entry, with the growth from the short take to the long one beside the audio those minutes keep (16 kHz s16
  mono, 1.92 MB a minute).
"""

import argparse
import asyncio
import json
import os
import random
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STANDIN = os.path.join(ROOT, "tools", "standin", "veska_standin.py")
HEADER = struct.Struct("<IIQ")
FRAME_SAMPLES = 1600


# ---- the Python client (run as its own process: `compare_clients.py --client ...`) ----

async def python_client(url, start_path, wav_path, burst):
    import websockets

    with open(start_path, encoding="utf-8") as source:
        start = json.load(source)
    with wave.open(wav_path, "rb") as wav:
        pcm = wav.readframes(wav.getnframes())
    frames = [pcm[offset:offset + 2 * FRAME_SAMPLES] for offset in range(0, len(pcm), 2 * FRAME_SAMPLES)]

    async with websockets.connect(url, max_size=2 ** 20, compression=None) as ws:
        await ws.send(json.dumps(start))
        done = asyncio.get_running_loop().create_future()

        async def read():
            para = bool(start.get("para"))
            final = False
            async for message in ws:
                if not isinstance(message, str):
                    continue
                event = json.loads(message)
                if event.get("ev") == "ack":
                    para = bool(event.get("para"))
                elif event.get("ev") == "final":
                    final = True
                elif event.get("ev") == "para":
                    para = False
                if final and not para:
                    break
            if not done.done():
                done.set_result(None)

        reader = asyncio.ensure_future(read())
        origin = time.monotonic()
        for seq, frame in enumerate(frames):
            await ws.send(HEADER.pack(seq, len(frame) // 2, time.time_ns()) + frame)
            if not burst:
                due = origin + (seq + 1) * 0.1
                delay = due - time.monotonic()
                if delay > 0:
                    await asyncio.sleep(delay)
        await ws.send(json.dumps({"type": "stop"}))
        await done
        await reader
        await ws.close(1000, "done")


# ---- the comparison ----

def write_wav(path, seconds):
    rng = random.Random(23)
    samples = bytearray()
    for index in range(int(seconds * 16000)):
        # Speech-like loudness: bursts of noise, a tenth of a second in five of them quiet.
        loud = (index // 1600) % 5 != 4
        samples += struct.pack("<h", rng.randint(-8000, 8000) if loud else rng.randint(-30, 30))
    with wave.open(path, "wb") as wav:
        wav.setnchannels(1)
        wav.setsampwidth(2)
        wav.setframerate(16000)
        wav.writeframes(bytes(samples))


class StandIn:
    def __init__(self, directory, name, scenario):
        self.record = os.path.join(directory, name + "-record.jsonl")
        scenario_path = os.path.join(directory, name + "-scenario.json")
        with open(scenario_path, "w", encoding="utf-8") as out:
            json.dump(scenario, out)
        self.process = subprocess.Popen(
            [sys.executable, STANDIN, "--scenario", scenario_path, "--record", self.record, "--max-seconds", "7200"],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "listening":
            raise RuntimeError("the stand-in did not start: %r" % line)
        self.url = "ws://127.0.0.1:%s" % line[1]

    def records(self):
        with open(self.record, encoding="utf-8") as source:
            return [json.loads(line) for line in source if line.strip()]

    def stop(self):
        self.process.kill()
        self.process.wait()


def measure(command, env=None):
    """Runs `command` to its end; its CPU seconds, wall seconds, peak RSS (MB) and context switches."""
    # The peak size comes from /usr/bin/time: a child forked from this (large) process would inherit its peak.
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
        started = time.monotonic()
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss.name] + command, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - started
        peak_kb = int(rss.read().split()[-1])
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if status != 0:
        raise RuntimeError("%s failed (%d):\n%s" % (command[0], status, errors[-2000:]))
    return {"cpu": usage.ru_utime + usage.ru_stime, "wall": wall, "rss": peak_kb * 1024 / 1e6,
            "switches": usage.ru_nvcsw + usage.ru_nivcsw}


def veska_command(path, wav, burst):
    return [path] + (["--burst"] if burst else []) + [wav]


def python_command(url, start_path, wav, burst):
    return [sys.executable, os.path.abspath(__file__), "--client", url, start_path, wav] + (["--burst"] if burst else [])


def floor_command(path, url, start_path, wav, burst):
    return [path, url, start_path, wav] + (["--burst"] if burst else [])


def median(runs, key):
    return statistics.median(run[key] for run in runs)


def compare(args, directory, name, scenario, seconds, burst):
    wav = os.path.join(directory, "%s-%ds.wav" % (name, seconds))
    write_wav(wav, seconds)
    service = StandIn(directory, name, scenario)
    try:
        env = dict(os.environ, VESKA_SERVER=service.url)
        veska = {label: [] for label, _ in args.builds}
        python = []
        floor = []
        start_path = os.path.join(directory, "start.json")
        for round_ in range(args.repeat):
            for label, path in args.builds:
                veska[label].append(measure(veska_command(path, wav, burst), env))
            if round_ == 0:
                records = service.records()
                frames = len(records[-1]["frames"])
                if frames != seconds * 10:
                    raise RuntimeError("Veska sent %d frames of %d" % (frames, seconds * 10))
                with open(start_path, "w", encoding="utf-8") as out:
                    json.dump(records[-1]["start"], out)
            python.append(measure(python_command(service.url, start_path, wav, burst)))
            if args.floor:
                floor.append(measure(floor_command(args.floor, service.url, start_path, wav, burst)))
        frames = [len(record.get("frames", [])) for record in service.records()]
        if any(count != seconds * 10 for count in frames):
            raise RuntimeError("a client sent fewer frames than the file holds: %r" % frames)
        return veska, python, floor
    finally:
        service.stop()


def show(label, veska, python, floor, minutes):
    print("%s (%d runs each, medians)" % (label, len(python)))
    print("  %-14s %10s %14s %10s %10s %10s" % ("client", "cpu s", "cpu ms/min", "wall s", "rss MB", "switches"))
    references = [("python", python)] + ([("floor", floor)] if floor else [])
    for name, runs in list(veska.items()) + references:
        print("  %-14s %10.3f %14.1f %10.2f %10.1f %10d" % (
            name, median(runs, "cpu"), 1000 * median(runs, "cpu") / minutes, median(runs, "wall"),
            median(runs, "rss"), median(runs, "switches")))
    for name, runs in list(veska.items()) + references[1:]:
        print("  ratio %s/python: cpu %.2f  wall %.2f  switches %.2f" % (
            name, median(runs, "cpu") / median(python, "cpu"), median(runs, "wall") / median(python, "wall"),
            median(runs, "switches") / max(1, median(python, "switches"))))


# ---- a long take's CPU against a short one's (`--long-live-seconds`) ----

def long_take_growth(args, directory):
    """veska-take's CPU per audio minute in a live take of `--live-seconds` and in one of `--long-live-seconds`,
    the two lengths alternating in each round so both see the same load; user and system time apart, since a
    cost that grows with the take's length shows in one of them."""
    short_wav = os.path.join(directory, "growth-short.wav")
    long_wav = os.path.join(directory, "growth-long.wav")
    write_wav(short_wav, args.live_seconds)
    write_wav(long_wav, args.long_live_seconds)
    service = StandIn(directory, "growth", {})
    try:
        env = dict(os.environ, VESKA_SERVER=service.url)
        runs = {(label, length): [] for label, _ in args.builds for length in ("short", "long")}
        for _ in range(args.repeat):
            for label, path in args.builds:
                for length, wav in (("short", short_wav), ("long", long_wav)):
                    runs[(label, length)].append(measure_split(veska_command(path, wav, False), env))
    finally:
        service.stop()
    print("live veska-take, %d s against %d s of audio, alternating (%d runs each, medians, ms per audio minute)"
          % (args.live_seconds, args.long_live_seconds, args.repeat))
    print("  %-10s %10s %10s %10s   %10s %10s %10s   %8s" % ("build", "short cpu", "user", "system", "long cpu",
                                                             "user", "system", "long/short"))
    for label, _ in args.builds:
        short = [scaled(run, args.live_seconds) for run in runs[(label, "short")]]
        long_ = [scaled(run, args.long_live_seconds) for run in runs[(label, "long")]]
        print("  %-10s %10.1f %10.1f %10.1f   %10.1f %10.1f %10.1f   %8.2f" % (
            label, median(short, "cpu"), median(short, "user"), median(short, "system"), median(long_, "cpu"),
            median(long_, "user"), median(long_, "system"), median(long_, "cpu") / median(short, "cpu")))


def measure_split(command, env):
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if status != 0:
        raise RuntimeError("%s failed (%d):\n%s" % (command[0], status, errors[-2000:]))
    return {"user": usage.ru_utime, "system": usage.ru_stime}


def scaled(run, seconds):
    """CPU milliseconds per audio minute."""
    minutes = seconds / 60
    return {"user": 1000 * run["user"] / minutes, "system": 1000 * run["system"] / minutes,
            "cpu": 1000 * (run["user"] + run["system"]) / minutes}


# ---- the whole programs on the private desktop (`--desktop`) ----
#
# `veska` and bench/ptt_client.py, each started on its own in turn, alternating, do push-to-talk takes of the same
# speech played into the desktop's null sink (its monitor is the default source both record), with a GTK 3 entry
# focused. Each take is measured from just before the press to half a second after its text is in the entry:
# - CPU: veska's user + system time (/proc, all its threads); the Python client's own and its children's (parec,
#   xdotool), which it reports itself (getrusage) when asked.
# - voluntary context switches: veska's threads summed (/proc/<pid>/task/*/status); the client's and its
#   children's from getrusage. Both per second of audio (the time the keys were held).
# - final -> field: from the stand-in's sending of the final to the entry holding the whole text (CLOCK_MONOTONIC
#   in both), median per client, less veska's logged wait for the keys' release (a final that comes back while
#   the keys still look down waits for them); the Python client's figure includes `xdotool type`'s key pacing.
#   Its reference: the same text set into the entry over AT-SPI by this process, from the call to the change.

GTK_ENTRY_HELP = "an entry that prints 'changed <CLOCK_MONOTONIC ns> <text as JSON>' on each change"


def gtk_entry():
    """The focused GTK 3 entry of the desktop comparison; prints "ready <pid>", then its changes; a line "clear"
    on standard input empties it."""
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import GLib, Gtk

    window = Gtk.Window(title="veska-compare-entry")
    entry = Gtk.Entry()
    window.add(entry)
    entry.connect("changed", lambda widget: print("changed %d %s" % (time.monotonic_ns(), json.dumps(
        widget.get_text())), flush=True))
    ready = [False]

    def announce(*_):
        if window.is_active() and entry.has_focus() and not ready[0]:
            ready[0] = True
            print("ready %d" % os.getpid(), flush=True)
        return False

    def on_stdin(*_):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        if line.strip() == "clear":
            entry.set_text("")
        return True

    window.connect("notify::is-active", announce)
    entry.connect("focus-in-event", lambda *_: GLib.idle_add(announce))
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)
    window.show_all()
    entry.grab_focus()
    window.present()
    Gtk.main()


class LineReader:
    """A child's standard output, read line by line on a thread, so waits can have deadlines."""

    def __init__(self, stream):
        import queue
        import threading
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(line) for line in stream], daemon=True).start()

    def wait(self, accept, seconds, what):
        import queue
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no " + what + " within %d s" % seconds)
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            found = accept(line)
            if found is not None:
                return found


def proc_usage(pid):
    """CPU seconds (all threads, finished children too) and voluntary context switches of the live threads."""
    with open("/proc/%d/stat" % pid) as source:
        fields = source.read().rsplit(")", 1)[1].split()
    ticks = sum(int(fields[index]) for index in (11, 12, 13, 14))  # utime stime cutime cstime
    switches = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as source:
                for line in source:
                    if line.startswith("voluntary_ctxt_switches:"):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            pass
    return ticks / os.sysconf("SC_CLK_TCK"), switches


def thread_usage(pid):
    """Per live thread id: its name, voluntary context switches and CPU seconds (user + system)."""
    found = {}
    ticks = os.sysconf("SC_CLK_TCK")
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as source:
                name = source.read().strip()
            with open("/proc/%d/task/%s/stat" % (pid, task)) as source:
                fields = source.read().rsplit(")", 1)[1].split()
            with open("/proc/%d/task/%s/status" % (pid, task)) as source:
                switches = next(int(line.split()[1]) for line in source
                                if line.startswith("voluntary_ctxt_switches:"))
        except (FileNotFoundError, ProcessLookupError, StopIteration):
            continue
        found[int(task)] = (name, switches, (int(fields[11]) + int(fields[12])) / ticks)
    return found


def thread_deltas(before, after):
    """Per thread name, (switches, CPU seconds) between two thread_usage() readings of the threads alive at the
    second; a thread born in between counts from zero."""
    deltas = {}
    for tid, (name, switches, cpu) in after.items():
        _, switches0, cpu0 = before.get(tid, (name, 0, 0.0))
        old = deltas.get(name, (0, 0.0))
        deltas[name] = (old[0] + switches - switches0, old[1] + cpu - cpu0)
    return deltas


def thread_cpu(pid, tid):
    """CPU seconds (user + system) of one thread of the process."""
    with open("/proc/%d/task/%d/stat" % (pid, tid)) as source:
        fields = source.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory_mb(pid):
    """RSS, PSS and private dirty memory of the process, in MB (1e6 bytes)."""
    found = {}
    with open("/proc/%d/smaps_rollup" % pid) as source:
        for line in source:
            name, _, rest = line.partition(":")
            if name in ("Rss", "Pss", "Private_Dirty"):
                found[name] = int(rest.split()[0]) * 1024 / 1e6
    return found


def keys(action):
    subprocess.run(["xdotool", action, "ctrl+alt"], check=True)


def seeded_log(count):
    """A dictation log of `count` entries, newest first, as the program stores it."""
    import uuid
    now = time.time() - 978307200  # seconds since 2001-01-01T00:00:00Z
    words = "the committee reviews the quarterly budget while the weather stays calm over the harbour".split()
    return {"entries": [{"id": str(uuid.uuid4()).upper(), "finishedAt": now - 300 * i, "appName": "Fields",
                         "latencyMs": 400 + i, "text": " ".join(words[(i + j) % len(words)] for j in range(30))}
                        for i in range(count)]}


class DesktopRig:
    def __init__(self, args, directory):
        self.args = args
        self.directory = directory
        self.speech = os.path.join(directory, "speech.wav")
        sentence = ("The quick brown fox jumps over the lazy dog while the committee reviews the quarterly "
                    "budget and the weather stays calm over the harbour. ") * 8
        subprocess.run(["espeak-ng", "-s", "150", "-w", self.speech, sentence], check=True)
        scenario = os.path.join(directory, "desktop-scenario.json")
        with open(scenario, "w", encoding="utf-8") as out:
            # One word per 4 frames of audio: enough words that the transcript grows to the end of the longest take.
            longest = max(args.take_seconds, args.long_take or 0, args.short_take)
            json.dump({"words": ["Keystone", "marmalade", "harbour", "quarterly", "budget", "weather"] *
                       max(20, int(longest * 10 / 4 / 6) + 10), "frames_per_word": 4}, out)
        self.standin = subprocess.Popen(
            [sys.executable, STANDIN, "--scenario", scenario, "--record", os.path.join(directory, "desktop.jsonl"),
             "--max-seconds", "7200", "--announce-finals"], stdout=subprocess.PIPE, text=True)
        line = self.standin.stdout.readline().split()
        if len(line) != 2 or line[0] != "listening":
            raise RuntimeError("the stand-in did not start: %r" % line)
        self.url = "ws://127.0.0.1:%s" % line[1]
        self.finals = LineReader(self.standin.stdout)
        self.entry = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--gtk-entry"],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.changes = LineReader(self.entry.stdout)
        self.changes.wait(lambda line: line if line.startswith("ready ") else None, 30, "focused GTK entry")
        self.start_path = os.path.join(directory, "desktop-start.json")

    def close(self):
        for process in (self.entry, self.standin):
            process.kill()
            process.wait()

    def take(self, usage, log_path=None, seconds=None, each_minute=None, pid=None):
        """One push-to-talk take; its CPU seconds, voluntary switches and final -> field milliseconds, less the
        time veska's log says the final waited for the keys' release (the wait is reported apart). The speech
        plays in a loop while the keys are held; `each_minute(minute)` is called at each full minute of it. With
        `pid` and --threads, also the per thread name figures of that process (thread_deltas)."""
        seconds = seconds or self.args.take_seconds
        logged = os.path.getsize(log_path) if log_path else 0
        self.entry.stdin.write("clear\n")
        self.entry.stdin.flush()
        time.sleep(0.5)
        threads0 = thread_usage(pid) if pid and self.args.threads else None
        cpu0, switches0 = usage()
        player = subprocess.Popen(["sh", "-c", 'while paplay --device="$0" "$1"; do :; done',
                                   os.environ.get("VESKA_TEST_SINK", "veska_null"), self.speech],
                                  start_new_session=True)
        keys("keydown")
        pressed = time.monotonic()
        minute = 0
        while True:
            left = pressed + seconds - time.monotonic()
            if left <= 0:
                break
            if each_minute is None:
                time.sleep(left)
                continue
            next_minute = pressed + 60 * (minute + 1) - time.monotonic()
            if next_minute > left:
                time.sleep(left)
                continue
            time.sleep(max(0, next_minute))
            minute += 1
            each_minute(minute)
        keys("keyup")
        os.killpg(player.pid, 9)
        player.wait()
        sent_ns, text = self.finals.wait(
            lambda line: (int(line.split()[2]), json.loads(line.split(" ", 3)[3])) if line.startswith("final ")
            else None, 60, "final from the stand-in")
        landed_ns = self.changes.wait(
            lambda line: int(line.split()[1]) if text.strip() and text.strip() in json.loads(line.split(" ", 2)[2])
            else None, 60, "final text in the GTK entry")
        self.final_text = text
        time.sleep(0.5)
        cpu1, switches1 = usage()
        threads = thread_deltas(threads0, thread_usage(pid)) if threads0 is not None else None
        release_ms = 0
        hops = None
        if log_path:
            with open(log_path, encoding="utf-8", errors="replace") as source:
                source.seek(logged)
                logged_text = source.read()
                release_ms = sum(int(found) for found in re.findall(r"keys (?:released|still down) after (\d+) ms",
                                                                      logged_text))
                hops = hop_split(logged_text, sent_ns, landed_ns)
        return {"cpu": cpu1 - cpu0, "switches": switches1 - switches0,
                "field_ms": (landed_ns - sent_ns) / 1e6 - release_ms, "release_ms": release_ms, "threads": threads,
                "hops": hops}

    def atspi_sets(self, text, times):
        """The reference of final -> field: the same text set into the entry over AT-SPI by another process (this
        one), from the call to the entry's change, in milliseconds."""
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        Atspi.init()

        def editable_in(node, depth=0):
            if node is None or depth > 12:
                return None
            if node.get_role() in (Atspi.Role.TEXT, Atspi.Role.ENTRY) and node.get_editable_text_iface():
                return node.get_editable_text_iface()
            for index in range(node.get_child_count()):
                found = editable_in(node.get_child_at_index(index), depth + 1)
                if found is not None:
                    return found
            return None

        desktop = Atspi.get_desktop(0)
        editable = None
        for index in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(index)
            if application is not None and application.get_process_id() == self.entry.pid:
                editable = editable_in(application)
        if editable is None:
            raise RuntimeError("the GTK entry is not on the accessibility bus")
        sets = []
        for _ in range(times):
            self.entry.stdin.write("clear\n")
            self.entry.stdin.flush()
            time.sleep(0.5)
            start_ns = time.monotonic_ns()
            editable.set_text_contents(text)
            landed_ns = self.changes.wait(
                lambda line: int(line.split()[1]) if text.strip() in json.loads(line.split(" ", 2)[2]) else None, 30,
                "the set text in the GTK entry")
            sets.append((landed_ns - start_ns) / 1e6)
        return sets

    def start_veska(self, path, seeded=0):
        """`veska` with a fresh home, started and settled: its process and the file of its standard error."""
        home = os.path.join(self.directory, "veska-home")
        subprocess.run(["rm", "-rf", home])
        for sub in ("config/Veska", "state", "data", "runtime"):
            os.makedirs(os.path.join(home, sub))
        os.chmod(os.path.join(home, "runtime"), 0o700)
        settings = {"shortcut": "holdCtrlOpt", "languages": ["en"]}
        defaults = {"veska.openedSettingsForPermissions": True}
        if seeded:
            # The log window opens from the on-screen microphone's menu, as where no tray host runs.
            settings["showMicOnScreen"] = True
            defaults["veska.dictations.v1"] = {"text": json.dumps(seeded_log(seeded))}
        defaults["veska.settings.v1"] = {"text": json.dumps(settings)}
        with open(os.path.join(home, "config", "Veska", "defaults.json"), "w") as out:
            json.dump(defaults, out)
        env = dict(os.environ, VESKA_SERVER=self.url, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_STATE_HOME=os.path.join(home, "state"), XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
        if seeded:
            env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        if self.args.hops:
            env.update(VESKA_HOP_TRACE="1")
        errors = os.path.join(self.directory, "veska.stderr")
        program = subprocess.Popen([path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=open(errors, "w"), env=env)
        deadline = time.monotonic() + 30
        while "shortcuts on" not in open(errors).read():
            if time.monotonic() > deadline or program.poll() is not None:
                program.kill()
                program.wait()
                raise RuntimeError("veska did not turn its shortcuts on:\n" + open(errors).read()[-2000:])
            time.sleep(0.1)
        time.sleep(2)
        return program, errors

    def stop_veska(self, program, errors):
        program.terminate()
        program.wait()
        if self.args.keep_logs:
            os.makedirs(self.args.keep_logs, exist_ok=True)
            subprocess.run(["cp", errors, os.path.join(self.args.keep_logs, "veska-%d.stderr" % program.pid)])

    def keep_start(self):
        if not os.path.exists(self.start_path):
            with open(os.path.join(self.directory, "desktop.jsonl"), encoding="utf-8") as source:
                records = [json.loads(line) for line in source if line.strip()]
            with open(self.start_path, "w", encoding="utf-8") as out:
                json.dump(records[-1]["start"], out)

    def idle(self, pid, seconds):
        """Voluntary switches per second and the share of a core while the program waits."""
        cpu0, switches0 = proc_usage(pid)
        time.sleep(seconds)
        cpu1, switches1 = proc_usage(pid)
        return {"wakeups": (switches1 - switches0) / seconds, "core": (cpu1 - cpu0) / seconds}

    def open_log_window(self, pid):
        """The log window, from the on-screen microphone's menu; then the entry has the focus again."""
        sys.path.insert(0, os.path.join(ROOT, "tests", "VeskaApp", "desktop"))
        from app_keyboard import Screen
        from app_take import mic_window, wait_for
        screen = Screen(pid)
        _, x, y = wait_for(mic_window, 10, "the on-screen microphone")
        subprocess.run(["xdotool", "mousemove", str(x + 40), str(y + 40), "click", "3"], check=True)
        popover = wait_for(lambda: screen.window_with("menu item", "Quit Veska"), 10, "the popover")
        screen.press(screen.find(popover, "Veska · dictations", "menu item"))
        wait_for(lambda: screen.windows().get("Veska · dictations"), 10, "the log window")
        self.log_screen = screen
        subprocess.run(["xdotool", "search", "--name", "^veska-compare-entry$", "windowactivate", "--sync"],
                       check=True)
        entry_window = subprocess.run(["xdotool", "search", "--name", "^veska-compare-entry$"], capture_output=True,
                                      text=True).stdout.split()
        wait_for(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                        text=True).stdout.strip() in entry_window, 10, "the entry's focus back")
        time.sleep(1)

    def veska_takes(self, path):
        """One start of `path`: its idle figures, its takes and (--log-window) its takes with the log open."""
        program, errors = self.start_veska(path, seeded=50 if self.args.log_window else 0)
        usage = lambda: proc_usage(program.pid)  # noqa: E731
        try:
            found = {"idle": self.idle(program.pid, self.args.idle_seconds) if self.args.idle_seconds else None}
            found["runs"] = [self.take(usage, errors, pid=program.pid) for _ in range(self.args.takes)]
            self.keep_start()
            if self.args.log_window:
                self.open_log_window(program.pid)
                found["open"] = [self.take(usage, errors) for _ in range(self.args.takes)]
                if not self.log_screen.windows().get("Veska · dictations"):
                    raise RuntimeError("the log window closed during the takes meant to have it open")
            return found
        finally:
            self.stop_veska(program, errors)

    def long_takes(self, label, path):
        """A short take, then a long one, in one start of `path`: CPU each minute and memory after each."""
        program, errors = self.start_veska(path)
        pid = program.pid
        try:
            print("%s (pid %d): a %d s take, then a %d s take; load %s" % (
                label, pid, self.args.short_take, self.args.long_take, loadavg()), flush=True)
            self.take(lambda: proc_usage(pid), errors, seconds=self.args.short_take)
            time.sleep(2)
            short = memory_mb(pid)
            print("  after the %d s take: RSS %.1f MB, PSS %.1f MB, private dirty %.1f MB" % (
                self.args.short_take, short["Rss"], short["Pss"], short["Private_Dirty"]), flush=True)
            minutes = []
            last = [proc_usage(pid)[0], thread_cpu(pid, pid), time.monotonic()]

            def sample(minute):
                cpu, gui, now = proc_usage(pid)[0], thread_cpu(pid, pid), time.monotonic()
                memory = memory_mb(pid)
                minutes.append((cpu - last[0], gui - last[1]))
                print("  minute %2d: CPU %.2f s, GUI thread %.2f s (over %.1f s); RSS %.1f MB, PSS %.1f MB; load %s"
                      % (minute, cpu - last[0], gui - last[1], now - last[2], memory["Rss"], memory["Pss"],
                         loadavg()), flush=True)
                last[:] = [cpu, gui, now]

            self.take(lambda: proc_usage(pid), errors, seconds=self.args.long_take, each_minute=sample)
            time.sleep(2)
            long = memory_mb(pid)
            kept = (self.args.long_take - self.args.short_take) / 60 * 1.92
            print("  after the %d s take: RSS %.1f MB, PSS %.1f MB, private dirty %.1f MB" % (
                self.args.long_take, long["Rss"], long["Pss"], long["Private_Dirty"]))
            print("  growth: RSS %+.1f MB, PSS %+.1f MB, private dirty %+.1f MB; the audio of the longer take's extra"
                  " minutes %.1f MB, + 5 MB allowed: %.1f MB" % (
                      long["Rss"] - short["Rss"], long["Pss"] - short["Pss"],
                      long["Private_Dirty"] - short["Private_Dirty"], kept, kept + 5))
            if len(minutes) >= 2:
                print("  last minute / first: CPU %.2f (%.2f -> %.2f s), GUI thread %.2f (%.2f -> %.2f s)" % (
                    minutes[-1][0] / max(1e-9, minutes[0][0]), minutes[0][0], minutes[-1][0],
                    minutes[-1][1] / max(1e-9, minutes[0][1]), minutes[0][1], minutes[-1][1]), flush=True)
        finally:
            self.stop_veska(program, errors)

    def python_takes(self):
        client = subprocess.Popen([sys.executable, os.path.join(ROOT, "bench", "ptt_client.py"), self.url,
                                   self.start_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        lines = LineReader(client.stdout)
        try:
            lines.wait(lambda line: line if line.startswith("ready") else None, 30, "ready Python client")

            def usage():
                client.stdin.write("usage\n")
                client.stdin.flush()
                found = lines.wait(lambda line: line.split() if line.startswith("usage ") else None, 10, "usage")
                return float(found[1]), int(found[2])

            return [self.take(usage) for _ in range(self.args.takes)]
        finally:
            client.terminate()
            client.wait()


# --hops: the stretches of one final's way, each from the stamp before it (the stand-in's sending first); "landed"
# is the entry's change, after the set began.
HOP_STRETCHES = [("sent", "finalHandled"), ("finalHandled", "finalPublished"), ("finalPublished", "finalApplied"),
                 ("finalApplied", "probesRead"), ("probesRead", "insertStarted"), ("insertStarted", "runBegan"), ("runBegan", "focusRead"),
                 ("focusRead", "setBegan"), ("setBegan", "landed"), ("landed", "runEnded"),
                 ("runEnded", "outcomeHeard")]


def hop_split(logged_text, sent_ns, landed_ns):
    """The last `hop-trace:` line veska logged in a take (VESKA_HOP_TRACE=1) as milliseconds per stretch, or None."""
    found = re.findall(r"hop-trace:((?: \w+=\d+)+)", logged_text)
    if not found:
        return None
    stamps = {name: int(value) for name, value in (pair.split("=") for pair in found[-1].split())}
    stamps.update(sent=sent_ns, landed=landed_ns)
    if any(stamps.get(name, 0) == 0 for stretch in HOP_STRETCHES for name in stretch):
        return None
    return {"%s->%s" % stretch: (stamps[stretch[1]] - stamps[stretch[0]]) / 1e6 for stretch in HOP_STRETCHES}


def show_hops(args, runs):
    """--hops: per build, the median of each stretch of final -> field over its traced takes."""
    for label, _ in args.builds:
        traced = [run["hops"] for run in runs[label] if run.get("hops")]
        if not traced:
            print("  %s: no hop-trace lines (a build without the trace)" % label)
            continue
        print("  %s final's way, median ms over %d takes (per take in brackets):" % (label, len(traced)))
        for stretch in HOP_STRETCHES:
            name = "%s->%s" % stretch
            values = [take[name] for take in traced]
            print("    %-30s %6.2f  [%s]" % (name, statistics.median(values), " ".join("%.1f" % v for v in values)))


def load_count(value):
    """--load: a number of busy processes, or "cores" for one per processor this run may use."""
    return len(os.sched_getaffinity(0)) if value == "cores" else int(value)


def start_load(count):
    """Busy loops at this process's own priority and on its processors (they inherit both), so every processor
    the clients may run on is taken by another process that wants all of it."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def loadavg():
    with open("/proc/loadavg") as source:
        return " ".join(source.read().split()[:3])


def joined(runs, key):
    return " ".join("%.1f" % run[key] for run in runs)


def show_threads(args, runs):
    """--threads: per build, each thread name's median switches and CPU per audio second over its takes."""
    for label, _ in args.builds:
        takes = [run["threads"] for run in runs[label] if run["threads"] is not None]
        names = sorted({name for take in takes for name in take})
        rows = []
        for name in names:
            switches = statistics.median(take.get(name, (0, 0.0))[0] for take in takes) / args.take_seconds
            cpu_ms = 1000 * statistics.median(take.get(name, (0, 0.0))[1] for take in takes) / args.take_seconds
            rows.append((switches, cpu_ms, name))
        print("  %s per thread (median of %d takes, per audio second):" % (label, len(takes)))
        print("    %-18s %14s %12s" % ("thread", "vol. switches", "cpu ms"))
        for switches, cpu_ms, name in sorted(rows, reverse=True):
            print("    %-18s %14.1f %12.1f" % (name, switches, cpu_ms))


def desktop_comparison(args, directory):
    rig = DesktopRig(args, directory)
    load = []
    try:
        load = start_load(load_count(args.load))
        if args.long_take:
            for label, path in args.builds:
                rig.long_takes(label, path)
            return
        found = {label: [] for label, _ in args.builds}
        python = []
        for _ in range(args.repeat):
            for label, path in args.builds:
                found[label].append(rig.veska_takes(path))
            if not args.skip_python:
                python += rig.python_takes()
        runs = {label: [run for one in starts for run in one["runs"]] for label, starts in found.items()}
        atspi = rig.atspi_sets(rig.final_text, len(runs[args.builds[0][0]]))
    finally:
        for process in load:
            process.kill()
            process.wait()
        rig.close()
    if load:
        print("under load: %d busy processes on the run's %d processors" % (len(load), len(os.sched_getaffinity(0))))
    print("push-to-talk into a GTK 3 entry, %d takes of %.1f s of speech each per client (medians); load %s" % (
        len(runs[args.builds[0][0]]), args.take_seconds, loadavg()))
    print("  %-10s %16s %22s %18s %14s %12s" % ("client", "cpu s/audio min", "vol. switches/audio s",
                                                "final->field ms", "cpu / python", "idle wake/s"))
    for label, _ in args.builds:
        idle = [one["idle"]["wakeups"] for one in found[label] if one["idle"]]
        print("  %-10s %16.3f %22.0f %18.1f %14s %12s" % (
            label, 60 * median(runs[label], "cpu") / args.take_seconds,
            median(runs[label], "switches") / args.take_seconds, median(runs[label], "field_ms"),
            "%.2f" % (median(runs[label], "cpu") / max(1e-9, median(python, "cpu"))) if python else "-",
            "%.2f" % statistics.median(idle) if idle else "-"))
    if python:
        print("  %-10s %16.3f %22.0f %18.1f" % (
            "python", 60 * median(python, "cpu") / args.take_seconds, median(python, "switches") / args.take_seconds,
            median(python, "field_ms")))
    for label, _ in args.builds:
        print("  %s final->field per take (ms): %s; its wait for the keys' release, left out (ms): %s" % (
            label, joined(runs[label], "field_ms"), " ".join("%d" % run["release_ms"] for run in runs[label])))
        idle = [one["idle"] for one in found[label] if one["idle"]]
        if idle:
            print("  %s idle over %.0f s per start: %s wake-ups/s, %s %% of a core" % (
                label, args.idle_seconds, " ".join("%.2f" % one["wakeups"] for one in idle),
                " ".join("%.3f" % (100 * one["core"]) for one in idle)))
    if python:
        print("  python final->field per take (ms): %s" % joined(python, "field_ms"))
    if args.threads:
        show_threads(args, runs)
    if args.hops:
        show_hops(args, runs)
    print("  reference: the same text set over AT-SPI from another process, call -> entry changed: %.1f ms median "
          "(%s)" % (statistics.median(atspi), " ".join("%.1f" % ms for ms in atspi)))
    if args.log_window:
        print("with the dictation log window (50 entries and more) closed, then open, in the same start (medians)")
        print("  %-10s %14s %14s %8s %16s %16s" % ("client", "cpu s closed", "cpu s open", "ratio", "field ms closed",
                                                 "field ms open"))
        for label, _ in args.builds:
            shut = runs[label]
            shown = [run for one in found[label] for run in one["open"]]
            print("  %-10s %14.3f %14.3f %8.2f %16.1f %16.1f" % (
                label, median(shut, "cpu"), median(shown, "cpu"),
                median(shown, "cpu") / max(1e-9, median(shut, "cpu")), median(shut, "field_ms"),
                median(shown, "field_ms")))
            print("  %s cpu per take (s): closed %s; open %s" % (
                label, " ".join("%.3f" % run["cpu"] for run in shut), " ".join("%.3f" % run["cpu"] for run in shown)))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--client":
        asyncio.run(python_client(sys.argv[2], sys.argv[3], sys.argv[4], "--burst" in sys.argv[5:]))
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--gtk-entry":
        gtk_entry()
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--veska-take", action="append", metavar="[LABEL=]PATH",
                        help="a veska-take program; repeat to compare builds side by side "
                             "(default: build/release/tools/veska-take)")
    parser.add_argument("--floor", metavar="PATH",
                        help="also run this yardstick client (veska-take-floor, built with the benchmarks): the "
                             "least work any client can do for a live take")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--live-seconds", type=int, default=60)
    parser.add_argument("--replay-seconds", type=int, default=600)
    parser.add_argument("--skip-live", action="store_true")
    parser.add_argument("--skip-replay", action="store_true")
    parser.add_argument("--long-live-seconds", type=int, default=0,
                        help="instead: veska-take's live CPU in takes of --live-seconds and of this many seconds, "
                             "alternating, the long figure printed beside the short one")
    parser.add_argument("--desktop", action="store_true",
                        help="instead: the whole `veska` program against bench/ptt_client.py, push-to-talk into a "
                             "GTK 3 entry (run inside scripts/desktop-session.sh)")
    parser.add_argument("--veska", action="append", metavar="[LABEL=]PATH",
                        help="the veska program of --desktop; repeat to compare builds side by side (default: "
                             "build/release/src/VeskaApp/veska)")
    parser.add_argument("--keep-logs", metavar="DIR", help="keep the standard error of each --desktop veska here")
    parser.add_argument("--takes", type=int, default=3, help="takes per client and round of --desktop")
    parser.add_argument("--take-seconds", type=float, default=6.0, help="how long each --desktop take holds the keys")
    parser.add_argument("--load", default="0", metavar="N|cores",
                        help="--desktop under load: N busy-loop processes (\"cores\": one per processor this run may "
                             "use) at the run's own priority and on its processors, from the first take to the last")
    parser.add_argument("--skip-python", action="store_true",
                        help="--desktop with veska alone (final->field and its floor), no Python client")
    parser.add_argument("--idle-seconds", type=float, default=0,
                        help="--desktop: each veska's wake-ups and CPU while it waits, over this long before its "
                             "first take")
    parser.add_argument("--hops", action="store_true",
                        help="--desktop: veska's trace of each final's way (VESKA_HOP_TRACE=1), each stretch's median")
    parser.add_argument("--threads", action="store_true",
                        help="--desktop: each veska's switches and CPU per thread name, per audio second")
    parser.add_argument("--log-window", action="store_true",
                        help="--desktop: 50 entries in each veska's log, and its takes again with the log window "
                             "open")
    parser.add_argument("--long-take", type=float, default=0, metavar="SECONDS",
                        help="--desktop instead: each veska's CPU each minute of a take this long, and its memory "
                             "after it beside its memory after a take of --short-take seconds")
    parser.add_argument("--short-take", type=float, default=60, metavar="SECONDS")
    args = parser.parse_args()
    if args.desktop:
        args.builds = []
        for given in args.veska or [os.path.join(ROOT, "build", "release", "src", "VeskaApp", "veska")]:
            label, _, path = given.rpartition("=")
            args.builds.append((label or "veska", path))
        with tempfile.TemporaryDirectory(prefix="veska-compare-desktop-") as directory:
            desktop_comparison(args, directory)
        return
    args.builds = []
    for given in args.veska_take or [os.path.join(ROOT, "build", "release", "tools", "veska-take")]:
        label, _, path = given.rpartition("=")
        args.builds.append((label or "veska", path))
    if args.long_live_seconds:
        with tempfile.TemporaryDirectory(prefix="veska-compare-growth-") as directory:
            long_take_growth(args, directory)
        return

    with tempfile.TemporaryDirectory(prefix="veska-compare-") as directory:
        if not args.skip_live:
            veska, python, floor = compare(args, directory, "live", {}, args.live_seconds, burst=False)
            show("live, %d s of audio at real time" % args.live_seconds, veska, python, floor, args.live_seconds / 60)
        if not args.skip_replay:
            fast = {"connections": [{"ack": {"replay_max_rate": 1000000}}]}
            veska, python, floor = compare(args, directory, "replay", fast, args.replay_seconds, burst=True)
            show("replay, %d s of audio as fast as possible" % args.replay_seconds, veska, python, floor,
                 args.replay_seconds / 60)
            short, _, _ = compare(argparse.Namespace(**dict(vars(args), repeat=1)), directory, "short", fast, 1, burst=True)
            audio_mb = args.replay_seconds * 16000 * 2 / 1e6
            for label, runs in veska.items():
                growth = median(runs, "rss") - short[label][0]["rss"] - audio_mb
                print("  %s growth over the long take: %.1f MB (peak %.1f MB, one-second take %.1f MB, the tool's"
                      " own copy of the file, %.1f MB, left out; the audio itself is %.1f MB)" % (
                          label, growth, median(runs, "rss"), short[label][0]["rss"], audio_mb, audio_mb))


if __name__ == "__main__":
    main()
