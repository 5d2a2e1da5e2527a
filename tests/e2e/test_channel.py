"""The key agreement and the channel's proof: two copies reach a secure
channel with either modulus, a prime search that runs out of time ends
both, and a peer that sends what a copy never would is handled without
harm."""

import os
import random
import time
import unittest

import chat_terminal as ct
from chat_terminal import on_screen
import scripted_peer as sp

SERVER_FAILED = "\rFAILED to secure channel\n"
CLIENT_FAILED = "\r FAILED to secure channel\n"
PRIME_TIMEOUT_PROGRAM = os.environ.get("SEALCHAT_PRIME_TIMEOUT")
SANITIZED = bool(os.environ.get("SEALCHAT_SANITIZE"))

TEST_PRIME = sp.TEST_PRIME
GENERATOR = sp.GENERATOR


def public_value(exponent, prime=TEST_PRIME):
    return b"3 %d\n" % pow(GENERATOR, exponent, prime)


def read_sealed_message(peer):
    """The lines of one sealed message, from SealedBegin to SealedEnd."""
    lines = [peer.read_line()]
    while lines[-1] not in (b"7 \n", b""):
        lines.append(peer.read_line())
    return lines


class SecureChannel(ct.ChatTestCase):
    def test_default_prime_secures_both_sides_and_the_server_greets(self):
        server, client = self.chatting_pair(prime_key=b"2")
        for chat in (server, client):
            self.assertNotIn(b"Integrity check failed", chat.screen)

    @unittest.skipIf(SANITIZED, "the prime search takes minutes in a sanitizer build")
    def test_a_generated_prime_secures_both_sides(self):
        server, client = self.connected_pair()
        client.type(b"1")
        client.expect(on_screen("- Generating prime..."))
        client.expect(on_screen("\r* Generating prime...\n"), timeout=120)
        for chat in (server, client):
            chat.expect(on_screen(ct.SECURED))

    def test_a_prime_search_out_of_time_ends_both_sides(self):
        server = self.start_server()
        client = self.start_client(program=PRIME_TIMEOUT_PROGRAM)
        client.expect(on_screen(ct.INITIALIZED + ct.PRIME_MENU))
        client.type(b"1")
        self.assertEqual(client.expect(on_screen(CLIENT_FAILED)),
                         on_screen("- Generating prime...\n" + CLIENT_FAILED))
        server.expect(on_screen(SERVER_FAILED))
        for chat in (server, client):
            self.assert_ended_cleanly(chat)
            self.assertNotIn(b"Channel secure", chat.screen)
            self.assertEqual(chat.error_text(), "")
        self.assertNotIn(b"* Generating prime", client.screen)


class PeerSendsTheUnexpected(ct.ChatTestCase):
    def test_a_modulus_no_key_can_be_agreed_over_fails_the_server(self):
        for modulus in (b"0", b"-0", b"abc", b"7" * 5000):
            with self.subTest(modulus=modulus[:12]):
                server = self.start_server()
                peer = self.peer_as_client(server)
                peer.send(b"1 \n2 " + modulus + b"\n")
                server.expect(on_screen(SERVER_FAILED))
                self.assert_ended_cleanly(server)
                self.assertEqual(peer.read_until_closed(), [])  # no public value was sent
                self.assertEqual(server.error_text(), "")
                for chat in self.chats:
                    chat.close()
                ct.wait_port_free(self.port)

    def test_server_ignores_public_values_it_cannot_use_and_ends_when_the_peer_leaves(self):
        server = self.start_server()
        peer = self.peer_as_client(server)
        exponent = random.getrandbits(120)
        # Before any modulus, and one too long to work on: both ignored. The
        # server sends its own public value only once it has taken the
        # client's, then proves its key with a sealed word.
        peer.send(b"1 \n" + public_value(exponent) + b"2 %d\n" % TEST_PRIME + b"3 " + b"9" * 5000 + b"\n")
        peer.send(public_value(exponent))
        server_value = peer.read_line()
        self.assertTrue(server_value.startswith(b"3 "), server_value)
        self.assertLess(int(server_value[2:]), TEST_PRIME)
        sealed = read_sealed_message(peer)
        self.assertEqual(sealed[0], b"6 \n")
        self.assertEqual(sealed[-1], b"7 \n")
        # The peer never proves its key and leaves: the server, still
        # securing, ends.
        peer.close()
        self.assert_ended_cleanly(server)
        self.assertTrue(server.screen.endswith(b"\r" + on_screen("\n") + ct.COLOUR_RESET.encode()))
        self.assertNotIn(b"Channel secure", server.screen)
        self.assertEqual(server.error_text(), "")

    def test_client_ignores_a_public_value_before_its_own_and_ends_when_the_peer_leaves(self):
        client, peer = self.peer_as_server()
        peer.send(public_value(12345))
        # Give the client the time to read that line before the user picks
        # the default modulus; were it read later, it would be ignored all
        # the same, and the test would pass without showing the rule.
        time.sleep(0.2)
        client.type(b"2")
        prime_line = peer.read_line()
        self.assertTrue(prime_line.startswith(b"2 "), prime_line)
        prime = int(prime_line[2:])
        client_value = peer.read_line()
        self.assertTrue(client_value.startswith(b"3 "), client_value)
        self.assertLess(int(client_value[2:]), prime)
        # Only a public value sent after its own makes the client prove its key.
        peer.send(public_value(random.getrandbits(300), prime))
        sealed = read_sealed_message(peer)
        self.assertEqual((sealed[0], sealed[-1]), (b"6 \n", b"7 \n"))
        peer.close()
        self.assert_ended_cleanly(client)
        self.assertNotIn(b"Channel secure", client.screen)
        self.assertEqual(client.error_text(), "")


