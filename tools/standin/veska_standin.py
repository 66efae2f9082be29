#!/usr/bin/python3
"""A scriptable stand-in for the dictation service, for tests and for trying the client by hand.

It speaks the service's stream protocol on an independent WebSocket implementation (Python websockets),
answers from a scenario, and records what it received so that tests can prove no audio was lost.

    veska_standin.py --scenario FILE [--host 127.0.0.1] [--port 0] [--record FILE] [--max-seconds S] [--peer]
                     [--announce-frames] [--announce-finals]

It prints "listening <port>" on standard output once it accepts connections, and runs until killed or,
with --max-seconds, until that many seconds have passed. With --peer it also prints "PORT <port>" and ends
when its standard input closes, as test peers do.

A scenario is a JSON object:

    {
      "words": ["hello", "world", ...],   # transcript, one word per `frames_per_word` frames of audio
      "frames_per_word": 5,
      "segment_every_words": 4,            # a segment (and a fused event) after this many words
      "uncertain_words": [1, 4],           # words (0-based) the final and para events mark as uncertain
      "connections": [ {...}, {...} ]      # one entry per connection attempt (status and ping
                                           # requests do not count); the last one repeats
      "status": {...}                      # the status document served at /api/v1/status (default below)
    }

A plain GET of the status URL (no upgrade) is answered 200 with the status document, as the service answers
it; it is no connection attempt, so it takes no entry of "connections" and writes no record.

Each connection entry may hold:

    "reply": 101 | 403 | 426 | 500        # the upgrade reply (101 accepts)
    "refuse": true                        # the service is down: the connection ends before any reply
    "body": "..."                         # body of a refused upgrade
    "silent": true                        # accept the upgrade, then say nothing and read nothing
    "hold_upgrade": true                  # read the upgrade request and never answer it
    "upgrade_delay_ms": 2000              # answer the upgrade request only after this long
    "ack": {...}                          # extra members of the ack event (e.g. "replay_max_rate")
    "queue": [[position, ahead], ...]     # queued events before "admitted"
    "busy": {...}                         # send a busy event with these members, then close
    "busy_then_silent": true              # after the busy event, keep the connection open and say nothing
    "no_ack": true                        # never acknowledge or admit the stream (transcribe it all the same)
    "error": {...}                        # send an error event with these members, then close
    "close": [code, "reason"]             # the close that follows busy or error (default 1013 "busy"); alone,
                                          # a close right after the ack (1000, 1011, 1012, 1013...)
    "drop_after_frames": N                # cut the TCP connection after N audio frames
    "close_after_frames": [N, code, "reason"]  # close with a code after N audio frames
    "previews": true                      # send preview events between words
    "para": true                          # send a para event after the final (default: when asked)
    "para_text": "..."                    # the para event's text in place of the final's (no uncertain marks)
    "empty_final": true                   # answer the stop with an empty final text
    "final_repeats": 2                    # send the final text this many times
    "close_after_final_s": 12             # wait this long for the client's close after the final (default 10)
    "at_stop": {...}                      # how the stop is answered instead of with a final:
                                          #   {"close": [1000, "done"]}: a close without a final
                                          #   {"error": {...}, "close": [1011, "internal"]}: an error event, then
                                          #   the close (default 1011 "error")
                                          #   {"ignore": true}: never answered (the connection stays open)

The service down, then up: "connections": [{"refuse": true}, ..., {}] (the last entry repeats).
"""

import argparse
import asyncio
import http
import json
import os
import struct
import sys
import time

import websockets
import websockets.legacy.server

STATUS_PATH = "/api/v1/status"
# An idle service of the current API that offers the languages the client's tests pick from.
DEFAULT_STATUS = {
    "active": 0,
    "max_active": 4,
    "queued": 0,
    "max_queued": 16,
    "version": "standin",
    "backend": "standin",
    "draining": False,
    "langs": ["en", "ca", "es", "fr", "de", "it", "pt", "nl"],
    "api": {"major": 1},
}


HEADER = struct.Struct("<IIQ")


