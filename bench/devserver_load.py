#!/usr/bin/env python3
"""The development server's bounds on the whole, measured against the real quenra-devserver on
loopback, for what does not fit a Google Benchmark loop: bursts while the database is locked,
endless chunk lines and trailers, stalled bodies, slow heads at the connection bound. Every
loop is bounded in count and time, and every server it starts is stopped again.

usage: bench/devserver_load.py path/to/quenra-devserver [figure ...]
figures: ulimit_burst burst endless stalled slow_heads big_imports long_heads (all when none is named)
"""
import json
import os
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

MIB = 1 << 20


class Server:
    """quenra-devserver on a free port with a data directory of its own."""

    def __init__(self, path, vmem_kib=None):
        self.home = tempfile.TemporaryDirectory()
        cmd = [path, "--port", "0"]
        if vmem_kib:
            cmd = ["/bin/sh", "-c", f'ulimit -v {vmem_kib} && exec "$0" --port 0', path]
        env = dict(os.environ, XDG_DATA_HOME=self.home.name)
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if "listening" not in line:
            raise RuntimeError("no listening line: " + line + self.proc.stderr.read())
        self.port = int(line.rsplit(":", 1)[1].strip("/\n"))
        self.db = os.path.join(self.home.name, "com.corvane.quenra", "quenra.sqlite")

    def status(self, key):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        return 0

    def rss_mib(self):
        return self.status("VmRSS") / 1024

    def threads(self):
        return self.status("Threads")

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.alive():
            self.proc.terminate()
        try:
            code = self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        self.home.cleanup()
        return code


