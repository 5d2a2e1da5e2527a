"""Faults from outside the program: the peer's process killed (the kernel
then closes its end, with a reset when data lies unread in it) set against
an orderly end, during the key agreement and during the chat; the port
taken by something else; an address that names no usable host. Whatever
happens, the program left behind ends with status 0, its own error line or
none, its terminal as it found it and, in the chat, the conversation still
on its screen."""

import contextlib
import os
import select
import signal
import socket
import subprocess

import chat_terminal as ct
from chat_terminal import on_screen
from scripted_peer import GENERATOR, TEST_PRIME  # the test's own key agreement as the client
from terminal_screen import Terminal

RESET = ct.COLOUR_RESET.encode()
LINE_END = on_screen("\n")
SERVER_PROMPT = b"Trinity: "
CLIENT_PROMPT = b"Neo: "
# The spinner's last carriage return, then the line end that keeps the
# securing line when the peer has gone.
SECURING_KEPT = b"\r" + LINE_END + RESET


def rows_shown(chat):
    """The non-empty rows of the terminal's scrollback and screen, as bytes;
    a prompt alone keeps its blank."""
    terminal = Terminal(chat)
    terminal.update()
    history, display = terminal.emulator.view()
    rows = [row.encode() for row in history + display if row]
    return [row + b" " if row in (SERVER_PROMPT.rstrip(), CLIENT_PROMPT.rstrip()) else row for row in rows]


def kill_holding(connection):
    """Hands the connection to a process of its own and kills that process
    with SIGKILL: the kernel closes the connection as it closes a killed
    program's, with a reset when data lies unread in it."""
    holder = subprocess.Popen(["sleep", "600"], pass_fds=[connection.fileno()])
    connection.close()
    holder.kill()
    holder.wait()


def peeked(connection):
    """What has arrived on the connection and is still unread; b"" at once
    when nothing has. (The connection has a time-out, and with one Python
    waits for data before every receive, MSG_DONTWAIT or not: without the
    poll first this would wait until the peer sends more or closes.)"""
    ready, _, _ = select.select([connection], [], [], 0)
    if not ready:
        return b""
    try:
        return connection.recv(1 << 20, socket.MSG_PEEK | socket.MSG_DONTWAIT)
    except BlockingIOError:
        return b""