class Recorder:
    """Appends one JSON line per finished connection."""

    def __init__(self, path):
        self.path = path

    def write(self, record):
        if not self.path:
            return
        with open(self.path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record, separators=(",", ":")) + "\n")


class Service:
    def __init__(self, scenario, recorder, announce_frames=False, announce_finals=False):
        self.scenario = scenario
        self.recorder = recorder
        self.attempts = 0
        self.announce_frames = announce_frames
        self.announce_finals = announce_finals

    def connection_plan(self, index):
        plans = self.scenario.get("connections") or [{}]
        return plans[min(index, len(plans) - 1)]

    async def process_request(self, path, headers):
        if path.split("?", 1)[0].endswith(STATUS_PATH) and "upgrade" not in headers.get("Connection", "").lower():
            body = json.dumps(self.scenario.get("status", DEFAULT_STATUS)).encode("utf-8")
            return http.HTTPStatus.OK, [("Content-Type", "application/json")], body
        if path.split("?")[0].endswith(("/status", "/ping")):
            # Not a take's connection (the client's status or ping request): it uses up no entry of the plan.
            return None
        index = self.attempts
        self.attempts += 1
        plan = self.connection_plan(index)
        reply = plan.get("reply", 101)
        record = {"conn": index, "path": path, "headers": dict(headers.raw_items())}
        if plan.get("refuse"):
            record["refused"] = True
            self.recorder.write(record)
            # A connection error ends the connection with no HTTP reply at all, as a service that is down.
            raise ConnectionResetError("the scenario refuses this connection")
        if plan.get("hold_upgrade"):
            record["held"] = True
            self.recorder.write(record)
            await asyncio.sleep(3600)
        if plan.get("upgrade_delay_ms"):
            record["delayed_ms"] = plan["upgrade_delay_ms"]
            await asyncio.sleep(plan["upgrade_delay_ms"] / 1000.0)
        if reply != 101:
            record["reply"] = reply
            self.recorder.write(record)
            body = plan.get("body", "").encode("utf-8")
            return http.HTTPStatus(reply), [("Content-Type", "application/json")], body
        # The handler needs the attempt's number; websockets hands it the request path only.
        headers["X-Standin-Attempt"] = str(index)
        return None

    async def handler(self, ws, path):
        index = int(ws.request_headers.get("X-Standin-Attempt", "0"))
        plan = self.connection_plan(index)
        record = {"conn": index, "path": path, "headers": dict(ws.request_headers.raw_items()),
                  "frames": [], "samples": 0, "stop": False, "errors": []}
        try:
            await self.serve(ws, plan, record)
        except websockets.ConnectionClosed as closed:
            record["client_close"] = [closed.code, closed.reason]
        finally:
            if "client_close" not in record and ws.close_code is not None:
                record["client_close"] = [ws.close_code, ws.close_reason]
            self.recorder.write(record)

    async def serve(self, ws, plan, record):
        first = await ws.recv()
        start = json.loads(first) if isinstance(first, str) else None
        record["start"] = start
        if not start or start.get("type") != "start":
            record["errors"].append("first message is not a start message")
            await ws.close(1008, "expected start")
            return
        if plan.get("silent"):
            await asyncio.sleep(3600)
            return

        acknowledge = not plan.get("no_ack")
        if acknowledge:
            ack = {"ev": "ack", "format": "s16le", "sample_rate": 16000}
            if plan.get("para", bool(start.get("para"))):
                ack["para"] = True  # paragraph text will follow the final text
            ack.update(plan.get("ack", {}))
            await ws.send(json.dumps(ack))
        for position, ahead in plan.get("queue", []):
            await ws.send(json.dumps({"ev": "queued", "position": position, "ahead": ahead}))
            await asyncio.sleep(0.05)
        if "busy" in plan:
            busy = {"ev": "busy"}
            busy.update(plan["busy"])
            await ws.send(json.dumps(busy))
            if plan.get("busy_then_silent"):
                await ws.wait_closed()
                return
            code, reason = plan.get("close", [1013, "busy"])
            await ws.close(code, reason)
            return
        if "error" in plan:
            error = {"ev": "error"}
            error.update(plan["error"])
            await ws.send(json.dumps(error))
            code, reason = plan.get("close", [1011, "error"])
            await ws.close(code, reason)
            return
        if "close" in plan:
            code, reason = plan["close"]
            await ws.close(code, reason)
            return
        if acknowledge:
            await ws.send(json.dumps({"ev": "admitted", "uid": "standin-%d" % record["conn"], "queued_ms": 0}))

        transcript = Transcript(self.scenario, plan)
        frames = 0
        async for message in ws:
            if isinstance(message, str):
                control = json.loads(message)
                if control.get("type") == "stop":
                    record["stop"] = True
                    if "at_stop" in plan:
                        await self.answer_stop(ws, plan["at_stop"], record)
                    else:
                        await self.finish(ws, plan, start, transcript)
                    record["client_close"] = [ws.close_code, ws.close_reason]
                    return
                record["errors"].append("unexpected text message: " + message[:80])
                continue
            problem = check_frame(message)
            if problem:
                record["errors"].append(problem)
                continue
            seq, n_samples, _ = HEADER.unpack_from(message)
            if not record["frames"] and self.announce_frames:
                print("frame %d %d" % (record["conn"], time.monotonic_ns()), flush=True)
            record["frames"].append(seq)
            record["samples"] += n_samples
            frames += 1
            for event in transcript.after_frame(frames):
                await ws.send(json.dumps(event))
            if plan.get("drop_after_frames") == frames:
                ws.transport.abort()
                return
            cut = plan.get("close_after_frames")
            if cut and cut[0] == frames:
                await ws.close(cut[1], cut[2] if len(cut) > 2 else "")
                return

    async def answer_stop(self, ws, answer, record):
        """Answers the stop without a final: an error and a close, a bare close, or nothing at all."""
        if answer.get("ignore"):
            record["stop_ignored"] = True
            async for _ in ws:
                pass
            return
        if "error" in answer:
            error = {"ev": "error"}
            error.update(answer["error"])
            await ws.send(json.dumps(error))
        code, reason = answer.get("close", [1011, "error"] if "error" in answer else [1000, "done"])
        await ws.close(code, reason)

    async def finish(self, ws, plan, start, transcript):
        text = "" if plan.get("empty_final") else transcript.text()
        uncertain = [] if plan.get("empty_final") else transcript.uncertain_ranges()
        final = {"ev": "final", "text": text, "n_frames": transcript.frames}
        if uncertain:
            final["uncertain"] = uncertain
        if self.announce_finals:
            print("final %d %d %s" % (int(ws.request_headers.get("X-Standin-Attempt", "0")), time.monotonic_ns(),
                                      json.dumps(text)), flush=True)
        for _ in range(max(1, int(plan.get("final_repeats", 1)))):
            await ws.send(json.dumps(final))
        wants_para = plan.get("para", bool(start.get("para"))) and not plan.get("no_ack")
        if wants_para:
            await asyncio.sleep(0.05)
            para = {"ev": "para", "text": plan.get("para_text", text), "breaks": []}
            if uncertain and "para_text" not in plan:
                para["uncertain"] = uncertain
            await ws.send(json.dumps(para))
        # The client closes once it has what it waited for; give it time, then close ourselves.
        try:
            await asyncio.wait_for(ws.wait_closed(), timeout=float(plan.get("close_after_final_s", 10)))
        except asyncio.TimeoutError:
            await ws.close(1000, "done")


