"""HTTPS test peer on Python's http.server, for the status request client's tests.

Listens on 127.0.0.1 with the given certificate, prints "PORT <n>", and answers GET:
  /api/v1/status  200, JSON naming the X-Veska-Api header it received
  /moved          302 to /api/v1/status (the client must not follow it)
Exits when standard input closes.
"""
import argparse
import http.server
import json
import ssl
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path == "/api/v1/status":
            body = json.dumps({"api": self.headers.get("X-Veska-Api")}).encode()
            self.send_response(200)
        else:
            body = b"moved"
            self.send_response(302)
            self.send_header("Location", "/api/v1/status")
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
args = parser.parse_args()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
print(f"PORT {server.server_address[1]}", flush=True)
sys.stdin.read()
