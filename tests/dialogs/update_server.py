#!/usr/bin/env python3
"""HTTPS server of the update-check tests, on 127.0.0.1 only.

Serves the files of a folder by the last part of the requested path. A file
NAME.delay beside NAME holds a number of seconds to wait before answering.
Every request is logged to the log file as one line: path, a tab, the
User-Agent header.
"""
import argparse
import http.server
import os
import ssl
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with open(args.log, "a", encoding="utf-8") as log:
                log.write("%s\t%s\n" % (self.path, self.headers.get("User-Agent", "")))
            path = os.path.join(args.root, os.path.basename(self.path))
            if not os.path.isfile(path):
                self.send_error(404)
                return
            try:
                with open(path + ".delay", encoding="utf-8") as delay:
                    time.sleep(float(delay.read().strip()))
            except FileNotFoundError:
                pass
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *unused):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
