#!/usr/bin/env python3
"""Reads a WAVE file with Python's own reader, independently of the program:
prints "channels rate sampwidth frames" and writes the raw frames to a file."""
import sys
import wave

with wave.open(sys.argv[1], "rb") as w:
    frames = w.readframes(w.getnframes())
    print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())
with open(sys.argv[2], "wb") as out:
    out.write(frames)
