#!/usr/bin/env python3
"""Checks scripts/secrets_scan.py on planted secrets and on harmless text."""

import os
import subprocess
import sys
import tempfile

SCAN = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "secrets_scan.py")
KEY = "3f" * 32

# (what a file holds, how many findings it must give)
CASES = [
    ("POST /v1/?login username=alice&password=correct horse", 1),
    (f"Authorization: Token token=\"{KEY}\"", 1),
    ("card[number]=4242 4242 4242 4242&card[cvc]=123", 2),
    ('{"PinCode": "1357"}', 1),
    ("pin=2468", 1),
    # Harmless: a key longer than a key, a picture name, counts and dates.
    ("GET /pictures/" + "ab" * 40 + ".jpg 200", 0),
    ("nearby: 42 drivers within 5 km; 2026-12-14 23:28; RN-2D0FCE09B3", 0),
    ("the PIN screen shows four dashes", 0),
]


def main():
    failures = 0
    for text, expected in CASES:
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "run.log"), "w") as f:
                f.write(text + "\n")
            # The credential store's own files are where keys belong.
            os.makedirs(os.path.join(d, "app", "secure"))
            with open(os.path.join(d, "app", "secure", "authKey"), "w") as f:
                f.write(KEY)
            run = subprocess.run([sys.executable, SCAN, d], capture_output=True, text=True)
            found = len([line for line in run.stdout.splitlines() if line.strip()])
            want_status = 1 if expected else 0
            if found != expected or run.returncode != want_status:
                failures += 1
                print(f"FAIL {text!r}: {found} findings (want {expected}), status {run.returncode}\n{run.stdout}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
