"""One side of a connected pair goes away while the channel is being
secured: the other notices, keeps its securing line, ends with status 0
and leaves its terminal as it found it."""

import signal
import socket

import chat_terminal as ct
from chat_terminal import on_screen


def kill(chat):
    chat.signal(signal.SIGKILL)


def terminate(chat):
    chat.signal(signal.SIGTERM)


def press_ctrl_c(chat):
    chat.type(ct.CTRL_C)


def close_terminal(chat):
    chat.hang_up()


# How the leaving side goes, and its status then (the handlers restore the
# terminal and end by the same signal).
WAYS_OUT = (
    (kill, -signal.SIGKILL),
    (terminate, -signal.SIGTERM),
    (press_ctrl_c, -signal.SIGINT),
    (close_terminal, -signal.SIGHUP),
)


def choosing_prime(test):
    """The server on its securing spinner, the client at the prime menu."""
    return test.connected_pair()


def chatting(test):
    return test.chatting_pair()


class PeerLeaves(ct.ChatTestCase):
    def test_the_other_side_ends_with_status_0(self):
        for stage in (choosing_prime, chatting):
            for leaving_side in ("server", "client"):
                for way_out, status in WAYS_OUT:
                    with self.subTest(stage=stage.__name__, leaving=leaving_side, way=way_out.__name__):
                        server, client = stage(self)
                        leaver, stayer = (server, client) if leaving_side == "server" else (client, server)
                        way_out(leaver)
                        self.assertEqual(leaver.wait_end(), status)
                        if way_out in (terminate, press_ctrl_c):
                            self.assertEqual(leaver.mode(), leaver.mode_before)
                        self.assert_ended_cleanly(stayer)
                        if stage is chatting or stayer is server:
                            # The securing line, or the chat, is closed with a line end.
                            self.assertTrue(stayer.screen.endswith(on_screen("\n") + ct.COLOUR_RESET.encode()),
                                            stayer.screen[-40:])
                        else:
                            # The client at the prime menu ends without waiting for a key.
                            self.assertTrue(stayer.screen.endswith(on_screen(ct.PRIME_MENU)
                                                                   + ct.COLOUR_RESET.encode()),
                                            stayer.screen[-40:])
                        self.assertEqual(stayer.error_text(), "")
                        for chat in self.chats:
                            chat.close()
                        ct.wait_port_free(self.port)  # the next pair needs the port


# What a stranger might send: stray bytes, a NUL, a terminal reset, an empty
# line, a long line, a line cut short by the close.
JUNK = b"\x00\xff\x1bc 9 \n\n" + b"5 " + b"A" * 100000 + b"\n7 "


class StrangerOnTheLine(ct.ChatTestCase):
    """The other end is not a copy of the program: whatever it sends before
    it closes, the program ends with status 0."""

    def test_server_survives_a_stranger(self):
        server = self.start_server()
        with socket.create_connection(("127.0.0.1", self.port)) as stranger:
            server.expect(on_screen(ct.INITIALIZED + ct.SECURING))
            stranger.sendall(JUNK)
        self.assert_ended_cleanly(server)
        self.assertEqual(server.error_text(), "")

    def test_client_sends_hello_then_survives_a_stranger(self):
        client, stranger = self.client_accepted_by_test()
        with stranger:
            stranger.settimeout(ct.TIMEOUT)
            first_line = b""
            while not first_line.endswith(b"\n"):
                byte = stranger.recv(1)
                self.assertTrue(byte, "connection closed after %r" % first_line)
                first_line += byte
            self.assertEqual(first_line, b"1 \n")  # Hello, empty payload
            client.expect(on_screen(ct.PRIME_MENU))
            stranger.sendall(JUNK)
        self.assert_ended_cleanly(client)
        self.assertEqual(client.error_text(), "")


if __name__ == "__main__":
    ct.main()
