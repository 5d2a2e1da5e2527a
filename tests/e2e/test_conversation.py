"""The conversation as both users see it: the intro, lines both ways under
their nicks, the peer's line redrawn above the half-typed one with a bell,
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

CLEAR = ct.CLEAR_SCREEN.encode()
RESET = ct.COLOUR_RESET.encode()
BELL = b"\x07"
LINE_END = on_screen("\n")
SERVER_PROMPT = b"Trinity: "
CLIENT_PROMPT = b"Neo: "
SECURE_SHOWN = on_screen("* Channel secure...\n\n")

# The program's own terminal commands; no other ESC may reach a screen.
PROGRAM_SEQUENCES = (ct.COLOUR_GREEN_ON_BLACK, ct.COLOUR_RESET, ct.CLEAR_SCREEN, ct.ERASE_LINE_REST)


def redraw(lines, prompt=b""):
    """A full redraw: the cleared screen, the fingerprint and the greeting,
    `lines` (as shown, nick included) and what follows them."""
    return CLEAR + b"".join(line + LINE_END for line in ct.conversation_top() + lines) + prompt


def last_redraw(chat):
    """The screen from its last clearing on."""
    return chat.screen[chat.screen.rfind(CLEAR):]


def commands_left(screen):
    """The screen with the program's own terminal commands taken out."""
    for sequence in PROGRAM_SEQUENCES:
        screen = screen.replace(sequence.encode(), b"")
    return screen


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
        client.expect(redraw([], CLIENT_PROMPT))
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
        server.type(b"half")
        server.expect(b"half")
        client.type(b"hello" + ct.ENTER)
        # The peer's line, then the server's prompt with what it had typed,
        # and a bell: nothing else in between.
        shown = redraw([b"Neo: hello"], b"Trinity: half" + BELL)
        self.assertEqual(server.expect(shown), shown)
        client.expect(redraw([b"Neo: hello"], CLIENT_PROMPT))

        # A half-typed line with a control in it: the prompt under the
        # peer's line shows it as '?', as the echo did.
        client.type(b"x\x01")
        client.expect(b"x?")
        server.type(b" done" + ct.ENTER)
        lines = [b"Neo: hello", b"Trinity: half done"]
        server.expect(redraw(lines, SERVER_PROMPT))
        client.expect(redraw(lines, b"Neo: x?" + BELL))
        client.type(b"y" + ct.ENTER)
        lines.append(b"Neo: x?y")
        client.expect(redraw(lines, CLIENT_PROMPT))
        server.expect(redraw(lines, SERVER_PROMPT + BELL))

    def test_peer_controls_are_shown_as_question_marks(self):
        server, client = self.chatting_pair()
        modes = {chat: chat.mode() for chat in (server, client)}
        lines = []
        for name, pieces, shown in PEER_CONTROLS:
            with self.subTest(name):
                type_line(client, pieces)
                lines.append(b"Neo: " + shown)
                server.expect(LINE_END + b"Neo: " + shown + LINE_END + SERVER_PROMPT + BELL)
                client.expect(LINE_END + b"Neo: " + shown + LINE_END + CLIENT_PROMPT)
        self.assertEqual(last_redraw(server), redraw(lines, SERVER_PROMPT + BELL))
        self.assertEqual(last_redraw(client), redraw(lines, CLIENT_PROMPT))
        for chat in (server, client):
            self.assertEqual(chat.mode(), modes[chat])
            left = commands_left(chat.screen)
            self.assertNotIn(b"\x1b", left)
            self.assertNotIn(b"\x00", left)
            self.assertIsNone(re.search(rb"\xc2[\x80-\x9f]", left))

    def test_backspace_takes_whole_characters(self):
        server, client = self.chatting_pair()
        # On the empty line: a redraw, and the line stays empty.
        server.type(ct.BACKSPACE + b"a")
        self.assertEqual(server.expect(redraw([], b"Trinity: a")), redraw([], b"Trinity: a"))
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
                server.type(keys + ct.BACKSPACE + marker)
                shown = echo + redraw([], SERVER_PROMPT + line + left) + marker
                self.assertEqual(server.expect(shown), shown)
                line += left + marker
        server.type(ct.ENTER)
        self.assertEqual(line, b"a1234" + "é".encode() + b"5b6")
        client.expect(redraw([b"Trinity: " + line], CLIENT_PROMPT + BELL))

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
                # Lines that only look like the command are sent as chat lines.
                quitter.type(ct.ENTER + b"QUIT" + ct.ENTER + b"quit " + ct.ENTER)
                lines = [own, own + b"QUIT", own + b"quit "]
                stayer.expect(redraw(lines, other + BELL))
                quitter.expect(redraw(lines, own))

                leave(quitter)
                if leave is end_input:
                    self.assertEqual(quitter.wait_end(), 0)
                else:
                    self.assert_ended_cleanly(quitter)
                    self.assertEqual(last_redraw(quitter), redraw(lines, own) + b"quit" + LINE_END + RESET)
                self.assert_ended_cleanly(stayer)
                self.assertEqual(last_redraw(stayer), redraw(lines, other + BELL) + LINE_END + RESET)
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
                self.assertIn(LINE_END + b"Neo: one" + LINE_END + b"Neo: two" + LINE_END, last_redraw(server))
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
                self.assertTrue(stayer.screen.endswith(LINE_END + RESET), last_redraw(stayer))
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

        sides = ((server, SERVER_PROMPT, CLIENT_PROMPT, server_lines, client_lines),
                 (client, CLIENT_PROMPT, SERVER_PROMPT, client_lines, server_lines))

        def shows_everything(chat, own_prompt):
            shown = last_redraw(chat)
            return (shown.count(LINE_END) == len(ct.conversation_top()) + 2 * FLOOD_LINES
                    and (shown.endswith(own_prompt) or shown.endswith(own_prompt + BELL)))

        deadline = time.monotonic() + ct.TIMEOUT
        while not all(shows_everything(chat, own_prompt) for chat, own_prompt, *_ in sides):
            if time.monotonic() > deadline:
                self.fail("the last redraws show %r and %r"
                          % (last_redraw(server)[-200:], last_redraw(client)[-200:]))
            server._read_available(0.02)
            client._read_available(0.02)

        for chat, own_prompt, peer_prompt, own_lines, peer_lines in sides:
            with self.subTest(own_prompt):
                shown = last_redraw(chat)[len(CLEAR):].split(LINE_END)
                self.assertEqual(shown[:2], ct.conversation_top())
                self.assertIn(shown[-1], (own_prompt, own_prompt + BELL))
                conversation = shown[2:-1]
                self.assertEqual(len(conversation), 2 * FLOOD_LINES)
                self.assertEqual([line for line in conversation if line.startswith(own_prompt)],
                                 [own_prompt + line for line in own_lines])
                self.assertEqual([line for line in conversation if line.startswith(peer_prompt)],
                                 [peer_prompt + line for line in peer_lines])


if __name__ == "__main__":
    ct.main()
