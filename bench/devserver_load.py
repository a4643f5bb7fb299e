#!/usr/bin/env python3
"""The development server's bounds on the whole, measured against the real quenra-devserver on
loopback, for what does not fit a Google Benchmark loop: bursts while the database is locked,
endless chunk lines and trailers, stalled bodies, slow heads at the connection bound, large
arguments under a memory limit, bodies declared or trickled beside small calls, lingering
connections at a low file limit, clients that never read, a database locked by another
process, the memory kept after large imports, real backups imported under a memory limit, call
latency (beside clients fetching the page's script, too), thousands of small bodies declared and
never sent, a reply larger than the replies' share, and what is left of the server after
memory runs out: imports beside saves under three memory limits, and mixed calls while one
allocation in N fails on every thread (bench/failing_malloc.c, preloaded), each run found to
have died, gone deaf, wedged its writes or stayed sound. Every loop is bounded in count and
time, every connection goes to 127.0.0.1, and every server it starts is stopped again. Each
figure prints one line (or a few, one a case or a run) starting with its name.

usage: bench/devserver_load.py path/to/quenra-devserver [figure ...] [--only figure[,figure]]
           [--shim path/to/libfailing_malloc.so] [--at-once N] [--stacks DIR]
All figures run, in the order `--help` lists them, when none is named; a figure that fails says
so on its line and the next one runs.
"""
import argparse
import concurrent.futures
import json
import mmap
import os
import resource
import select
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time

MIB = 1 << 20
MAX_BODY = 16 * MIB  # the server's bound on a command's body


class Server:
    """quenra-devserver on a free port with a data directory of its own."""

    started = []  # every server made, so that one a failed figure leaves is stopped as well

    def __init__(self, path, vmem_kib=None, files=None, env=None):
        Server.started.append(self)
        self.home = tempfile.TemporaryDirectory()
        self.path = os.path.abspath(path)
        cmd = [self.path, "--port", "0"]
        limits = ([f"ulimit -v {vmem_kib}"] if vmem_kib else []) + ([f"ulimit -n {files}"] if files else [])
        if limits:
            cmd = ["/bin/sh", "-c", " && ".join(limits) + ' && exec "$0" --port 0', self.path]
        env = dict(os.environ, XDG_DATA_HOME=self.home.name, **(env or {}))
        self.errors = tempfile.TemporaryFile(mode="w+")  # a file, so that what it writes never blocks it
        # Its home is its working directory too: a core it dumps (when the limit allows) goes with the home.
        self.proc = subprocess.Popen(cmd, env=env, cwd=self.home.name, stdout=subprocess.PIPE, stderr=self.errors,
                                     text=True)
        if not select.select([self.proc.stdout], [], [], 30)[0]:
            self.proc.kill()
            raise RuntimeError("no listening line within 30 s")
        line = self.proc.stdout.readline()
        if "listening" not in line:
            raise RuntimeError("no listening line: " + line + self.last_words())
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

    def last_words(self):
        """The last two lines the server wrote to standard error, once it has ended."""
        self.errors.seek(0)
        lines = [line.strip() for line in self.errors.read().splitlines() if line.strip()]
        return " / ".join(lines[-2:])


def exit_text(code):
    """An exit status as a shell shows it: a signal as 128 + its number, named."""
    if code is None:
        return "still running"
    if code < 0:
        return f"{128 - code} ({signal.Signals(-code).name})"
    return str(code)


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
    rest = bytearray(rest)  # grows in place: a reply of hundreds of MB is read as fast as it comes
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
    return status, bytes(rest[:length])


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


def at_once(server, requests, tick, period_s=0.01):
    """Sends each of `requests` ((command, body) pairs) on a connection of its own, all at once,
    and calls `tick` every `period_s` until every reply has come; gives the status of each
    (None: no reply)."""
    statuses = [None] * len(requests)
    go = threading.Barrier(len(requests) + 1)

    def one(i):
        command, body = requests[i]
        try:
            with socket.create_connection(("127.0.0.1", server.port), timeout=120) as sock:
                go.wait()
                sock.sendall(request(server.port, command, body))
                reply = read_reply(sock)
                statuses[i] = reply[0] if reply else None
        except (OSError, threading.BrokenBarrierError):
            statuses[i] = None

    threads = [threading.Thread(target=one, args=(i,)) for i in range(len(requests))]
    for t in threads:
        t.start()
    go.wait()
    while any(t.is_alive() for t in threads):
        tick()
        time.sleep(period_s)
    for t in threads:
        t.join()
    return statuses


def burst(server, calls, body, hold_lock_s, sample=None):
    """`calls` import_calibration calls at once while another connection holds the database's
    write lock for `hold_lock_s`; gives the status of each (None: no reply)."""
    lock = sqlite3.connect(server.db, isolation_level=None, timeout=10)
    lock.execute("BEGIN IMMEDIATE")
    held = {"lock": lock, "until": None}

    def tick():
        if held["until"] is None:
            held["until"] = time.monotonic() + hold_lock_s
        if sample:
            sample()
        if held["lock"] and time.monotonic() >= held["until"]:
            held["lock"].execute("ROLLBACK")
            held["lock"].close()
            held["lock"] = None

    statuses = at_once(server, [("import_calibration", body)] * calls, tick)
    if held["lock"]:
        held["lock"].execute("ROLLBACK")
        held["lock"].close()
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


def timed_exchange(port, data, timeout=30):
    """(status or None, seconds) of sending `data` on a fresh connection and reading its reply."""
    t0 = time.monotonic()
    status = None
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
            sock.sendall(data)
            reply = read_reply(sock)
            status = reply[0] if reply else None
    except OSError:
        pass
    return status, time.monotonic() - t0


def timed_call(port, command, body=b"{}", timeout=30, extra=""):
    """(status or None, seconds) of one call on a fresh connection."""
    return timed_exchange(port, request(port, command, body, extra), timeout)


def timed_page(port, timeout=30):
    """(status or None, seconds) of GET / on a fresh connection."""
    return timed_exchange(port, f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode(), timeout)


def vehicle_args(vehicle_id, notes_bytes=3500):
    """save_vehicle's arguments, a few KiB as the page sends them."""
    vehicle = {"id": vehicle_id, "make": "Toyota", "model": "Tacoma", "year": 2024, "notes": "n" * notes_bytes,
               "wheelbase_m": 3.2, "track_front_m": 1.6, "track_rear_m": 1.6,
               "mass": {"AxleSplit": {"front_axle_kg": 1200, "rear_axle_kg": 1000, "front_unsprung_kg": 60,
                                      "rear_unsprung_kg": 70}},
               "added_load": []}
    return json.dumps({"vehicle": vehicle}).encode()


