#!/usr/bin/env python3
"""A tiny stand-in for a bad network between codrex-cli and the test server.

  proxy_mysql.py silent
      accepts connections and never says a word (a server that is frozen or is not one)
  proxy_mysql.py drop-commit HOST PORT N
      forwards everything both ways, except the reply to the first COMMIT that follows the
      N-th code update ("UPDATE valores..."), sent alone or at the end of its transaction sent
      whole (a grouped run's COMMIT may follow several): the server gets and runs that COMMIT, the client never hears back, and both
      sides are closed.

Listens on a free loopback port and prints it as its first line. Ends by itself after two
minutes at the latest.
"""
import os
import socket
import sys
import threading


def listen():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    print(s.getsockname()[1], flush=True)
    return s


def watchdog():
    # Gone with the test that started us.
    t = threading.Timer(120, lambda: os._exit(0))
    t.daemon = True
    t.start()


class Shared:
    lock = threading.Lock()
    updates = 0
    dropped = False


def relay(client, host, port, n):
    server = socket.create_connection((host, port))
    dropping = threading.Event()
    closed = threading.Event()

    def close_all():
        if closed.is_set():
            return
        closed.set()
        for s in (client, server):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def server_to_client():
        try:
            while True:
                data = server.recv(65536)
                if not data:
                    break
                if dropping.is_set():
                    # The server answered the COMMIT: it is committed. The client never knows.
                    break
                client.sendall(data)
        except OSError:
            pass
        close_all()

    threading.Thread(target=server_to_client, daemon=True).start()
    buf = b""
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            buf += data
            out = b""
            while len(buf) >= 4:
                size = buf[0] | buf[1] << 8 | buf[2] << 16
                if len(buf) < 4 + size:
                    break
                packet, buf = buf[: 4 + size], buf[4 + size:]
                seq, payload = packet[3], packet[4:]
                # Commands start at sequence 0; the login's packets never do.
                if seq == 0 and payload[:1] == b"\x03":
                    # One statement, or a transaction sent whole ("...;UPDATE ...;COMMIT").
                    statements = payload[1:].split(b";")
                    with Shared.lock:
                        Shared.updates += sum(
                            1 for t in statements if t.startswith(b"UPDATE valores"))
                        if (statements[-1] == b"COMMIT" and Shared.updates >= n
                                and not Shared.dropped):
                            Shared.dropped = True
                            dropping.set()
                out += packet
            if out:
                server.sendall(out)
    except OSError:
        pass
    if not dropping.is_set():
        close_all()


def main():
    watchdog()
    mode = sys.argv[1]
    s = listen()
    held = []
    while True:
        c, _ = s.accept()
        if mode == "silent":
            held.append(c)
        else:
            host, port, n = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
            threading.Thread(target=relay, args=(c, host, port, n), daemon=True).start()


if __name__ == "__main__":
    main()
