#!/usr/bin/env python3
"""Writes the sample farm's sounds.

    python3 tools/sample_sounds.py [OUTPUT_FOLDER]     (sample/dataS/sounds/ by default)

"chime.ogg" is a 2 s bell tone of 880 Hz that dies away, played once when the farm starts;
"hum.ogg" is a 1 s hum of 110 Hz (with its second and third harmonics) that loops under the
tractor. Both are mono at 44100 Hz. The hum holds 110 whole periods and starts and ends at
zero, so its loop has no click. The samples go through Python's wave module into 16-bit WAV
files that oggenc encodes with a fixed serial number, so that the files come back byte for
byte.
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 44100
SERIAL = 130
QUALITY = "0"


def chime(n):
    t = n / RATE
    # A 5 ms rise keeps the start from clicking, then it dies away over the 2 s.
    rise = min(t / 0.005, 1.0)
    fall = math.exp(-2.5 * t) * (1.0 - t / 2.0)
    tone = math.sin(2 * math.pi * 880 * t) + 0.3 * math.sin(2 * math.pi * 1760 * t)
    return 0.6 * rise * fall * tone


def hum(n):
    t = n / RATE
    return 0.5 * (math.sin(2 * math.pi * 110 * t) + 0.4 * math.sin(2 * math.pi * 220 * t) +
                  0.2 * math.sin(2 * math.pi * 330 * t)) / 1.6


SOUNDS = {
    "chime.ogg": (chime, 2 * RATE),
    "hum.ogg": (hum, RATE),
}


def write_wave(path, sample, frames):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, sample(n))) * 32767)))
                                 for n in range(frames)))


def main(argv):
    if shutil.which("oggenc") is None:
        print("sample_sounds.py: oggenc (vorbis-tools) is needed", file=sys.stderr)
        return 1
    here = os.path.dirname(os.path.abspath(__file__))
    folder = argv[1] if len(argv) > 1 else os.path.join(here, "..", "sample", "dataS", "sounds")
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        for name, (sample, frames) in SOUNDS.items():
            source = os.path.join(scratch, os.path.splitext(name)[0] + ".wav")
            write_wave(source, sample, frames)
            path = os.path.join(folder, name)
            subprocess.run(["oggenc", "-Q", "--serial", str(SERIAL), "-q", QUALITY, "-o", path + ".tmp", source],
                           check=True)
            os.replace(path + ".tmp", path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
