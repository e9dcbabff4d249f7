#!/usr/bin/env python3
"""A proxy on 127.0.0.1 that cuts some of the server's answers part way.

usage: cutproxy.py UPSTREAM_PORT SEED RATE CALM_FILE
Prints the port it listens on, then relays until killed. Each piece of an
answer is cut, with probability RATE, after a random part of it (possibly
none), and the connection is closed; the choices follow SEED. Nothing is
cut while CALM_FILE exists.
"""
import os
import random
import socket
import sys
import threading

upstream_port = int(sys.argv[1])
chance = random.Random(int(sys.argv[2]))
rate = float(sys.argv[3])
calm = sys.argv[4]
lock = threading.Lock()


def relay(source, target, cutting):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            if cutting and not os.path.exists(calm):
                with lock:
                    cut = chance.random() < rate
                    keep = chance.randrange(len(data))
                if cut:
                    target.sendall(data[:keep])
                    break
            target.sendall(data)
    except OSError:
        pass
    for sock in (source, target):
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client):
    try:
        server = socket.create_connection(("127.0.0.1", upstream_port))
    except OSError:
        client.close()
        return
    threading.Thread(target=relay, args=(client, server, False), daemon=True).start()
    threading.Thread(target=relay, args=(server, client, True), daemon=True).start()


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    connection, _ = listener.accept()
    serve(connection)
