"""Someone on the path between two copies. The test sits between a client
and a server copy as a relay that knows no key: it alters, drops, replays
and reflects sealed lines, feeds both sides public values of its choosing,
and runs a key agreement of its own with each side. Nothing forged reaches
a screen: refused lines leave a notice that stays in the conversation,
chosen keys fail the key agreement, and a relay with its own key agreement
shows as two different fingerprints."""

import random
import re
import socket
import threading

import chat_terminal as ct
from chat_terminal import on_screen
import scripted_peer as sp
from terminal_screen import Terminal

INTEGRITY_NOTICE = "* Integrity check failed on last message\n"
REPEATED_NOTICE = "* Repeated message dropped\n"
SERVER_FAILED = "\rFAILED to secure channel\n"
CLIENT_FAILED = "\r FAILED to secure channel\n"
FINGERPRINT = re.compile(rb"\* Fingerprint: (\d{5} \d{5} \d{5} \d{5} \d{5})\r\n")
UP, DOWN = "client to server", "server to client"


class Relay:
    """Passes every message between the two copies, a sealed message as one
    unit; a hook per direction may replace what goes on (bytes). When one
    copy closes, the relay closes the other's connection too, unless told
    not to pass the close on."""

    def __init__(self, client_side, server_side, passes_close=True):
        self.passes_close = passes_close
        self.ends = {UP: (client_side, server_side), DOWN: (server_side, client_side)}
        self.hooks = {UP: None, DOWN: None}
        self.seen = {UP: [], DOWN: []}  # every unit read, in order
        self.send_locks = {UP: threading.Lock(), DOWN: threading.Lock()}
        for direction in (UP, DOWN):
            threading.Thread(target=self._pump, args=(direction,), daemon=True).start()

    def send(self, direction, data):
        with self.send_locks[direction]:
            self.ends[direction][1].send(data)

    def _pump(self, direction):
        source, target = self.ends[direction]
        try:
            while True:
                unit = [source.read_line()]
                if not unit[0]:
                    break
                if unit[0] == b"6 \n":
                    unit += sp.read_sealed_message(source)
                self.seen[direction].append(unit)
                hook = self.hooks[direction]
                self.send(direction, hook(unit) if hook else b"".join(unit))
        except OSError:
            pass
        if not self.passes_close:
            return
        try:
            target.connection.shutdown(socket.SHUT_RDWR)  # one side left: so does the other
        except OSError:
            pass


def sealed_units(relay, direction):
    return [unit for unit in relay.seen[direction] if unit[0] == b"6 \n"]


def since_last_clear(chat):
    return chat.screen[chat.screen.rfind(ct.CLEAR_SCREEN.encode()):]


def wait_shown(chat, text, times=1):
    """Waits until the conversation as last drawn shows `text` (as printed)
    `times` times."""
    wanted = on_screen(text)
    ct.wait_until(lambda: chat._read_available(0.02) or since_last_clear(chat).count(wanted) >= times,
                  "%r shows %d times; the screen shows %r" % (text, times, since_last_clear(chat)[-300:]))


