#!/usr/bin/env python3
"""Sync speed against vdirsyncer, on one Radicale of its own, in one run.

usage: bench/syncspeed.py TIVRA [RECEIVED [SENT]]
Prints the seconds of each side and the ratio tivra / vdirsyncer for a first
sync that receives RECEIVED events (default 2500) and one that sends SENT
entries (default 1000). Lower is better; the ratio is the figure to keep.
"""
import os
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

tivra = os.path.abspath(sys.argv[1])
received = int(sys.argv[2]) if len(sys.argv) > 2 else 2500
sent = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
work = tempfile.TemporaryDirectory()
root = work.name


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def event(uid, summary, day):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Banco//IT\r\nBEGIN:VEVENT\r\n"
            f"UID:{uid}\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;VALUE=DATE:{day}\r\n"
            f"SUMMARY:{summary}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")


def calendar(name, count):
    folder = os.path.join(root, "storage", "collection-root", "banco", name)
    os.makedirs(folder)
    with open(os.path.join(folder, ".Radicale.props"), "w") as props:
        props.write('{"tag": "VCALENDAR"}')
    for i in range(count):
        with open(os.path.join(folder, f"e{i}.ics"), "w", newline="") as item:
            item.write(event(f"e{i}", f"Evento {i}", f"2025{1 + i % 12:02d}{1 + i % 28:02d}"))
    return f"http://127.0.0.1:{port}/banco/{name}/"


def vdirsyncer(url, local):
    os.makedirs(local, exist_ok=True)
    config = os.path.join(root, os.path.basename(local) + ".conf")
    with open(config, "w") as out:
        out.write(f'[general]\nstatus_path = "{local}.status"\n'
                  '[pair p]\na = "locale"\nb = "remoto"\ncollections = null\n'
                  f'[storage locale]\ntype = "filesystem"\npath = "{local}"\nfileext = ".ics"\n'
                  f'[storage remoto]\ntype = "caldav"\nurl = "{url}"\n'
                  'username = "banco"\npassword = "prova"\n')
    subprocess.run(["vdirsyncer", "-c", config, "discover"], check=True, capture_output=True, input=b"y\n")
    start = time.monotonic()
    done = subprocess.run(["vdirsyncer", "-c", config, "sync"], capture_output=True)
    if done.returncode != 0:
        sys.exit(done.stderr.decode()[-2000:])
    return time.monotonic() - start


def tivra_sync(url, data_home):
    env = dict(os.environ, HOME=root, XDG_DATA_HOME=data_home, QT_QPA_PLATFORM="offscreen")
    start = time.monotonic()
    done = subprocess.run([tivra, "--sincronizza", url], capture_output=True, env=env)
    if done.returncode != 0:
        sys.exit(done.stderr.decode()[-2000:])
    return time.monotonic() - start


port = free_port()
with open(os.path.join(root, "users"), "w") as users:
    users.write("banco:prova\n")
with open(os.path.join(root, ".netrc"), "w") as netrc:
    netrc.write("machine 127.0.0.1 login banco password prova\n")
os.chmod(os.path.join(root, ".netrc"), 0o600)
with open(os.path.join(root, "config"), "w") as config:
    config.write(f"[server]\nhosts = 127.0.0.1:{port}\n[auth]\ntype = htpasswd\n"
                 f"htpasswd_filename = {root}/users\nhtpasswd_encryption = plain\ndelay = 0\n"
                 f"[storage]\nfilesystem_folder = {root}/storage\n[web]\ntype = none\n"
                 "[logging]\nlevel = warning\n")
incoming = [calendar(f"in{side}", received) for side in (1, 2)]
outgoing = [calendar(f"out{side}", 0) for side in (1, 2)]
server = subprocess.Popen(["/usr/bin/python3", "-m", "radicale", "--config", os.path.join(root, "config")],
                          stderr=subprocess.DEVNULL)
try:
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            break
        except OSError:
            time.sleep(0.05)

    floor = vdirsyncer(incoming[0], os.path.join(root, "vdir-in"))
    ours = tivra_sync(incoming[1], os.path.join(root, "dati-in"))
    print(f"ricevere {received}: tivra {ours:.2f} s, vdirsyncer {floor:.2f} s, rapporto {ours / floor:.2f}")

    local = os.path.join(root, "vdir-out")
    os.makedirs(local)
    for i in range(sent):
        with open(os.path.join(local, f"s{i}.ics"), "w", newline="") as item:
            item.write(event(f"s{i}", f"Scadenza {i}", f"2025{1 + i % 12:02d}{1 + i % 28:02d}"))
    floor = vdirsyncer(outgoing[0], local)
    folder = os.path.join(root, "dati-out", "DurirOvaru")
    os.makedirs(folder)
    book = sqlite3.connect(os.path.join(folder, "tivra.db"))
    book.execute("CREATE TABLE Appunti (note TEXT(50), data DATE, ricorre TEXT(10))")
    book.executemany("INSERT INTO Appunti VALUES (?, ?, ?)",
                     [(f"Scadenza {i}", f"2025-{1 + i % 12:02d}-{1 + i % 28:02d}",
                       f"{1 + i % 28:02d}/{1 + i % 12:02d}/2025") for i in range(sent)])
    book.commit()
    book.close()
    ours = tivra_sync(outgoing[1], os.path.join(root, "dati-out"))
    print(f"inviare {sent}: tivra {ours:.2f} s, vdirsyncer {floor:.2f} s, rapporto {ours / floor:.2f}")
finally:
    server.terminate()
    server.wait()
