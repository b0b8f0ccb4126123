#!/usr/bin/env python3
"""Looks for secrets in what a test run left behind.

    scripts/secrets_scan.py DIR_OR_FILE...

Reads every file under the given places (the directories the tests kept, with
the logs of the service and app processes and the lines the app logged) and
reports each place where one of the secrets the tests use shows: their
passwords, the card numbers and security codes they type, PINs next to the
word "pin", and anything shaped like an auth key or an access token (64 hex
digits). The credential store's own files are where the app is meant to keep
its auth key and token (readable by the user alone), so they are not
findings. Exit status 0: nothing found; 1: findings (each printed); 2: usage.
"""

import os
import re
import sys

# The passwords the tests sign up and sign in with.
PASSWORDS = [
    "correct horse",
    "battery staple",
    "Scripted-Rider-4711",
    "secret password 1",
    "long enough",
    "a long password",
    "p&ss=word",
    # In the URI of a PostgreSQL connection (tests/service/PostgresTest.cpp).
    "Zq8-unshown-pw",
]
# The card numbers the tests type (whole, or grouped as the field shows them).
CARDS = ["4242424242424242", "4242424242424241", "378282246310005", "4000000000000002", "4000000000009995"]

PATTERNS = [(re.compile(re.escape(p).encode()), "password") for p in PASSWORDS]
for card in CARDS:
    grouped = " ?".join(card[i:i + 4] for i in range(0, len(card), 4))
    PATTERNS.append((re.compile(grouped.encode()), "card number"))
PATTERNS += [
    # An auth key or token: 64 hex digits standing alone.
    (re.compile(rb"(?<![0-9A-Za-z])[0-9a-f]{64}(?![0-9A-Za-z])"), "auth key or token"),
    # A PIN or a security code as a form field or JSON member.
    (re.compile(rb"(?i)\b(?:pin|pincode|pin_code|cvc|card\[cvc\])\"?\s*[=:]\s*\"?\d{3,4}\b"), "PIN or security code"),
]

# Parts of a path that mark the credential store, where the auth key and
# the social token belong.
STORE_DIRS = {"secure", "credentials"}


def is_store_file(path):
    return any(part in STORE_DIRS for part in path.split(os.sep))


def scan_file(path, findings):
    try:
        with open(path, "rb") as f:
            data = f.read(64 * 1024 * 1024)
    except OSError:
        return
    for pattern, kind in PATTERNS:
        for m in pattern.finditer(data):
            line = data.count(b"\n", 0, m.start()) + 1
            start = data.rfind(b"\n", 0, m.start()) + 1
            end = data.find(b"\n", m.end())
            context = data[start:end if end != -1 else len(data)][:200]
            findings.append(f"{path}:{line}: {kind}: {context.decode('utf-8', 'replace')}")


def main(args):
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    findings = []
    files = 0
    for place in args:
        if os.path.isfile(place):
            scan_file(place, findings)
            files += 1
            continue
        for root, _, names in os.walk(place):
            for name in names:
                path = os.path.join(root, name)
                if os.path.islink(path) or is_store_file(path):
                    continue
                scan_file(path, findings)
                files += 1
    for f in findings:
        print(f)
    print(f"secrets scan: {files} files read, {len(findings)} findings", file=sys.stderr)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
