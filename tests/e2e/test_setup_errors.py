"""Set-up failures: each is reported once on standard error, the program
ends with status 0 and the terminal is left as it was."""

import chat_terminal as ct
from chat_terminal import on_screen


class SetupErrors(ct.ChatTestCase):
    def test_client_without_server_reports_the_address_and_ends(self):
        for typed, shown in ((b"", "localhost"), (b"127.0.0.1", "127.0.0.1")):
            with self.subTest(address=shown):
                client = self.start_client(typed)
                self.assert_ended_cleanly(client)
                self.assertEqual(client.error_text(),
                                 "\nError could not connect to server at: " + shown + "\n")
                # Nothing follows the attempt: no securing spinner.
                self.assertTrue(client.screen.endswith(
                    on_screen("\r" + ct.ERASE_LINE_REST + "* Trinity adress: " + shown + "\n- Chat initializing...")
                    + ct.COLOUR_RESET.encode()), client.screen)

    def test_second_server_beside_a_live_one_reports_invalid_socket(self):
        first = self.start_server()
        self.assert_server_cannot_take_the_port(self.start())
        # The first server is untouched and still takes its client.
        self.start_client()
        first.expect(on_screen(ct.INITIALIZED + ct.SECURING))
        self.assertEqual(first.error_text(), "")

    def test_of_two_servers_started_at_once_one_waits_and_one_reports_invalid_socket(self):
        for attempt in range(5):
            with self.subTest(attempt=attempt):
                pair = [self.start(), self.start()]
                for chat in pair:
                    chat.expect(on_screen(ct.MODE_MENU))
                for chat in pair:
                    chat.type(b"1")
                ct.wait_until(lambda: any(chat.process.poll() is not None for chat in pair),
                              "one of the two servers ends")
                ended = [chat for chat in pair if chat.process.poll() is not None]
                self.assertEqual(len(ended), 1, [(chat.error_text(), chat.screen[-80:]) for chat in pair])
                loser, = ended
                winner, = [chat for chat in pair if chat is not loser]
                self.assert_ended_cleanly(loser)
                self.assertEqual(loser.error_text(), "\nError: INVALID_SOCKET\n")
                self.start_client()
                winner.expect(on_screen(ct.INITIALIZED + ct.SECURING))
                for chat in self.chats:
                    chat.close()
                ct.wait_port_free(self.port)


if __name__ == "__main__":
    ct.main()
