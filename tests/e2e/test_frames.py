"""Frames from a device: shown, measured, acknowledged; broken frames; Q before a frame."""

import os
import signal
import subprocess
import time
import unittest

import harness

SCALE = 1
ORIGIN = harness.PICTURE_ORIGIN


def frame(width, height, pixel):
    return bytes([width, height]) + bytes(pixel(c, r) for r in range(height) for c in range(width))


class Frames(harness.RunningGris):
    def test_frame_is_shown_measured_and_acknowledged(self):
        # A bright 10 x 4 bar in a 40 x 30 frame.
        data = frame(40, 30, lambda c, r: 200 if 5 <= c < 15 and 10 <= r < 14 else 30)
        self.device.send(data)
        self.assertEqual(self.device.read(2), b"\xff\x01")
        shot = harness.shot_until(self.xvfb, lambda s: harness.status_line_text_matches(
            s, 5, "acquisition reussie 1200 byte recus"))
        self.assertTrue(harness.status_line_text_matches(shot, 5, "acquisition reussie 1200 byte recus"))
        self.assertTrue(harness.status_line_text_matches(
            shot, 4, "Gx :9.5; Gy :11.5; Surf :40; I1 :330; I2 :50; angle : -90.0000760198121 degre"))
        self.assertEqual(shot.grey(ORIGIN + 30, ORIGIN + 25), 30)
        self.assertEqual(shot.grey(ORIGIN + 6, ORIGIN + 13), 200)
        self.assertEqual(shot.grey(ORIGIN - 5, ORIGIN - 5), harness.FRAME_GREY, "frame")

    def test_truncated_frame_gets_a_zero_after_the_pixel_timeout(self):
        self.device.send(frame(20, 20, lambda c, r: 99)[:2 + 300])
        started = time.monotonic()
        self.assertEqual(self.device.read(2, timeout=5), b"\xff\x00")
        self.assertGreaterEqual(time.monotonic() - started, 0.9, "not before the 1000 ms timeout")
        shot = harness.shot_until(self.xvfb, lambda s: harness.status_line_text_matches(
            s, 5, "Erreur acquisition 300 byte recus"))
        self.assertTrue(harness.status_line_text_matches(shot, 5, "Erreur acquisition 300 byte recus"))
        # The loop goes on: a good frame afterwards is received.
        self.device.send(frame(3, 3, lambda c, r: 255))
        self.assertEqual(self.device.read(2), b"\xff\x01")

    def test_q_while_bytes_wait_ends_without_receiving(self):
        # The key and the frame both wait when the loop next looks: the key wins.
        os.kill(self.gris.pid, signal.SIGSTOP)
        self.gris.type("q")
        self.device.send(frame(4, 4, lambda c, r: 1))
        time.sleep(0.1)
        os.kill(self.gris.pid, signal.SIGCONT)
        self.assertEqual(self.gris.wait(), 0)
        self.assertEqual(self.device.read(2, timeout=0.5), b"", "no acknowledgement")

class SimulatedDevice(unittest.TestCase):
    """gris-device on one side, gris on the other, as in the demo."""

    @classmethod
    def setUpClass(cls):
        cls.xvfb = harness.Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.close()

    def test_frames_and_a_broken_one_are_acknowledged_as_expected(self):
        folder = harness.ProgramFolder()
        device = subprocess.Popen(
            [harness.GRIS_DEVICE, "--link", folder.program, "--com", "8", "--shape", "ellipse",
             "--size", "120x90", "--count", "4", "--interval", "0", "--fault", "truncate",
             "--fault-every", "3"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        gris = None
        try:
            link = os.path.join(folder.path, "ports", "COM8")
            deadline = time.monotonic() + 10
            while not os.path.lexists(link) and time.monotonic() < deadline:
                time.sleep(0.05)
            gris = harness.Gris(folder, env=self.xvfb.env)
            harness.choose_port(gris, 8)
            out, err = device.communicate(timeout=60)
            frames = [line.split() for line in out.splitlines() if line.startswith("frame ")]
            self.assertEqual(len(frames), 4, out + err)
            for number, fields in enumerate(frames, 1):
                expected = "0" if number == 3 else "1"
                self.assertEqual(fields[fields.index("expect") + 1], expected)
                ack = fields.index("ack")
                self.assertEqual(fields[ack + 1:ack + 3], ["255", expected], " ".join(fields))
            shot = harness.shot_until(self.xvfb, lambda s: harness.status_line_text_matches(
                s, 5, "acquisition reussie 10800 byte recus"))
            self.assertTrue(harness.status_line_text_matches(shot, 5, "acquisition reussie 10800 byte recus"))
            gris.type("q")
            self.assertEqual(gris.wait(), 0)
        finally:
            if device.poll() is None:
                device.kill()
            if gris:
                gris.kill()
            folder.close()


if __name__ == "__main__":
    unittest.main()
