"""The terminal's mode: raw while the program runs (no echo, keys one at a
time, Enter as 13, signal keys still live) and exactly as before after
every way out."""

import os
import signal
import subprocess
import termios
import unittest

import chat_terminal as ct
from chat_terminal import on_screen

IFLAG, OFLAG, CFLAG, LFLAG, ISPEED, OSPEED, CC = range(7)
SANITIZED = bool(os.environ.get("SEALCHAT_SANITIZE"))


def at_mode_menu(test):
    chat = test.start()
    chat.expect(on_screen(ct.MODE_MENU))
    return chat


def at_address_prompt(test):
    chat = at_mode_menu(test)
    chat.type(b"2")
    chat.expect(on_screen(ct.ADDRESS_PROMPT))
    return chat


def waiting_for_client(test):
    return test.start_server()


def choosing_prime(test):
    server, client = test.connected_pair()
    return client


def securing(test):
    server, client = test.connected_pair()
    return server


def chatting(test):
    server, client = test.chatting_pair()
    return client


class TerminalMode(ct.ChatTestCase):
    def assert_raw_with_signal_keys(self, chat):
        mode = chat.mode()
        self.assertFalse(mode[LFLAG] & (termios.ECHO | termios.ICANON))
        self.assertTrue(mode[LFLAG] & termios.ISIG)
        self.assertFalse(mode[IFLAG] & (termios.ICRNL | termios.IXON))
        self.assertTrue(mode[OFLAG] & termios.OPOST)

    def test_signals_restore_the_mode_at_every_stage(self):
        ways_out = (
            ("SIGTERM", lambda chat: chat.signal(signal.SIGTERM), -signal.SIGTERM),
            ("Ctrl-C", lambda chat: chat.type(ct.CTRL_C), -signal.SIGINT),
        )
        for stage in (at_mode_menu, at_address_prompt, waiting_for_client, choosing_prime, securing, chatting):
            for name, way_out, status in ways_out:
                with self.subTest(stage=stage.__name__, way=name):
                    chat = stage(self)
                    self.assert_raw_with_signal_keys(chat)
                    way_out(chat)
                    self.assertEqual(chat.wait_end(), status, chat.error_text())
                    self.assertEqual(chat.mode(), chat.mode_before)
                    self.assertTrue(chat.screen.endswith(ct.COLOUR_RESET.encode()), chat.screen[-40:])
                    for other in self.chats:
                        other.close()
                    ct.wait_port_free(self.port)

    @unittest.skipIf(SANITIZED, "a sanitizer build keeps its own fault handlers")
    def test_a_fault_signal_restores_the_mode_and_ends_by_it(self):
        for number in (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL):
            with self.subTest(signal=number):
                chat = at_address_prompt(self)
                chat.signal(number)
                self.assertEqual(chat.wait_end(), -number)
                self.assertEqual(chat.mode(), chat.mode_before)
                self.assertTrue(chat.screen.endswith(ct.COLOUR_RESET.encode()), chat.screen[-40:])

    def test_output_that_goes_away_restores_the_mode(self):
        # Keys from the terminal, the screen into a pipe whose reader leaves:
        # the next write raises SIGPIPE.
        master, slave = os.openpty()
        mode_before = termios.tcgetattr(slave)
        program = subprocess.Popen([ct.PROGRAM], stdin=slave, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            shown = b""
            while ct.MODE_MENU.encode() not in shown:
                chunk = program.stdout.read1(4096)
                self.assertTrue(chunk, shown)
                shown += chunk
            program.stdout.close()
            os.write(master, b"2")
            self.assertEqual(program.wait(ct.TIMEOUT), -signal.SIGPIPE)
            self.assertEqual(termios.tcgetattr(slave), mode_before)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            os.close(master)
            os.close(slave)

    def test_hang_up_ends_the_program(self):
        for stage in (at_mode_menu, at_address_prompt, waiting_for_client):
            with self.subTest(stage=stage.__name__):
                chat = stage(self)
                chat.hang_up()
                self.assertEqual(chat.wait_end(), -signal.SIGHUP)
                ct.wait_port_free(self.port)

    def test_hang_up_of_a_terminal_it_does_not_control_ends_input(self):
        # No hang-up signal then: reading a key fails, which is the end of
        # the user's input.
        for keys in (b"", b"2", b"2127.0"):
            with self.subTest(keys=keys):
                chat = self.start(controlling=False)
                chat.expect(on_screen(ct.MODE_MENU))
                chat.type(keys)
                if keys:
                    chat.expect(on_screen(ct.ADDRESS_PROMPT))
                    chat.expect(keys[1:])
                chat.hang_up()
                self.assertEqual(chat.wait_end(), 0)
                self.assertEqual(chat.error_text(), "")

    def test_end_of_input_ends_with_status_0(self):
        cases = (
            (b"", on_screen(ct.MODE_MENU)),
            (b"2", on_screen("2. Client\n" + ct.ADDRESS_PROMPT + "\n")),
            (b"2127.0", on_screen(ct.ADDRESS_REDRAWN + "127.0\n")),
        )
        for keys, last_shown in cases:
            with self.subTest(keys=keys):
                chat = self.start(stdin=keys)
                self.assert_ended_cleanly(chat)
                self.assertTrue(chat.screen.endswith(last_shown + ct.COLOUR_RESET.encode()),
                                chat.screen)
                self.assertEqual(chat.error_text(), "")


if __name__ == "__main__":
    ct.main()
