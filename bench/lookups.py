#!/usr/bin/env python3
"""Times desk lookups (getnamebycid.vexa, signed in with SESSION) against 127.0.0.1:PORT for
SECONDS seconds, one every INTERVAL seconds after the last, each on a new connection read to its
end. Prints "median MS max MS" and the number of lookups that failed."""
import socket
import statistics
import sys
import time

port, session, seconds, interval = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
request = ("GET /getnamebycid.vexa?cid=B000001 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           f"Cookie: VEXASESSID={session}\r\nConnection: close\r\n\r\n").encode()
times, failed = [], 0
end = time.monotonic() + seconds
while time.monotonic() < end:
    start = time.perf_counter()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            s.sendall(request)
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
        if not answer.startswith(b"HTTP/1.1 200"):
            failed += 1
    except OSError:
        failed += 1
    times.append((time.perf_counter() - start) * 1000)
    time.sleep(interval)
print(f"{statistics.median(times):.2f} {max(times):.2f} {failed}")