class Pump:
    """`count` connections driven from one thread, each sending its bytes on a schedule: a list
    of (seconds after it opened, bytes). The first line the server answers on each is noted; a
    connection that is answered (when `close_on_reply`) or closed by the server is opened
    again while `renew` holds, at most once a `renew_gap` for each place. A connection that
    never reads takes `rcvbuf` bytes of socket buffer at most."""

    def __init__(self, port, count, schedule, renew=False, close_on_reply=True, read=True, rcvbuf=None,
                 renew_gap=0.2):
        self.port, self.count, self.schedule = port, count, schedule
        self.renew, self.close_on_reply, self.read, self.rcvbuf = renew, close_on_reply, read, rcvbuf
        self.renew_gap = renew_gap
        self.statuses = []      # the first reply line's status of each connection answered
        self.opened = 0
        self.ended_by_server = 0  # closed (a reset, or an end before any answer)
        self.failed_connects = 0
        self.stop_event = threading.Event()
        self.conns = [None] * count
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _open(self, slot):
        try:
            sock = socket.socket()
            if self.rcvbuf:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.rcvbuf)
            sock.settimeout(2)
            sock.connect(("127.0.0.1", self.port))
            sock.setblocking(False)
        except OSError:
            self.failed_connects += 1
            self.conns[slot] = {"sock": None, "opened": time.monotonic()}
            return
        self.opened += 1
        self.conns[slot] = {"sock": sock, "opened": time.monotonic(), "step": 0, "offset": 0, "got": b"",
                            "answered": False, "read_done": False}

    def open_all(self):
        for slot in range(self.count):
            self._open(slot)
        return self

    def start(self):
        if self.conns[0] is None:
            self.open_all()
        self.thread.start()
        return self

    def _end(self, slot, by_server):
        conn = self.conns[slot]
        if conn["sock"]:
            conn["sock"].close()
            conn["sock"] = None
            if by_server:
                self.ended_by_server += 1

    def _send_due(self, conn, now):
        sock = conn["sock"]
        while conn["step"] < len(self.schedule):
            at, data = self.schedule[conn["step"]]
            if now - conn["opened"] < at:
                return True
            try:
                conn["offset"] += sock.send(memoryview(data)[conn["offset"]:])
            except BlockingIOError:
                return True
            except OSError:
                return False
            if conn["offset"] < len(data):
                return True
            conn["step"] += 1
            conn["offset"] = 0
        return True

    def _read(self, slot, conn):
        try:
            piece = conn["sock"].recv(65536)
        except BlockingIOError:
            return
        except OSError:
            piece = b""
        if not piece:
            if conn["answered"]:
                # A refusal ends the server's side only; the connection stays while it drops what comes.
                conn["read_done"] = True
            else:
                self._end(slot, True)
            return
        if not conn["answered"]:
            conn["got"] += piece[:64]
            if b"\r\n" in conn["got"]:
                conn["answered"] = True
                try:
                    self.statuses.append(int(conn["got"].split(b" ", 2)[1]))
                except (IndexError, ValueError):
                    self.statuses.append(conn["got"][:20])
                if self.close_on_reply:
                    self._end(slot, False)

    def _run(self):
        while not self.stop_event.is_set():
            now = time.monotonic()
            for slot, conn in enumerate(self.conns):
                if conn["sock"] is None:
                    if self.renew and now - conn["opened"] >= self.renew_gap:
                        self._open(slot)
                    continue
                if not self._send_due(conn, now):
                    self._end(slot, True)
                    continue
                if self.read and not conn["read_done"]:
                    self._read(slot, conn)
            self.stop_event.wait(0.01)

    def stop(self):
        self.stop_event.set()
        if self.thread.is_alive():
            self.thread.join()
        for slot in range(self.count):
            if self.conns[slot]:
                self._end(slot, False)

    def answers(self):
        """What the server did with these connections, in a few words."""
        return f"answered {{{histogram(self.statuses)}}}, {self.ended_by_server} closed by the server"

    def open_now(self):
        return sum(1 for conn in self.conns if conn and conn["sock"])


def probe_small_calls(port, calls=20, every=1.0, first_after=1.0, timeout=15):
    """`calls` small calls on fresh connections, one started every `every` s, alternately a
    list_vehicles and a save_vehicle of a few KiB; gives (command, status, seconds) of each."""
    results = [None] * calls

    def one(i):
        if i % 2:
            results[i] = ("save_vehicle",) + timed_call(port, "save_vehicle", vehicle_args(f"probe-{i}"), timeout)
        else:
            results[i] = ("list_vehicles",) + timed_call(port, "list_vehicles", b"{}", timeout)

    threads = []
    start = time.monotonic() + first_after
    for i in range(calls):
        time.sleep(max(0.0, start + i * every - time.monotonic()))
        t = threading.Thread(target=one, args=(i,))
        t.start()
        threads.append(t)
    for t in threads:
        t.join()
    return results


def small_calls_text(results):
    within = sum(1 for _, status, took in results if status == 200 and took <= 1.0)
    worst = max(took for _, _, took in results)
    refused = sum(1 for _, status, _ in results if status == 503)
    size = len(vehicle_args("probe-1"))
    return (f"{within} of {len(results)} small calls (list_vehicles, save_vehicle of {size} B) answered 200 "
            f"within 1 s; worst {worst:.2f} s; 503s {refused}; statuses {{{histogram([r[1] for r in results])}}}")


def empty_objects_body(prefix, suffix):
    """A body of exactly the body bound: `prefix`, empty objects, blanks, `suffix`."""
    count = (MAX_BODY - len(prefix) - len(suffix) + 1) // 3
    objects = b",".join([b"{}"] * count)
    return prefix + objects + b" " * (MAX_BODY - len(prefix) - len(objects) - len(suffix)) + suffix


def fig_empty_objects(path, calls=9):
    """`calls` bodies of 16 MiB of empty objects at once, alternately get_vehicle's and
    import_calibration's, under ulimit -v 2500000: does the server live and answer after?"""
    server = Server(path, vmem_kib=2500000)
    bodies = [("get_vehicle", empty_objects_body(b'{"id":"x","a":[', b"]}")),
              ("import_calibration", empty_objects_body(b'{"backup":{"version":1,"pistons":[', b"]}}"))]
    assert all(len(body) == MAX_BODY for _, body in bodies)
    idle = server.rss_mib()
    peak = {"rss": idle}

    def sample():
        try:
            peak["rss"] = max(peak["rss"], server.rss_mib())
        except OSError:
            pass

    statuses = at_once(server, [bodies[i % 2] for i in range(calls)], sample, period_s=0.02)
    alive = server.alive()
    after = [timed_call(server.port, command, timeout=10)[0] for command in ("identity_calibration", "list_vehicles")]
    code = server.stop()
    error = "" if alive else f"; its last words: {server.last_words()!r}"
    print(f"empty_objects: {calls} calls of 16 MiB of empty objects at once (get_vehicle, import_calibration), "
          f"ulimit -v 2500000: statuses {{{histogram(statuses)}}}; RSS idle {idle:.0f} MiB, peak {peak['rss']:.0f} MiB; "
          f"alive after: {alive}; identity_calibration, list_vehicles after: {after[0]}, {after[1]}; "
          f"exit {exit_text(code)}{error}")


def fig_declared(path, bodies=15, chunked=False):
    """Beside `bodies` connections that send the head of a 16 MiB body (or only
    `Transfer-Encoding: chunked`) and nothing more, opened again when the server ends them:
    is each small call answered 200 within 1 s?"""
    server = Server(path)
    framing = "Transfer-Encoding: chunked" if chunked else f"Content-Length: {MAX_BODY}"
    head = (f"POST /ipc/import_calibration HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n{framing}\r\n\r\n").encode()
    pump = Pump(server.port, bodies, [(0, head)], renew=True).start()
    results = probe_small_calls(server.port)
    pump.stop()
    alive = server.alive()
    code = server.stop()
    name = "declared_chunked" if chunked else "declared"
    what = "only Transfer-Encoding: chunked" if chunked else "the head of a 16 MiB Content-Length body"
    print(f"{name}: beside {bodies} connections that send {what} and nothing more "
          f"({pump.answers()}): {small_calls_text(results)}; alive {alive}, exit {exit_text(code)}")


