"""The conversation as both users see it: the intro, lines both ways under
their nicks, the peer's line shown above the half-typed one with a bell,
control characters from the peer shown as '?', Backspace over whole UTF-8
characters, lines that look like "quit" but are not, "quit" and the end of
input, and a flood of lines typed on both sides at once.

How typed bytes reach the line: the terminal is raw, so most bytes arrive as
they are, but a few never become line bytes. Enter (13) ends the line, so a
carriage return cannot be typed into one; 127 and 8 are Backspace; Ctrl-C
(3) and Ctrl-\\ (28) are signals. An ESC followed at once by '[' or 'O' is
read as a key's escape sequence and becomes that key or is dropped; an ESC
followed at once by any other byte arrives as ESC and that byte; an ESC
alone arrives after the key decoder's short wait. So "ESC [2J" gets into a
line only as ESC, a pause (its echo shows it has been taken), then "[2J".
"""

import re
import signal
import time

import chat_terminal as ct
from chat_terminal import on_screen
from terminal_screen import Terminal

CLEAR = ct.CLEAR_SCREEN.encode()
RESET = ct.COLOUR_RESET.encode()
BELL = b"\x07"
LINE_END = on_screen("\n")
SERVER_PROMPT = b"Trinity: "
CLIENT_PROMPT = b"Neo: "
SECURE_SHOWN = on_screen("* Channel secure...\n\n")

# The program's own terminal commands; no other ESC may reach a screen.
PROGRAM_SEQUENCES = (ct.COLOUR_GREEN_ON_BLACK, ct.COLOUR_RESET, ct.CLEAR_SCREEN, ct.ERASE_LINE_REST)
# Cursor up, cursor right, erase below: the program draws a new line above
# the prompt and erases a character with them.
PROGRAM_MOVES = re.compile(rb"\x1b\[[0-9]*[ACJ]")


def commands_left(screen):
    """The screen with the program's own terminal commands taken out."""
    for sequence in PROGRAM_SEQUENCES:
        screen = screen.replace(sequence.encode(), b"")
    return PROGRAM_MOVES.sub(b"", screen)


def shown_rows(terminal):
    """The non-empty rows of the scrollback and the screen, in order, as
    bytes."""
    terminal.update()
    history, display = terminal.emulator.view()
    return [row.encode() for row in history + display if row]


def type_line(chat, pieces):
    """Types each (keys, echo) piece once the echo of the one before has
    shown, then Enter."""
    for keys, echo in pieces:
        chat.type(keys)
        chat.expect(echo)
    chat.type(ct.ENTER)


# Every C0 byte but ESC that reaches the line as itself, and how it shows.
C0_TYPABLE = bytes(b for b in range(1, 32) if b not in (3, 8, 13, 27, 28))
C0_SHOWN = bytes(b if b == 9 else ord("?") for b in C0_TYPABLE)
TEXT = "\tdéjà vu, 5 €\u00a0!".encode()  # U+00A0 is C2 A0, just past the C1 range

# Lines the client sends: the keys in pieces (keys, their echo), and the
# line as both screens show it.
PEER_CONTROLS = (
    ("ESC c and an OSC title, typed as ESC with the next byte",
     [(b"\x1bc", b"?c"), (b"\x1b]0;title\x07", b"?]0;title?")], b"?c?]0;title?"),
    ("ESC [2J, typed as ESC, a pause, then [2J",
     [(b"<", b"<"), (ct.ESCAPE, b"?"), (b"[2J>", b"[2J>")], b"<?[2J>"),
    ("line feeds and NUL, carried inside one line",
     [(b"\na\nb\x00c\n\n", b"?a?b?c??")], b"?a?b?c??"),
    ("every other C0 control the terminal lets through",
     [(C0_TYPABLE, C0_SHOWN)], C0_SHOWN),
    ("C1 controls, each one '?'",
     [(b"\xc2\x80x\xc2\x9b31my\xc2\x9d0;t\xc2\x9c\xc2\x9f", b"?x?31my?0;t??")], b"?x?31my?0;t??"),
    ("Tab and UTF-8 unchanged",
     [(TEXT, TEXT)], TEXT),
    ("an escape sequence typed at once is read as a key and dropped",
     [(b"x\x1b[2Jy", b"xy")], b"xy"),
)

