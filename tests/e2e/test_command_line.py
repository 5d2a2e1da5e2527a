"""The command line: what each form prints, its exit status and the state
it leaves the terminal in; the roles, port and prime answer given as
options; clients reaching the server over IPv6."""

import os
import re
import signal

import chat_terminal as ct
from chat_terminal import on_screen

REFUSAL_END = "; try 'sealchat --help'\n"

# Command lines refused before anything else happens, each with the text
# that names its problem on the one line of standard error.
REFUSED = (
    (["--bogus"], "unknown option '--bogus'"),
    (["-x"], "unknown option '-x'"),
    (["-s", "extra"], "unexpected argument 'extra'"),
    (["--", "-s"], "unexpected argument '-s'"),
    (["-"], "unexpected argument '-'"),
    (["-p"], "option -p needs a value"),
    (["--connect"], "option --connect needs a value"),
    (["--connect="], "option --connect needs a host name or address"),
    (["-p", "0"], "invalid port '0'"),
    (["--port=65536"], "invalid port '65536'"),
    (["--port", "-1"], "invalid port '-1'"),
    (["--port=12ab"], "invalid port '12ab'"),
    (["--port", " 80"], "invalid port ' 80'"),
    (["--prime=maybe"], "invalid value 'maybe' for --prime"),
    (["--server=yes"], "option --server takes no value"),
    (["-s", "-c", "localhost"], "options --server and --connect exclude each other"),
    (["-s", "--prime=new"], "option --prime answers the client's prime menu"),
    (["--help", "--bogus"], "unknown option '--bogus'"),  # a refusal wins over --help
    (["-p", "\x1b[31m"], "invalid port '?[31m'"),  # shown harmless
)

OPTION_NAMES = ("-s", "--server", "-c", "--connect", "-p", "--port", "--prime", "-h", "--help",
                "-V", "--version")


class OneShot(ct.ChatTestCase):
    """Forms that print and end at once: nothing reaches the terminal but
    their text (no colour), and its mode is left alone."""

    def run_once(self, args):
        chat = self.start(args=args)
        status = chat.wait_end()
        self.assertEqual(chat.mode(), chat.mode_before, args)
        self.assertNotIn(b"\x1b", chat.screen, args)
        return status, chat.screen, chat.error_text()

    def test_no_arguments_is_the_mode_menu_in_raw_mode(self):
        # Beside the one-shot forms: the bare program colours the terminal,
        # takes it to raw mode and asks (test_dialogue follows it further).
        chat = self.start(args=[])
        chat.expect(ct.COLOUR_GREEN_ON_BLACK.encode() + on_screen(ct.MODE_MENU))
        self.assertEqual(chat.screen, ct.COLOUR_GREEN_ON_BLACK.encode() + on_screen(ct.MODE_MENU))
        ct.wait_until(lambda: chat.mode() != chat.mode_before, "the terminal is in raw mode")
        chat.signal(signal.SIGTERM)
        self.assertEqual(chat.wait_end(), -signal.SIGTERM)
        self.assertEqual(chat.mode(), chat.mode_before)

    def test_refused_command_lines(self):
        for args, problem in REFUSED:
            with self.subTest(args=args):
                status, screen, errors = self.run_once(args)
                self.assertEqual(status, 2)
                self.assertEqual(screen, b"")
                self.assertTrue(errors.startswith("sealchat: " + problem), errors)
                self.assertTrue(errors.endswith(REFUSAL_END), errors)
                self.assertEqual(errors.count("\n"), 1, errors)

    def test_help_and_version(self):
        for args in (["-h"], ["--help"], ["-s", "--help"], ["--help", "--version"]):
            with self.subTest(args=args):
                status, screen, errors = self.run_once(args)
                self.assertEqual((status, errors), (0, ""))
                text = screen.decode().replace("\r\n", "\n")
                self.assertTrue(text.startswith("Usage: sealchat [OPTION]...\n"), text)
                for name in OPTION_NAMES:
                    self.assertRegex(text, r"(^|\s)%s\b" % re.escape(name))
                for example in ("sealchat -s ", "sealchat -c 192.168.1.20", "54321"):
                    self.assertIn(example, text)
        for args in (["-V"], ["--version"]):
            with self.subTest(args=args):
                status, screen, errors = self.run_once(args)
                self.assertEqual((status, errors), (0, ""))
                self.assertRegex(screen.decode(), r"^sealchat \d+\.\d+\.\d+\r\n$")