class Transcript:
    """Scripted transcript timed by the audio received: one word per `frames_per_word` frames."""

    def __init__(self, scenario, plan):
        self.words = scenario.get("words", ["hello", "from", "the", "stand-in", "service"])
        self.frames_per_word = max(1, int(scenario.get("frames_per_word", 5)))
        self.segment_every = max(1, int(scenario.get("segment_every_words", 4)))
        self.previews = bool(plan.get("previews", True))
        self.frames = 0
        self.said = 0
        self.segmented = 0
        self.segments = 0
        self.uncertain_words = set(int(i) for i in scenario.get("uncertain_words", []))

    def text(self):
        return " ".join(self.words[: self.said])

    def uncertain_ranges(self):
        """[start, end) of each uncertain word said so far (without its trailing punctuation), in UTF-16 code
        units of text()."""
        ranges = []
        offset = 0
        for index, word in enumerate(self.words[: self.said]):
            length = len(word.encode("utf-16-le")) // 2
            core = len(word.rstrip(".,;:!?").encode("utf-16-le")) // 2
            if index in self.uncertain_words and core > 0:
                ranges.append([offset, offset + core])
            offset += length + 1
        return ranges

    def after_frame(self, frames):
        self.frames = frames
        events = []
        if frames % self.frames_per_word or self.said >= len(self.words):
            return events
        self.said += 1
        seconds = frames * 0.1
        pending = self.words[self.segmented : self.said]
        events.append({"ev": "partial", "engine": "standin", "idx": self.segments, "text": " ".join(pending)})
        if self.previews:
            events.append({"ev": "preview", "win": 0, "text": " ".join(pending),
                           "t0": round(self.segmented * self.frames_per_word * 0.1, 3), "t1": round(seconds, 3)})
        if len(pending) >= self.segment_every:
            t0 = round(self.segmented * self.frames_per_word * 0.1, 3)
            events.append({"ev": "segment", "idx": self.segments, "text": " ".join(pending),
                           "t0": t0, "t1": round(seconds, 3)})
            events.append({"ev": "fused", "call_index": self.segments, "segment_ids": [self.segments],
                           "text": " ".join(pending)})
            self.segmented = self.said
            self.segments += 1
        return events


