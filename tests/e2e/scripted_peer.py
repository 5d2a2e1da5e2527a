"""The tests' own design-following peer: the key agreement's arithmetic in
Python, sealing and opening through the seal_tool program built beside
sealchat, the fingerprint as the program computes it, and the sealed bytes
of a message as the protocol lines carry them. It can also agree a key with
a server copy over a small prime, prove it, and then chat."""

import hashlib
import os
import random
import subprocess

SEAL_TOOL = os.environ.get("SEALCHAT_SEAL_TOOL")
TEST_PRIME = 2 ** 127 - 1  # a prime the test can work with
GENERATOR = 5
VERIFICATION_WORD = b"secure"

# The program's first built-in modulus, which design-following clients send.
OLD_DEFAULT_PRIME = int(
    "451156535994296893343573670063670073400726197122482160966877367842554940747040635258492425493892"
    "985125486139629363219940957950070398285196179431657301020027315448119627961531542888375103313299"
    "853485572236318833037932324872597218852314958406430957865837903944727833365544271697947264813544"
    "622290287616")


def sealed(secret, text):
    """The protocol lines that carry `text` sealed under the key of `secret`."""
    return subprocess.run([SEAL_TOOL, "seal", str(secret)], input=text, capture_output=True,
                          check=True).stdout


def sealed_lines(secret, texts):
    """The protocol lines of each text (no line end in it), sealed one by one."""
    return subprocess.run([SEAL_TOOL, "lines", str(secret)], input=b"".join(t + b"\n" for t in texts),
                          capture_output=True, check=True).stdout


def opened(secret, lines):
    return subprocess.run([SEAL_TOOL, "open", str(secret)], input=b"".join(lines),
                          capture_output=True, check=True).stdout


def read_sealed_message(peer):
    """The lines of one sealed message, from SealedBegin to SealedEnd."""
    lines = [peer.read_line()]
    while lines[-1] not in (b"7 \n", b""):
        lines.append(peer.read_line())
    return lines


def sealed_bytes(lines):
    """The sealed bytes the lines of one sealed message carry."""
    data = b""
    for line in lines:
        if line.startswith(b"5 "):
            data += line[2:-1]
        elif line.startswith(b"8 "):
            data += b"\n"
    return data


def carrying_lines(data):
    """The protocol lines that carry the sealed bytes `data`."""
    lines = [b"6 \n"]
    pieces = data.split(b"\n")
    for i, piece in enumerate(pieces):
        last = i == len(pieces) - 1
        if not last:
            lines += [b"5 " + piece + b"\n", b"8 \n"]
        elif piece:
            lines.append(b"5 " + piece + b"\n")
    return lines + [b"7 \n"]


def fingerprint(prime, client_value, server_value, secret):
    """The 25 digits both screens show, grouped in fives."""
    text = b"%d\n%d\n%d\n%d" % (prime, client_value, server_value, secret)
    number = int.from_bytes(hashlib.sha1(text).digest()[:10], "big")
    digits = "%025d" % number
    return " ".join(digits[i:i + 5] for i in range(0, 25, 5))


def fingerprint_line(digits):
    return "* Fingerprint: " + digits + "\n"


def agree_as_client(peer, prime=TEST_PRIME, exponent_bits=120):
    """Opens the key agreement with a server as a client does (Hello, the
    modulus and a public value at once) and reads the server's value;
    returns the client's value, the server's and the shared secret."""
    exponent = random.getrandbits(exponent_bits)
    client_value = pow(GENERATOR, exponent, prime)
    peer.send(b"1 \n2 %d\n3 %d\n" % (prime, client_value))
    server_value = int(peer.read_line()[2:])
    return client_value, server_value, pow(server_value, exponent, prime)


def secure_with_server(peer):
    """Plays the client's side of the key agreement and its proof with a
    server that has just accepted the peer; returns the shared secret once
    the server's proof and greeting have arrived."""
    _, _, secret = agree_as_client(peer)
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
    case.expect_conversation_start(server, b"Trinity: ")
    return server, peer, secret
