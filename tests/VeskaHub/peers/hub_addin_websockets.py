"""The Word add-in's side of the hub channel on the Python `websockets` library.

python3 hub_addin_websockets.py <url> <origin> [answer]: says hello, reports focus, pings with n = 7, then waits
for the server's pong and for a final, prints the final's take id and text, and closes with 1000. With `answer`
it also prints the final's frame as received (hex of its UTF-8 bytes) and reports it inserted before closing.
Exits 0 when all of that happened, 1 otherwise.
"""
import asyncio
import json
import sys

import websockets


async def session(url, origin, answer):
    async with websockets.connect(url, origin=origin, compression=None) as socket:
        await socket.send(json.dumps({"proto": 1, "type": "hello", "kind": "word", "version": "1.0",
                                      "caps": {"html": False, "uncertainMarks": True}}))
        await socket.send(json.dumps({"proto": 1, "type": "focus", "canInsert": True, "docKey": "doc-1",
                                      "title": "Notes"}))
        await socket.send(json.dumps({"proto": 1, "type": "ping", "n": 7}))
        pong = False
        final = None
        while not (pong and final):
            data = await socket.recv()
            message = json.loads(data)
            if message.get("proto") != 1:
                return "proto"
            if message.get("type") == "pong":
                if message.get("n") != 7:
                    return "pong n"
                pong = True
            elif message.get("type") == "final":
                final = message
                raw = data.encode("utf-8")
        print(f"FINAL {final['takeId']} {final['text']}")
        if answer:
            print("RAW " + raw.hex())
            await socket.send(json.dumps({"proto": 1, "type": "inserted", "takeId": final["takeId"], "ok": True,
                                          "how": "word"}))
        await socket.close(1000)
    return None


async def main():
    url, origin = sys.argv[1:3]
    answer = sys.argv[3:4] == ["answer"]
    try:
        problem = await asyncio.wait_for(session(url, origin, answer), 15)
    except Exception as error:  # the test reads the reason from the output
        problem = f"{type(error).__name__} {error}"
    print("FAIL " + problem if problem else "OK")
    return 1 if problem else 0


sys.exit(asyncio.run(main()))
