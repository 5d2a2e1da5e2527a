"""A peer played by the test itself: it agrees a key with the program over a
small prime, proves it, and then sends chat lines sealed by the seal_tool
program built beside sealchat."""

import os
import random
import subprocess

import chat_terminal as ct

SEAL_TOOL = os.environ.get("SEALCHAT_SEAL_TOOL")
TEST_PRIME = 2 ** 127 - 1  # a prime the test can work with
GENERATOR = 5
VERIFICATION_WORD = b"secure"


def sealed(secret, text):
    """The protocol lines that carry `text` sealed under the key of `secret`."""
    return subprocess.run([SEAL_TOOL, "seal", str(secret)], input=text, capture_output=True,
                          check=True).stdout


def sealed_lines(secret, texts):
    """The protocol lines of each text (no line end in it), sealed one by one."""
    return subprocess.run([SEAL_TOOL, "lines", str(secret)], input=b"".join(t + b"\n" for t in texts),
                          capture_output=True, check=True).stdout


def read_sealed_message(peer):
    lines = [peer.read_line()]
    while lines[-1] not in (b"7 \n", b""):
        lines.append(peer.read_line())
    return lines


def secure_with_server(peer):
    """Plays the client's side of the key agreement and its proof with a
    server that has just accepted the peer; returns the shared secret once
    the server's proof and greeting have arrived."""
    peer.send(b"1 \n2 %d\n" % TEST_PRIME)
    server_value = int(peer.read_line()[2:])
    exponent = random.getrandbits(120)
    peer.send(b"3 %d\n" % pow(GENERATOR, exponent, TEST_PRIME))
    secret = pow(server_value, exponent, TEST_PRIME)
    read_sealed_message(peer)  # the server's word
    peer.send(sealed(secret, VERIFICATION_WORD))
    read_sealed_message(peer)  # the greeting
    return secret


def chatting_server(case):
    """A server (a copy of the program) chatting with a scripted peer, its
    first prompt drawn: returns the server, the peer and the secret."""
    server = case.start_server()
    peer = case.peer_as_client(server)
    secret = secure_with_server(peer)
    server.expect(ct.CLEAR_SCREEN.encode() + ct.on_screen(ct.GREETING) + b"Trinity: ")
    return server, peer, secret
