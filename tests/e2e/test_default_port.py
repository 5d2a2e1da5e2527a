"""The default port itself: the bare program and -s without -p use 54321,
and -p moves both roles elsewhere while another program holds 54321."""

import socket

import chat_terminal as ct
from chat_terminal import on_screen


class DefaultPort(ct.ChatTestCase):
    DEFAULT_PORT = True

    def test_server_option_without_port_listens_on_the_default_port(self):
        server = self.start(args=["-s"])
        server.expect(on_screen("\r- Waiting for client..."))
        ct.wait_port_listening(ct.CHAT_PORT)
        client = self.start_client()  # the bare program: its default port
        server.expect(on_screen(ct.INITIALIZED + ct.SECURING))
        client.expect(on_screen(ct.INITIALIZED + ct.PRIME_MENU))

    def test_port_option_for_both_roles_while_another_holds_the_default(self):
        with socket.socket() as holder:
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            holder.bind(("0.0.0.0", ct.CHAT_PORT))
            holder.listen(1)
            port = ct.free_port()
            # The dialogue is the bare program's: the menu, the key, the prompt.
            server = self.start(args=["-p", str(port)])
            server.expect(on_screen(ct.MODE_MENU))
            server.type(b"1")
            server.expect(on_screen("\r- Waiting for client..."))
            ct.wait_port_listening(port)
            client = self.start(args=["--port=%d" % port])
            client.expect(on_screen(ct.MODE_MENU))
            client.type(b"2")
            client.expect(on_screen(ct.ADDRESS_PROMPT))
            client.type(ct.ENTER)
            server.expect(on_screen(ct.INITIALIZED + ct.SECURING))
            client.expect(on_screen(ct.INITIALIZED + ct.PRIME_MENU))
            client.type(b"2")
            for chat in (server, client):
                chat.expect(on_screen(ct.SECURED))
            self.expect_conversation_start(client, b"Neo: ")
            client.type(b"quit" + ct.ENTER)
            for chat in (server, client):
                self.assert_ended_cleanly(chat)
                self.assertEqual(chat.error_text(), "")
            # The holder never saw a connection.
            holder.settimeout(0)
            with self.assertRaises(BlockingIOError):
                holder.accept()


if __name__ == "__main__":
    ct.main()
