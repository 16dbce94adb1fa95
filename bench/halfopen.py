#!/usr/bin/env python3
"""Holds COUNT connections to 127.0.0.1:PORT that sent only half a request head, until stdin
closes. Prints "ready" once all are connected and have sent their bytes."""
import socket
import sys

port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /css/login.css HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    held.append(s)
print("ready", flush=True)
sys.stdin.read()
