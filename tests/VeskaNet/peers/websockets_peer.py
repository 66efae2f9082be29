"""WebSocket test peer on the Python `websockets` library, for the transport's interop tests.

Listens on 127.0.0.1 (port 0: the system picks one), prints "PORT <n>" once it listens, and serves one
script per text command; everything else is echoed back as it came (text as text, binary as binary):
  "close:<code>:<reason>"  closes with that code and reason
  "fragment:<n>"          sends the text "abcdefghij" in n fragments
  "ping"                  pings with b"probe", waits for the pong, then sends "pong:ok"
With --cert and --key it serves TLS (wss). Exits when standard input closes.
"""
import argparse
import asyncio
import ssl
import sys

import websockets


async def serve_one(connection, path=None):
    async for message in connection:
        if isinstance(message, str) and message.startswith("close:"):
            _, code, reason = message.split(":", 2)
            await connection.close(int(code), reason)
            return
        if isinstance(message, str) and message.startswith("fragment:"):
            count = int(message.split(":", 1)[1])
            text = "abcdefghij"
            step = max(1, len(text) // count)
            pieces = [text[i:i + step] for i in range(0, len(text), step)]
            await connection.send(iter(pieces))
            continue
        if message == "ping":
            waiter = await connection.ping(b"probe")
            await asyncio.wait_for(waiter, 5)
            await connection.send("pong:ok")
            continue
        await connection.send(message)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    tls = None
    if args.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
    async with websockets.serve(serve_one, "127.0.0.1", 0, ssl=tls, max_size=2 ** 20,
                                compression=None) as server:
        port = server.sockets[0].getsockname()[1]
        print(f"PORT {port}", flush=True)
        loop = asyncio.get_running_loop()
        await loop.run_in_executor(None, sys.stdin.read)


asyncio.run(main())
