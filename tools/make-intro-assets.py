#!/usr/bin/env python3
"""Generates the intro's built-in logo and jingle into resources/ (both compiled into the library).

    python3 tools/make-intro-assets.py

resources/intro_image: the logo, a 900 x 650 8-bit RGBA PNG drawn here pixel by pixel (an emblem,
the kit's name in a small built-in bitmap font, a tagline), written with zlib only.
resources/intro_sound: the jingle, Ogg Vorbis, stereo, 44,100 Hz, 10.4 s: bell-like arpeggios over a
soft pad on C - Am - F - G - C, synthesised here and encoded by oggenc.

Needs Python 3 (standard library only) and oggenc from Debian's vorbis-tools package, for this
script only (the library decodes the jingle with SDL3_mixer at run time):

    apt-get install vorbis-tools

The output is deterministic (fixed Ogg serial number), so running the script again gives the same
files unless the encoder changes.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_IMAGE = os.path.join(ROOT, "resources", "intro_image")
OUT_SOUND = os.path.join(ROOT, "resources", "intro_sound")

# ---- the logo -----------------------------------------------------------------------------------

WIDTH, HEIGHT = 900, 650

# 5 x 7 glyphs, one string of 5 bits per row.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "G": ["01111", "10000", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "2": ["01110", "10001", "00001", "00110", "01000", "10000", "11111"],
    " ": ["00000"] * 7,
}


def text_mask(text, scale, gap):
    """The set of (x, y) pixels of text drawn at scale, origin at its top left."""
    pixels = set()
    x0 = 0
    for ch in text:
        rows = FONT[ch]
        for gy, row in enumerate(rows):
            for gx, bit in enumerate(row):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            pixels.add((x0 + gx * scale + dx, gy * scale + dy))
        x0 += 5 * scale + gap
    return pixels, x0 - gap, 7 * scale


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def draw_logo():
    background = (14, 17, 34)
    glow = (30, 38, 72)
    gold = (232, 176, 64)
    teal = (48, 196, 184)
    white = (236, 238, 245)
    grey = (140, 148, 176)

    cx, cy = 450.0, 250.0
    title, tw, th = text_mask("ORVALITH", 9, 12)
    tx, ty = (WIDTH - tw) // 2, 440
    tag, gw, gh = text_mask("2D GAME DEVELOPMENT KIT", 3, 6)
    gx, gy = (WIDTH - gw) // 2, 530

    rows = []
    corner = 36.0
    for y in range(HEIGHT):
        row = bytearray([0])  # filter byte, set below
        for x in range(WIDTH):
            # Background with a glow behind the emblem, in coarse bands so it compresses well.
            d = math.hypot(x - cx, y - cy)
            band = math.floor(clamp(1.0 - d / 420.0) * 8) / 8
            color = mix(background, glow, band)
            # The emblem: a gold ring with a teal diamond inside, edges smoothed over one pixel.
            ring = clamp(1.0 - abs(d - 130.0) + 17.0)
            if ring > 0:
                color = mix(color, gold, ring)
            diamond = clamp(70.0 - (abs(x - cx) + abs(y - cy)) * 1.0 + 0.5)
            if diamond > 0:
                shade = clamp((y - (cy - 70)) / 140.0)
                color = mix(color, mix(teal, (20, 110, 120), shade), diamond)
            # A thin gold rule under the emblem.
            if 408 <= y <= 410 and 250 <= x <= 650:
                color = gold
            if (x - tx, y - ty) in title:
                color = white
            if (x - gx, y - gy) in tag:
                color = grey
            # Rounded corners are transparent.
            alpha = 255
            qx = min(x, WIDTH - 1 - x)
            qy = min(y, HEIGHT - 1 - y)
            if qx < corner and qy < corner:
                alpha = int(round(255 * clamp(corner - math.hypot(corner - qx - 0.5, corner - qy - 0.5) + 0.5)))
            if alpha == 0:
                color = (0, 0, 0)
            row += bytes((color[0], color[1], color[2], alpha))
        rows.append(row)

    # Filter every row with "Sub" (the difference to the pixel on the left): flat areas become zeros.
    raw = bytearray()
    for row in rows:
        pixels = row[1:]
        filtered = bytearray([1])
        for i in range(len(pixels)):
            left = pixels[i - 4] if i >= 4 else 0
            filtered.append((pixels[i] - left) & 0xFF)
        raw += filtered

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    return png


# ---- the jingle ---------------------------------------------------------------------------------

RATE = 44100
SECONDS = 10.4


def note_hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12.0)


def synth_jingle():
    frames = int(round(RATE * SECONDS))
    left = [0.0] * frames
    right = [0.0] * frames

    def add_tone(start, length, hz, gain, pan, decay, harmonics):
        s0 = int(start * RATE)
        n = min(int(length * RATE), frames - s0)
        gl = gain * math.cos(pan * math.pi / 2)
        gr = gain * math.sin(pan * math.pi / 2)
        w = 2 * math.pi * hz / RATE
        attack = int(0.006 * RATE)
        for i in range(n):
            env = math.exp(-decay * i / RATE)
            if i < attack:
                env *= i / attack
            v = 0.0
            for k, amp in harmonics:
                v += amp * math.sin(w * k * i)
            v *= env
            left[s0 + i] += v * gl
            right[s0 + i] += v * gr

    bell = [(1, 1.0), (2, 0.35), (3, 0.12), (4.2, 0.05)]
    pad = [(1, 1.0), (2, 0.2), (3, 0.08)]
    # Chords as MIDI notes: C, Am, F, G, then C to close.
    chords = [[48, 60, 64, 67], [45, 57, 60, 64], [41, 53, 57, 60], [43, 55, 59, 62]]
    beat = 0.25
    for bar, chord in enumerate(chords):
        t0 = bar * 2.0
        # Soft pad under the bar.
        for j, m in enumerate(chord[1:]):
            add_tone(t0, 2.3, note_hz(m), 0.045, 0.3 + 0.2 * j, 0.9, pad)
        add_tone(t0, 2.2, note_hz(chord[0]), 0.09, 0.5, 1.4, pad)
        # Arpeggio up and down, panned across the stereo field.
        pattern = [(1, 0), (2, 0), (3, 0), (2, 0), (3, 0), (1, 12), (3, 0), (2, 0)]
        for step, (index, octave) in enumerate(pattern):
            m = chord[index] + octave + 12
            add_tone(t0 + step * beat, 1.2, note_hz(m), 0.085, 0.15 + 0.7 * (step / 7.0), 3.2, bell)
    # The closing chord rings out.
    for j, m in enumerate([60, 64, 67, 72, 76]):
        add_tone(8.0 + j * 0.04, 2.4, note_hz(m), 0.07, 0.2 + 0.15 * j, 1.6, bell)
    add_tone(8.0, 2.4, note_hz(36), 0.1, 0.5, 1.1, pad)

    # Fade the last 0.4 s to silence and keep the peak below full scale.
    fade = int(0.4 * RATE)
    for i in range(fade):
        g = 1.0 - i / fade
        left[frames - fade + i] *= g
        right[frames - fade + i] *= g
    peak = max(max(abs(v) for v in left), max(abs(v) for v in right)) or 1.0
    scale = 0.85 / peak
    out = bytearray()
    for i in range(frames):
        out += struct.pack("<hh", int(left[i] * scale * 32767), int(right[i] * scale * 32767))
    return frames, bytes(out)


def wav_file(frames, pcm):
    header = b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16)
    header += b"data" + struct.pack("<I", len(pcm))
    return header + pcm


def main():
    with open(OUT_IMAGE, "wb") as f:
        f.write(draw_logo())
    frames, pcm = synth_jingle()
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "jingle.wav")
        with open(wav, "wb") as f:
            f.write(wav_file(frames, pcm))
        subprocess.run(["oggenc", "--quiet", "--serial", "1", "-q", "4", "-o", OUT_SOUND, wav], check=True)
    print("wrote %s (%d bytes) and %s (%d bytes)"
          % (OUT_IMAGE, os.path.getsize(OUT_IMAGE), OUT_SOUND, os.path.getsize(OUT_SOUND)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
