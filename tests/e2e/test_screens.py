"""The screens of a chat, event by event, against the screen a full redraw
of the same conversation leaves: lines both ways, lines wider than the
screen, a half-typed line (also one wider than the screen) under a peer's
line, Backspace across a wrapped prompt row and over multi-byte characters,
a full screen, and changes of the terminal's size. The scrollback must hold
the conversation once, in order, as after a full redraw.

The program draws only what changes; a terminal emulator (pyte) is fed
with what it writes and compared after every event with a fresh emulator
fed with the full redraw of the conversation.
"""

import chat_terminal as ct
import scripted_peer
from terminal_screen import Terminal

ONE_MORE = b"x" * 60  # a 60-byte line


class Screens(ct.ChatTestCase):
    def type_and_compare(self, chat, terminal, entries, prompt, keys, typed=b""):
        """Types the keys one at a time after the line typed so far,
        comparing after each; returns the line."""
        for key in keys:
            chat.type(key)
            if key == ct.BACKSPACE:  # a whole UTF-8 character
                while typed and (typed[-1] & 0xC0) == 0x80:
                    typed = typed[:-1]
                typed = typed[:-1]
            else:
                typed += key
            terminal.wait_for(entries, prompt + typed)
        return typed

    def test_every_event_leaves_the_screen_of_a_full_redraw(self):
        server, client = self.chatting_pair()
        own = Terminal(server, rows=10, columns=30)
        other = Terminal(client, rows=12, columns=40)
        entries = ct.conversation_top()  # the fingerprint and the greeting

        def both(server_typed=b"", client_typed=b""):
            own.wait_for(entries, b"Trinity: " + server_typed)
            other.wait_for(entries, b"Neo: " + client_typed)

        both()
        client.type(b"hello" + ct.ENTER)
        entries.append(b"Neo: hello")
        both()

        # A half-typed line under a peer's line wider than both screens.
        half = self.type_and_compare(server, own, entries, b"Trinity: ", [b"h", b"a", b"l", b"f"])
        wide = b"wide:" + bytes(range(ord("A"), ord("A") + 26)) * 3
        client.type(wide + ct.ENTER)
        entries.append(b"Neo: " + wide)
        both(half)

        # A half-typed line wider than the screen under a peer's line.
        more = [bytes([c]) for c in b" and more, past the row's end"]
        half = self.type_and_compare(server, own, entries, b"Trinity: ", more, half)
        client.type(b"short" + ct.ENTER)
        entries.append(b"Neo: short")
        both(half)

        # Backspace back across the wrapped row, then the line is sent.
        left = self.type_and_compare(server, own, entries, b"Trinity: ", [ct.BACKSPACE] * 25, half)
        server.type(ct.ENTER)
        entries.append(b"Trinity: " + left)
        both()

        # Multi-byte characters, typed and taken back one by one.
        characters = ["é".encode(), "€".encode(), "\U0001f600".encode(), b"x"]
        self.type_and_compare(server, own, entries, b"Trinity: ", characters + [ct.BACKSPACE] * 4)

        # A full screen: lines scroll into the scrollback.
        for number in range(12):
            client.type(b"line %d" % number + ct.ENTER)
            entries.append(b"Neo: line %d" % number)
        both()

        # On the full screen: a prompt that wraps, a peer line above it, and
        # Backspace across its row.
        wrapped = [bytes([c]) for c in b"a line that wraps the row"]
        typed = self.type_and_compare(server, own, entries, b"Trinity: ", wrapped)
        client.type(b"above the wrapped prompt" + ct.ENTER)
        entries.append(b"Neo: above the wrapped prompt")
        own.wait_for(entries, b"Trinity: " + typed)
        typed = self.type_and_compare(server, own, entries, b"Trinity: ", [ct.BACKSPACE] * 6, typed)

        # New sizes: the screen is drawn anew from the conversation.
        for rows, columns in ((8, 45), (14, 20)):
            own.set_size(rows, columns)
            own.wait_for(entries, b"Trinity: " + typed)
            client.type(b"after the resize" + ct.ENTER)
            entries.append(b"Neo: after the resize")
            own.wait_for(entries, b"Trinity: " + typed)
            other.wait_for(entries, b"Neo: ")

    def test_one_more_line_costs_the_same_at_100_and_10000_lines(self):
        server, peer, secret = scripted_peer.chatting_server(self)
        shown = 0
        costs = []
        for count in (100, 10000):
            # Sealed anew each time: the same sealed line twice is a replay,
            # which the program drops.
            one_more = scripted_peer.sealed_lines(secret, [ONE_MORE])
            filler = [b"line %05d of the conversation" % n for n in range(shown, count)]
            peer.send(scripted_peer.sealed_lines(secret, filler))
            shown = count
            server.expect(b"line %05d of the conversation" % (count - 1))
            server.expect(b"Trinity: \x07")
            server._read_available(0.2)
            before = len(server.screen)
            server.seen = before
            peer.send(one_more)
            server.expect(ct.on_screen("Neo: ") + ONE_MORE)
            server.expect(b"Trinity: \x07")
            costs.append(server.seen - before)
        self.assertLessEqual(abs(costs[0] - costs[1]), 4, costs)
        self.assertLessEqual(costs[1], 300, costs)


if __name__ == "__main__":
    ct.main()
