#!/usr/bin/env python3
"""Archive web service of the archive upload tests, on a loopback address only.

Serves HTTPS (HTTP/1.1, keep-alive) under --prefix with --cert/--key. The
answers come from config.json in --root, read at every request:
  "login": {"id": "...", "valid": "ISO time"}  (no "id": the reply has none)
  "definitions": {field: [strings]}
  "history": "XML text"
  "transaction": "id", "transactionDelay": seconds
  "chunkDelay": seconds (before answering each chunk)
  "info": text of the registration reply
  "redirect": kinds of request ("login", "transaction", "chunk",
      "registration") answered with 302 Found to the same address instead
Every request is logged to --log as one JSON object per line: "method",
"path", "agent", "authorization", "length", "offset", "mode", "filename",
"client" (the client's port: one per connection).
Chunk bodies are appended to chunks.bin in --root; the registration body is
written to registration.xml there.
"""
import argparse
import http.server
import json
import os
import socketserver
import ssl
import time
from xml.sax.saxutils import escape


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--prefix", default="/svc/")
    args = parser.parse_args()
    if not args.address.startswith("127."):
        raise SystemExit("loopback addresses only")

    config_path = os.path.join(args.root, "config.json")
    cached = {"stamp": None, "value": {}}

    def config():
        # Read again only when the file changed.
        try:
            st = os.stat(config_path)
        except FileNotFoundError:
            return {}
        stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
        if stamp != cached["stamp"]:
            with open(config_path, encoding="utf-8") as f:
                cached["value"] = json.load(f)
            cached["stamp"] = stamp
        return cached["value"]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Answers go out at once: with Nagle's algorithm a small answer
        # would wait for the client's delayed acknowledgement.
        disable_nagle_algorithm = True

        def log_message(self, *unused):
            pass

        def record(self, length):
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({
                    "method": self.command,
                    "path": self.path,
                    "agent": self.headers.get("User-Agent", ""),
                    "authorization": self.headers.get("Authorization", ""),
                    "length": length,
                    "offset": self.headers.get("mbOffset"),
                    "mode": self.headers.get("mbMode"),
                    "filename": self.headers.get("mbFilename"),
                    "client": self.client_address[1],
                }) + "\n")

        def answer(self, body, status=200):
            data = body.encode("utf-8")
            self.send_response(status)
            if status == 302:
                self.send_header("Location", self.path)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", str(len(data)))
            # Head and body in one write.
            self._headers_buffer.append(b"\r\n")
            self._headers_buffer.append(data)
            self.wfile.write(b"".join(self._headers_buffer))
            self._headers_buffer = []

        def redirected(self, kind):
            """Answers 302 when the configuration says so for this kind."""
            if kind not in config().get("redirect", []):
                return False
            self.answer("<Moved/>", 302)
            return True

        def strings(self, items):
            return "<ArrayOfString>" + "".join(
                "<string>" + escape(s) + "</string>" for s in items) + "</ArrayOfString>"

        def do_GET(self):
            self.record(None)
            cfg = config()
            if not self.path.startswith(args.prefix):
                self.answer("", 404)
                return
            rest = self.path[len(args.prefix):]
            if rest.startswith("Definitions/"):
                query = rest.split("?", 1)[1] if "?" in rest else ""
                params = dict(p.split("=", 1) for p in query.split("&") if "=" in p)
                items = cfg.get("definitions", {}).get(params.get("field", ""), [])
                self.answer(self.strings(items))
            elif rest.startswith("History/"):
                self.answer(cfg.get("history", "<ArrayOfUploadHistory/>"))
            elif rest.startswith("Transaction/"):
                time.sleep(cfg.get("transactionDelay", 0))
                if self.redirected("transaction"):
                    return
                self.answer("<Transaction><TransactionId>" + escape(cfg.get("transaction", "T1")) +
                            "</TransactionId></Transaction>")
            else:
                if self.redirected("login"):
                    return
                login = cfg.get("login", {})
                body = "<Login>"
                if "id" in login:
                    body += "<Id>" + escape(login["id"]) + "</Id>"
                if "valid" in login:
                    body += "<ValidUntil>" + escape(login["valid"]) + "</ValidUntil>"
                self.answer(body + "</Login>")

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length else b""
            self.record(length)
            cfg = config()
            rest = self.path[len(args.prefix):] if self.path.startswith(args.prefix) else ""
            if rest.startswith("Upload/"):
                with open(os.path.join(args.root, "chunks.bin"), "ab") as f:
                    f.write(body)
                time.sleep(cfg.get("chunkDelay", 0))
                if self.redirected("chunk"):
                    return
                self.answer("<Ok/>")
            elif rest.startswith("Transaction/"):
                with open(os.path.join(args.root, "registration.xml"), "wb") as f:
                    f.write(body)
                if self.redirected("registration"):
                    return
                self.answer("<Result><Info>" + escape(cfg.get("info", "Stored")) + "</Info></Result>")
            else:
                self.answer("", 404)

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

    server = Server((args.address, args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
