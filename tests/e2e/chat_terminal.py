"""Runs copies of the sealchat program on pseudo-terminals for the end-to-end tests.

Each copy gets a fresh pseudo-terminal as its controlling terminal, on
standard input and output, as a user's terminal window would be; standard
error goes to a file of its own so the error lines can be told apart from
the screen. The test keeps the terminal's slave side open to read its mode
(termios) before, during and after the run.

Every wait polls with a deadline; nothing here sleeps for a fixed time to
let the program catch up, and no duration is ever asserted.
"""

import fcntl
import os
import re
import select
import subprocess
import sys
import tempfile
import termios
import time
import unittest

# The program's own port. Tests that do not check this port itself run
# their copies with --port on a port of their own (ChatTestCase.port), so
# that test files can run side by side.
CHAT_PORT = 54321

# Generous: the sanitizer builds run many times slower than the plain one.
TIMEOUT = 60.0

# What the sanitizers print when they find a fault.
SANITIZER_REPORTS = (
    "ERROR: AddressSanitizer",
    "ERROR: LeakSanitizer",
    "WARNING: ThreadSanitizer",
    "runtime error:",
)

# Program texts, byte for byte.
COLOUR_GREEN_ON_BLACK = "\x1b[0;32;40m"
COLOUR_RESET = "\x1b[0m"
CLEAR_SCREEN = "\x1b[H\x1b[2J\x1b[3J"  # the scrollback goes too
ERASE_LINE_REST = "\x1b[K"
MODE_MENU = "1. Server\n2. Client\n"
ADDRESS_PROMPT = "- Trinity adress (default: localhost): "
ADDRESS_REDRAWN = "\r- Trinityadress (default: localhost): "
ADDRESS_ERASED = "\r" + " " * 50
SECURING = "- Securing channel..."
INITIALIZED = "\r" + ERASE_LINE_REST + "* Chat initialized...\n"
PRIME_MENU = "1. Generate new Prime (could take a long time)\n2. Use the default prime\n"
SECURED = "\r* Securing channel...\n* Channel secure...\n\n"
GREETING = "Trinity: The matrix has you\n"
# The conversation's first line on both screens; the digits differ from one
# key agreement to the next.
FINGERPRINT_LINE = re.compile(rb"\* Fingerprint: (\d{5} \d{5} \d{5} \d{5} \d{5})\r\n")

# Keys as a terminal sends them.
ENTER = b"\r"
BACKSPACE = b"\x7f"
CTRL_C = b"\x03"
ESCAPE = b"\x1b"

PROGRAM = None  # path of the program under test, set by main()

# The first line of the conversation last seen starting (its fingerprint),
# as shown without its line end.
_fingerprint_shown = [b""]


def conversation_top():
    """The lines the conversation last seen starting begins with, as shown
    (no line ends): the fingerprint, then the greeting."""
    return [_fingerprint_shown[0], GREETING.rstrip("\n").encode()]


def on_screen(text):
    """The bytes a text printed by the program reaches the terminal as:
    the terminal turns each line end into carriage return and line feed."""
    return text.replace("\n", "\r\n").encode("latin-1")


def _listening_on(port):
    """True when some socket of either family listens on the port (read from
    /proc, so that looking does not take the server's one connection)."""
    for table_name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            table = open(table_name)
        except FileNotFoundError:  # no IPv6 on this machine
            continue
        with table:
            next(table)
            for row in table:
                fields = row.split()
                local, state = fields[1], fields[3]
                if int(local.rsplit(":", 1)[1], 16) == port and state == "0A":
                    return True
    return False


def free_port():
    """A TCP port nothing uses at the moment, on both families where the
    machine has IPv6 (the server listens on both)."""
    import socket
    while True:
        if socket.has_dualstack_ipv6():
            probe = socket.create_server(("::", 0), family=socket.AF_INET6, dualstack_ipv6=True)
        else:
            probe = socket.create_server(("0.0.0.0", 0))
        with probe:
            port = probe.getsockname()[1]
        if port != CHAT_PORT:  # kept for the tests of the default port
            return port


def has_ipv6_loopback():
    """True when a socket can be bound to ::1."""
    import socket
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


