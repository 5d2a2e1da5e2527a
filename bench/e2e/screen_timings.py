#!/usr/bin/env python3
"""Timings of sealchat as its users see them, on pseudo-terminals.

    securing   the prime key "2" typed at the client's menu until
               "* Channel secure..." shows on both screens (fresh pair each run)
    chat line  one short line + Enter typed on one side until it shows under
               the typist's nick on the other screen; directions alternate
    burst      both sides type their lines at once; lines per second until the
               last line has reached both screens, and the bytes written to
               each terminal meanwhile
    prime      the prime key "1" (the prime search) until "* Channel
               secure..." shows on both screens

Every program binds or dials port 54321, so run this in a network namespace
of its own, where nothing else uses the port:

    unshare -n sh -c 'ip link set lo up && python3 bench/e2e/screen_timings.py build/sealchat'

A benchmark, not a test: it reports and asserts nothing about time. Every
wait has a deadline and every loop a bound, so it ends by itself; a run that
misses its deadline is counted and reported, not retried.
"""

import argparse
import fcntl
import os
import select
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

import chat_terminal as ct  # noqa: E402
from chat_terminal import on_screen  # noqa: E402

CHANNEL_SECURE = b"* Channel secure..."
# What a finished burst may take at most before it is given up.
BURST_DEADLINE = 120.0
# Quiet this long after a burst: the terminals have had all of it.
QUIET = 0.5


class Run(Exception):
    """A run that could not be measured (deadline, program gone)."""


