"""Load: both users type at once, first a thousand short lines each, then
ten of the longest lines the program takes. Nothing may be lost,
duplicated, reordered or torn: each terminal's scrollback and screen hold
every line once, each side's in its own order, as a full redraw of that
conversation leaves them.

The test drains both terminals while it types, feeds what they receive to
a terminal emulator, and prints what the load cost: the time of each
phase, the bytes each terminal received and each program's peak memory.
Those figures are reported, never asserted.
"""

import fcntl
import os
import random
import select
import string
import time

import chat_terminal as ct
from terminal_screen import Emulator, redrawn

# The sanitizer builds run the program several times slower: they get a
# lighter load that still has every kind of line, so that the suite stays
# within its budget in each build.
SANITIZED = bool(os.environ.get("SEALCHAT_SANITIZE"))
SHORT_LINES = 200 if SANITIZED else 1000
LONG_LINES = 3 if SANITIZED else 10
SHORT_LINE_MAX = 200
# The longest line a user can type; keys past it are dropped with a bell.
LONG_LINE_BYTES = 64 * 1024
PAST_THE_LIMIT = b"DROPPED"

# Keys go to a terminal at most this many at a time, both screens read in
# between: a program blocked on its full terminal reads no keys.
KEY_CHUNK = 1024
READS_PER_TURN = 16

BELL = b"\x07"
CLEAR = ct.CLEAR_SCREEN.encode()
SERVER_PROMPT = b"Trinity: "
CLIENT_PROMPT = b"Neo: "

HEAD_DIGITS = string.digits + string.ascii_letters


def head(number):
    """The line's number in base 62: alphanumerics only, so that with a '-'
    after it no two lines are alike."""
    digits = ""
    while True:
        number, digit = divmod(number, len(HEAD_DIGITS))
        digits = HEAD_DIGITS[digit] + digits
        if number == 0:
            return digits


def filler(rng, length):
    return "".join(chr(rng.randint(32, 126)) for _ in range(length))


def short_lines(seed, count):
    """`count` distinct lines of 1 to 200 printable bytes, the first of one
    byte and the second of 200; none is "quit"."""
    rng = random.Random(seed)
    lengths = [1, SHORT_LINE_MAX] + [rng.randint(1, SHORT_LINE_MAX) for _ in range(count - 2)]
    lines = []
    for number, length in enumerate(lengths):
        text = head(number)
        if length > len(text):
            text += "-" + filler(rng, length - len(text) - 1)
        lines.append(text.encode())
    return lines


def long_lines(seed, count):
    rng = random.Random(seed)
    lines = []
    for number in range(count):
        text = "long-%d-" % number
        lines.append((text + filler(rng, LONG_LINE_BYTES - len(text))).encode())
    return lines


def peak_memory_kib(chat):
    with open("/proc/%d/status" % chat.process.pid) as status:
        for row in status:
            if row.startswith("VmHWM:"):
                return int(row.split()[1])
    return None