def wait_until(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting until " + what)
        time.sleep(0.02)


def wait_port_listening(port=CHAT_PORT):
    wait_until(lambda: _listening_on(port), "a server listens on port %d" % port)


def wait_port_free(port=CHAT_PORT):
    wait_until(lambda: not _listening_on(port), "nothing listens on port %d" % port)


def _take_terminal():
    # Runs in the child after setsid: standard input becomes the
    # controlling terminal, so Ctrl-C and a hang-up reach the program.
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Chat:
    """One running copy of the program on its own pseudo-terminal."""

    def __init__(self, stdin=None, controlling=True, program=None, args=()):
        """stdin: None for the terminal itself, or bytes fed through a pipe
        that then ends (standard output stays on the terminal).
        controlling: whether the terminal becomes the program's controlling
        terminal (Ctrl-C and a hang-up then arrive as signals).
        program: another build of the program to run instead.
        args: the program's command line after its name."""
        self.master, self.slave = os.openpty()
        self.mode_before = termios.tcgetattr(self.slave)
        self.screen = b""
        self.seen = 0  # expect() searches the screen from here on
        self.terminal_open = True
        self.errors = tempfile.TemporaryFile()
        piped = stdin is not None
        self.process = subprocess.Popen(
            [program or PROGRAM] + list(args),
            stdin=subprocess.PIPE if piped else self.slave,
            stdout=self.slave,
            stderr=self.errors,
            start_new_session=True,
            preexec_fn=_take_terminal if controlling and not piped else None,
        )
        if piped:
            self.process.stdin.write(stdin)
            self.process.stdin.close()

    # Screen

    def _read_available(self, wait):
        """Moves what the program has written into self.screen; waits up to
        `wait` seconds for the first byte."""
        if not self.terminal_open:
            return
        while True:
            ready, _, _ = select.select([self.master], [], [], wait)
            if not ready:
                return
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.screen += chunk
            wait = 0

    def expect(self, text, timeout=TIMEOUT):
        """Waits until the screen shows `text` (bytes) after what earlier
        calls matched; returns everything from that point to its end."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.screen.find(text, self.seen)
            if found >= 0:
                passed = self.screen[self.seen:found + len(text)]
                self.seen = found + len(text)
                return passed
            if time.monotonic() > deadline:
                raise AssertionError(
                    "timed out waiting for %r; the screen shows %r" % (text, self.screen[self.seen:]))
            if self.process.poll() is not None:
                self._read_available(0.1)
                if self.screen.find(text, self.seen) < 0:
                    raise AssertionError(
                        "program ended (status %s) without showing %r; the screen shows %r; "
                        "standard error: %r" % (self.process.returncode, text,
                                                self.screen[self.seen:], self.error_text()))
            self._read_available(0.05)

    def type(self, keys):
        os.write(self.master, keys)

    # Terminal

    def mode(self):
        return termios.tcgetattr(self.slave)

    def hang_up(self):
        """Closes the terminal, as closing its window does."""
        self._read_available(0)
        os.close(self.master)
        self.terminal_open = False

    # Process

    def signal(self, number):
        self.process.send_signal(number)

    def wait_end(self):
        """Waits for the program to end, reading its screen meanwhile so a
        full terminal buffer never holds it up; returns its status."""
        deadline = time.monotonic() + TIMEOUT
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError("program still running; the screen shows %r; "
                                     "standard error: %r"
                                     % (self.screen[self.seen:], self.error_text()))
            if self.terminal_open:
                self._read_available(0.05)
            else:
                time.sleep(0.02)
        self._read_available(0.05)
        return self.process.returncode

    def error_text(self):
        if self.errors is None:
            return self.final_errors
        self.errors.seek(0)
        return self.errors.read().decode("latin-1")

    def close(self):
        """Ends the program if it still runs and releases the terminal;
        its standard error stays readable. Safe to call twice."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.terminal_open:
            os.close(self.master)
            self.terminal_open = False
        if self.errors is not None:
            self.final_errors = self.error_text()
            self.errors.close()
            self.errors = None
            os.close(self.slave)


class Peer:
    """The other end of the connection played by the test itself, one
    protocol line at a time."""

    def __init__(self, connection):
        self.connection = connection
        self.connection.settimeout(TIMEOUT)
        self.pending = b""

    def send(self, data):
        self.connection.sendall(data)

    def read_line(self):
        """The next line with its 0x0A; b"" once the program has closed."""
        while b"\n" not in self.pending:
            chunk = self.connection.recv(65536)
            if not chunk:
                line, self.pending = self.pending, b""
                return line
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line + b"\n"

    def read_until_closed(self):
        """Every line up to the program's close."""
        lines = []
        while True:
            line = self.read_line()
            if not line:
                return lines
            lines.append(line)

    def close(self):
        self.connection.close()


class ChatTestCase(unittest.TestCase):
    """Starts programs that are ended and cleaned up after each test, and
    fails a test whose programs reported a sanitizer finding.

    Each test has its own free port (self.port), given to every copy it
    starts as --port; the dialogue on the screens is the same as without
    it. A class that checks the default port itself sets DEFAULT_PORT: its
    copies then run with no arguments at all, on CHAT_PORT."""

    DEFAULT_PORT = False

    def setUp(self):
        self.chats = []
        self.port = CHAT_PORT if self.DEFAULT_PORT else free_port()
        wait_port_free(self.port)

    def port_args(self):
        """The command line that puts a copy on the test's port: nothing at
        all on the default port."""
        return () if self.DEFAULT_PORT else ("--port", str(self.port))

    def start(self, stdin=None, controlling=True, program=None, args=None):
        """args: the command line; by default port_args()."""
        if args is None:
            args = self.port_args()
        chat = Chat(stdin, controlling, program, args)
        self.chats.append(chat)
        return chat

    def tearDown(self):
        for chat in self.chats:
            chat.close()
        for chat in self.chats:
            for report in SANITIZER_REPORTS:
                self.assertNotIn(report, chat.error_text())

    def start_server(self, program=None):
        """A server waiting for its client, with the port bound."""
        server = self.start(program=program)
        server.expect(on_screen(MODE_MENU))
        server.type(b"1")
        server.expect(on_screen("\r- Waiting for client..."))
        wait_port_listening(self.port)
        return server

    def start_client(self, address=b"", program=None):
        """A client that has sent the address and is connecting."""
        client = self.start(program=program)
        client.expect(on_screen(MODE_MENU))
        client.type(b"2")
        client.expect(on_screen(ADDRESS_PROMPT))
        client.type(address + ENTER)
        return client

    def connected_pair(self):
        """A server on its securing spinner and a client at the prime menu."""
        server = self.start_server()
        client = self.start_client()
        server.expect(on_screen(INITIALIZED + SECURING))
        client.expect(on_screen(INITIALIZED + PRIME_MENU))
        return server, client

    def chatting_pair(self, prime_key=b"2"):
        """A server and a client past the channel's proof and the intro,
        each showing its prompt under the server's greeting."""
        server, client = self.connected_pair()
        client.type(prime_key)
        for chat in (server, client):
            chat.expect(on_screen(SECURED))
        for chat, prompt in ((server, b"Trinity: "), (client, b"Neo: ")):
            self.expect_conversation_start(chat, prompt)
        # Directly connected, both sides hold the same values.
        self.assertEqual(server.fingerprint_line, client.fingerprint_line)
        return server, client

    def expect_conversation_start(self, chat, prompt):
        """Waits for the first screen of the chat: cleared, the fingerprint,
        the greeting and the prompt; keeps the fingerprint's line in
        chat.fingerprint_line."""
        shown = chat.expect(on_screen(GREETING) + prompt)
        top = shown[shown.rfind(CLEAR_SCREEN.encode()) + len(CLEAR_SCREEN):]
        fingerprint = FINGERPRINT_LINE.match(top)
        self.assertIsNotNone(fingerprint, "no fingerprint above the greeting: %r" % top[:200])
        self.assertEqual(top[fingerprint.end():], on_screen(GREETING) + prompt)
        chat.fingerprint_line = fingerprint.group(0)
        _fingerprint_shown[0] = fingerprint.group(0)[:-2]

    def peer_as_client(self, server):
        """Connects to a waiting server as its client."""
        import socket
        peer = Peer(socket.create_connection(("127.0.0.1", self.port)))
        self.addCleanup(peer.close)
        server.expect(on_screen(INITIALIZED + SECURING))
        return peer

    def client_accepted_by_test(self, program=None):
        """Starts a client and accepts its connection in the server's place
        (the listening socket is closed again, so a server copy may take
        the port afterwards); returns the client and the connection."""
        import socket
        with socket.socket() as listener:
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(("127.0.0.1", self.port))
            listener.listen(1)
            listener.settimeout(TIMEOUT)
            client = self.start_client(program=program)
            connection, _ = listener.accept()
        return client, connection

    def peer_as_server(self, program=None):
        """A client connected to the test, which listens in the server's place;
        the client's Hello has arrived and it shows the prime menu."""
        client, connection = self.client_accepted_by_test(program)
        peer = Peer(connection)
        self.addCleanup(peer.close)
        self.assertEqual(peer.read_line(), b"1 \n")  # Hello
        client.expect(on_screen(PRIME_MENU))
        return client, peer

    def assert_server_cannot_take_the_port(self, server):
        """Chooses the server role on a copy whose port is taken: the error
        line on standard error, the screen stopped at the wait, status 0."""
        server.expect(on_screen(MODE_MENU))
        server.type(b"1")
        self.assert_ended_cleanly(server)
        self.assertEqual(server.error_text(), "\nError: INVALID_SOCKET\n")
        self.assertEqual(server.screen[server.seen:],
                         CLEAR_SCREEN.encode() + on_screen("1. Server\n\r- Waiting for client...")
                         + COLOUR_RESET.encode())

    def assert_ended_cleanly(self, chat):
        """Status 0, the terminal in its mode from before the start, and its
        own colours back."""
        self.assertEqual(chat.wait_end(), 0, chat.error_text())
        self.assertEqual(chat.mode(), chat.mode_before)
        self.assertTrue(chat.screen.endswith(COLOUR_RESET.encode()), chat.screen[-80:])


def main():
    """Usage: python3 <test file> <path of the sealchat program> [unittest options]"""
    global PROGRAM
    if len(sys.argv) < 2:
        sys.exit("usage: %s SEALCHAT [unittest options]" % sys.argv[0])
    PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
