"""A peer that is not a copy of the program does one bad thing per case.
Whatever it sends, the program never crashes, never waits past the peer's
close, shows nothing but its own texts, ends with status 0 and leaves the
terminal as it was. The peer is scripted here: it plays the protocol
itself, with the key agreement's arithmetic done in Python and sealing done
by the seal_tool program built beside sealchat."""

import re

import chat_terminal as ct
from chat_terminal import on_screen

from scripted_peer import TEST_PRIME, agree_as_client, opened, read_sealed_message, sealed

INTEGRITY_FAILED = "Integrity check failed on last message\n"
SERVER_FAILED = "\rFAILED to secure channel\n"

# Everything the program may write during these cases; what is left of a
# screen without them must be spinner characters and line ends only.
OWN_TEXTS = [
    ct.COLOUR_GREEN_ON_BLACK, ct.COLOUR_RESET, ct.CLEAR_SCREEN, ct.ERASE_LINE_REST,
    ct.MODE_MENU, "1. Server\n", "2. Client\n", "- Waiting for client...",
    "* Chat initialized...\n", "- Trinity adress (default: localhost): ",
    "* Trinity adress: localhost\n", "- Chat initializing...", ct.PRIME_MENU,
    " Securing channel...", "* Securing channel...\n* Channel secure...\n",
    INTEGRITY_FAILED, "* Integrity check failed on last message\n", "* Repeated message dropped\n",
    "FAILED to secure channel\n", "Trinity: ", "Neo: ", "The matrix has you",
]


class HostilePeer(ct.ChatTestCase):
    def assert_shows_only_own_texts(self, chat):
        rest = chat.screen.decode("latin-1").replace("\r\n", "\n")
        rest = re.sub(r"(Channel secure\.\.\.\n\n)[ -~]{10000}", r"\1", rest)  # the intro
        rest = re.sub(r"\* Fingerprint: \d{5} \d{5} \d{5} \d{5} \d{5}\n", "", rest)
        for text in sorted(OWN_TEXTS, key=len, reverse=True):
            rest = rest.replace(text, "")
        rest = rest.replace("\r", "").replace("\n", "")
        self.assertTrue(re.fullmatch(r"[-\\|/\x07]*", rest), "unexpected output %r" % rest[:200])  # spinner, bell

    def assert_survived(self, chat, peer):
        peer.close()
        self.assert_ended_cleanly(chat)
        self.assert_shows_only_own_texts(chat)
        self.assertEqual(chat.error_text(), "")

    def server_with_peer(self):
        server = self.start_server()
        return server, self.peer_as_client(server)

    def verifying_server(self):
        """A server that has sent its sealed word and waits for the peer's;
        returns it, the peer and the shared secret."""
        server, peer = self.server_with_peer()
        _, _, secret = agree_as_client(peer)
        self.assertEqual(opened(secret, read_sealed_message(peer)), b"secure")
        return server, peer, secret

    def finish(self):
        for chat in self.chats:
            chat.close()
        ct.wait_port_free(self.port)

    def test_lines_a_real_peer_never_sends_are_ignored(self):
        cases = (
            b"10 x\n",                 # a two-digit type is read as Hello
            b"0 payload\n",            # type 0
            b"x \n\x1bc\n",            # no type digit; a terminal reset
            b"4 not sealed\n",         # a chat line in the clear
            b"9 \n",                   # Failed is the client's to send... and the server's to take
            b"2",                      # one byte, then the close
        )
        for bad in cases:
            with self.subTest(sent=bad):
                server, peer = self.server_with_peer()
                peer.send(bad)
                if bad == b"9 \n":
                    server.expect(on_screen(SERVER_FAILED))
                self.assert_survived(server, peer)
                self.finish()

    def test_a_modulus_that_reads_as_minus_7_is_taken_as_7(self):
        server, peer = self.server_with_peer()
        peer.send(b"2 -7\n3 3\n")
        self.assertLess(int(peer.read_line()[2:]), 7)
        self.assert_survived(server, peer)

    def test_public_values_that_would_choose_the_key_fail_the_server(self):
        # 0, 1 and p - 1 modulo p, in any representative; text without digits reads as 0.
        for value in (b"0", b"garbage", b"1", b"-1", b"%d" % (TEST_PRIME - 1), b"%d" % (TEST_PRIME + 1)):
            with self.subTest(value=value):
                server, peer = self.server_with_peer()
                peer.send(b"2 %d\n3 %s\n" % (TEST_PRIME, value))
                server.expect(on_screen(SERVER_FAILED))
                self.assertEqual(peer.read_until_closed(), [])  # not even the server's public value
                self.assert_survived(server, peer)
                self.finish()

    def test_sealed_messages_that_do_not_open_leave_the_server_verifying(self):
        def short_and_cut(secret):
            return b"6 \n5 " + b"A" * 40 + b"\n7 \n"   # 39 bytes: under 48, not a multiple of 16

        def not_a_multiple_of_16(secret):
            return b"6 \n5 " + b"B" * 51 + b"\n7 \n"   # 50 bytes

        def end_without_begin(secret):
            return b"7 \n"

        def under_a_wrong_key(secret):
            return sealed(secret + 1, b"secure")

        def length_field_cuts_too_much(secret):
            # Three blocks of zeros: whatever the key, the field's remainder
            # rarely leaves 20 bytes of digest; either way it does not open.
            return b"6 \n5 " + b"\x00" * 48 + b"\n7 \n"

        for bad in (short_and_cut, not_a_multiple_of_16, end_without_begin, under_a_wrong_key,
                    length_field_cuts_too_much):
            with self.subTest(case=bad.__name__):
                server, peer, secret = self.verifying_server()
                peer.send(bad(secret))
                server.expect(on_screen(INTEGRITY_FAILED))
                # Still verifying: the right word secures the channel after all.
                peer.send(sealed(secret, b"secure"))
                server.expect(on_screen(ct.SECURED))
                self.assertEqual(opened(secret, read_sealed_message(peer)), b"The matrix has you")
                self.assert_survived(server, peer)
                self.finish()

    def test_floods_end_the_connection(self):
        ten_mib_without_a_line_end = b"5 " + b"x" * (10 << 20)
        endless_chunks = (b"6 \n" + (b"5 " + b"y" * 65535 + b"\n") * 300)  # 19 MiB, no SealedEnd
        for flood in (ten_mib_without_a_line_end, endless_chunks):
            with self.subTest(size=len(flood)):
                server, peer = self.server_with_peer()
                try:
                    peer.send(flood)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the server closed first, as it should
                self.assertEqual(peer.read_until_closed(), [])
                self.assert_survived(server, peer)
                self.finish()

    def test_connect_and_close_at_once(self):
        server, peer = self.server_with_peer()
        self.assert_survived(server, peer)

    def test_a_client_ignores_failed_and_ends_when_the_peer_leaves(self):
        client, peer = self.peer_as_server()
        peer.send(b"9 \n")
        client.type(b"2")
        self.assertTrue(peer.read_line().startswith(b"2 "))
        self.assertNotIn(b"FAILED", client.screen)
        self.assert_survived(client, peer)


if __name__ == "__main__":
    ct.main()