class DesignFollowingPeer(ct.ChatTestCase):
    """The tests' scripted peer does exactly what the design says; the
    program secures and chats with it in both roles and shows the
    fingerprint the peer computes itself."""

    def assert_shows_fingerprint_then(self, chat, digits, greeting_and_prompt):
        shown = chat.expect(on_screen(sp.fingerprint_line(digits) + ct.GREETING) + greeting_and_prompt)
        self.assertIn(ct.CLEAR_SCREEN.encode() + on_screen(sp.fingerprint_line(digits)), shown)

    def test_the_server_with_the_old_and_the_new_default_modulus(self):
        new_default = None
        for prime in ("new", sp.OLD_DEFAULT_PRIME):
            with self.subTest(modulus="old" if prime == sp.OLD_DEFAULT_PRIME else "new"):
                if prime == "new":
                    # The client's default, as a copy of the program sends it.
                    client, peer = self.peer_as_server()
                    client.type(b"2")
                    prime = new_default = int(peer.read_line()[2:])
                    self.assertEqual(len(str(prime)), 300)
                    for chat in self.chats:
                        chat.close()
                    ct.wait_port_free(self.port)
                server = self.start_server()
                peer = self.peer_as_client(server)
                client_value, server_value, secret = sp.agree_as_client(peer, prime, exponent_bits=330)
                self.assertEqual(sp.opened(secret, sp.read_sealed_message(peer)), b"secure")
                peer.send(sp.sealed(secret, b"secure"))
                self.assertEqual(sp.opened(secret, sp.read_sealed_message(peer)), b"The matrix has you")
                digits = sp.fingerprint(prime, client_value, server_value, secret)
                self.assert_shows_fingerprint_then(server, digits, b"Trinity: ")
                peer.send(sp.sealed(secret, b"hello from the peer"))
                server.expect(on_screen("Neo: hello from the peer\n"))
                server.type(b"hello back" + ct.ENTER)
                self.assertEqual(sp.opened(secret, sp.read_sealed_message(peer)), b"hello back")
                peer.close()
                self.assert_ended_cleanly(server)
                for chat in self.chats:
                    chat.close()
                ct.wait_port_free(self.port)
        self.assertNotEqual(new_default, sp.OLD_DEFAULT_PRIME)

    def test_the_client(self):
        client, peer = self.peer_as_server()
        client.type(b"2")
        prime = int(peer.read_line()[2:])
        client_value = int(peer.read_line()[2:])
        exponent = random.getrandbits(330)
        server_value = pow(sp.GENERATOR, exponent, prime)
        peer.send(b"3 %d\n" % server_value)
        secret = pow(client_value, exponent, prime)
        peer.send(sp.sealed(secret, b"secure"))
        self.assertEqual(sp.opened(secret, sp.read_sealed_message(peer)), b"secure")
        peer.send(sp.sealed(secret, b"The matrix has you"))
        self.assert_shows_fingerprint_then(client, sp.fingerprint(prime, client_value, server_value, secret),
                                           b"Neo: ")
        client.type(b"hi" + ct.ENTER)
        self.assertEqual(sp.opened(secret, sp.read_sealed_message(peer)), b"hi")
        peer.send(sp.sealed(secret, b"bye"))
        client.expect(on_screen("Trinity: bye\n"))
        peer.close()
        self.assert_ended_cleanly(client)


if __name__ == "__main__":
    ct.main()
