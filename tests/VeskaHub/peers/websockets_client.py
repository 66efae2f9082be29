"""Word-channel interop client on the Python `websockets` library.

python3 websockets_client.py <url> <origin> <scenario>; prints what it saw and exits 0 when the scenario went
as expected, 1 otherwise.
"""
import asyncio
import sys

import websockets


async def session(url, origin):
    # Text (small and large), ping and pong, then a clean close from the client.
    async with websockets.connect(url, origin=origin, compression=None, max_size=2 ** 20) as socket:
        for text in ["hello \u2713", "y" * 100000 + "\u00e9"]:
            await socket.send(text)
            if await socket.recv() != text:
                return "echo differs"
        waiter = await socket.ping(b"probe")
        await asyncio.wait_for(waiter, 5)
        await socket.close(1000)
        if socket.close_code != 1000:
            return f"close code {socket.close_code}"
    return None


async def binary(url, origin):
    async with websockets.connect(url, origin=origin, compression=None) as socket:
        await socket.send(b"\x00\x01\x02")
        try:
            await socket.recv()
        except websockets.exceptions.ConnectionClosed:
            pass
        if socket.close_code != 1003:
            return f"close code {socket.close_code}"
    return None


async def bad_origin(url, _origin):
    try:
        async with websockets.connect(url, origin="https://elsewhere.example", compression=None):
            return "opened"
    except websockets.exceptions.InvalidStatusCode as error:
        return None if error.status_code == 403 else f"status {error.status_code}"


async def main():
    url, origin, scenario = sys.argv[1:4]
    scenarios = {"session": session, "binary": binary, "bad-origin": bad_origin}
    problem = await asyncio.wait_for(scenarios[scenario](url, origin), 15)
    print("FAIL " + problem if problem else "OK " + scenario)
    return 1 if problem else 0


sys.exit(asyncio.run(main()))
