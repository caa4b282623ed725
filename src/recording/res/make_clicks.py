#!/usr/bin/env python3
"""Generates the five built-in click sounds (WAVE resources CLICK1..CLICK5).

Deterministic: the waveforms are synthesised here (no random state outside a fixed LCG).
CLICK1..CLICK4 are MPEG layer 3 in a WAVE file (stereo, 44100 Hz, 128 kbit/s), encoded
with the system's ffmpeg (libmp3lame) in bit-exact mode; CLICK5 is 8-bit mono PCM at 22257 Hz.
Run it from anywhere; it writes click1.wav .. click5.wav beside itself.
"""
import math
import struct
import subprocess
import tempfile
import wave
from pathlib import Path

HERE = Path(__file__).resolve().parent


def noise(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield state / 0x3FFFFFFF - 1.0


def synth(rate, ms, parts):
    """Sum of decaying partials: (start_ms, freq_hz or None for noise, amplitude, decay_ms)."""
    n = rate * ms // 1000
    out = [0.0] * n
    for start, freq, amp, decay, seed in parts:
        src = noise(seed)
        s0 = rate * start // 1000
        for i in range(s0, n):
            t = (i - s0) / rate
            env = amp * math.exp(-t * 1000.0 / decay)
            if env < 1e-4:
                break
            v = next(src) if freq is None else math.sin(2 * math.pi * freq * t)
            out[i] += env * v
    peak = max(1e-9, max(abs(v) for v in out))
    return [v / peak * 0.8 for v in out]


def write_pcm16_stereo(path, rate, samples):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<hh", int(v * 32767), int(v * 32767)) for v in samples))


def write_pcm8_mono(path, rate, samples):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(rate)
        w.writeframes(bytes(max(0, min(255, int(128 + v * 127))) for v in samples))


def encode_mp3_wave(src, dst):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-fflags", "+bitexact", "-i", str(src),
                    "-c:a", "libmp3lame", "-b:a", "128k", "-ar", "44100", "-ac", "2",
                    "-flags", "+bitexact", "-fflags", "+bitexact", "-map_metadata", "-1", "-f", "wav", str(dst)],
                   check=True)


SOUNDS = {
    # A dry mouse click: a noise snap and a short body.
    1: (261, [(0, None, 1.0, 6, 11), (0, 2400, 0.5, 12, 0), (2, 900, 0.4, 25, 0)]),
    # Camera-like double click.
    2: (470, [(0, None, 1.0, 8, 21), (0, 1800, 0.5, 20, 0), (180, None, 0.8, 10, 23), (180, 1300, 0.5, 30, 0)]),
    # A soft tap.
    3: (287, [(0, None, 0.6, 4, 31), (0, 600, 1.0, 35, 0), (0, 1200, 0.3, 15, 0)]),
    # A bright tick with a ring.
    4: (418, [(0, None, 0.7, 3, 41), (0, 3200, 0.6, 60, 0), (0, 4800, 0.3, 40, 0)]),
}


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for number, (ms, parts) in SOUNDS.items():
            pcm = Path(tmp) / f"click{number}.wav"
            write_pcm16_stereo(pcm, 44100, synth(44100, ms, parts))
            encode_mp3_wave(pcm, HERE / f"click{number}.wav")
    write_pcm8_mono(HERE / "click5.wav", 22257, synth(22257, 63, [(0, None, 1.0, 5, 51), (0, 1500, 0.6, 15, 0)]))


if __name__ == "__main__":
    main()