def fig_declared_chunked(path):
    fig_declared(path, bodies=9, chunked=True)


def trickle_schedule(port, chunked, every=0.9):
    """One connection's bytes: the head of a 16 MiB body, then a MiB of it every `every` s."""
    piece = b" " * MIB
    last = b" " * (MIB - 2) + b"{}"
    pieces = [piece] * 15 + [last]
    if chunked:
        head = f"POST /ipc/import_calibration HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nTransfer-Encoding: chunked\r\n\r\n"
        framed = [b"%x\r\n" % MIB + p + b"\r\n" for p in pieces]
        framed[-1] += b"0\r\n\r\n"
        pieces = framed
    else:
        head = f"POST /ipc/import_calibration HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: {MAX_BODY}\r\n\r\n"
    return [(0, head.encode())] + [(every * (i + 1), p) for i, p in enumerate(pieces)]


def fig_trickling(path, bodies=20, chunked=False):
    """Beside `bodies` connections that trickle a 16 MiB body, 1 MiB every 0.9 s (a new one
    opened when the server ends one): is each small call answered 200 within 1 s?"""
    server = Server(path)
    pump = Pump(server.port, bodies, trickle_schedule(server.port, chunked), renew=True).start()
    results = probe_small_calls(server.port)
    pump.stop()
    alive = server.alive()
    code = server.stop()
    name = "trickling_chunked" if chunked else "trickling"
    print(f"{name}: beside {bodies} connections trickling {'chunked ' if chunked else ''}16 MiB bodies, "
          f"1 MiB every 0.9 s ({pump.answers()}): {small_calls_text(results)}; "
          f"alive {alive}, exit {exit_text(code)}")


def fig_trickling_chunked(path):
    fig_trickling(path, chunked=True)


def fig_long_heads_next(path, heads=300):
    """`heads` connections, one after another, each sending a head of about 900 KiB with the
    first byte of its next request in the same write, reading the reply and keeping the
    connection: how much the server's resident size grows."""
    server = Server(path)
    time.sleep(0.5)
    before = server.rss_mib()
    fields = "".join(f"X-Padding-{i}: {'p' * 60000}\r\n" for i in range(15))
    head = f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n{fields}\r\n".encode()
    kept = []
    statuses = []
    peak = before
    start = time.monotonic()
    for _ in range(heads):
        try:
            sock = socket.create_connection(("127.0.0.1", server.port), timeout=5)
            sock.sendall(head + b"G")
            reply = read_reply(sock)
            statuses.append(reply[0] if reply else None)
            kept.append(sock)
        except OSError:
            statuses.append(None)
        peak = max(peak, server.rss_mib())
    took = time.monotonic() - start
    time.sleep(1)
    after = server.rss_mib()
    for sock in kept:
        sock.close()
    alive = server.alive()
    code = server.stop()
    print(f"long_heads_next: {heads} heads of {len(head) // 1024} KiB, each with one byte of the next request "
          f"(sent in {took:.1f} s; statuses {{{histogram(statuses)}}}): RSS {before:.0f} MiB before, {peak:.0f} MiB at "
          f"peak, {after:.0f} MiB 1 s after the last (growth {after - before:+.0f} MiB); alive {alive}, exit {exit_text(code)}")


def fig_lingering(path, lingering=400, calls=20):
    """The server at a 600-file limit; `lingering` connections that are refused (a foreign
    Origin) and then keep sending a byte every 2 s: how many of `calls` identity_calibration
    calls on fresh connections are answered."""
    server = Server(path, files=600)
    refused = (f"POST /ipc/identity_calibration HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
               f"Origin: http://elsewhere.example\r\nContent-Length: 2\r\n\r\n{{}}").encode()
    pump = Pump(server.port, lingering, [(0, refused)] + [(2.0 * (i + 1), b"x") for i in range(12)],
                close_on_reply=False).start()
    settle = time.monotonic() + 3
    while time.monotonic() < settle and len(pump.statuses) + pump.ended_by_server < lingering:
        time.sleep(0.05)
    held = pump.open_now()
    results = [None] * calls

    def one(i):
        results[i] = timed_call(server.port, "identity_calibration", timeout=5)

    threads = []
    for i in range(calls):
        t = threading.Thread(target=one, args=(i,))
        t.start()
        threads.append(t)
        time.sleep(0.5)
    for t in threads:
        t.join()
    pump.stop()
    answered = sum(1 for status, _ in results if status == 200)
    alive = server.alive()
    code = server.stop()
    print(f"lingering: ulimit -n 600; {lingering} connections refused (foreign Origin; "
          f"{pump.answers()}), {held} still open and sending a byte every 2 s: {answered} of {calls} "
          f"identity_calibration answered (statuses {{{histogram([r[0] for r in results])}}}); alive {alive}, "
          f"exit {exit_text(code)}")


def fig_unread_replies(path, pistons=20000, readers=35, rounds=6):
    """With `pistons` pistons stored, beside `readers` connections that ask for list_pistons
    and never read: how long GET /, identity_calibration and list_vehicles take, in rounds
    begun 1.5 s apart while the replies pile up."""
    server = Server(path)
    body = backup_args(server.port, pistons)
    status, took = timed_call(server.port, "import_calibration", body, timeout=120)
    assert status == 200, f"import of {pistons} pistons: {status}"
    status, listed = call(server.port, "list_pistons", timeout=60)
    assert status == 200
    ask = request(server.port, "list_pistons", b"{}")
    pump = Pump(server.port, readers, [(0, ask)], read=False, rcvbuf=4096).start()
    time.sleep(0.5)  # the calls are under way
    probes = {"GET /": lambda: timed_page(server.port, timeout=20),
              "identity_calibration": lambda: timed_call(server.port, "identity_calibration", timeout=20),
              "list_vehicles": lambda: timed_call(server.port, "list_vehicles", timeout=20)}
    times = {name: [None] * rounds for name in probes}

    def one(name, i):
        times[name][i] = probes[name]()

    threads = []
    for i in range(rounds):  # each round's calls at once, on connections of their own
        for name in probes:
            threads.append(threading.Thread(target=one, args=(name, i)))
            threads[-1].start()
        time.sleep(1.5)
    for t in threads:
        t.join()
    pump.stop()
    alive = server.alive()
    code = server.stop()
    parts = []
    for name, got in times.items():
        each = " ".join(f"{s}/{t:.2f}" for s, t in got)
        parts.append(f"{name} worst {max(t for _, t in got):.2f} s [{each}]")
    print(f"unread_replies: {pistons} pistons stored (list_pistons {len(listed) / 1e6:.1f} MB); beside {readers} "
          f"connections that ask list_pistons and never read, {rounds} rounds 1.5 s apart (status/seconds): "
          f"{'; '.join(parts)}; alive {alive}, exit {exit_text(code)}")


