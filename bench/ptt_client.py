#!/usr/bin/python3
"""A minimal push-to-talk dictation client: the yardstick of `bench/compare_clients.py --desktop`.

    ptt_client.py URL [START_JSON]

While Ctrl+Alt is held (the keyboard polled with XQueryKeymap at 50 Hz), it records the default source with
`parec` at 20 ms latency and streams 100 ms frames over a WebSocket; on release it sends the stop, waits for the
final text and types it with `xdotool type`. No window. It prints "ready" once polling, and answers each line
"usage" on standard input with its own and its finished children's CPU seconds and voluntary context switches.
"""
import asyncio, ctypes, json, resource, struct, sys, time  # noqa: E401
import websockets

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
display = x11.XOpenDisplay(None)
CODES = [x11.XKeysymToKeycode(display, sym) for sym in (0xFFE3, 0xFFE9)]  # Control_L, Alt_L
FRAME_BYTES = 3200  # 100 ms of 16 kHz mono s16le


def held():
    keymap = ctypes.create_string_buffer(32)
    x11.XQueryKeymap(display, keymap)
    return all(keymap.raw[code // 8] >> (code % 8) & 1 for code in CODES)


def usage(*_):
    mine, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = mine.ru_utime + mine.ru_stime + children.ru_utime + children.ru_stime
    print("usage %.6f %d" % (cpu, mine.ru_nvcsw + children.ru_nvcsw), flush=True)


async def take(url, start):
    parec = await asyncio.create_subprocess_exec(
        "parec", "--raw", "--format=s16le", "--rate=16000", "--channels=1", "--latency-msec=20",
        stdout=asyncio.subprocess.PIPE)
    async with websockets.connect(url, compression=None) as ws:
        await ws.send(json.dumps(start))
        final = asyncio.get_running_loop().create_future()

        async def receive():
            async for message in ws:
                if isinstance(message, str) and json.loads(message).get("ev") == "final":
                    final.set_result(json.loads(message).get("text", ""))
                    return

        async def stream(seq=0):
            while True:
                pcm = await parec.stdout.readexactly(FRAME_BYTES)
                await ws.send(struct.pack("<IIQ", seq, len(pcm) // 2, time.time_ns()) + pcm)
                seq += 1

        tasks = [asyncio.ensure_future(receive()), asyncio.ensure_future(stream())]
        while held():
            await asyncio.sleep(0.02)
        tasks[1].cancel()
        parec.terminate()
        await parec.wait()
        await ws.send(json.dumps({"type": "stop"}))
        text = await final
    if text.strip():
        typing = await asyncio.create_subprocess_exec("xdotool", "type", "--", text)
        await typing.wait()
    print("typed", flush=True)


async def main():
    start = json.load(open(sys.argv[2])) if len(sys.argv) > 2 else {"type": "start"}
    asyncio.get_running_loop().add_reader(sys.stdin.fileno(), lambda: sys.stdin.readline() and usage())
    print("ready", flush=True)
    while True:
        if held():
            await take(sys.argv[1], start)
        await asyncio.sleep(0.02)


asyncio.run(main())