class PathAttacks(ct.ChatTestCase):
    def relayed_pair(self):
        """A client and a server copy connected through the test: the client
        shows its prime menu, the server its securing spinner."""
        client, to_client = self.client_accepted_by_test()
        server = self.start_server()
        to_server = socket.create_connection(("127.0.0.1", self.port))
        client_side, server_side = ct.Peer(to_client), ct.Peer(to_server)
        for peer in (client_side, server_side):
            self.addCleanup(peer.close)
        server.expect(on_screen(ct.INITIALIZED + ct.SECURING))
        client.expect(on_screen(ct.INITIALIZED + ct.PRIME_MENU))
        return server, client, client_side, server_side

    def secured_through_relay(self):
        server, client, client_side, server_side = self.relayed_pair()
        relay = Relay(client_side, server_side)
        client.type(b"2")
        self.expect_conversation_start(server, b"Trinity: ")
        self.expect_conversation_start(client, b"Neo: ")
        self.assertEqual(server.fingerprint_line, client.fingerprint_line)  # the relay only passes messages on
        return server, client, relay

    def assert_fails_both(self, server, client):
        server.expect(on_screen(SERVER_FAILED))
        client.expect(on_screen(CLIENT_FAILED))
        for chat in (server, client):
            self.assert_ended_cleanly(chat)
            self.assertNotIn(b"Channel secure", chat.screen)
            self.assertEqual(chat.error_text(), "")

    def test_altered_cut_and_shortened_lines_are_refused_and_the_notice_stays(self):
        def flip_iv(data):  # '1' becomes '9' in "transfer 100 EUR to Bob"
            return data[:9] + bytes([data[9] ^ ord("1") ^ ord("9")]) + data[10:]

        cases = (
            (b"transfer 100 EUR to Bob", flip_iv, b"transfer 900"),
            (b"I do not agree. We sign the deal today.", lambda data: data[16:], b"We sign the deal"),
            (b"Yes, go ahead. Kidding - NOT. I would never agree to that.", lambda data: data[:-32],
             b"Yes, go ahead."),
            (b"Yes, go ahead. Kidding - NOT. I would never agree to that.", lambda data: data[:-2],
             b"Yes, go ahead."),
        )
        server, client, relay = self.secured_through_relay()
        for count, (text, tamper, forged) in enumerate(cases, 1):
            relay.hooks[UP] = lambda unit, tamper=tamper: b"".join(
                sp.carrying_lines(tamper(sp.sealed_bytes(unit))))
            client.type(text + ct.ENTER)
            wait_shown(server, INTEGRITY_NOTICE, count)
            relay.hooks[UP] = None
        client.type(b"a sound line" + ct.ENTER)
        # The notices stand in the conversation where the lines would have,
        # and stay there as the next line is shown.
        notice = INTEGRITY_NOTICE.rstrip("\n").encode()
        Terminal(server).wait_for(ct.conversation_top() + [notice] * len(cases) + [b"Neo: a sound line"],
                                  b"Trinity: ")
        for _, _, forged in cases:
            self.assertNotIn(forged, server.screen)

    def test_replayed_and_reflected_lines_are_dropped(self):
        server, client, relay = self.secured_through_relay()
        client.type(b"pay Bob 100" + ct.ENTER)
        server.expect(on_screen("Neo: pay Bob 100\n"))
        relay.send(UP, b"".join(sealed_units(relay, UP)[-1]))          # the same line again
        wait_shown(server, REPEATED_NOTICE)
        server.type(b"my PIN is 4711" + ct.ENTER)
        client.expect(on_screen("Trinity: my PIN is 4711\n"))
        relay.send(UP, b"".join(sealed_units(relay, DOWN)[-1]))        # back to its sender
        wait_shown(server, REPEATED_NOTICE, 2)
        relay.send(DOWN, b"".join(sealed_units(relay, DOWN)[-1]))      # the client's copy again
        wait_shown(client, REPEATED_NOTICE)
        # A public value of 1 to both sides mid-chat changes no key.
        relay.send(UP, b"3 1\n")
        relay.send(DOWN, b"3 1\n")
        client.type(b"still private" + ct.ENTER)
        wait_shown(server, "Neo: still private\n")
        server.type(b"yes" + ct.ENTER)
        wait_shown(client, "Trinity: yes\n")
        repeated = REPEATED_NOTICE.rstrip("\n").encode()
        Terminal(server).wait_for(ct.conversation_top() + [b"Neo: pay Bob 100", repeated, b"Trinity: my PIN is 4711",
                                                           repeated, b"Neo: still private", b"Trinity: yes"],
                                  b"Trinity: ")
        self.assertNotIn(b"Neo: my PIN", server.screen)
        for chat in (server, client):
            self.assertNotIn(b"Integrity check failed", chat.screen)

    def test_public_values_a_relay_chooses_fail_both_sides(self):
        for choice in ("0", "1", "p-1"):
            with self.subTest(value=choice):
                server, client, client_side, server_side = self.relayed_pair()
                relay = Relay(client_side, server_side)
                prime = []

                def replace_value(unit):
                    line = unit[0]
                    if line.startswith(b"2 "):
                        prime.append(int(line[2:]))
                    if not line.startswith(b"3 "):
                        return b"".join(unit)
                    value = b"%d" % (prime[0] - 1) if choice == "p-1" else choice.encode()
                    relay.send(DOWN, b"3 " + value + b"\n")  # as if from the server
                    return b"3 " + value + b"\n"

                relay.hooks[UP] = replace_value
                relay.hooks[DOWN] = lambda unit: b"" if unit[0].startswith(b"3 ") else b"".join(unit)
                client.type(b"2")
                self.assert_fails_both(server, client)
                for chat in self.chats:
                    chat.close()
                ct.wait_port_free(self.port)

    def test_each_side_given_its_own_sealed_word_fails_after_the_limit(self):
        server, client, client_side, server_side = self.relayed_pair()
        # Each side runs to its own limit: the server, whose word went out
        # first, must not end the client's wait by leaving.
        relay = Relay(client_side, server_side, passes_close=False)
        for direction, back in ((UP, DOWN), (DOWN, UP)):
            relay.hooks[direction] = lambda unit, back=back: (
                relay.send(back, b"".join(unit)) or b"") if unit[0] == b"6 \n" else b"".join(unit)
        client.type(b"2")
        self.assert_fails_both(server, client)  # within the 30-second limit's reach of TIMEOUT

    def test_a_relay_with_its_own_key_agreement_shows_two_fingerprints(self):
        server, client, client_side, server_side = self.relayed_pair()
        self.assertEqual(client_side.read_line(), b"1 \n")
        client.type(b"2")
        prime = int(client_side.read_line()[2:])
        client_value = int(client_side.read_line()[2:])
        # Towards the client, the relay plays the server...
        to_client_exponent = random.getrandbits(300)
        relay_to_client = pow(sp.GENERATOR, to_client_exponent, prime)
        client_side.send(b"3 %d\n" % relay_to_client)
        client_secret = pow(client_value, to_client_exponent, prime)
        self.assertEqual(sp.opened(client_secret, sp.read_sealed_message(client_side)), b"secure")
        client_side.send(sp.sealed(client_secret, b"secure"))
        # ...and towards the server, the client.
        relay_to_server, server_value, server_secret = sp.agree_as_client(server_side, prime, exponent_bits=300)
        self.assertEqual(sp.opened(server_secret, sp.read_sealed_message(server_side)), b"secure")
        server_side.send(sp.sealed(server_secret, b"secure"))
        greeting = sp.opened(server_secret, sp.read_sealed_message(server_side))
        client_side.send(sp.sealed(client_secret, greeting))
        # Two sessions that look normal; only the fingerprints tell.
        server.expect(on_screen(ct.GREETING) + b"Trinity: ")
        client.expect(on_screen(ct.GREETING) + b"Neo: ")
        on_server = FINGERPRINT.search(server.screen).group(1).decode()
        on_client = FINGERPRINT.search(client.screen).group(1).decode()
        self.assertNotEqual(on_server, on_client)
        self.assertEqual(on_server, sp.fingerprint(prime, relay_to_server, server_value, server_secret))
        self.assertEqual(on_client, sp.fingerprint(prime, client_value, relay_to_client, client_secret))


if __name__ == "__main__":
    ct.main()
