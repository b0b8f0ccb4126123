#!/usr/bin/env python3
"""Synthesizes the app's two sound effects into resources/sounds/.

  badminton_racket_fast_movement_swoosh_005.wav  a short swoosh (message sent)
  multimedia_pop_up_alert_tone_2.wav             a two-note pop-up tone (message received)

Both are mono, 16-bit, 44100 frames per second. The noise comes from a seeded
generator, so running the script again gives the same files byte for byte.
Usage: scripts/make_sounds.py [output-dir]
"""

import math
import os
import random
import struct
import sys
import wave

RATE = 44100


def swoosh():
    """Noise through a band-pass filter whose centre sweeps up and back down,
    under an envelope that swells and fades: air moved by something fast."""
    rng = random.Random(5)
    duration = 0.36
    n = int(duration * RATE)
    out = []
    # Biquad band-pass state.
    x1 = x2 = y1 = y2 = 0.0
    q = 2.2
    for i in range(n):
        t = i / n
        # Centre frequency: 500 Hz -> 3200 Hz at 40% -> 900 Hz at the end.
        if t < 0.4:
            f = 500 + (3200 - 500) * (t / 0.4) ** 1.5
        else:
            f = 3200 + (900 - 3200) * ((t - 0.4) / 0.6)
        w0 = 2 * math.pi * f / RATE
        alpha = math.sin(w0) / (2 * q)
        b0, b2 = alpha, -alpha
        a0, a1, a2 = 1 + alpha, -2 * math.cos(w0), 1 - alpha
        x0 = rng.uniform(-1.0, 1.0)
        y0 = (b0 * x0 + b2 * x2 - a1 * y1 - a2 * y2) / a0
        x2, x1 = x1, x0
        y2, y1 = y1, y0
        # Swell to a peak at 40%, then fade out smoothly.
        env = math.sin(math.pi * min(t / 0.4, 1.0) / 2) ** 2 if t < 0.4 else math.cos(math.pi * (t - 0.4) / 1.2) ** 3
        out.append(y0 * env)
    return out


def pop_up_tone():
    """Two short bell-like notes, a fifth apart, each with a quick attack and
    an exponential decay."""
    duration = 0.38
    n = int(duration * RATE)
    notes = [(0.0, 880.0, 0.11), (0.10, 1318.5, 0.28)]  # start, frequency, length (seconds)
    out = [0.0] * n
    for start, freq, length in notes:
        first = int(start * RATE)
        count = min(int(length * RATE), n - first)
        for k in range(count):
            t = k / RATE
            attack = min(t / 0.004, 1.0)
            decay = math.exp(-t / (length / 4))
            value = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
            out[first + k] += value * attack * decay
    # A short fade at the very end so the file ends in silence.
    fade = int(0.01 * RATE)
    for k in range(fade):
        out[n - fade + k] *= 1 - k / fade
    return out


def write(path, samples, peak=0.8):
    top = max(abs(s) for s in samples) or 1.0
    scale = peak * 32767 / top
    frames = b"".join(struct.pack("<h", int(round(s * scale))) for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "sounds")
    os.makedirs(out_dir, exist_ok=True)
    write(os.path.join(out_dir, "badminton_racket_fast_movement_swoosh_005.wav"), swoosh())
    write(os.path.join(out_dir, "multimedia_pop_up_alert_tone_2.wav"), pop_up_tone())


if __name__ == "__main__":
    main()