def fig_declared_small(path, bodies=2700):
    """Beside `bodies` connections that each send the head of a 64 KiB save_vehicle body and
    nothing more (opened again when the server ends one): is each small call answered 200
    within 1 s, and how much does the server hold?"""
    server = Server(path)
    head = (f"POST /ipc/save_vehicle HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
            f"Content-Length: {64 * 1024}\r\n\r\n").encode()
    pump = Pump(server.port, bodies, [(0, head)], renew=True).start()
    time.sleep(2)  # the heads have come
    rss = server.rss_mib()
    results = probe_small_calls(server.port, calls=12, every=0.5)
    open_now = pump.open_now()
    pump.stop()
    alive = server.alive()
    code = server.stop()
    print(f"declared_small: beside {bodies} connections that send the head of a 64 KiB save_vehicle body and "
          f"nothing more ({open_now} open at the end, {pump.answers()}; server RSS {rss:.0f} MiB): "
          f"{small_calls_text(results)}; alive {alive}, exit {exit_text(code)}")


def fig_large_reply(path, imports=11, pistons=28000, tries=3):
    """With `imports` imports of `pistons` pistons stored, list_pistons (a reply larger than the
    replies' share) `tries` times, one after another, then twice at once: its statuses, sizes
    and times."""
    server = Server(path)
    took_imports = 0.0
    body = backup_args(server.port, pistons)
    for i in range(imports):
        renamed = body.replace(b'"id": "bench-', f'"id": "bench{i}-'.encode())
        status, took = timed_call(server.port, "import_calibration", renamed, timeout=300)
        assert status == 200, f"import {i}: {status}"
        took_imports += took
    results = []

    def one():
        start = time.monotonic()
        got = call(server.port, "list_pistons", timeout=120)
        text = got[1].decode() if got and got[0] != 200 else ""
        results.append((got[0] if got else None, len(got[1]) if got else 0, time.monotonic() - start, text))

    for _ in range(tries):
        one()
    both = [threading.Thread(target=one) for _ in range(2)]
    for t in both:
        t.start()
    for t in both:
        t.join()
    page = timed_page(server.port, timeout=30)
    alive = server.alive()
    code = server.stop()
    each = "; ".join(f"{status} {text or f'{size / 1e6:.0f} MB'} {took:.1f} s" for status, size, took, text in results)
    print(f"large_reply: {imports * pistons} pistons stored ({took_imports:.0f} s of imports); list_pistons "
          f"{tries} times in turn, then twice at once: {each}; GET / after: {page[0]} in {page[1]:.2f} s; "
          f"alive {alive}, exit {exit_text(code)}")


def hold_writes(port, writes):
    """`writes` save_vehicle calls, each on its own connection, sent and left to wait; gives
    the threads and their statuses once every one is sent."""
    statuses = [None] * writes
    sent = threading.Semaphore(0)

    def one(i):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=90) as sock:
                sock.sendall(request(port, "save_vehicle", vehicle_args(f"waiting-{i}", 100)))
                sent.release()
                reply = read_reply(sock)
                statuses[i] = reply[0] if reply else None
                return
        except OSError:
            pass
        sent.release()  # one that could not be sent is not waited for

    threads = [threading.Thread(target=one, args=(i,), daemon=True) for i in range(writes)]
    for t in threads:
        t.start()
    for _ in range(writes):
        sent.acquire(timeout=10)
    return threads, statuses


def lock_database(server):
    lock = sqlite3.connect(server.db, isolation_level=None, timeout=10)
    lock.execute("BEGIN IMMEDIATE")
    return lock


def fig_locked_wait(path, writes=12, cap=60):
    """The database's write lock held by another process (this one's sqlite3), `writes` saves
    waiting: how long until a list_vehicles is answered."""
    server = Server(path)
    lock = lock_database(server)
    threads, statuses = hold_writes(server.port, writes)
    time.sleep(0.3)  # the writes have reached the server
    status, took = timed_call(server.port, "list_vehicles", timeout=cap)
    answer = f"answered {status} after {took:.1f} s" if status else f"not answered after {took:.0f} s"
    lock.execute("ROLLBACK")
    lock.close()
    for t in threads:
        t.join(60)
    alive = server.alive()
    code = server.stop()
    print(f"locked_wait: write lock held elsewhere, {writes} save_vehicle waiting: list_vehicles {answer}; "
          f"the writes then {{{histogram(statuses)}}}; alive {alive}, exit {exit_text(code)}")


def fig_locked_stop(path, writes=20, cap=60):
    """The write lock held elsewhere, `writes` saves waiting: how long SIGTERM takes to end the
    server, its exit status, and the file's integrity check after."""
    server = Server(path)
    lock = lock_database(server)
    threads, statuses = hold_writes(server.port, writes)
    time.sleep(0.3)  # the writes have reached the server
    t0 = time.monotonic()
    server.proc.send_signal(signal.SIGTERM)
    try:
        code = server.proc.wait(cap)
        ended = f"ended after {time.monotonic() - t0:.2f} s with {exit_text(code)}"
    except subprocess.TimeoutExpired:
        server.proc.kill()
        code = server.proc.wait()
        ended = f"not ended after {cap} s (killed)"
    lock.execute("ROLLBACK")
    lock.close()
    check = sqlite3.connect(server.db)
    integrity = check.execute("PRAGMA integrity_check").fetchone()[0]
    check.close()
    for t in threads:
        t.join(10)
    server.stop()
    print(f"locked_stop: write lock held elsewhere, {writes} save_vehicle waiting: SIGTERM {ended}; "
          f"the writes {{{histogram(statuses)}}}; integrity_check after: {integrity}")


def fig_import_rss(path, calls=4, pistons=33000):
    """`calls` imports of about 15.7 MB at once: the resident size 10 s after the last answer."""
    server = Server(path)
    body = backup_args(server.port, pistons)
    time.sleep(1)
    idle = server.rss_mib()
    peak = idle
    statuses = [None] * calls

    def one(i):
        statuses[i] = timed_call(server.port, "import_calibration", body, timeout=120)[0]

    threads = [threading.Thread(target=one, args=(i,)) for i in range(calls)]
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        peak = max(peak, server.rss_mib())
        time.sleep(0.02)
    time.sleep(10)
    after = server.rss_mib()
    alive = server.alive()
    code = server.stop()
    print(f"import_rss: {calls} import_calibration of {len(body) / 1e6:.1f} MB at once (statuses "
          f"{{{histogram(statuses)}}}): RSS idle {idle:.0f} MiB, peak {peak:.0f} MiB, 10 s after the last answer "
          f"{after:.0f} MiB; alive {alive}, exit {exit_text(code)}")


def plain_backup_args(path, pistons):
    """backup_args of `pistons` pistons, made on a server of its own that has no limit."""
    server = Server(path)
    try:
        return backup_args(server.port, pistons)
    finally:
        server.stop()


