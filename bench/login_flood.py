#!/usr/bin/env python3
"""How long a flood of wrong-password logins holds up the users of posyvaled.

Starts the real server program on a fresh database, logs two users in and
lets the first say a chat line every 10 ms that the second one times. Then
N connections (default 100), each from its own loopback address, send one
login with a wrong password at once. Prints how long the chat lines waited
while the flood was answered (the longest wait is how long the users froze),
how long the last wrong login took to be answered, and how long logins with
an unknown ID and with a wrong password take when nobody else is logging in.

With "distinct" as the third argument every flooding login uses a login ID
of its own (none of them an account), so no login ID is tried twice.

Run:  python3 bench/login_flood.py build/bin/posyvaled [N] [distinct]
The server listens on 127.0.0.250:40000; run it inside `unshare -n` (with
`ip link set lo up`) so it meets no other server.
"""
import os
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time

ADDRESS = "127.0.0.250"
PORT = 40000


def frame(body: bytes) -> bytes:
    return b"%02x" % (len(body) + 2) + body


class Peer:
    def __init__(self, source=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if source:
            self.sock.bind((source, 0))
        self.sock.connect((ADDRESS, PORT))
        self.buffer = b""

    def send(self, body: bytes):
        self.sock.sendall(frame(body))

    def read(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            if len(self.buffer) >= 2:
                length = int(self.buffer[:2], 16)
                if len(self.buffer) >= length:
                    body, self.buffer = self.buffer[2:length], self.buffer[length:]
                    return body
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                return None
            try:
                data = self.sock.recv(4096)
            except OSError:
                return None
            if not data:
                return None
            self.buffer += data


def run(program, args, **kwargs):
    subprocess.run([program] + args, check=True, stdout=subprocess.DEVNULL, **kwargs)


def log_in(login: bytes) -> Peer:
    peer = Peer()
    peer.send(b"l" + login)
    answer = peer.read()
    assert answer and answer.startswith(b"l") and not answer.startswith(b"l-"), answer
    return peer, answer


def answer_time(login: bytes, source: str) -> float:
    peer = Peer(source)
    start = time.monotonic()
    peer.send(b"l" + login)
    answer = peer.read()
    assert answer and answer.startswith(b"l-"), answer
    peer.sock.close()
    return (time.monotonic() - start) * 1000


def main():
    program = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    distinct = len(sys.argv) > 3 and sys.argv[3] == "distinct"
    folder = tempfile.mkdtemp(prefix="login-flood-")
    db = os.path.join(folder, "server.db")
    run(program, ["--db", db, "add-account", "speaker", "pw", "--handle", "Speaker"])
    run(program, ["--db", db, "add-account", "listener", "pw", "--handle", "Listener"])
    server = subprocess.Popen([program, "--db", db, "--address", ADDRESS, "--port", str(PORT)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                socket.create_connection((ADDRESS, PORT)).close()
                break
            except OSError:
                time.sleep(0.02)
        # Quiet answers first, each from a fresh address.
        unknown = [answer_time(b"nobody%d,pw" % i, "127.0.1.%d" % (i + 1)) for i in range(5)]
        wrong = [answer_time(b"speaker,bad%d" % i, "127.0.2.%d" % (i + 1)) for i in range(5)]

        speaker, answer = log_in(b"speaker,pw")
        listener, _ = log_in(b"listener,pw")
        speaker_text = b"c%d,Speaker> " % int(answer[1:].split(b",")[0])

        sent = {}
        waits = []
        done = threading.Event()

        def listen():
            while not done.is_set():
                body = listener.read(timeout=0.5)
                if body and body.startswith(speaker_text):
                    sequence = int(body[len(speaker_text):])
                    waits.append((sent[sequence], time.monotonic() - sent[sequence]))

        listening = threading.Thread(target=listen)
        listening.start()

        dropped = []

        def speak(until):
            sequence = len(sent)
            while time.monotonic() < until and not dropped:
                sent[sequence] = time.monotonic()
                try:
                    speaker.send(speaker_text + b"%d" % sequence)
                except OSError as error:
                    dropped.append(error)
                sequence += 1
                time.sleep(0.01)

        speak(time.monotonic() + 0.3)
        flood_start = time.monotonic()
        guessers = [Peer("127.0.%d.%d" % (3 + i // 250, 1 + i % 250)) for i in range(count)]
        for i, peer in enumerate(guessers):
            peer.send(b"lguess%d,wrong" % i if distinct else b"lspeaker,wrong")
        answered = []

        def collect():
            deadline = time.monotonic() + 120.0
            for peer in guessers:
                try:
                    if peer.read(timeout=max(0.0, deadline - time.monotonic())) is not None:
                        answered.append(time.monotonic())
                except OSError:
                    pass

        collecting = threading.Thread(target=collect)
        collecting.start()
        while collecting.is_alive():
            speak(time.monotonic() + 0.05)
        speak(time.monotonic() + 0.3)
        collecting.join()
        time.sleep(0.3)
        done.set()
        listening.join()

        during = [wait for at, wait in waits if at >= flood_start]
        during.sort()
        print("load: %s" % os.getloadavg().__repr__())
        print("quiet unknown-ID answer, ms:   %s" % " ".join("%.1f" % t for t in unknown))
        print("quiet wrong-password answer, ms: %s" % " ".join("%.1f" % t for t in wrong))
        print("wrong logins answered: %d of %d, last after %.0f ms"
              % (len(answered), count, (max(answered) - flood_start) * 1000 if answered else -1))
        if during:
            print("chat lines during the flood: %d, median wait %.1f ms, p99 %.1f ms, "
                  "longest %.1f ms" % (len(during), during[len(during) // 2] * 1000,
                                       during[int(len(during) * 0.99)] * 1000, during[-1] * 1000))
        print("chat lines sent %d, received %d%s"
              % (len(sent), len(waits),
                 "; the speaker was dropped: %s" % dropped[0] if dropped else ""))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
