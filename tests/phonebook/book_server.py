#!/usr/bin/env python3
"""Web server of the phone-book download tests, on a loopback address only.

Answers from routes.json in --root, read at every request: an object whose
keys are request paths (with their query) and whose values are objects with
"status" (default 200), "headers" (an object) and "file" (a file of the root
sent as body) or "body" (text), and "delay" (seconds to wait before
answering). Unknown paths get 404. Serves HTTPS with
--cert/--key, plain HTTP without. Every request is logged to --log as one
JSON object per line: "path", "agent", "authorization" (empty when absent)
and "server" (the address the server listens on).
"""
import argparse
import http.server
import json
import os
import ssl
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    if not args.address.startswith("127."):
        raise SystemExit("loopback addresses only")

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({
                    "path": self.path,
                    "agent": self.headers.get("User-Agent", ""),
                    "authorization": self.headers.get("Authorization", ""),
                    "server": args.address,
                }) + "\n")
            try:
                with open(os.path.join(args.root, "routes.json"), encoding="utf-8") as f:
                    routes = json.load(f)
            except FileNotFoundError:
                routes = {}
            route = routes.get(self.path)
            if route is None:
                self.send_error(404)
                return
            time.sleep(route.get("delay", 0))
            if "file" in route:
                with open(os.path.join(args.root, route["file"]), "rb") as f:
                    body = f.read()
            else:
                body = route.get("body", "").encode("utf-8")
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *unused):
            pass

    server = http.server.ThreadingHTTPServer((args.address, args.port), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