def oom_runs(path, runs, vmem_kib, pistons, load, at_once=1, start=None, judge=None):
    """`runs` fresh servers under `ulimit -v vmem_kib` (or each as `start(i)` makes it), at most
    `at_once` side by side, each given `load(server, body, statuses)` with the arguments of an
    import of `pistons` real pistons, then a small call if it lives, or `judge(server)` when
    given: (how many of them ended, the arguments, the statuses, how each ended, and for each run
    what its load gave, what `judge` said and its exit status once stopped)."""
    body = plain_backup_args(path, pistons)
    statuses = []
    endings = set()
    each = [None] * runs

    def one(i):
        try:
            server = start(i) if start else Server(path, vmem_kib=vmem_kib)
        except RuntimeError as error:  # it never listened: no load, and nothing to judge
            each[i] = (None, ("no start", str(error)), None)
            endings.add(f"no start ({error})")
            return False
        try:
            loaded = load(server, body, statuses)
            verdict = judge(server) if judge else None
            if not judge and server.alive():
                statuses.append(f"next {timed_call(server.port, 'identity_calibration')[0]}")
            alive = server.alive()
            words = "" if alive else server.last_words()
        finally:
            code = server.stop()
        each[i] = (loaded, verdict, code)
        endings.add("alive" if alive else f"exit {exit_text(code)} ({words})")
        return not alive

    with concurrent.futures.ThreadPoolExecutor(max_workers=at_once) as pool:
        ended = sum(pool.map(one, range(runs)))
    return ended, body, statuses, " | ".join(sorted(endings)), each


def fig_import_oom_row(path, runs=8, calls=4, pistons=33000, vmem_kib=620000):
    """`calls` imports of `pistons` real pistons one after another under `ulimit -v vmem_kib`, in
    `runs` fresh servers: how many of them end, and what each call was answered."""

    def load(server, body, statuses):
        for _ in range(calls):
            statuses.append(timed_call(server.port, "import_calibration", body, timeout=120)[0])

    ended, body, statuses, endings, _ = oom_runs(path, runs, vmem_kib, pistons, load)
    print(f"import_oom_row: {calls} import_calibration of {len(body) / 1e6:.1f} MB in a row, ulimit -v {vmem_kib}: "
          f"the server ended in {ended} of {runs} runs; statuses {{{histogram(statuses)}}}; {endings}")


def run_loops(server, plan, seconds, keyed=None):
    """Each of `plan` ((command, body, pause, timeout) each) as a loop of calls on fresh
    connections, `pause` s after each, for `seconds` or until the server ends: each command's
    answers ((status or None, the text of an error) each), and how long the loops ran. A body
    may be a Fresh one: each call then stores under an id of its own, and `keyed` gets (id,
    status or None) for each call of its command."""
    start = time.monotonic()
    until = start + seconds
    answers = {command: [] for command, _, _, _ in plan}

    def loop(command, body, pause, timeout):
        while time.monotonic() < until and server.alive():
            key, sent = body.next() if isinstance(body, Fresh) else (None, body)
            reply = call(server.port, command, sent, timeout=timeout)
            if reply is None:
                answers[command].append((None, ""))
            else:
                text = "" if reply[0] == 200 else reply[1][:120].decode("utf-8", "replace")
                answers[command].append((reply[0], text))
            if key is not None and keyed is not None:
                keyed.setdefault(command, []).append((key, reply[0] if reply else None))
            if pause:
                time.sleep(pause)

    threads = [threading.Thread(target=loop, args=step, daemon=True) for step in plan]
    for t in threads:
        t.start()
    try:
        server.proc.wait(seconds)  # or the server's end, whichever comes first
    except subprocess.TimeoutExpired:
        pass
    ran = time.monotonic() - start
    joined_by = time.monotonic() + max(timeout for _, _, _, timeout in plan) + 10
    for t in threads:
        t.join(max(0.0, joined_by - time.monotonic()))
    return answers, ran


def beside_saves(body, loops, import_timeout=120):
    """run_loops' plan: `loops` import_calibration loops of `body` beside a save_vehicle every 100 ms."""
    return ([("import_calibration", body, 0, import_timeout)] * loops +
            [("save_vehicle", vehicle_args("bench-oom"), 0.1, 30)])


def fig_import_oom_beside(path, runs=6, loops=6, seconds=90, pistons=33000, vmem_kib=900000):
    """`loops` import loops of `pistons` real pistons beside a save_vehicle every 100 ms under
    `ulimit -v vmem_kib`, for at most `seconds` in each of `runs` fresh servers: how many end."""
    saves = []
    took = []

    def load(server, body, statuses):
        answers, ran = run_loops(server, beside_saves(body, loops), seconds)
        statuses.extend(status for status, _ in answers["import_calibration"])
        saves.extend(status for status, _ in answers["save_vehicle"])
        took.append(ran)

    ended, body, statuses, endings, _ = oom_runs(path, runs, vmem_kib, pistons, load)
    print(f"import_oom_beside: {loops} import_calibration loops of {len(body) / 1e6:.1f} MB beside a save_vehicle "
          f"every 100 ms, ulimit -v {vmem_kib}, at most {seconds} s a run: the server ended in {ended} of {runs} "
          f"runs (after {', '.join(f'{t:.0f}' for t in took)} s); imports {{{histogram(statuses)}}}; saves "
          f"{{{histogram(saves)}}}; {endings}")


# Settings of the figures that the command line gives (main).
SETTINGS = {"shim": None, "at_once": 3, "stacks": None}
SHIM = "libfailing_malloc.so"  # bench/failing_malloc.c
NEUTRAL_CALIBRATION = {"area_scale": 1.0, "bleed_coeff_scale": 1.0, "discharge_coeff_scale": 1.0,
                       "stack_lift_offset_pa": 0.0}
VERDICTS = ("died", "deaf", "wedged", "sound")


def shim_path(server_path):
    """The failing_malloc shim: --shim, else the one in the bench directory of the server's build
    (build/app/shell/quenra-devserver: build/bench), else the one in this tree's build/."""
    if SETTINGS["shim"]:
        candidates = [SETTINGS["shim"]]
    else:
        build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(server_path))))
        tree = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        candidates = [os.path.join(build, "bench", SHIM), os.path.join(tree, "build", "bench", SHIM)]
    for candidate in candidates:
        if os.path.isfile(candidate):
            return os.path.abspath(candidate)
    raise RuntimeError(f"no {SHIM} at {' or '.join(candidates)}: build the failing_malloc target, "
                       "or give --shim PATH")


class FaultSwitch:
    """The failing_malloc shim's switch file for one server: the environment that preloads the
    shim with it, the switch, and what the shim counted there."""

    def __init__(self, shim, one_in, seconds):
        self.one_in = one_in
        self.file = tempfile.NamedTemporaryFile(prefix="quenra-faults-")
        self.file.write(bytes(4096))
        self.file.flush()
        self.view = mmap.mmap(self.file.fileno(), 4096)
        self.env = {"LD_PRELOAD": shim, "QUENRA_FAIL_ONE_IN": str(one_in), "QUENRA_FAIL_SWITCH": self.file.name,
                    "QUENRA_FAIL_FOR_MS": str(round(seconds * 1000))}

    def set(self, on):
        self.view[0] = 1 if on else 0

    def counts(self):
        """(allocations made while the faults were on, allocations failed)."""
        _, allocations, failed = struct.unpack_from("=QQQ", self.view, 8)
        return allocations, failed

    def close(self):
        self.view.close()
        self.file.close()


def short(data, limit=100):
    text = data.decode("utf-8", "replace") if isinstance(data, bytes) else str(data)
    return text if len(text) <= limit else text[:limit] + "…"


def parsed(data):
    try:
        return json.loads(data)
    except ValueError:
        return None


