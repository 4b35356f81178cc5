#!/usr/bin/env python3
"""Second callers who give up: each sends an INVITE of its own (its own
Call-ID, From tag and branch) to a SIP agent that is in a call, CANCELs it
after a delay and acknowledges the final answer. The callers start SPACING_MS
apart (50 ms unless --spacing says otherwise). Prints one line per caller,
"caller N delay=D invite=S cancel=S invite_ms=T cancel_ms=T" (status 0 and
time -1 for an answer that never came; the times in ms from the caller's
INVITE to the INVITE's final answer and to the CANCEL's answer), and exits 0
when every INVITE got 486 or 487 and every CANCEL 200.

    second_callers.py [--spacing SPACING_MS] HOST PORT DELAY_MS [DELAY_MS ...]
"""
import random
import socket
import sys
import threading
import time

ANSWER_WAIT_S = 15.0


def request(method, target, sock, call_id, tag, branch, cseq_method, body=""):
    host, port = sock.getsockname()
    lines = [
        f"{method} sip:vexa@{target} SIP/2.0",
        f"Via: SIP/2.0/UDP {host}:{port};branch={branch}",
        f'From: "Second" <sip:second@{host}:{port}>;tag={tag}',
        f"To: <sip:vexa@{target}>",
        f"Call-ID: {call_id}",
        f"CSeq: 1 {cseq_method}",
        f"Contact: <sip:second@{host}:{port}>",
        "Max-Forwards: 70",
    ]
    if body:
        lines.append("Content-Type: application/sdp")
    lines.append(f"Content-Length: {len(body)}")
    return ("\r\n".join(lines) + "\r\n\r\n" + body).encode()


def header(text, name):
    for line in text.split("\r\n"):
        key, _, value = line.partition(":")
        if key.strip().lower() == name.lower():
            return value.strip()
    return ""


def caller(n, host, port, delay_ms, results):
    target = f"{host}:{port}"
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(0.2)
    local, media = sock.getsockname()
    call_id = f"second-{n}-{random.getrandbits(48):x}@127.0.0.1"
    tag = f"t{n}x{random.getrandbits(32):x}"
    branch = f"z9hG4bK{n}x{random.getrandbits(48):x}"
    sdp = (f"v=0\r\no=second 1 1 IN IP4 {local}\r\ns=second\r\nc=IN IP4 {local}\r\nt=0 0\r\n"
           f"m=audio {media + 2} RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=sendrecv\r\n")
    sock.sendto(request("INVITE", target, sock, call_id, tag, branch, "INVITE", sdp), (host, port))
    invited = time.monotonic()
    time.sleep(delay_ms / 1000.0)
    sock.sendto(request("CANCEL", target, sock, call_id, tag, branch, "CANCEL"), (host, port))
    invite = cancel = 0
    invite_ms = cancel_ms = -1
    deadline = time.monotonic() + ANSWER_WAIT_S
    while time.monotonic() < deadline and (invite == 0 or cancel == 0):
        try:
            data, _ = sock.recvfrom(65535)
        except socket.timeout:
            continue
        text = data.decode(errors="replace")
        if not text.startswith("SIP/2.0 "):
            continue
        status = int(text.split(" ")[1])
        cseq = header(text, "CSeq")
        if cseq.endswith("CANCEL"):
            cancel = status
            cancel_ms = round((time.monotonic() - invited) * 1000, 1)
        elif cseq.endswith("INVITE") and status >= 200:
            if invite_ms < 0:
                invite_ms = round((time.monotonic() - invited) * 1000, 1)
            invite = status
            # A non-2xx final answer is acknowledged within its transaction.
            ack = request("ACK", target, sock, call_id, tag, branch, "ACK").decode()
            ack = ack.replace(f"To: <sip:vexa@{target}>", "To: " + header(text, "To"))
            sock.sendto(ack.encode(), (host, port))
    sock.close()
    results[n] = (delay_ms, invite, cancel, invite_ms, cancel_ms)


def main():
    args = sys.argv[1:]
    spacing_ms = 50.0
    if args[:1] == ["--spacing"]:
        spacing_ms = float(args[1])
        args = args[2:]
    host, port = args[0], int(args[1])
    delays = [float(d) for d in args[2:]]
    results = {}
    threads = []
    for n, delay in enumerate(delays):
        t = threading.Thread(target=caller, args=(n, host, port, delay, results))
        t.start()
        threads.append(t)
        time.sleep(spacing_ms / 1000.0)
    for t in threads:
        t.join()
    good = True
    for n in range(len(delays)):
        delay, invite, cancel, invite_ms, cancel_ms = results.get(n, (delays[n], 0, 0, -1, -1))
        print(f"caller {n} delay={delay:g} invite={invite} cancel={cancel} "
              f"invite_ms={invite_ms} cancel_ms={cancel_ms}")
        good = good and invite in (486, 487) and cancel == 200
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
