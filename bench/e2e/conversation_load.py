#!/usr/bin/env python3
"""What a long conversation and a flooding peer cost the program, on a
pseudo-terminal of 24 by 80 read as fast as possible. The program is the
server; the peer is scripted (tests/e2e/scripted_peer.py) and sends lines
sealed by seal_tool.

    one more line   bytes written and time until it is shown (its bell),
                    with 100, 1,000 and 10,000 lines already shown
    conversation    10,000 lines of 60 bytes sent at once: time, bytes
    short flood     20,000 short lines at once: time, CPU, bytes, and the
                    echo of keys typed meanwhile (median, p90, max)
    long flood      200 lines of 1 MiB: time, peak memory (VmHWM), echo
    sealed 15 MiB   one message of 15 MiB: time until it is shown

A benchmark, not a test: it asserts nothing. Give it two builds (the
comparison) and it measures both in the same run, one after the other:

    unshare -n sh -c 'ip link set lo up && python3 bench/e2e/conversation_load.py \\
        OLD/sealchat OLD/seal_tool NEW/sealchat NEW/seal_tool'

A key's echo is the time from typing it until it shows on the screen:
keys are upper-case letters and digits in an order where no two
neighbours repeat, and the peer's lines are lower case, so the first
appearance of a key after its neighbour (or after the bell that ends a
peer line) marks its echo. There are 1,296 keys, one every KEY_INTERVAL
seconds (environment, default 0.01) after the echo of the one before: for
a slow build, a longer interval spreads them over the whole flood.
"""

import os
import select
import socket
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

import chat_terminal as ct  # noqa: E402
import scripted_peer  # noqa: E402

DEADLINE = float(os.environ.get("DEADLINE", "600"))
KEY_ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
KEY_INTERVAL = float(os.environ.get("KEY_INTERVAL", "0.01"))  # seconds between an echo and the next key


def key_sequence():
    """A de Bruijn sequence over KEY_ALPHABET: every pair of neighbours differs
    from every other pair."""
    k, n = len(KEY_ALPHABET), 2
    a = [0] * k * n
    sequence = []

    def db(t, p):
        if t > n:
            if n % p == 0:
                sequence.extend(a[1:p + 1])
        else:
            a[t] = a[t - p]
            db(t + 1, p)
            for j in range(a[t - p] + 1, k):
                a[t] = j
                db(t + 1, t)

    db(1, 1)
    return bytes(KEY_ALPHABET[i] for i in sequence)


def lower_name(number, width):
    letters = ""
    for _ in range(width):
        number, digit = divmod(number, 26)
        letters = chr(ord("a") + digit) + letters
    return letters


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_memory_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for row in status:
            if row.startswith("VmHWM:"):
                return int(row.split()[1]) / 1024.0
    return None


class Case(ct.ChatTestCase):
    """Only for its start_server and peer_as_client."""

    def runTest(self):
        pass


class Session:
    """A server on a pseudo-terminal chatting with the scripted peer."""

    def __init__(self, program, seal_tool):
        ct.PROGRAM = program
        scripted_peer.SEAL_TOOL = seal_tool
        self.case = Case()
        self.case.setUp()
        self.server, self.peer, self.secret = scripted_peer.chatting_server(self.case)
        self.master = self.server.master
        os.set_blocking(self.master, False)
        self.received = 0
        self.tail = b""
        self.keys = key_sequence()
        self.typed = 0
        self.echoes = []
        self.key_sent_at = None
        self.markers = ()
        self.settle()

    def close(self):
        self.peer.close()
        self.case.tearDown()
        ct.wait_port_free()

    def read(self, wait):
        """Reads what the terminal has; returns the new bytes (the last few of
        the bytes before them kept in front, for searches across reads)."""
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return b""
        chunks = []
        # A few reads at most: under a flood the terminal never runs dry, and
        # a key's echo must be looked for while the flood goes on.
        while len(chunks) < 4:
            try:
                chunk = os.read(self.master, 1 << 20)
            except (BlockingIOError, OSError):
                break
            if not chunk:
                break
            chunks.append(chunk)
        data = b"".join(chunks)
        self.received += len(data)
        return data

    def settle(self, quiet=0.3):
        while self.read(quiet):
            pass

    def type_keys(self, now):
        """Types the next key once the one before has shown and a short
        pause has passed."""
        if self.key_sent_at is not None or now - self.last_echo < KEY_INTERVAL:
            return
        if self.typed >= len(self.keys):
            return
        os.write(self.master, self.keys[self.typed:self.typed + 1])
        if self.typed > 0:
            # Shown right after the key before it (its echo, or the prompt
            # drawn again with the typed line), or echoed right after the
            # bell that ends a peer line.
            key = self.keys[self.typed:self.typed + 1]
            self.markers = (self.keys[self.typed - 1:self.typed] + key, b"\x07" + key)
            self.key_sent_at = now
        else:
            self.last_echo = now
        self.typed += 1

    def watch_echo(self, window):
        if self.key_sent_at is not None and any(marker in window for marker in self.markers):
            now = time.monotonic()
            self.echoes.append(now - self.key_sent_at)
            self.key_sent_at = None
            self.last_echo = now

    def pump_until(self, target, count=1, typing=False):
        """Reads until `target` has shown `count` times; returns the seconds."""
        start = time.monotonic()
        seen = 0
        self.last_echo = start
        while seen < count:
            now = time.monotonic()
            if now - start > DEADLINE:
                raise RuntimeError("deadline passed")
            if typing:
                self.type_keys(now)
            data = self.read(0.005 if typing else 0.05)
            if not data:
                if self.server.process.poll() is not None:
                    raise RuntimeError("the program ended")
                continue
            window = self.tail + data
            seen += window.count(target) - self.tail.count(target)
            if typing:
                self.watch_echo(window)
            self.tail = window[-max(len(target), 2) + 1:]
        # A key still waiting for its echo is not timed across the pause
        # until the next pump (the next batch is sealed meanwhile).
        self.key_sent_at = None
        return time.monotonic() - start