def check_frame(message):
    if len(message) < HEADER.size:
        return "frame shorter than its header: %d bytes" % len(message)
    _, n_samples, _ = HEADER.unpack_from(message)
    if len(message) != HEADER.size + 2 * n_samples:
        return "frame length %d does not match %d samples" % (len(message), n_samples)
    return None


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scenario", help="scenario JSON file (default: a plain take)")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--record", help="append one JSON line per connection to this file")
    parser.add_argument("--announce-frames", action="store_true",
                        help='print "frame <connection> <CLOCK_MONOTONIC ns>" when a connection\'s first audio frame arrives')
    parser.add_argument("--announce-finals", action="store_true",
                        help='print "final <connection> <CLOCK_MONOTONIC ns> <text as JSON>" as a final is sent')
    parser.add_argument("--max-seconds", type=float, default=0, help="stop after this long (0: never)")
    parser.add_argument("--peer", action="store_true",
                        help='also print "PORT <port>" and stop when standard input closes')
    args = parser.parse_args()

    scenario = {}
    if args.scenario:
        with open(args.scenario, encoding="utf-8") as source:
            scenario = json.load(source)
    service = Service(scenario, Recorder(args.record), args.announce_frames, args.announce_finals)
    server = await websockets.serve(service.handler, args.host, args.port,
                                    process_request=service.process_request,
                                    max_size=1 << 20, ping_interval=None)
    port = server.sockets[0].getsockname()[1]
    print("listening %d" % port, flush=True)
    waits = []
    if args.peer:
        print("PORT %d" % port, flush=True)
        stdin_closed = asyncio.Event()
        stdin = sys.stdin.fileno()

        def on_stdin():
            if not os.read(stdin, 4096):
                asyncio.get_running_loop().remove_reader(stdin)
                stdin_closed.set()

        asyncio.get_running_loop().add_reader(stdin, on_stdin)
        waits.append(asyncio.ensure_future(stdin_closed.wait()))
    if args.max_seconds > 0:
        waits.append(asyncio.ensure_future(asyncio.sleep(args.max_seconds)))
    if waits:
        await asyncio.wait(waits, return_when=asyncio.FIRST_COMPLETED)
    else:
        await asyncio.Future()
    server.close()
    await server.wait_closed()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