class DrainedChat(ct.Chat):
    """A copy of the program whose terminal output, once bounded, goes to a
    terminal emulator rather than into its screen bytes, with a count of
    every byte its terminal received; keys go out without blocking."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.screen = bytearray()
        self.received = 0
        self.bounded = False
        self.emulator = None
        self.line_ends = 0  # since the last clearing: one for each entry drawn
        self.keys = b""  # still to be typed

    def bound(self):
        self.bounded = True
        self.emulator = Emulator()
        self.emulator.feed(self.screen)
        self.line_ends = self.screen[self.screen.rfind(CLEAR):].count(b"\n")
        flags = fcntl.fcntl(self.master, fcntl.F_GETFL)
        fcntl.fcntl(self.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)

    def read_once(self):
        """Takes what the terminal has; False when it has nothing."""
        try:
            chunk = os.read(self.master, 1 << 16)
        except (BlockingIOError, OSError):
            return False
        if not chunk:
            return False
        self.received += len(chunk)
        if self.bounded:
            self.emulator.feed(chunk)
            # A full redraw draws every entry again after its clearing.
            joined = bytes(self.screen[-len(CLEAR):]) + chunk
            cleared = joined.rfind(CLEAR)
            if cleared >= 0:
                self.line_ends = joined[cleared:].count(b"\n")
            else:
                self.line_ends += chunk.count(b"\n")
            self.screen[:] = joined[-300:]  # the end, for messages
        else:
            self.screen += chunk
        return True

    def _read_available(self, wait):
        if not self.terminal_open:
            return
        while select.select([self.master], [], [], wait)[0] and self.read_once():
            wait = 0

    def type_some(self):
        """Writes the next keys the terminal takes; True if it took any."""
        try:
            written = os.write(self.master, self.keys[:KEY_CHUNK])
        except BlockingIOError:
            return False
        self.keys = self.keys[written:]
        return written > 0


def pump(chats, done, what):
    """Types each chat's keys and reads both screens until done() holds.
    Fails when nothing moves either way for ct.TIMEOUT seconds, or when a
    program ends."""
    last_move = time.monotonic()
    while not done():
        for chat in chats:
            if chat.process.poll() is not None:
                raise AssertionError("a program ended (status %s) before %s; standard error: %r; "
                                     "its screen ends with %r" % (chat.process.returncode, what,
                                                                   chat.error_text(), bytes(chat.screen[-300:])))
        typing = [chat.master for chat in chats if chat.keys]
        readable, writable, _ = select.select([chat.master for chat in chats], typing, [], 0.05)
        moved = False
        for chat in chats:
            if chat.master in readable:
                for _ in range(READS_PER_TURN):
                    if not chat.read_once():
                        break
                    moved = True
            if chat.master in writable:
                moved = chat.type_some() or moved
        if moved:
            last_move = time.monotonic()
        elif time.monotonic() - last_move > ct.TIMEOUT:
            raise AssertionError("nothing moved for %s s before %s; keys left to type: %s; the screens end "
                                 "with %r and %r" % (ct.TIMEOUT, what, [len(chat.keys) for chat in chats],
                                                     *[bytes(chat.screen[-300:]) for chat in chats]))


def entries_shown(chat):
    """The entries in the terminal's scrollback and screen, rows of a
    wrapped line joined, trailing blanks dropped (a row does not keep
    them); the last one is the prompt."""
    history, display = chat.emulator.screen.history.top, chat.emulator.screen.buffer
    columns = chat.emulator.screen.columns
    rows = [line for line in history] + [display[y] for y in range(chat.emulator.screen.lines)]
    entries = []
    for line in rows:
        row = "".join(line[x].data for x in range(columns)).encode()
        if row.startswith(SERVER_PROMPT) or row.startswith(CLIENT_PROMPT) or not entries:
            entries.append(row)
        else:
            entries[-1] += row
    return [entry.rstrip() for entry in entries]


def shows_entries(chat, prompt, count):
    """`count` entries are on the terminal, and the empty prompt after them
    (a cheap test: this runs after every read)."""
    return chat.line_ends == count and (chat.screen.endswith(prompt) or chat.screen.endswith(prompt + BELL))


class Load(ct.ChatTestCase):
    def start(self, stdin=None, controlling=True, program=None):
        chat = DrainedChat(stdin, controlling, program, self.port_args())
        self.chats.append(chat)
        return chat

    def assert_lines(self, shown, typed, whose):
        """The same lines in the same order, with the first difference told
        briefly (a line may be 64 KiB)."""
        for index, (got, sent) in enumerate(zip(shown, typed)):
            if got != sent:
                self.fail("%s line %d of %d shows %r... (%d bytes), typed %r... (%d bytes)"
                          % (whose, index, len(typed), got[:60], len(got), sent[:60], len(sent)))
        self.assertEqual(len(shown), len(typed), "%s lines shown, of those typed" % whose)

    def assert_whole_conversation(self, sides):
        for chat, own_prompt, peer_prompt, own_lines, peer_lines in sides:
            entries = entries_shown(chat)
            self.assertEqual(entries[:2], ct.conversation_top())
            self.assertEqual(entries[-1], own_prompt.rstrip())
            conversation = entries[2:-1]
            own = [row[len(own_prompt):] for row in conversation if row.startswith(own_prompt)]
            peer = [row[len(peer_prompt):] for row in conversation if row.startswith(peer_prompt)]
            self.assertEqual(len(own) + len(peer), len(conversation),
                             "rows under neither nick on %s's screen" % own_prompt.decode())
            self.assert_lines(own, [line.rstrip() for line in own_lines], "%s's own" % own_prompt.decode())
            self.assert_lines(peer, [line.rstrip() for line in peer_lines], "%s's peer's" % own_prompt.decode())
            # In that order, the whole conversation as a full redraw leaves it.
            own_left, peer_left = iter(own_lines), iter(peer_lines)
            ordered = ct.conversation_top() + [own_prompt + next(own_left) if row.startswith(own_prompt)
                                               else peer_prompt + next(peer_left) for row in conversation]
            self.assertTrue(chat.emulator.view() == redrawn(ordered, own_prompt),
                            "%s's scrollback and screen differ from a full redraw" % own_prompt.decode())

    def test_both_type_at_once_and_every_line_arrives_whole_in_order(self):
        server, client = self.chatting_pair()
        for chat in (server, client):
            chat.bound()
        lines = {
            server: short_lines("Trinity", SHORT_LINES) + long_lines("Trinity long", LONG_LINES),
            client: short_lines("Neo", SHORT_LINES) + long_lines("Neo long", LONG_LINES),
        }
        sides = ((server, SERVER_PROMPT, CLIENT_PROMPT), (client, CLIENT_PROMPT, SERVER_PROMPT))
        report = ["load: %d short lines and %d lines of %d bytes each way%s"
                  % (SHORT_LINES, LONG_LINES, LONG_LINE_BYTES, " (lighter load: sanitizer build)" if SANITIZED else "")]

        phases = (
            ("short lines", SHORT_LINES,
             {chat: b"".join(line + ct.ENTER for line in lines[chat][:SHORT_LINES]) for chat in lines}),
            ("long lines", LONG_LINES,
             {chat: b"".join(line + PAST_THE_LIMIT + ct.ENTER for line in lines[chat][SHORT_LINES:])
              for chat in lines}),
        )
        shown_so_far = 0
        for name, count, keys in phases:
            shown_so_far += count
            count_shown = len(ct.conversation_top()) + 2 * shown_so_far  # the fingerprint, the greeting and the lines
            received_before = {chat: chat.received for chat in lines}
            for chat in lines:
                chat.keys = keys[chat]
            began = time.monotonic()
            pump(list(lines), lambda: all(shows_entries(chat, prompt, count_shown) for chat, prompt, _ in sides),
                 "every %s shows" % name)
            took = time.monotonic() - began
            report.append("%-11s: %7.2f s, %7.1f lines/s; terminal output: Trinity %s, Neo %s"
                          % (name, took, 2 * count / took,
                             *["%.1f MB" % ((chat.received - received_before[chat]) / 1e6) for chat in lines]))
            self.assert_whole_conversation(
                [(chat, own, peer, lines[chat][:shown_so_far], lines[peer_chat][:shown_so_far])
                 for (chat, own, peer), peer_chat in zip(sides, (client, server))])

        memory = {chat: peak_memory_kib(chat) for chat in lines}
        server.keys = b"quit" + ct.ENTER
        pump([server, client], lambda: not server.keys, "quit is typed")
        for chat in (server, client):
            self.assert_ended_cleanly(chat)
            self.assertEqual(chat.error_text(), "")
        report.append("peak memory (VmHWM): Trinity %.1f MB, Neo %.1f MB"
                      % tuple(memory[chat] / 1024 for chat in (server, client)))
        report.append("terminal output in all: Trinity %.1f MB, Neo %.1f MB"
                      % tuple(chat.received / 1e6 for chat in (server, client)))
        print("\n" + "\n".join(report))


if __name__ == "__main__":
    ct.main()
