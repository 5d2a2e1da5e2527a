"""The opening dialogue as the user sees it: the mode menu, the server's
wait, the client's address prompt with its editing, and the connection."""

import signal

import chat_terminal as ct
from chat_terminal import on_screen

CTRL_Z = b"\x1a"  # a key here, not a suspend: a stopped program would leave raw mode behind


class OpeningDialogue(ct.ChatTestCase):
    def test_server_shows_menu_then_waits_for_its_client(self):
        server = self.start_server()
        self.assertEqual(
            server.screen,
            ct.COLOUR_GREEN_ON_BLACK.encode() + on_screen(ct.MODE_MENU) + ct.CLEAR_SCREEN.encode()
            + on_screen("1. Server\n\r- Waiting for client..."))
        self.assertNotIn(b"Chat initialized", server.screen)
        self.start_client()
        self.assertEqual(server.expect(on_screen(ct.SECURING)),
                         on_screen(ct.INITIALIZED + ct.SECURING))

    def test_every_key_but_1_chooses_the_client(self):
        for key in (b"2", b"n", b"0", ct.ESCAPE, ct.ENTER, CTRL_Z):
            with self.subTest(key=key):
                client = self.start()
                client.expect(on_screen(ct.MODE_MENU))
                client.type(key)
                self.assertEqual(client.expect(on_screen(ct.ADDRESS_PROMPT)),
                                 ct.CLEAR_SCREEN.encode() + on_screen("2. Client\n" + ct.ADDRESS_PROMPT))
                client.signal(signal.SIGTERM)
                self.assertEqual(client.wait_end(), -signal.SIGTERM)
                self.assertEqual(client.mode(), client.mode_before)
                self.assertNotIn(b"Chat initializing", client.screen)

    def test_address_editing_then_enter_alone_connects_to_localhost(self):
        self.start_server()
        client = self.start()
        client.expect(on_screen(ct.MODE_MENU))
        client.type(b"2")
        client.expect(on_screen(ct.ADDRESS_PROMPT))
        # Backspace on the empty address, a key, the key rubbed out, Enter:
        # the address is empty again, so the default holds.
        for key in (ct.BACKSPACE, b"x", ct.BACKSPACE):
            client.type(key)
        client.expect(on_screen(ct.ADDRESS_ERASED + ct.ADDRESS_REDRAWN + ct.ADDRESS_REDRAWN + "x"
                                + ct.ADDRESS_ERASED + ct.ADDRESS_REDRAWN))
        client.type(ct.ENTER)
        self.assertEqual(
            client.expect(on_screen(ct.PRIME_MENU)),
            on_screen("\r" + ct.ERASE_LINE_REST + "* Trinity adress: localhost\n- Chat initializing..."
                      + ct.INITIALIZED + ct.PRIME_MENU))

    def test_a_typed_dotted_address_connects(self):
        server = self.start_server()
        client = self.start_client(b"127.0.0.1")
        client.expect(on_screen("\r" + ct.ERASE_LINE_REST + "* Trinity adress: 127.0.0.1\n- Chat initializing..."
                                + ct.INITIALIZED))
        server.expect(on_screen(ct.INITIALIZED))

    def test_control_keys_in_the_address_are_shown_harmless(self):
        # ESC c would reset a terminal that obeyed it.
        client = self.start_client(ct.ESCAPE + b"c")
        client.expect(on_screen("\r" + ct.ERASE_LINE_REST + "* Trinity adress: ?c\n- Chat initializing..."))
        self.assertEqual(client.wait_end(), 0)
        self.assertEqual(client.error_text(), "\nError could not connect to server at: ?c\n")
        self.assertNotIn(b"\x1bc", client.screen)


if __name__ == "__main__":
    ct.main()
