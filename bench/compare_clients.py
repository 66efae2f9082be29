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
"""

import argparse
import asyncio
import json
import os
import random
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


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--client":
        asyncio.run(python_client(sys.argv[2], sys.argv[3], sys.argv[4], "--burst" in sys.argv[5:]))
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
    args = parser.parse_args()
    args.builds = []
    for given in args.veska_take or [os.path.join(ROOT, "build", "release", "tools", "veska-take")]:
        label, _, path = given.rpartition("=")
        args.builds.append((label or "veska", path))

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