def send_in_background(peer, data):
    """Sends from a thread, so the reading of the terminal goes on."""
    import threading
    thread = threading.Thread(target=peer.sendall, args=(data,))
    thread.start()
    return thread


def shown_after(session, data, count, typing=False):
    before_bytes, before_cpu = session.received, cpu_seconds(session.server.process.pid)
    sender = send_in_background(session.peer.connection, data)
    seconds = session.pump_until(b"\x07", count, typing)  # one bell for each line shown
    sender.join()
    return (seconds, session.received - before_bytes,
            cpu_seconds(session.server.process.pid) - before_cpu)


def one_more_line(program, seal_tool, report):
    session = Session(program, seal_tool)
    try:
        one_more = scripted_peer.sealed_lines(session.secret, [b"y" * 60])
        shown = 0
        for count in (100, 1000, 10000):
            texts = [b"the conversation so far, line " + lower_name(n, 4).encode() for n in range(shown, count)]
            shown_after(session, scripted_peer.sealed_lines(session.secret, texts), count - shown)
            shown = count
            session.settle()
            seconds, written, _ = shown_after(session, one_more, 1)
            shown += 1
            report("one more line at %d" % count, "%d B, %.1f ms" % (written, seconds * 1000))
            session.settle()
    finally:
        session.close()


def conversation(program, seal_tool, report):
    session = Session(program, seal_tool)
    try:
        texts = [(b"line " + lower_name(n, 4).encode() + b" ").ljust(60, b"z") for n in range(10000)]
        data = scripted_peer.sealed_lines(session.secret, texts)
        seconds, written, cpu = shown_after(session, data, 10000)
        report("10,000-line conversation", "%.2f s, %.1f MB, CPU %.2f s" % (seconds, written / 1e6, cpu))
    finally:
        session.close()


def echo_figures(echoes):
    if not echoes:
        return "no echo measured"
    ms = sorted(e * 1000 for e in echoes)
    p90 = ms[int(0.9 * (len(ms) - 1))]
    return "echo median %.1f / p90 %.1f / max %.1f ms (%d keys)" % (statistics.median(ms), p90, ms[-1], len(ms))


def short_flood(program, seal_tool, report):
    session = Session(program, seal_tool)
    try:
        texts = [b"f" + lower_name(n, 4).encode() for n in range(20000)]
        data = scripted_peer.sealed_lines(session.secret, texts)
        seconds, written, cpu = shown_after(session, data, 20000, typing=True)
        report("20,000 short lines", "%.2f s, CPU %.2f s, %.1f MB; %s"
               % (seconds, cpu, written / 1e6, echo_figures(session.echoes)))
    finally:
        session.close()


def long_flood(program, seal_tool, report):
    count = int(os.environ.get("LONG_LINES", "200"))
    session = Session(program, seal_tool)
    try:
        line = b"m" * (1 << 20)
        sent = 0
        seconds = written = 0.0
        # Sealed and sent ten at a time, so the test's own memory stays small.
        while sent < count:
            batch = min(10, count - sent)
            data = scripted_peer.sealed_lines(session.secret, [line] * batch)
            s, w, _ = shown_after(session, data, batch, typing=True)
            seconds += s
            written += w
            sent += batch
        report("%d lines of 1 MiB" % count, "%.2f s, %.0f MB written, VmHWM %.1f MiB; %s"
               % (seconds, written / 1e6, peak_memory_mib(session.server.process.pid),
                  echo_figures(session.echoes)))
    finally:
        session.close()


def sealed_15_mib(program, seal_tool, report):
    session = Session(program, seal_tool)
    try:
        data = scripted_peer.sealed(session.secret, b"q" * (15 << 20))
        seconds, written, cpu = shown_after(session, data, 1)
        report("one 15 MiB sealed message", "%.2f s until shown, CPU %.2f s (%d wire lines)"
               % (seconds, cpu, data.count(b"\n")))
    finally:
        session.close()


def main():
    args = sys.argv[1:]
    if len(args) % 2 != 0 or not args:
        sys.exit("usage: conversation_load.py SEALCHAT SEAL_TOOL [SEALCHAT SEAL_TOOL ...] [-- cases]")
    builds = [(os.path.abspath(args[i]), os.path.abspath(args[i + 1])) for i in range(0, len(args), 2)]
    cases = os.environ.get("CASES", "one_more_line conversation short_flood long_flood sealed_15_mib").split()
    for case in cases:
        for program, seal_tool in builds:
            def report(name, figures, program=program):
                print("%-28s %-40s %s" % (name, program, figures), flush=True)
            try:
                globals()[case](program, seal_tool, report)
            except Exception as error:  # a build that cannot finish a case is reported, not retried
                report(case, "not finished: %s" % error)


if __name__ == "__main__":
    main()