def request(port, command, body, extra=""):
    return (f"POST /ipc/{command} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{extra}"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


def read_reply(sock):
    """(status, body) of one reply, or None when the connection ends first."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = sock.recv(65536)
        if not piece:
            return None
        data += piece
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        if line.lower().startswith("content-length:"):
            length = int(line.split(":", 1)[1])
    while len(rest) < length:
        piece = sock.recv(65536)
        if not piece:
            return None
        rest += piece
    return status, rest[:length]


def call(port, command, body=b"{}", timeout=30):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
            sock.sendall(request(port, command, body))
            return read_reply(sock)
    except OSError:
        return None


def backup_args(port, pistons):
    """import_calibration's arguments: the seeded pistons copied to `pistons` of them."""
    assert call(port, "seed_defaults")[0] == 200
    status, text = call(port, "export_calibration")
    assert status == 200, text
    backup = json.loads(text)
    seeded = backup["pistons"]
    copies = []
    for i in range(pistons):
        piston = dict(seeded[i % len(seeded)])
        piston["id"] = f"bench-{i}"
        copies.append(piston)
    backup["pistons"] = copies
    return json.dumps({"backup": backup}).encode()


def burst(server, calls, body, hold_lock_s, sample=None):
    """`calls` import_calibration calls at once while another connection holds the database's
    write lock for `hold_lock_s`; gives the status of each (None: no reply)."""
    lock = sqlite3.connect(server.db, isolation_level=None, timeout=10)
    lock.execute("BEGIN IMMEDIATE")
    statuses = [None] * calls
    go = threading.Barrier(calls + 1)

    def one(i):
        try:
            with socket.create_connection(("127.0.0.1", server.port), timeout=120) as sock:
                go.wait()
                sock.sendall(request(server.port, "import_calibration", body))
                reply = read_reply(sock)
                statuses[i] = reply[0] if reply else None
        except (OSError, threading.BrokenBarrierError):
            statuses[i] = None

    threads = [threading.Thread(target=one, args=(i,)) for i in range(calls)]
    for t in threads:
        t.start()
    go.wait()
    released = time.monotonic() + hold_lock_s
    while any(t.is_alive() for t in threads):
        if sample:
            sample()
        if lock and time.monotonic() >= released:
            lock.execute("ROLLBACK")
            lock.close()
            lock = None
        time.sleep(0.01)
    if lock:
        lock.execute("ROLLBACK")
        lock.close()
    for t in threads:
        t.join()
    return statuses


def histogram(statuses):
    counts = {}
    for s in statuses:
        counts[s] = counts.get(s, 0) + 1
    return ", ".join(f"{k}: {v}" for k, v in sorted(counts.items(), key=lambda kv: str(kv[0])))


def fig_ulimit_burst(path):
    server = Server(path, vmem_kib=2500000)
    body = backup_args(server.port, 300)
    statuses = burst(server, 400, body, 3.0)
    alive = server.alive()
    code = server.stop()
    print(f"ulimit_burst: 400 import_calibration ({len(body)} B each), lock held 3 s, ulimit -v 2500000: "
          f"statuses {{{histogram(statuses)}}}, server alive after: {alive}, exit status {code}")


def fig_burst(path):
    server = Server(path)
    body = backup_args(server.port, 300)
    time.sleep(1)
    idle = server.rss_mib()
    peak = {"threads": server.threads(), "rss": idle}

    def sample():
        peak["threads"] = max(peak["threads"], server.threads())
        peak["rss"] = max(peak["rss"], server.rss_mib())

    statuses = burst(server, 200, body, 3.0, sample)
    time.sleep(3)
    after = server.rss_mib()
    alive = server.alive()
    code = server.stop()
    print(f"burst: 200 import_calibration, lock held 3 s: statuses {{{histogram(statuses)}}}; "
          f"threads at peak {peak['threads']}; RSS idle {idle:.0f} MiB, peak {peak['rss']:.0f} MiB, "
          f"3 s after the last answer {after:.0f} MiB (+{after - idle:.0f}); alive {alive}, exit {code}")


ENDLESS = {
    "chunk extension": (b"2\r\n{}\r\n1;x=", b"a" * 65536),
    "trailer section": (b"2\r\n{}\r\n0\r\nX-Trailer: ", b"t" * 65536),
}


def push_endless(port, kind, seconds, result):
    """Sends the endless part for up to `seconds`, or until the server answers; notes the bytes
    sent, the reply and when it came after the first MiB."""
    start, piece = ENDLESS[kind]
    sent = 0
    first_mib_at = None
    reply = None
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        sock.sendall(f"POST /ipc/identity_calibration HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n".encode() + start)
        sock.setblocking(False)
        until = time.monotonic() + seconds
        got = b""
        while time.monotonic() < until:
            try:
                got += sock.recv(65536)
                if b"\r\n\r\n" in got:
                    reply = got.split(b"\r\n", 1)[0].decode()
                    break
            except BlockingIOError:
                pass
            try:
                sent += sock.send(piece)
                if first_mib_at is None and sent >= MIB:
                    first_mib_at = time.monotonic()
            except BlockingIOError:
                time.sleep(0.001)
            except OSError:
                break
        cut_at = time.monotonic()
    result[kind] = (sent, reply, None if first_mib_at is None else cut_at - first_mib_at)


def fig_endless(path):
    server = Server(path)
    for kind in ENDLESS:
        result = {}
        push_endless(server.port, kind, 8, result)
        sent, reply, after_mib = result[kind]
        when = "before its first MiB" if after_mib is None else f"{after_mib:.2f} s after its first MiB"
        print(f"endless {kind}: answered {reply!r} after {sent / 1024:.0f} KiB sent, {when}")
    before = server.rss_mib()
    peak = before
    results = {}
    pushers = [threading.Thread(target=push_endless, args=(server.port, kind, 8, results_i))
               for kind, results_i in [(k, {}) for k in ENDLESS for _ in range(2)]]
    for t in pushers:
        t.start()
    while any(t.is_alive() for t in pushers):
        peak = max(peak, server.rss_mib())
        time.sleep(0.05)
    print(f"endless, four at once: RSS {before:.0f} MiB before, {peak:.0f} MiB at peak (+{peak - before:.0f})")
    alive = server.alive()
    print(f"endless: alive {alive}, exit {server.stop()}")


def fig_stalled(path, bodies=32):
    server = Server(path)
    before = server.rss_mib()
    peak = before
    sockets = []
    stop = threading.Event()

    def stall(sock):
        try:
            sock.sendall(f"POST /ipc/identity_calibration HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
                         f"Content-Length: {16 * MIB}\r\n\r\n".encode())
            left = 16 * MIB - 1
            while left > 0 and not stop.is_set():
                left -= sock.send(b" " * min(left, 65536))
        except OSError:
            pass

    threads = []
    for _ in range(bodies):
        sock = socket.create_connection(("127.0.0.1", server.port), timeout=1)
        sockets.append(sock)
        threads.append(threading.Thread(target=stall, args=(sock,)))
    for t in threads:
        t.start()
    until = time.monotonic() + 9  # within the stalled bodies' deadlines
    while time.monotonic() < until:
        peak = max(peak, server.rss_mib())
        time.sleep(0.05)
    stop.set()
    for sock in sockets:
        sock.close()
    for t in threads:
        t.join()
    alive = server.alive()
    code = server.stop()
    print(f"stalled: {bodies} bodies of 16 MiB - 1 that stall: RSS {before:.0f} MiB before, {peak:.0f} MiB at peak; "
          f"alive {alive}, exit {code}")


def fig_big_imports(path, calls=32):
    """`calls` import_calibration calls of about 15.5 MB at once while the database is locked for
    3 s: the peak RSS over 10 s, whatever the calls have done by then."""
    server = Server(path)
    body = backup_args(server.port, 33000)
    before = server.rss_mib()
    peak = {"rss": before}
    lock = sqlite3.connect(server.db, isolation_level=None, timeout=10)
    lock.execute("BEGIN IMMEDIATE")
    done = []

    def one():
        try:
            with socket.create_connection(("127.0.0.1", server.port), timeout=60) as sock:
                sock.sendall(request(server.port, "import_calibration", body))
                reply = read_reply(sock)
                done.append(reply[0] if reply else None)
        except OSError:
            done.append(None)

    threads = [threading.Thread(target=one, daemon=True) for _ in range(calls)]
    for t in threads:
        t.start()
    start = time.monotonic()
    while time.monotonic() - start < 10:
        if lock and time.monotonic() - start >= 3:
            lock.execute("ROLLBACK")
            lock.close()
            lock = None
        peak["rss"] = max(peak["rss"], server.rss_mib())
        time.sleep(0.02)
    alive = server.alive()
    code = server.stop()
    for t in threads:
        t.join(30)
    print(f"big_imports: {calls} import_calibration of {len(body) / 1e6:.1f} MB at once, lock held 3 s: "
          f"RSS {before:.0f} MiB before, {peak['rss']:.0f} MiB at peak over 10 s; statuses so far "
          f"{{{histogram(done)}}}; alive {alive}, exit {code}")


def connect_many(port, count):
    """`count` non-blocking connections to the server, their connects under way."""
    sockets = []
    for _ in range(count):
        sock = socket.socket()
        sock.setblocking(False)
        try:
            sock.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        sockets.append(sock)
    return sockets


def fig_long_heads(path, heads=3000):
    """`heads` connections that send a head of 1 MB in short fields, short of its end, and stall."""
    server = Server(path)
    before = server.rss_mib()
    head = (f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n" +
            "".join(f"X-Padding-{i}: {'p' * 1000}\r\n" for i in range(1000))).encode()
    sockets = [[sock, 0] for sock in connect_many(server.port, heads)]
    peak = before
    until = time.monotonic() + 8  # within the heads' deadline
    while time.monotonic() < until:
        for entry in sockets:
            sock, sent = entry
            if sent < len(head):
                try:
                    entry[1] += sock.send(head[sent:sent + 65536])
                except OSError:
                    entry[1] = len(head)
        peak = max(peak, server.rss_mib())
        time.sleep(0.01)
    refused = 0
    for sock, _ in sockets:
        try:
            if sock.recv(12).startswith(b"HTTP/1.1 503"):
                refused += 1
        except OSError:
            pass
        sock.close()
    alive = server.alive()
    code = server.stop()
    print(f"long_heads: {heads} heads of 1 MB that stall before their end: RSS {before:.0f} MiB before, "
          f"{peak:.0f} MiB at peak, {refused} refused with 503; alive {alive}, exit {code}")


def fig_slow_heads(path, slow=4200, calls=100):
    server = Server(path)
    head = f"POST /ipc/identity_calibration HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\nX-Slow: ".encode()
    heads = connect_many(server.port, slow)
    stop = threading.Event()

    def trickle():
        at = 0
        while not stop.is_set() and at < 60:
            for sock in heads:
                try:
                    sock.send(head[at:at + 1] if at < len(head) else b"s")
                except OSError:
                    pass
            at += 1
            stop.wait(1.0)

    trickler = threading.Thread(target=trickle)
    trickler.start()
    time.sleep(2)  # the slow heads are under way
    answered = 0
    took = []
    for _ in range(calls):
        t0 = time.monotonic()
        reply = call(server.port, "identity_calibration", timeout=5)
        if reply and reply[0] == 200:
            answered += 1
            took.append(time.monotonic() - t0)
    stop.set()
    trickler.join()
    for sock in heads:
        sock.close()
    alive = server.alive()
    code = server.stop()
    took.sort()
    median = took[len(took) // 2] * 1000 if took else float("nan")
    print(f"slow_heads: beside {slow} heads sent a byte a second, {answered} of {calls} identity_calibration "
          f"calls on fresh connections answered (median {median:.1f} ms); alive {alive}, exit {code}")


FIGURES = {
    "ulimit_burst": fig_ulimit_burst,
    "burst": fig_burst,
    "endless": fig_endless,
    "stalled": fig_stalled,
    "slow_heads": fig_slow_heads,
    "big_imports": fig_big_imports,
    "long_heads": fig_long_heads,
}

if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for name in sys.argv[2:] or FIGURES:
        FIGURES[name](sys.argv[1])
