#!/usr/bin/env python3
"""Opens COUNT kept-alive connections to the service and holds them idle.

Each connection first sends one GET /api/endpoints and reads its answer, so
the service holds it as a served, kept-alive connection waiting for the next
request (as a browser or a proxy leaves it), not as one never used. Once all
are open it writes "ready OPEN" to READY_FILE, holds them HOLD seconds (the
service closes idle connections after 10 s: keep HOLD well below), then
reports how many the service still kept open, and closes them.

usage: idle_conns.py HOST PORT COUNT HOLD READY_FILE
"""
import resource
import socket
import sys
import time


def read_answer(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed before the answer's headers")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed within the answer's body")
        body += chunk
    if not head.startswith(b"HTTP/1.1 200"):
        raise ConnectionError("answer was " + head.split(b"\r\n")[0].decode())


def main():
    host, port, count, hold, ready = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = count + 64
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(want, hard) if hard != resource.RLIM_INFINITY else want, hard))
    request = f"GET /api/endpoints HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode()
    socks = []
    started = time.monotonic()
    for _ in range(count):
        s = socket.create_connection((host, port), timeout=5)
        s.sendall(request)
        read_answer(s)
        socks.append(s)
    opened = time.monotonic() - started
    with open(ready, "w") as f:
        f.write(f"ready {len(socks)} {opened:.2f}\n")
    time.sleep(hold)
    # A connection the service closed reads as end of stream at once.
    still = 0
    for s in socks:
        s.setblocking(False)
        try:
            still += 0 if s.recv(1, socket.MSG_PEEK) == b"" else 1
        except BlockingIOError:
            still += 1
        except OSError:
            pass
    for s in socks:
        s.close()
    print(f"opened={len(socks)} open_seconds={opened:.2f} still_open={still}")


if __name__ == "__main__":
    main()
