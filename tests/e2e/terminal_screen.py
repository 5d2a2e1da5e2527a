"""What a terminal shows of a program's output: a terminal emulator (pyte)
fed with every byte a Chat's program has written, and the screen that a
full redraw of a conversation leaves, rendered the same way.

Debian's python3-pyte installs for the system's Python; a Python of its own
(pyenv, a virtual environment) finds it there too.
"""

import fcntl
import struct
import sys
import termios
import time

try:
    import pyte
except ImportError:
    sys.path.append("/usr/lib/python3/dist-packages")
    import pyte

import chat_terminal as ct

# The size the program takes when its terminal does not say.
DEFAULT_ROWS, DEFAULT_COLUMNS = 24, 80
HISTORY_ROWS = 1000000


def _rows_of(lines, columns):
    return ["".join(line[x].data for x in range(columns)).rstrip() for line in lines]


class Emulator:
    """A terminal of the given size with unbounded scrollback."""

    def __init__(self, rows=DEFAULT_ROWS, columns=DEFAULT_COLUMNS):
        self.screen = pyte.HistoryScreen(columns, rows, history=HISTORY_ROWS)
        self.stream = pyte.ByteStream(self.screen)

    def feed(self, data):
        self.stream.feed(bytes(data))

    def resize(self, rows, columns):
        self.screen.resize(rows, columns)

    def display(self):
        """The screen's rows, right-trimmed."""
        return _rows_of([self.screen.buffer[y] for y in range(self.screen.lines)], self.screen.columns)

    def history(self):
        """The rows that scrolled off the top, oldest first."""
        return _rows_of(self.screen.history.top, self.screen.columns)

    def view(self):
        return self.history(), self.display()


def redrawn(entries, prompt_line=None, rows=DEFAULT_ROWS, columns=DEFAULT_COLUMNS):
    """The scrollback and screen a full redraw leaves on a terminal of that
    size: the cleared screen, each entry (bytes as shown, without its line
    end) and the prompt line (bytes) when given."""
    emulator = Emulator(rows, columns)
    text = ct.CLEAR_SCREEN.encode() + b"".join(entry + b"\r\n" for entry in entries)
    emulator.feed(text + (prompt_line or b""))
    return emulator.view()


class Terminal:
    """The terminal of one running program, fed with what it has written."""

    def __init__(self, chat, rows=DEFAULT_ROWS, columns=DEFAULT_COLUMNS):
        self.chat = chat
        self.fed = 0
        self.emulator = Emulator(rows, columns)
        if (rows, columns) != (DEFAULT_ROWS, DEFAULT_COLUMNS):
            self.set_size(rows, columns)

    def set_size(self, rows, columns):
        """Gives the terminal a new size, as resizing its window does (the
        program is told by SIGWINCH or sees it at its next look)."""
        self.update()
        fcntl.ioctl(self.chat.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.emulator.resize(rows, columns)

    @property
    def size(self):
        return self.emulator.screen.lines, self.emulator.screen.columns

    def update(self):
        self.chat._read_available(0)
        screen = self.chat.screen
        if len(screen) > self.fed:
            self.emulator.feed(screen[self.fed:])
            self.fed = len(screen)

    def wait_for(self, entries, prompt_line=None, timeout=ct.TIMEOUT):
        """Waits until scrollback and screen are those a full redraw of the
        conversation leaves; fails with both when they never are."""
        expected = redrawn(entries, prompt_line, *self.size)
        deadline = time.monotonic() + timeout
        while True:
            self.update()
            shown = self.emulator.view()
            if shown == expected:
                return
            if time.monotonic() > deadline:
                raise AssertionError("the terminal shows\n%s\nwhere a full redraw shows\n%s"
                                     % (_describe(shown), _describe(expected)))
            self.chat._read_available(0.02)


def _describe(view):
    history, display = view
    return "\n".join(["  scrollback: %d rows, last: %r" % (len(history), history[-3:])]
                     + ["  |%s" % row for row in display])
