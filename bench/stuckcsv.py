#!/usr/bin/env python3
"""Holds COUNT connections to 127.0.0.1:PORT that asked for the operation log's CSV with session
SESSION and then read nothing (a 4 KB receive buffer), until stdin closes. Prints "ready" once
all have sent their request."""
import socket
import sys

port, session, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
request = ("GET /operationlog.vexa?format=csv HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           f"Cookie: VEXASESSID={session}\r\n\r\n").encode()
held = []
for _ in range(count):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", port))
    s.sendall(request)
    held.append(s)
print("ready", flush=True)
sys.stdin.read()
