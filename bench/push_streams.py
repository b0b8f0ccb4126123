#!/usr/bin/env python3
"""Holds push streams open against the reference service.

    bench/push_streams.py PORT STREAMS_FILE

STREAMS_FILE has one "KEY DEVICETOKEN" a line (each device registered to
the user of that key). Opens one stream for each, reads and discards what
comes, and prints once a second how many are open; stops on SIGTERM and
prints how many streams were refused or ended early.
"""

import selectors
import signal
import socket
import sys
import time


def main(port, path):
    streams = [line.split() for line in open(path) if line.strip()]
    sel = selectors.DefaultSelector()
    opened = refused = ended = 0
    for key, token in streams:
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall((f"GET /push/stream?token={token} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                   f"Authorization: Token token=\"{key}\"\r\nAccept: text/event-stream\r\n\r\n").encode())
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ, {"head": b"", "ok": None})
    stop = False

    def on_term(*_):
        nonlocal stop
        stop = True

    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)
    last = 0
    while not stop:
        for k, _ in sel.select(timeout=0.5):
            state = k.data
            try:
                data = k.fileobj.recv(65536)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if state["ok"] is None:
                state["head"] += data
                if b"\r\n" in state["head"]:
                    state["ok"] = b" 200 " in state["head"].split(b"\r\n", 1)[0]
                    if state["ok"]:
                        opened += 1
                    else:
                        refused += 1
            if not data:
                if state["ok"]:
                    ended += 1
                sel.unregister(k.fileobj)
                k.fileobj.close()
        if time.time() - last >= 1:
            last = time.time()
            print(f"push streams: {opened - ended} open", flush=True)
    print(f"push streams: {opened} opened, {refused} refused, {ended} ended early", flush=True)


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2])