def percentile(values, fraction):
    """Linear interpolation between the closest ranks."""
    ordered = sorted(values)
    position = fraction * (len(ordered) - 1)
    low = int(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


def summary(values):
    """median, min, p10, p90, max in milliseconds."""
    ms = [v * 1000.0 for v in values]
    return (statistics.median(ms), min(ms), percentile(ms, 0.1), percentile(ms, 0.9), max(ms))


class Screen:
    """The bytes a Chat's terminal has shown, gathered by pump(); a target
    is looked for only in what arrived since the watch on it began."""

    def __init__(self, chat):
        self.chat = chat
        chat.screen = bytearray(chat.screen)  # grows in place: bursts write megabytes
        self.keys = b""  # typed but not yet taken by the terminal
        flags = fcntl.fcntl(chat.master, fcntl.F_GETFL)
        fcntl.fcntl(chat.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)

    @property
    def size(self):
        return len(self.chat.screen)

    def find(self, target, start):
        return self.chat.screen.find(target, start)


def pump(screens, wait):
    """Moves what the programs wrote onto their screens and feeds typed keys
    as fast as the terminals take them; waits up to `wait` seconds for
    either. Returns the time just after the wait ended."""
    reading = [s.chat.master for s in screens if s.chat.terminal_open]
    writing = [s.chat.master for s in screens if s.keys and s.chat.terminal_open]
    ready, writable, _ = select.select(reading, writing, [], wait)
    now = time.monotonic()
    for s in screens:
        if s.chat.master in writable:
            try:
                taken = os.write(s.chat.master, s.keys[:4096])
                s.keys = s.keys[taken:]
            except (BlockingIOError, InterruptedError):
                pass
        if s.chat.master in ready:
            while True:
                try:
                    chunk = os.read(s.chat.master, 65536)
                except (BlockingIOError, InterruptedError):
                    break
                except OSError:  # the program ended and the slave side hung up
                    break
                if not chunk:
                    break
                s.chat.screen += chunk
    return now


def wait_for_all(watches, deadline, screens):
    """watches: list of (screen, target, start). Pumps every screen until
    each target has shown after its start; returns the first time each was
    seen, in the same order."""
    seen = [None] * len(watches)
    scanned = [start for _, _, start in watches]
    while None in seen:
        now = pump(screens, 0.05)
        for i, (screen, target, _) in enumerate(watches):
            if seen[i] is not None:
                continue
            if screen.find(target, scanned[i]) >= 0:
                seen[i] = now
            else:
                scanned[i] = max(scanned[i], screen.size - len(target))
        if now > deadline:
            missing = [t for (_, t, _), when in zip(watches, seen) if when is None]
            raise Run("timed out waiting for %r" % missing)
        ended = [s.chat for s in screens if s.chat.process.poll() is not None]
        if ended and None in seen:
            pump(screens, 0.1)  # what it wrote before it went
            if any(when is None and screen.find(target, start) < 0
                   for (screen, target, start), when in zip(watches, seen)):
                raise Run("a program ended (status %s); standard error: %r"
                          % (ended[0].process.returncode, ended[0].error_text()))
    return seen


def start_pair():
    """A server waiting on its securing spinner and a client at the prime
    menu, as the end-to-end tests bring them there."""
    ct.wait_port_free()
    server = ct.Chat()
    try:
        server.expect(on_screen(ct.MODE_MENU))
        server.type(b"1")
        server.expect(on_screen("\r- Waiting for client..."))
        ct.wait_port_listening()
    except BaseException:
        server.close()
        raise
    client = ct.Chat()
    try:
        client.expect(on_screen(ct.MODE_MENU))
        client.type(b"2")
        client.expect(on_screen(ct.ADDRESS_PROMPT))
        client.type(ct.ENTER)
        server.expect(on_screen(ct.INITIALIZED + ct.SECURING))
        client.expect(on_screen(ct.INITIALIZED + ct.PRIME_MENU))
    except BaseException:
        client.close()
        server.close()
        raise
    return server, client


def close_pair(pair):
    for chat in pair:
        chat.close()


def time_securing(prime_key, deadline_seconds):
    """One fresh pair: the prime key until "* Channel secure..." on both.
    Returns (both, server, client) in seconds."""
    server, client = start_pair()
    try:
        screens = [Screen(server), Screen(client)]
        watches = [(s, CHANNEL_SECURE, s.size) for s in screens]
        typed = time.monotonic()
        client.type(prime_key)
        seen = wait_for_all(watches, typed + deadline_seconds, screens)
        return max(seen) - typed, seen[0] - typed, seen[1] - typed
    finally:
        close_pair((server, client))


def chatting_pair():
    """A pair past the intro, each at its prompt under the greeting."""
    server, client = start_pair()
    try:
        client.type(b"2")
        for chat in (server, client):
            chat.expect(on_screen(ct.SECURED))
        server.expect(ct.CLEAR_SCREEN.encode() + on_screen(ct.GREETING) + b"Trinity: ")
        client.expect(ct.CLEAR_SCREEN.encode() + on_screen(ct.GREETING) + b"Neo: ")
    except BaseException:
        close_pair((server, client))
        raise
    return server, client


NICKS = {"server": b"Trinity", "client": b"Neo"}


def time_round_trips(count):
    """Alternating directions; each sample from the write of line + Enter
    to the line under the typist's nick on the peer's screen. The typist's
    own redraw is awaited too before the next line, so samples never overlap."""
    server, client = chatting_pair()
    try:
        sides = {"server": Screen(server), "client": Screen(client)}
        screens = list(sides.values())
        samples = {"client->server": [], "server->client": []}
        for i in range(count):
            typist, peer = ("client", "server") if i % 2 == 0 else ("server", "client")
            line = b"r%03d" % i
            shown = NICKS[typist] + b": " + line + b"\r\n"
            watches = [(sides[peer], shown, sides[peer].size), (sides[typist], shown, sides[typist].size)]
            typed = time.monotonic()
            sides[typist].chat.type(line + ct.ENTER)
            seen = wait_for_all(watches, typed + 10.0, screens)
            samples[typist + "->" + peer].append(seen[0] - typed)
        return samples
    finally:
        close_pair((server, client))


def last_redraw(screen):
    """What the terminal shows now: the text after the last clear."""
    clear = ct.CLEAR_SCREEN.encode()
    at = screen.chat.screen.rfind(clear)
    return bytes(screen.chat.screen[at + len(clear):] if at >= 0 else screen.chat.screen)


def time_burst(lines_each):
    """Both sides type all their lines at once. Returns the seconds until
    the last line of each side has shown on the other screen, the bytes
    each terminal got until the output went quiet, and what, if anything,
    the final screens lack."""
    server, client = chatting_pair()
    try:
        sides = {"server": Screen(server), "client": Screen(client)}
        screens = list(sides.values())
        lines = {side: [b"%s%03d" % (side[0].encode(), i) for i in range(lines_each)] for side in sides}
        before = {side: sides[side].size for side in sides}
        watches = [(sides["client"], NICKS["server"] + b": " + lines["server"][-1] + b"\r\n", before["client"]),
                   (sides["server"], NICKS["client"] + b": " + lines["client"][-1] + b"\r\n", before["server"])]
        started = time.monotonic()
        for side in sides:
            sides[side].keys = b"".join(line + ct.ENTER for line in lines[side])
        seen = wait_for_all(watches, started + BURST_DEADLINE, screens)
        finished = max(seen)
        # Drain until quiet: the own lines' redraws may still be under way.
        quiet_since = time.monotonic()
        sizes = [s.size for s in screens]
        drain_deadline = time.monotonic() + 30.0
        while time.monotonic() - quiet_since < QUIET and time.monotonic() < drain_deadline:
            pump(screens, 0.05)
            if [s.size for s in screens] != sizes:
                sizes = [s.size for s in screens]
                quiet_since = time.monotonic()
        written = {side: sides[side].size - before[side] for side in sides}
        missing = {}
        for side, screen in sides.items():
            final = last_redraw(screen)
            expected = [NICKS[who] + b": " + line + b"\r\n" for who in sides for line in lines[who]]
            absent = [e for e in expected if e not in final]
            if absent:
                missing[side] = absent
        return finished - started, written, missing
    finally:
        close_pair((server, client))


def row(name, values, note=""):
    if not values:
        print("%-32s %5d  %s" % (name, 0, "no sample " + note))
        return
    median, low, p10, p90, high = summary(values)
    print("%-32s %5d %10.1f %9.1f %9.1f %9.1f %9.1f  %s" % (name, len(values), median, low, p10, p90, high, note))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="path of the built sealchat program")
    # A count of 0 leaves that measurement out.
    parser.add_argument("--securing-runs", type=int, default=20)
    parser.add_argument("--round-trips", type=int, default=100)
    parser.add_argument("--burst-lines", type=int, default=300, help="lines typed by each side")
    parser.add_argument("--prime-runs", type=int, default=10)
    parser.add_argument("--prime-budget", type=float, default=180.0,
                        help="seconds after which no further prime run starts")
    parser.add_argument("--prime-deadline", type=float, default=60.0, help="seconds one prime run may take")
    options = parser.parse_args()
    ct.PROGRAM = os.path.abspath(options.program)
    if ct._listening_on(ct.CHAT_PORT):
        sys.exit("port %d is in use here: run this in a network namespace of its own" % ct.CHAT_PORT)

    failures = []

    def attempt(what, measure):
        try:
            return measure()
        except (Run, AssertionError) as problem:
            failures.append("%s: %s" % (what, str(problem)[:400]))
            return None

    securing = {"both": [], "server": [], "client": []}
    for i in range(options.securing_runs):
        result = attempt("securing run %d" % i, lambda: time_securing(b"2", 20.0))
        if result:
            for key, value in zip(("both", "server", "client"), result):
                securing[key].append(value)

    trips = {}
    if options.round_trips > 0:
        trips = attempt("chat line round trips", lambda: time_round_trips(options.round_trips)) or {}

    burst = None
    if options.burst_lines > 0:
        burst = attempt("burst", lambda: time_burst(options.burst_lines))

    prime = {"both": [], "server": [], "client": []}
    budget_end = time.monotonic() + options.prime_budget
    for i in range(options.prime_runs):
        if time.monotonic() > budget_end:
            failures.append("prime: budget spent after %d runs" % i)
            break
        result = attempt("prime run %d" % i, lambda: time_securing(b"1", options.prime_deadline))
        if result:
            for key, value in zip(("both", "server", "client"), result):
                prime[key].append(value)

    print()
    print("%-32s %5s %10s %9s %9s %9s %9s" % ("milliseconds", "runs", "median", "min", "p10", "p90", "max"))
    if options.securing_runs > 0:
        row("securing, key 2 -> both secure", securing["both"])
        row("  on the server's screen", securing["server"])
        row("  on the client's screen", securing["client"])
    if options.round_trips > 0:
        row("chat line on the peer's screen", trips.get("client->server", []) + trips.get("server->client", []))
        row("  Neo -> Trinity", trips.get("client->server", []))
        row("  Trinity -> Neo", trips.get("server->client", []))
    if options.prime_runs > 0:
        row("prime, key 1 -> both secure", prime["both"])
        row("  on the server's screen", prime["server"])
        row("  on the client's screen", prime["client"])
    if burst:
        seconds, written, missing = burst
        total = 2 * options.burst_lines
        print()
        print("burst: %d lines (%d each way) in %.3f s = %.0f lines/s" % (total, options.burst_lines, seconds,
                                                                       total / seconds))
        for side in ("server", "client"):
            print("  bytes written to the %s's terminal: %d (%.0f per line typed on either side)"
                  % (side, written[side], written[side] / total))
        for side, absent in missing.items():
            print("  the %s's final screen lacks %d lines, first %r" % (side, len(absent), absent[:3]))
    if failures:
        print()
        print("not measured:")
        for failure in failures:
            print("  " + failure)


if __name__ == "__main__":
    main()
