#!/usr/bin/env python3
"""An independent model of the keyed scrambler with its CRC-16 check.

    scrambler_model.py open KEY BASE64      prints the plain text, or exits 1
    scrambler_model.py open-file KEY PATH   the same for the raw bytes of a file
"""
import base64
import sys

KEY_MAX = 24


def crc16_ccitt(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def open_token(token, key):
    # The key holds at most 24 bytes; a shorter key reads as zeros beyond its end.
    key = key[:KEY_MAX].split(b"\0")[0]
    n = len(token) - 4
    if n <= 0 or token[0] != 1 or not key:
        return None
    padded = key + bytes(3)
    k0 = n if n < len(key) else n % len(key)
    plain = bytes(token[3 + i] ^ token[4 + i] ^ key[(k0 + i) % len(key)] for i in range(n))
    check = ((token[1] ^ padded[1] ^ token[2]) & 0xFF) | (((token[2] ^ padded[2] ^ token[3]) & 0xFF) << 8)
    return plain if check == crc16_ccitt(plain) else None


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("open", "open-file"):
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] == "open":
        token = base64.b64decode(sys.argv[3])
    else:
        with open(sys.argv[3], "rb") as f:
            token = f.read()
    plain = open_token(token, sys.argv[2].encode())
    if plain is None:
        return 1
    sys.stdout.buffer.write(plain)
    return 0


if __name__ == "__main__":
    sys.exit(main())