def unread_bytes(pid):
    """Bytes that have arrived on the process's established TCP connections
    and that it has not read (read from /proc, without touching them)."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    unread = 0
    # A server's connections are in the IPv6 table (its socket takes both
    # families), a client's in the table of the address it reached.
    for table_name in ("/proc/net/tcp", "/proc/net/tcp6"):
        if not os.path.exists(table_name):
            continue
        with open(table_name) as table:
            next(table)
            for row in table:
                fields = row.split()
                if fields[9] in inodes and fields[3] == "01":  # established
                    unread += int(fields[4].split(":")[1], 16)  # rx_queue
    return unread


# The key agreement. Each case brings one side to a stage, makes the other
# go, and returns the side left behind.

def client_input_ends_at_the_prime_menu(test):
    """The orderly end there: the user's input ends (a terminal the client
    does not control is closed), the client ends with status 0 and closes
    the connection; the server is on its securing spinner."""
    server = test.start_server()
    client = test.start(controlling=False)
    client.expect(on_screen(ct.MODE_MENU))
    client.type(b"2" + ct.ENTER)
    server.expect(on_screen(ct.INITIALIZED + ct.SECURING))
    client.expect(on_screen(ct.PRIME_MENU))
    client.hang_up()
    test.assertEqual(client.wait_end(), 0, client.error_text())
    return server


def verifying_server(test):
    """A server that has sent its sealed proof and waits for the client's;
    the test is the client. Returns the server and the connection, with the
    proof still unread in it."""
    server = test.start_server()
    peer = test.peer_as_client(server)
    peer.send(b"1 \n2 %d\n3 %d\n" % (TEST_PRIME, pow(GENERATOR, 12345, TEST_PRIME)))
    server_value = peer.read_line()
    test.assertTrue(server_value.startswith(b"3 "), server_value)
    ct.wait_until(lambda: b"\n7 \n" in peer.pending + peeked(peer.connection),
                  "the server's sealed proof arrives")
    return server, peer


def server_verifying_peer_killed(test):
    server, peer = verifying_server(test)
    kill_holding(peer.connection)  # the proof unread: a reset
    return server


def server_verifying_peer_closes(test):
    server, peer = verifying_server(test)
    while peer.read_line() != b"7 \n":
        pass
    peer.close()
    return server


def securing_client(test):
    """A client that took the default prime and sent it with its public
    value; the test is the server and has not answered. Returns the client
    and the connection, with both lines still unread in it."""
    client, peer = test.peer_as_server()
    client.type(b"2")
    ct.wait_until(lambda: (peer.pending + peeked(peer.connection)).count(b"\n") >= 2,
                  "the client's modulus and public value arrive")
    return client, peer


def client_securing_peer_killed(test):
    client, peer = securing_client(test)
    kill_holding(peer.connection)
    return client


def client_securing_peer_closes(test):
    client, peer = securing_client(test)
    for _ in range(2):
        peer.read_line()
    peer.close()
    return client


def client_killed_right_after_the_prime_key(test):
    """A real client, killed while the agreement it has just started runs:
    the server may be anywhere from securing to its first chat lines."""
    server, client = test.connected_pair()
    client.type(b"2")
    client.signal(signal.SIGKILL)
    test.assertEqual(client.wait_end(), -signal.SIGKILL)
    return server


# (case, how the screen left behind ends)
KEY_AGREEMENT_EXITS = (
    (client_input_ends_at_the_prime_menu, SECURING_KEPT),
    (server_verifying_peer_killed, SECURING_KEPT),
    (server_verifying_peer_closes, SECURING_KEPT),
    (client_securing_peer_killed, SECURING_KEPT),
    (client_securing_peer_closes, SECURING_KEPT),
    (client_killed_right_after_the_prime_key, LINE_END + RESET),
)


# The chat. Each way out has the stayer send its last line, then makes the
# leaver go and checks how it went.

def stop(chat):
    """Stops the program and waits until every thread of it has stopped (a
    stop signal takes effect in each thread on its own, and a thread that
    has not stopped yet may still read from the connection)."""
    chat.signal(signal.SIGSTOP)
    ct.wait_until(lambda: os.waitpid(chat.process.pid, os.WUNTRACED | os.WNOHANG)[0] != 0,
                  "the program has stopped")


def killed_with_a_line_unread(test, leaver, stayer, last_line):
    # Stopped first, so that the stayer's last line is surely waiting
    # unread in the leaver's connection when the kill closes it: a reset.
    stop(leaver)
    stayer.type(last_line + ct.ENTER)
    ct.wait_until(lambda: unread_bytes(leaver.process.pid) > 0,
                  "the stayer's last line waits unread at the stopped leaver")
    leaver.signal(signal.SIGKILL)
    test.assertEqual(leaver.wait_end(), -signal.SIGKILL)


def types_quit(test, leaver, stayer, last_line):
    stayer.type(last_line + ct.ENTER)
    leaver.expect(last_line + LINE_END)
    leaver.type(b"quit" + ct.ENTER)
    test.assert_ended_cleanly(leaver)
    test.assertEqual(leaver.error_text(), "")


def closes_its_terminal(test, leaver, stayer, last_line):
    stayer.type(last_line + ct.ENTER)
    leaver.expect(last_line + LINE_END)
    leaver.hang_up()
    test.assertEqual(leaver.wait_end(), -signal.SIGHUP)


class Faults(ct.ChatTestCase):
    @contextlib.contextmanager
    def finishing(self):
        """Ends the case's programs however it went: the next case needs
        the port."""
        try:
            yield
        finally:
            for chat in self.chats:
                chat.close()
            ct.wait_port_free(self.port)

    def test_peer_gone_during_the_key_agreement(self):
        for case, screen_end in KEY_AGREEMENT_EXITS:
            with self.subTest(case.__name__), self.finishing():
                stayer = case(self)
                self.assert_ended_cleanly(stayer)
                self.assertTrue(stayer.screen.endswith(screen_end), stayer.screen[-80:])
                self.assertEqual(stayer.error_text(), "")

    def test_peer_gone_during_the_chat_leaves_the_conversation_on_screen(self):
        for way_out in (killed_with_a_line_unread, types_quit, closes_its_terminal):
            for leaving_side in ("server", "client"):
                with self.subTest(way=way_out.__name__, leaving=leaving_side), self.finishing():
                    server, client = self.chatting_pair()
                    server.type(b"first from Trinity" + ct.ENTER)
                    client.expect(b"Trinity: first from Trinity" + LINE_END)
                    client.type(b"first from Neo" + ct.ENTER)
                    server.expect(b"Neo: first from Neo" + LINE_END)
                    leaver, stayer = (server, client) if leaving_side == "server" else (client, server)
                    own_prompt = CLIENT_PROMPT if stayer is client else SERVER_PROMPT
                    last_line = b"last before the end"
                    lines = [b"Trinity: first from Trinity", b"Neo: first from Neo", own_prompt + last_line]

                    way_out(self, leaver, stayer, last_line)

                    self.assert_ended_cleanly(stayer)
                    # The conversation with the stayer's own line last, its
                    # prompt, then the line end the chat closes with.
                    Terminal(stayer).wait_for(ct.conversation_top() + lines, own_prompt)
                    self.assertTrue(stayer.screen.endswith(LINE_END + own_prompt + LINE_END + RESET),
                                    stayer.screen[-80:])
                    self.assertEqual(stayer.error_text(), "")

    def test_peer_killed_during_a_two_way_burst(self):
        """Lines in flight both ways when one side is killed: the other keeps
        typing into a connection that is gone, shows only whole lines, each
        side's in its order, and ends with status 0 (a write into the reset
        connection must not end it by SIGPIPE)."""
        count = 200
        for leaving_side in ("server", "client"):
            with self.subTest(leaving=leaving_side), self.finishing():
                server, client = self.chatting_pair()
                leaver, stayer = (server, client) if leaving_side == "server" else (client, server)
                leaver_prompt, stayer_prompt = ((SERVER_PROMPT, CLIENT_PROMPT) if leaver is server
                                                else (CLIENT_PROMPT, SERVER_PROMPT))
                leaver_lines = [b"gone-%04d" % number for number in range(count)]
                stayer_lines = [b"stay-%04d" % number for number in range(count)]
                # Killed once the stayer shows this line of the leaver's, with
                # most of the leaver's lines still to come.
                kill_after = leaver_prompt + leaver_lines[count // 4] + LINE_END

                def kill_when_shown():
                    if leaver.process.poll() is None and kill_after in stayer.screen:
                        leaver.signal(signal.SIGKILL)
                        self.assertEqual(leaver.wait_end(), -signal.SIGKILL)

                # Both type at once, the stayer half of its lines.
                for number, leaver_line in enumerate(leaver_lines):
                    if leaver.process.poll() is None:
                        leaver.type(leaver_line + ct.ENTER)
                    if number < count // 2:
                        stayer.type(stayer_lines[number] + ct.ENTER)
                    leaver._read_available(0)
                    stayer._read_available(0)
                    kill_when_shown()
                def shown_or_gone():
                    leaver._read_available(0)
                    stayer._read_available(0.02)
                    return kill_after in stayer.screen or leaver.process.poll() is not None

                ct.wait_until(shown_or_gone, "the stayer shows %r" % kill_after)
                kill_when_shown()
                # The stayer's other half, typed after the kill.
                typed_after = b"".join(line + ct.ENTER for line in stayer_lines[count // 2:])
                for stayer_line in stayer_lines[count // 2:]:
                    stayer.type(stayer_line + ct.ENTER)
                    stayer._read_available(0)

                # The stayer may have ended before the last keys: once it has
                # given the terminal back, the terminal echoes them itself,
                # after the program's last output. Only such keys may follow.
                stayer.wait_end()
                program_end = stayer.screen.rfind(RESET) + len(RESET)
                echoed = stayer.screen[program_end:]
                self.assertTrue(typed_after.endswith(echoed.replace(b"\r\n", ct.ENTER)), echoed[-80:])
                stayer.screen = stayer.screen[:program_end]
                self.assert_ended_cleanly(stayer)
                self.assertEqual(stayer.error_text(), "")
                shown = rows_shown(stayer)
                # The greeting, the lines, the prompt with whatever was typed
                # after it, then the chat's closing line end.
                self.assertEqual(shown[:2], ct.conversation_top())
                self.assertTrue(stayer.screen.endswith(LINE_END + RESET), stayer.screen[-80:])
                self.assertTrue(shown[-1].startswith(stayer_prompt), shown[-1])
                conversation = shown[2:-1]
                gone = [line[len(leaver_prompt):] for line in conversation if line.startswith(leaver_prompt)]
                stayed = [line[len(stayer_prompt):] for line in conversation if line.startswith(stayer_prompt)]
                self.assertEqual(len(gone) + len(stayed), len(conversation), conversation)
                self.assertEqual(gone, leaver_lines[:len(gone)])
                self.assertGreater(len(gone), count // 4)
                # The key that finds the connection gone ends the line being
                # typed as Enter would (the key itself is dropped): the last
                # own line may be the start of the next one, even empty.
                if stayed and stayed[-1] != stayer_lines[len(stayed) - 1]:
                    cut = stayed.pop()
                    self.assertTrue(stayer_lines[len(stayed)].startswith(cut), cut)
                self.assertEqual(stayed, stayer_lines[:len(stayed)])

    def test_set_up_faults_report_their_own_error_line(self):
        def listening_on(address, family=socket.AF_INET):
            def take_port():
                holder = socket.socket(family)
                # Earlier connections may linger on the port; a listener
                # keeps it all the same.
                holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                holder.bind((address, self.port))
                holder.listen(1)
                return holder
            return take_port

        # Server cases: what holds the port, on either family (the server
        # listens on both).
        holders = [("a plain listener on every address", listening_on("0.0.0.0")),
                   ("a plain listener on loopback only", listening_on("127.0.0.1"))]
        if ct.has_ipv6_loopback():
            holders.append(("an IPv6 listener on ::1 only", listening_on("::1", socket.AF_INET6)))
        for name, take_port in holders:
            with self.subTest(name), self.finishing():
                with take_port():
                    self.assert_server_cannot_take_the_port(self.start())

        # Client cases: an address no connection can be made to. (A
        # refused connection is in test_setup_errors.py.)
        for address in (b"no-such-host.invalid",  # no such name
                        b"256.1.2.3",             # not a dotted address, not a name either
                        b"::1",                   # IPv6, nobody listening there
                        b"[::1"):                 # an unclosed bracket names nothing
            with self.subTest(address=address), self.finishing():
                client = self.start_client(address)
                self.assert_ended_cleanly(client)
                shown = address.decode()
                self.assertEqual(client.error_text(), "\nError could not connect to server at: " + shown + "\n")
                self.assertTrue(client.screen.endswith(
                    on_screen("* Trinity adress: " + shown + "\n- Chat initializing...") + RESET),
                    client.screen[-120:])


if __name__ == "__main__":
    ct.main()