def soundness(server, wait=15, busy=30):
    """What a server is once a load is over: one of VERDICTS and its particulars. Died: it ended
    (its exit status and last words). Deaf: alive, but a fresh connection's identity_calibration
    or a list_vehicles is not answered within `wait` s. Wedged: it answers, but identity_calibration
    is not the neutral calibration, or a save_vehicle is answered an error (a 503, which a server
    still finishing the load's last calls may give, is tried again for `busy` s) or is not read
    back by get_vehicle. Sound: none of these."""

    def died():
        return "died", f"exit {exit_text(server.proc.returncode)}: {server.last_words() or 'no words'}"

    if not server.alive():
        return died()
    identity = call(server.port, "identity_calibration", timeout=wait)
    listed = call(server.port, "list_vehicles", timeout=wait)
    if not server.alive():
        return died()
    unanswered = [name for name, reply in (("identity_calibration", identity), ("list_vehicles", listed)) if not reply]
    if unanswered:
        return "deaf", f"no answer within {wait} s to {' nor '.join(unanswered)}"
    wrong = []
    if identity[0] != 200 or parsed(identity[1]) != NEUTRAL_CALIBRATION:
        wrong.append(f"identity_calibration answered {identity[0]} {short(identity[1])}")
    if listed[0] not in (200, 503):
        wrong.append(f"list_vehicles answered {listed[0]} {short(listed[1])}")
    args = vehicle_args("after-load")
    vehicle = json.loads(args)["vehicle"]
    give_up = time.monotonic() + busy
    saved = call(server.port, "save_vehicle", args, timeout=wait)
    while saved and saved[0] == 503 and time.monotonic() < give_up:
        time.sleep(0.5)
        saved = call(server.port, "save_vehicle", args, timeout=wait)
    if not saved:
        wrong.append(f"save_vehicle not answered within {wait} s")
    elif saved[0] != 200:
        wrong.append(f"save_vehicle answered {saved[0]} {short(saved[1])}")
    else:
        got = call(server.port, "get_vehicle", json.dumps({"id": "after-load"}).encode(), timeout=wait)
        read = parsed(got[1]) if got and got[0] == 200 else None
        if not isinstance(read, dict) or any(read.get(key) != value for key, value in vehicle.items()):
            answer = f"{got[0]} {short(got[1])}" if got else f"no answer within {wait} s"
            wrong.append(f"get_vehicle did not read the save back: {answer}")
    if not server.alive():
        return died()
    if wrong:
        return "wedged", "; ".join(wrong)
    return "sound", ""


