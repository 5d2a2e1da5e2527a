"""One side of a connected pair goes away while the channel is being
secured: the other notices, keeps its securing line, ends with status 0
and leaves its terminal as it found it."""

import signal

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


class PeerLeaves(ct.ChatTestCase):
    def test_the_other_side_ends_with_status_0(self):
        for leaving_side in ("server", "client"):
            for way_out, status in WAYS_OUT:
                with self.subTest(leaving=leaving_side, way=way_out.__name__):
                    server, client = self.connected_pair()
                    leaver, stayer = (server, client) if leaving_side == "server" else (client, server)
                    way_out(leaver)
                    self.assertEqual(leaver.wait_end(), status)
                    if way_out in (terminate, press_ctrl_c):
                        self.assertEqual(leaver.mode(), leaver.mode_before)
                    self.assert_ended_cleanly(stayer)
                    self.assertTrue(stayer.screen.endswith(b"\r" + on_screen("\n") + ct.COLOUR_RESET.encode()),
                                    stayer.screen[-40:])
                    self.assertEqual(stayer.error_text(), "")
                    ct.wait_port_free()  # the next pair needs the port


if __name__ == "__main__":
    ct.main()
