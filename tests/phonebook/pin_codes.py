#!/usr/bin/env python3
"""Station PIN codes as a station operator's generator computes them.

usage: pin_codes.py SEED [YYYY-MM-DD]

Prints, tab-separated, "date" and the day text, then "day", "week" and
"permanent" with their codes, for the given UTC date (default: today in UTC).
Written from the published description of the codes only: HMAC-SHA-256 keyed
with the seed, CRC-16/CCITT-FALSE of the MAC, modulo 10000, four digits.
"""
import datetime
import hashlib
import hmac
import sys

MODULUS = 10000


def crc16_ccitt_false(data: bytes) -> int:
    crc = 0xFFFF
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def code(key: bytes, message: bytes) -> str:
    mac = hmac.new(key, message, hashlib.sha256).digest()
    return "%04d" % (crc16_ccitt_false(mac) % MODULUS)


def main() -> int:
    if len(sys.argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    key = sys.argv[1].encode("latin-1")
    if len(sys.argv) == 3:
        day = datetime.date.fromisoformat(sys.argv[2])
    else:
        day = datetime.datetime.now(datetime.timezone.utc).date()
    iso_year, iso_week, _ = day.isocalendar()
    day_text = day.strftime("%d%m%Y")
    week_text = "%02d%04d" % (iso_week, iso_year)
    print("date\t" + day_text)
    print("day\t" + code(key, day_text.encode("latin-1")))
    print("week\t" + code(key, week_text.encode("latin-1")))
    print("permanent\t" + code(key, key))
    return 0


if __name__ == "__main__":
    sys.exit(main())