class RolesFromTheCommandLine(ct.ChatTestCase):
    def server_by_option(self, *extra):
        server = self.start(args=["-s", "--port", str(self.port)] + list(extra))
        # What the server shows after its mode key: the menu itself is not asked.
        server.expect(ct.COLOUR_GREEN_ON_BLACK.encode() + ct.CLEAR_SCREEN.encode()
                      + on_screen("1. Server\n\r- Waiting for client..."))
        ct.wait_port_listening(self.port)
        return server

    def client_by_option(self, address, *extra):
        client = self.start(args=["-c", address, "-p", str(self.port)] + list(extra))
        # What the client shows after its mode key and the typed address.
        client.expect(ct.COLOUR_GREEN_ON_BLACK.encode() + ct.CLEAR_SCREEN.encode()
                      + on_screen("2. Client\n\r" + ct.ERASE_LINE_REST + "* Trinity adress: "
                                  + address + "\n- Chat initializing..." + ct.INITIALIZED))
        return client

    def chat_and_quit(self, server, client):
        for chat in (server, client):
            chat.expect(on_screen(ct.SECURED))
        self.expect_conversation_start(server, b"Trinity: ")
        self.expect_conversation_start(client, b"Neo: ")
        client.type(b"hello from the command line" + ct.ENTER)
        server.expect(on_screen("Neo: hello from the command line\n"))
        server.type(b"quit" + ct.ENTER)
        for chat in (server, client):
            self.assert_ended_cleanly(chat)
            self.assertEqual(chat.error_text(), "")

    def test_server_and_client_by_option_chat(self):
        server = self.server_by_option()
        client = self.client_by_option("localhost")
        server.expect(on_screen(ct.INITIALIZED + ct.SECURING))
        client.expect(on_screen(ct.PRIME_MENU))
        client.type(b"2")
        self.chat_and_quit(server, client)

    def test_prime_answered_in_advance_skips_the_menu(self):
        server = self.server_by_option()
        client = self.client_by_option("127.0.0.1", "--prime=default")
        self.chat_and_quit(server, client)
        self.assertNotIn(b"Generate new Prime", client.screen)

    def test_prime_new_by_option_runs_the_search(self):
        # The build whose prime search runs out of time at once: the
        # search's failure shows the option chose it.
        program = os.environ["SEALCHAT_PRIME_TIMEOUT"]
        server = self.start(program=program, args=["-s", "-p", str(self.port)])
        ct.wait_port_listening(self.port)
        client = self.start(program=program, args=["--connect=localhost", "--port=%d" % self.port,
                                                   "--prime", "new"])
        client.expect(on_screen(ct.INITIALIZED))
        client.expect(on_screen("FAILED to secure channel\n"))
        for chat in (server, client):
            self.assert_ended_cleanly(chat)
        self.assertNotIn(b"Generate new Prime", client.screen)

    def test_client_reaches_the_server_over_ipv6(self):
        if not ct.has_ipv6_loopback():
            self.skipTest("this machine has no IPv6 loopback (::1)")
        for address in ("::1", "[::1]"):
            with self.subTest(address=address):
                server = self.server_by_option()
                client = self.client_by_option(address, "--prime=default")
                server.expect(on_screen(ct.INITIALIZED + ct.SECURING))
                self.chat_and_quit(server, client)
                ct.wait_port_free(self.port)
        # Typed at the prompt as well.
        server = self.start_server()
        client = self.start_client(b"::1")
        client.expect(on_screen("* Trinity adress: ::1\n- Chat initializing..." + ct.INITIALIZED
                                + ct.PRIME_MENU))
        server.expect(on_screen(ct.INITIALIZED + ct.SECURING))


if __name__ == "__main__":
    ct.main()