FLOOD_LINES = 300


class Conversation(ct.ChatTestCase):
    client_controls_terminal = True

    def start(self, stdin=None, controlling=True, program=None):
        # The client is the second copy a test starts.
        if self.chats and not self.client_controls_terminal:
            controlling = False
        return super().start(stdin, controlling, program)

    def chatting_pair_with_client_prompt(self):
        """As chatting_pair, with the client's first prompt surely drawn.
        chatting_pair may have matched the redraw that shows the greeting,
        and the input thread's first prompt, drawn later, redraws the screen
        without the bell of a peer line that came before it. A key found in
        neither the greeting nor the prompt, echoed and rubbed out, shows
        the input thread is reading."""
        server, client = self.chatting_pair()
        client.type(b"#")
        client.expect(b"#")
        client.type(ct.BACKSPACE)
        Terminal(client).wait_for(ct.conversation_top(), CLIENT_PROMPT)
        return server, client

    def test_intro_is_10000_printable_characters_on_both_sides(self):
        server, client = self.chatting_pair()
        for name, chat in (("server", server), ("client", client)):
            with self.subTest(name):
                start = chat.screen.index(SECURE_SHOWN) + len(SECURE_SHOWN)
                intro = chat.screen[start:chat.screen.index(CLEAR, start)]
                self.assertEqual(len(intro), 10000)
                self.assertTrue(all(32 <= byte <= 126 for byte in intro), intro)

    def test_lines_both_ways_and_the_half_typed_line_under_a_peer_line(self):
        server, client = self.chatting_pair()
        own, other = Terminal(server), Terminal(client)
        server.type(b"half")
        own.wait_for(ct.conversation_top(), b"Trinity: half")
        client.type(b"hello" + ct.ENTER)
        # The peer's line, then the server's prompt with what it had typed,
        # and a bell.
        lines = ct.conversation_top() + [b"Neo: hello"]
        own.wait_for(lines, b"Trinity: half")
        self.assertTrue(server.screen.endswith(b"Trinity: half" + BELL), server.screen[-80:])
        other.wait_for(lines, CLIENT_PROMPT)

        # A half-typed line with a control in it: the prompt under the
        # peer's line shows it as '?', as the echo did.
        client.type(b"x\x01")
        other.wait_for(lines, b"Neo: x?")
        server.type(b" done" + ct.ENTER)
        lines.append(b"Trinity: half done")
        own.wait_for(lines, SERVER_PROMPT)
        other.wait_for(lines, b"Neo: x?")
        self.assertTrue(client.screen.endswith(b"Neo: x?" + BELL), client.screen[-80:])
        client.type(b"y" + ct.ENTER)
        lines.append(b"Neo: x?y")
        other.wait_for(lines, CLIENT_PROMPT)
        own.wait_for(lines, SERVER_PROMPT)
        self.assertTrue(server.screen.endswith(SERVER_PROMPT + BELL), server.screen[-80:])

    def test_peer_controls_are_shown_as_question_marks(self):
        server, client = self.chatting_pair()
        own, other = Terminal(server), Terminal(client)
        modes = {chat: chat.mode() for chat in (server, client)}
        lines = ct.conversation_top()
        for name, pieces, shown in PEER_CONTROLS:
            with self.subTest(name):
                type_line(client, pieces)
                lines.append(b"Neo: " + shown)
                own.wait_for(lines, SERVER_PROMPT)
                other.wait_for(lines, CLIENT_PROMPT)
        for chat in (server, client):
            self.assertEqual(chat.mode(), modes[chat])
            left = commands_left(chat.screen)
            self.assertNotIn(b"\x1b", left)
            self.assertNotIn(b"\x00", left)
            self.assertIsNone(re.search(rb"\xc2[\x80-\x9f]", left))

    def test_backspace_takes_whole_characters(self):
        server, client = self.chatting_pair()
        own, other = Terminal(server), Terminal(client)
        # On the empty line nothing changes, and the line stays empty.
        server.type(ct.BACKSPACE + b"a")
        own.wait_for(ct.conversation_top(), b"Trinity: a")
        # Typed after the line so far: keys, Backspace, a marker digit.
        # (keys, their echo, what the Backspace leaves of them)
        cases = (
            ("two-byte character", "é".encode(), "é".encode(), b""),
            ("three-byte character", "€".encode(), "€".encode(), b""),
            ("four-byte character", "\U0001f600".encode(), "\U0001f600".encode(), b""),
            ("C1 control", b"\xc2\x85", b"?", b""),
            ("stray continuation byte after a character", "é".encode() + b"\x80",
             "é".encode() + b"\x80", "é".encode()),
            ("ASCII", b"bc", b"bc", b"b"),
        )
        line = b"a"
        for number, (name, keys, echo, left) in enumerate(cases, 1):
            with self.subTest(name):
                marker = str(number).encode()
                server.type(keys)
                own.wait_for(ct.conversation_top(), SERVER_PROMPT + line + echo)
                server.type(ct.BACKSPACE + marker)
                line += left + marker
                own.wait_for(ct.conversation_top(), SERVER_PROMPT + line)
        server.type(ct.ENTER)
        self.assertEqual(line, b"a1234" + "é".encode() + b"5b6")
        other.wait_for(ct.conversation_top() + [b"Trinity: " + line], CLIENT_PROMPT)

    def test_quit_alone_ends_both_sides_and_adds_no_line(self):
        def type_quit(chat):
            chat.type(b"quit" + ct.ENTER)

        def end_input(chat):
            # Closing a terminal the program does not control ends its input.
            chat.hang_up()

        ways = (
            ("client types quit", "client", type_quit),
            ("server types quit", "server", type_quit),
            ("the client's input ends", "client", end_input),
        )
        for name, side, leave in ways:
            with self.subTest(name):
                self.client_controls_terminal = leave is not end_input
                server, client = self.chatting_pair_with_client_prompt()
                quitter, stayer = (client, server) if side == "client" else (server, client)
                own, other = (CLIENT_PROMPT, SERVER_PROMPT) if side == "client" else (SERVER_PROMPT, CLIENT_PROMPT)
                quitter_terminal, stayer_terminal = Terminal(quitter), Terminal(stayer)
                # Lines that only look like the command are sent as chat lines.
                quitter.type(ct.ENTER + b"QUIT" + ct.ENTER + b"quit " + ct.ENTER)
                lines = ct.conversation_top() + [own, own + b"QUIT", own + b"quit "]
                stayer_terminal.wait_for(lines, other)
                quitter_terminal.wait_for(lines, own)

                leave(quitter)
                if leave is end_input:
                    self.assertEqual(quitter.wait_end(), 0)
                else:
                    self.assert_ended_cleanly(quitter)
                    quitter_terminal.wait_for(lines, own + b"quit")
                    self.assertTrue(quitter.screen.endswith(b"quit" + LINE_END + RESET), quitter.screen[-80:])
                self.assert_ended_cleanly(stayer)
                stayer_terminal.wait_for(lines, other)
                self.assertTrue(stayer.screen.endswith(other + BELL + LINE_END + RESET), stayer.screen[-80:])
                for chat in (server, client):
                    self.assertEqual(chat.error_text(), "")
                    chat.close()
                ct.wait_port_free(self.port)  # the next pair needs the port

    def test_the_line_typed_just_before_the_end_arrives(self):
        def pasted_with_quit():
            server, client = self.chatting_pair()
            client.type(b"one" + ct.ENTER + b"two" + ct.ENTER + b"quit" + ct.ENTER)
            return server, client

        def piped_input_ending():
            server = self.start_server()
            # Mode 2, Enter for localhost, the default prime, then the lines.
            client = self.start(stdin=b"2" + ct.ENTER + b"2" + b"one" + ct.ENTER + b"two" + ct.ENTER)
            return server, client

        for start_pair in (pasted_with_quit, piped_input_ending):
            with self.subTest(start_pair.__name__):
                server, client = start_pair()
                self.assert_ended_cleanly(client)
                self.assert_ended_cleanly(server)
                rows = shown_rows(Terminal(server))
                self.assertIn(b"Neo: one", rows)
                self.assertEqual(rows[rows.index(b"Neo: one") + 1], b"Neo: two", rows)
                for chat in (server, client):
                    chat.close()
                ct.wait_port_free(self.port)

    def test_peer_leaving_before_the_first_prompt_leaves_none_behind(self):
        # The input thread shows its first prompt a second after the intro;
        # a peer that leaves before then ends the chat, and the screen must
        # end with the chat's last line end, not a prompt drawn after it.
        for leaving_side in ("client", "server"):
            with self.subTest(leaving=leaving_side):
                server, client = self.connected_pair()
                client.type(b"2")
                for chat in (server, client):
                    chat.expect(on_screen(ct.SECURED))
                leaver, stayer = (client, server) if leaving_side == "client" else (server, client)
                leaver.signal(signal.SIGKILL)
                self.assert_ended_cleanly(stayer)
                self.assertTrue(stayer.screen.endswith(LINE_END + RESET), stayer.screen[-200:])
                for chat in (server, client):
                    chat.close()
                ct.wait_port_free(self.port)

    def test_lines_typed_on_both_sides_at_once_arrive_whole_and_in_order(self):
        server, client = self.chatting_pair()
        server_lines = [b"s-%04d" % number for number in range(1, FLOOD_LINES + 1)]
        client_lines = [b"c-%04d" % number for number in range(1, FLOOD_LINES + 1)]
        # A line at a time on each side in turn, both screens read between
        # them: every redraw holds the whole conversation, so the screens
        # grow to megabytes, and a program blocked on a full terminal would
        # stop reading keys.
        for server_line, client_line in zip(server_lines, client_lines):
            server.type(server_line + ct.ENTER)
            client.type(client_line + ct.ENTER)
            server._read_available(0)
            client._read_available(0)

        terminals = {server: Terminal(server), client: Terminal(client)}
        sides = ((server, SERVER_PROMPT, CLIENT_PROMPT, server_lines, client_lines),
                 (client, CLIENT_PROMPT, SERVER_PROMPT, client_lines, server_lines))

        def shows_everything(chat, own_prompt):
            rows = shown_rows(terminals[chat])
            return len(rows) == len(ct.conversation_top()) + 1 + 2 * FLOOD_LINES and rows[-1] == own_prompt.rstrip()

        deadline = time.monotonic() + ct.TIMEOUT
        while not all(shows_everything(chat, own_prompt) for chat, own_prompt, *_ in sides):
            if time.monotonic() > deadline:
                self.fail("the screens end with %r and %r"
                          % (shown_rows(terminals[server])[-3:], shown_rows(terminals[client])[-3:]))
            server._read_available(0.02)
            client._read_available(0.02)

        for chat, own_prompt, peer_prompt, own_lines, peer_lines in sides:
            with self.subTest(own_prompt):
                rows = shown_rows(terminals[chat])
                self.assertEqual(rows[:2], ct.conversation_top())
                conversation = rows[2:-1]
                self.assertEqual([line for line in conversation if line.startswith(own_prompt)],
                                 [own_prompt + line for line in own_lines])
                self.assertEqual([line for line in conversation if line.startswith(peer_prompt)],
                                 [peer_prompt + line for line in peer_lines])
                # Scrollback and screen as a full redraw of that order leaves them.
                terminals[chat].wait_for(ct.conversation_top() + conversation, own_prompt)


if __name__ == "__main__":
    ct.main()