def stacks(server, figure):
    """With --stacks DIR: every thread's stack, by gdb, in DIR: of the server if it lives, else
    of the core it left in its home (main lifts the core limit); says where."""
    if not SETTINGS["stacks"]:
        return ""
    target = ["-p", str(server.proc.pid)]
    if not server.alive():
        cores = [name for name in os.listdir(server.home.name) if name == "core" or name.startswith("core.")]
        if not cores:
            return "; no core"
        target = [server.path, os.path.join(server.home.name, cores[0])]
    os.makedirs(SETTINGS["stacks"], exist_ok=True)
    out = os.path.join(SETTINGS["stacks"], f"{figure}-{server.proc.pid}.txt")
    try:
        done = subprocess.run(["gdb", "-batch", "-nx", "-ex", "thread apply all bt", *target],
                              capture_output=True, text=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"; no stacks ({type(error).__name__})"
    with open(out, "w") as f:
        f.write(done.stdout + done.stderr)
    return f"; stacks in {out}"


def judged(figure):
    """soundness, and the stacks of a server that is not sound (--stacks)."""

    def judge(server):
        verdict, particulars = soundness(server)
        if verdict != "sound":
            particulars += stacks(server, figure)
        return verdict, particulars

    return judge


def answers_text(answers):
    """What a load's calls were answered, by command, and the error texts among them."""
    parts = [f"{command} {{{histogram([status for status, _ in got])}}}" for command, got in answers.items()]
    texts = {}
    for got in answers.values():
        for status, text in got:
            if text:
                texts[f"{status} {text}"] = texts.get(f"{status} {text}", 0) + 1
    common = sorted(texts.items(), key=lambda kv: -kv[1])[:4]
    errors = "; errors: " + ", ".join(f"{n} × {text!r}" for text, n in common) if common else ""
    return ", ".join(parts) + errors


def merged(loads):
    """The answers of several loads as one."""
    answers = {}
    for loaded in loads:
        for command, got in loaded["answers"].items():
            answers.setdefault(command, []).extend(got)
    return answers


def print_runs(figure, cases, each, label, particulars):
    """One line a run, then one a case: how many runs died, went deaf, wedged or were sound, and
    the statuses answered during the loads."""
    for case in dict.fromkeys(cases):
        runs = [i for i, c in enumerate(cases) if c == case]
        counts = dict.fromkeys(VERDICTS + ("no start",), 0)
        for n, i in enumerate(runs, 1):
            loaded, (verdict, detail), code = each[i]
            counts[verdict] += 1
            stop = "" if code is None or verdict == "died" else f"; stopped: {exit_text(code)}"
            load = f"; {particulars(loaded)}; answered during the load: {answers_text(loaded['answers'])}"
            load = load if loaded else ""
            print(f"{figure} {label(case)} run {n}: {verdict}{f' ({detail})' if detail else ''}{stop}{load}")
        loads = [each[i][0] for i in runs if each[i][0]]
        tally = ", ".join(f"{verdict} {n}" for verdict, n in counts.items() if n or verdict in VERDICTS)
        print(f"{figure} {label(case)}: {len(runs)} runs: {tally}; answered during the loads: "
              f"{answers_text(merged(loads))}")


class Fresh:
    """The bodies of a loop whose every call stores under an id of its own: `make(id)` gives the
    arguments of the call that stores under `id`, the ids `prefix`-0, `prefix`-1, ..."""

    def __init__(self, prefix, make):
        self.prefix = prefix
        self.make = make
        self.count = 0
        self.lock = threading.Lock()

    def next(self):
        with self.lock:
            key = f"{self.prefix}-{self.count}"
            self.count += 1
        return key, self.make(key)


FAULTS_VEHICLE = "faults-vehicle"  # the vehicle, with a FrontLeft shock, that the dyno imports name


def dyno_import_args(run_id):
    """import_run_and_correct's arguments as the page sends them: a run of five points under
    `run_id` on FAULTS_VEHICLE's FrontLeft corner, refitting fox-2.5-hf."""
    side = {"shims": [{"od_m": 0.05, "id_m": 0.0127, "thickness_m": 0.000254, "count": 3, "role": "face"},
                      {"od_m": 0.03, "id_m": 0.0127, "thickness_m": 0.000254, "count": 1, "role": "clamp"}]}
    stack = {"id": "suggested", "compression": side, "rebound": side, "bleed_area_m2": 1e-6,
             "gas_pressure_pa": 1034213.6, "crossover_gap_m": 0.0}
    curve = {"grid": {"points_mps": [0.0254, 0.0508, 0.127, 0.254, 0.508]},
             "compression_n": [200, 350, 600, 900, 1400], "rebound_n": [300, 500, 900, 1400, 2100],
             "zones": {"low_speed_max_mps": 0.0635, "knee_mps": 0.2032, "reb_low_speed_max_mps": 0.1016,
                       "reb_knee_mps": 0.254}}
    run = {"id": run_id, "source": "laba7_csv", "vehicle_id": FAULTS_VEHICLE, "corner": "FrontLeft",
           "stack_id": "suggested", "piston_id": "fox-2.5-hf", "gas_pressure_pa": 1034213.6,
           "temperature_c": None, "samples": [], "curve": curve}
    return json.dumps({"run": run, "gasPsi": 150, "stack": stack}).encode()


def store_for_dyno_imports(server):
    """The built-in pistons, and FAULTS_VEHICLE with the stock shock setup on its FrontLeft
    corner; a call that is not answered 200 raises."""
    shock = {"brand": "Fox", "series": "2.5 Factory", "shock_type": "Coilover", "bore_m": 0.05867, "shaft_m": 0.0222,
             "stroke_m": 0.254, "piston_id": "fox-2.5-hf", "motion_ratio": {"Direct": 0.7},
             "spring": {"Single": {"rate_n_per_m": 105000}}, "shocks_per_corner": 1, "bypass_tubes": []}
    for command, body in (("seed_defaults", b"{}"), ("save_vehicle", vehicle_args(FAULTS_VEHICLE)),
                          ("save_shock", json.dumps({"vehicleId": FAULTS_VEHICLE, "corner": "FrontLeft",
                                                     "shock": shock}).encode())):
        reply = call(server.port, command, body)
        if not reply or reply[0] != 200:
            raise RuntimeError(f"{command} answered {reply[0] if reply else 'nothing'}")


def fault_plan(body, pause=0.0):
    """run_loops' plan while allocations fail: three import loops, two save_vehicle loops under
    fresh ids, two import_run_and_correct loops under fresh run ids, one list_pistons loop and
    one list_vehicles loop, each call after the last (the last six `pause` s after): the more
    calls the server takes, the more of the failures fall on its io threads."""
    return ([("import_calibration", body, 0, 60)] * 3 +
            [("save_vehicle", Fresh(f"faults-{i}", vehicle_args), pause, 30) for i in range(2)] +
            [("import_run_and_correct", Fresh(f"run-{i}", dyno_import_args), pause, 60) for i in range(2)] +
            [("list_pistons", b"{}", pause, 60), ("list_vehicles", b"{}", pause, 30)])


# What each keyed command's ids are looked up by, in the server's file.
STORED_BY_ID = {"save_vehicle": "SELECT 1 FROM vehicles WHERE id = ?",
                "import_run_and_correct": "SELECT 1 FROM dyno_runs WHERE id = ?"}


def refused_but_stored(server, keyed):
    """Of the calls refused (a 4xx or 5xx), how many stored their writes all the same, by
    command: the saves by their vehicle's id, the imports by their run's id, read from the
    server's file once its loads are over."""
    found = {}
    db = sqlite3.connect(f"file:{server.db}?mode=ro", uri=True, timeout=30)
    try:
        for command, calls in keyed.items():
            refused = [key for key, status in calls if status is not None and status >= 400]
            stored = sum(1 for key in refused if db.execute(STORED_BY_ID[command], (key,)).fetchone())
            found[command] = (stored, len(refused))
    finally:
        db.close()
    return found


def fig_alloc_faults(path, rates=(2000, 20000, 50000), runs=7, seconds=25, pistons=33000, pause=0.0):
    """`runs` fresh servers for each of `rates`, with the failing_malloc shim preloaded: one
    allocation in N fails, of any size, on every thread, for `seconds` while the loads of
    fault_plan run; then the faults stop, each server's refused calls are looked up in its file
    (refused_but_stored), and it is judged (soundness)."""
    shim = shim_path(path)
    began = time.monotonic()
    # The rates take turns, so that runs side by side share the machine's load alike.
    cases = [rates[i % len(rates)] for i in range(runs * len(rates))]

    def start(i):
        switch = FaultSwitch(shim, cases[i], seconds)
        server = Server(path, env=switch.env)
        server.switch = switch
        return server

    def load(server, body, statuses):
        switch = server.switch
        store_for_dyno_imports(server)
        switch.set(True)  # the server listens, and its loads begin now
        keyed = {}
        answers, ran = run_loops(server, fault_plan(body, pause), seconds, keyed)
        switch.set(False)
        allocations, failed = switch.counts()
        switch.close()
        return {"answers": answers, "ran": ran, "allocations": allocations, "failed": failed,
                "stored": refused_but_stored(server, keyed)}

    def particulars(loaded):
        ended = f"ended after {loaded['ran']:.1f} s, " if loaded["ran"] < seconds - 0.5 else ""
        return f"{ended}{loaded['failed']} of {loaded['allocations']} allocations failed; {stored_text(loaded)}"

    def stored_text(*loads):
        """The refused calls whose writes were stored, by command, of the refused ones."""
        parts = []
        for command in STORED_BY_ID:
            counts = [loaded["stored"].get(command, (0, 0)) for loaded in loads if loaded]
            parts.append(f"{command} {sum(n for n, _ in counts)} of {sum(r for _, r in counts)}")
        return "refused but stored: " + ", ".join(parts)

    _, body, _, _, each = oom_runs(path, len(cases), None, pistons, load, at_once=SETTINGS["at_once"], start=start,
                                   judge=judged("alloc_faults"))
    print(f"alloc_faults: imports of {len(body) / 1e6:.1f} MB; faults for {seconds} s, then a fresh "
          f"identity_calibration, list_vehicles, save_vehicle and get_vehicle; {len(cases)} runs, up to "
          f"{SETTINGS['at_once']} servers at once, in {time.monotonic() - began:.0f} s")
    print_runs("alloc_faults", cases, each, lambda rate: f"1 in {rate}", particulars)
    print(f"alloc_faults: all runs: {stored_text(*(loaded for loaded, _, _ in each))}")


def fig_oom_limits(path, limits=(600000, 620000, 640000), runs=12, seconds=45, loops=6, pistons=33000):
    """`runs` fresh servers under each `ulimit -v` of `limits`, each given `loops` import loops of
    `pistons` real pistons beside a save_vehicle every 100 ms for `seconds`; then each server is
    judged (soundness)."""
    began = time.monotonic()
    # The limits take turns, so that runs side by side share the machine's load alike.
    cases = [limits[i % len(limits)] for i in range(runs * len(limits))]

    def load(server, body, statuses):
        answers, ran = run_loops(server, beside_saves(body, loops, import_timeout=60), seconds)
        return {"answers": answers, "ran": ran}

    def particulars(loaded):
        ran = loaded["ran"]
        return f"ended after {ran:.1f} s" if ran < seconds - 0.5 else f"load of {ran:.0f} s"

    _, body, _, _, each = oom_runs(path, len(cases), None, pistons, load, at_once=SETTINGS["at_once"],
                                   start=lambda i: Server(path, vmem_kib=cases[i]), judge=judged("oom_limits"))
    print(f"oom_limits: {loops} import_calibration loops of {len(body) / 1e6:.1f} MB beside a save_vehicle every "
          f"100 ms for {seconds} s, then a fresh identity_calibration, list_vehicles, save_vehicle and get_vehicle; "
          f"{len(cases)} runs, up to {SETTINGS['at_once']} servers at once, in {time.monotonic() - began:.0f} s")
    print_runs("oom_limits", cases, each, lambda limit: f"ulimit -v {limit}", particulars)


def spread(took):
    if not took:
        return "none answered"
    took = sorted(took)
    return (f"median {took[len(took) // 2] * 1e3:.2f} ms, p99 {took[min(len(took) - 1, len(took) * 99 // 100)] * 1e3:.2f} ms "
            f"over {len(took)}")


def fig_latency(path, calls=500, beside_calls=200):
    """identity_calibration on a fresh connection, on a kept-alive one, and on a fresh one
    beside 64 connections trickling their heads and 1000 idle ones (within the idle timeout)."""
    server = Server(path)
    ask = request(server.port, "identity_calibration", b"{}")
    close = request(server.port, "identity_calibration", b"{}", "Connection: close\r\n")

    def fresh(count):
        took = []
        for _ in range(count):
            t0 = time.monotonic()
            try:
                with socket.create_connection(("127.0.0.1", server.port), timeout=5) as sock:
                    sock.sendall(close)
                    reply = read_reply(sock)
            except OSError:
                reply = None
            if reply and reply[0] == 200:
                took.append(time.monotonic() - t0)
        return took

    fresh(50)  # warm up
    fresh_took = fresh(calls)
    kept_took = []
    sock = None
    for i in range(calls):
        if i % 90 == 0:  # well before the server's hundredth reply closes the connection
            if sock:
                sock.close()
            sock = socket.create_connection(("127.0.0.1", server.port), timeout=5)
        t0 = time.monotonic()
        try:
            sock.sendall(ask)
            reply = read_reply(sock)
        except OSError:
            reply = None
        if reply and reply[0] == 200:
            kept_took.append(time.monotonic() - t0)
    sock.close()
    idle = connect_many(server.port, 1000)
    trickle_head = (f"POST /ipc/identity_calibration HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
                    f"Content-Length: 2\r\nX-Padding: {'p' * 4000}\r\n\r\n{{}}").encode()
    tricklers = Pump(server.port, 64, [(0.02 * i, trickle_head[i:i + 1]) for i in range(len(trickle_head) - 1)])
    tricklers.start()
    time.sleep(0.5)
    beside_took = fresh(beside_calls)
    tricklers.stop()
    for s in idle:
        s.close()
    alive = server.alive()
    code = server.stop()
    print(f"latency: identity_calibration on a fresh connection {spread(fresh_took)}; on a kept-alive one "
          f"{spread(kept_took)}; fresh beside 64 tricklers and 1000 idle connections {spread(beside_took)}; "
          f"alive {alive}, exit {exit_text(code)}")


def fig_script_beside(path, fetchers=8, calls=100):
    """identity_calibration on fresh connections, one after another, beside `fetchers` clients
    that fetch the page's script again and again."""
    server = Server(path)
    status, page = timed_exchange_body(server.port, f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n\r\n")
    assert status == 200
    start = page.find(b'src="/assets/')
    assert start >= 0, "no script in the page"
    script = page[start + 5:page.index(b'"', start + 5)].decode()
    fetch = f"GET {script} HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n\r\n"
    size = len(timed_exchange_body(server.port, fetch)[1])
    done = threading.Event()
    fetched = [0]

    def fetcher():
        while not done.is_set():
            if timed_exchange_body(server.port, fetch)[0] == 200:
                fetched[0] += 1

    threads = [threading.Thread(target=fetcher) for _ in range(fetchers)]
    for t in threads:
        t.start()
    took = [t for status, t in (timed_call(server.port, "identity_calibration") for _ in range(calls)) if status == 200]
    done.set()
    for t in threads:
        t.join()
    alive = server.alive()
    code = server.stop()
    print(f"script_beside: identity_calibration beside {fetchers} clients fetching the page's script "
          f"({size / 1e3:.0f} kB, {fetched[0]} fetches): {len(took)} of {calls} answered, {spread(took)}; "
          f"alive {alive}, exit {exit_text(code)}")


def timed_exchange_body(port, text, timeout=30):
    """(status or None, body) of sending `text` on a fresh connection."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
            sock.sendall(text.encode())
            reply = read_reply(sock)
            return (reply[0], reply[1]) if reply else (None, b"")
    except OSError:
        return None, b""


FIGURES = {
    "ulimit_burst": fig_ulimit_burst,
    "burst": fig_burst,
    "endless": fig_endless,
    "stalled": fig_stalled,
    "slow_heads": fig_slow_heads,
    "big_imports": fig_big_imports,
    "long_heads": fig_long_heads,
    "empty_objects": fig_empty_objects,
    "declared": fig_declared,
    "declared_chunked": fig_declared_chunked,
    "declared_small": fig_declared_small,
    "trickling": fig_trickling,
    "trickling_chunked": fig_trickling_chunked,
    "long_heads_next": fig_long_heads_next,
    "lingering": fig_lingering,
    "unread_replies": fig_unread_replies,
    "large_reply": fig_large_reply,
    "locked_wait": fig_locked_wait,
    "locked_stop": fig_locked_stop,
    "import_rss": fig_import_rss,
    "import_oom_row": fig_import_oom_row,
    "import_oom_beside": fig_import_oom_beside,
    "alloc_faults": fig_alloc_faults,
    "oom_limits": fig_oom_limits,
    "latency": fig_latency,
    "script_beside": fig_script_beside,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("server", help="path to quenra-devserver")
    parser.add_argument("figures", nargs="*", metavar="figure", help=" ".join(FIGURES))
    parser.add_argument("--only", action="append", default=[], metavar="figure[,figure]",
                        help="run only these figures (may be given more than once)")
    parser.add_argument("--shim", metavar="PATH", help=f"the failing_malloc shim for alloc_faults ({SHIM}; by "
                        "default the one in the bench directory of the server's build)")
    parser.add_argument("--at-once", type=int, default=SETTINGS["at_once"], metavar="N",
                        help="the most servers that alloc_faults and oom_limits run side by side (default %(default)s)")
    parser.add_argument("--stacks", metavar="DIR", help="write there the threads' stacks (gdb) of each server of "
                        "alloc_faults and oom_limits that is not sound, a dead one's from its core")
    options = parser.parse_args()
    if options.at_once < 1:
        parser.error("--at-once needs 1 or more")
    SETTINGS.update(shim=options.shim, at_once=options.at_once, stacks=options.stacks)
    if options.stacks:  # a server that dies leaves a core for its stacks
        resource.setrlimit(resource.RLIMIT_CORE, (resource.getrlimit(resource.RLIMIT_CORE)[1],) * 2)
    names = options.figures + [name for value in options.only for name in value.split(",") if name]
    unknown = [name for name in names if name not in FIGURES]
    if unknown:
        parser.error(f"unknown figure {', '.join(unknown)}; figures: {' '.join(FIGURES)}")
    # The client side holds many connections at once (1000 idle beside 64 tricklers, 4200 slow heads).
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    for name in names or FIGURES:
        try:
            FIGURES[name](options.server)
        except Exception as error:  # one figure's failure leaves the others to run
            print(f"{name}: failed: {type(error).__name__}: {error}")
        finally:
            for server in Server.started:
                if hasattr(server, "proc") and server.alive():
                    server.stop()
            Server.started.clear()
        sys.stdout.flush()


if __name__ == "__main__":
    main()
