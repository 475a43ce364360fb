"""gris-device.exe under Wine, acting as the device on a COM port.

COM41 of the run's Wine prefix is one end of a pseudo-terminal pair (socat); this
test plays the receiver at the pair's other end, on the Linux side, reading the
frames and answering them. GRIS_BUILD_DIR names the Windows build.
"""
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_over_com_ports import PAIR, WineComPorts  # noqa: E402

BUILD_DIR = os.environ.get("GRIS_BUILD_DIR", "build-windows")
DEVICE_EXE = os.path.join(BUILD_DIR, "gris-device.exe")


def read_exactly(fd, count, timeout):
    data = b""
    deadline = time.monotonic() + timeout
    while len(data) < count:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        data += os.read(fd, count - len(data))
    return data


class DeviceOverComPortTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ports = WineComPorts().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.ports.__exit__(None, None, None)

    def run_device(self, *arguments):
        # A session of its own, so that a Ctrl-C can be sent to its process group.
        return subprocess.Popen(["wine", DEVICE_EXE] + list(arguments), env=self.ports.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)

    def open_receiver(self):
        """The far end of the device's COM port, raw, opened by the test."""
        receiver = os.open(self.ports.devices[PAIR[1]], os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, receiver)
        tty.setraw(receiver)
        termios.tcflush(receiver, termios.TCIOFLUSH)
        return receiver

    def test_frames_cross_the_port_whole_and_their_answers_are_reported(self):
        # A picture with the bytes 17 and 19 (XON and XOFF) among its pixels.
        pixels = bytes([17, 19, 0, 255, 19, 17, 1, 2])
        with tempfile.NamedTemporaryFile(suffix=".pgm", delete=False) as picture:
            picture.write(b"P5\n4 2\n255\n" + pixels)
        self.addCleanup(os.unlink, picture.name)
        receiver = self.open_receiver()
        device = self.run_device("--device", PAIR[0], "--baud", "115200", "--count", "3",
                                 "--interval", "0", "--attach-delay", "0",
                                 "Z:" + picture.name.replace("/", "\\"))
        answers = [b"\xff\x01", b"\xff\x00", b"\xff\x01"]
        for number, answer in enumerate(answers, 1):
            frame = read_exactly(receiver, 2 + len(pixels), 20)
            self.assertEqual(frame, bytes([4, 2]) + pixels, "frame %d" % number)
            os.write(receiver, answer)
        out, err = device.communicate(timeout=60)
        self.assertEqual(device.returncode, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "port %s at 115200 baud" % PAIR[0])
        frames = [line for line in lines if line.startswith("frame ")]
        self.assertEqual(len(frames), 3, out)
        for line, ack in zip(frames, ["255 1", "255 0", "255 1"]):
            self.assertIn(" 4x2 sent 10 bytes fault none expect 1 ack %s rtt " % ack, line)
        self.assertIn("summary frames 3 ack1 2 ack0 1 missing 0 malformed 0 unexpected 1 ",
                      lines[-1])

    def test_a_hang_up_closes_the_port_mid_frame_and_opens_it_again(self):
        receiver = self.open_receiver()
        device = self.run_device("--device", PAIR[0], "--baud", "115200", "--count", "3",
                                 "--interval", "0", "--attach-delay", "0", "--shape", "bar",
                                 "--size", "6x5", "--fault", "hangup", "--fault-every", "2")
        whole = 2 + 6 * 5
        self.assertEqual(len(read_exactly(receiver, whole, 20)), whole)
        os.write(receiver, b"\xff\x01")
        # Frame 2: the first half, then the port is closed and, a second later,
        # opened again for frame 3.
        self.assertEqual(len(read_exactly(receiver, whole // 2, 20)), whole // 2)
        frame = read_exactly(receiver, whole, 20)
        self.assertEqual(len(frame), whole)
        self.assertEqual(frame[:2], bytes([6, 5]))
        os.write(receiver, b"\xff\x01")
        out, err = device.communicate(timeout=60)
        self.assertEqual(device.returncode, 0, err)
        lines = out.splitlines()
        self.assertIn("fault hangup expect none ack none", lines[3])
        self.assertEqual(lines[4:6], ["port hung up", "port attached"])
        self.assertIn("ack 255 1", lines[6])
        self.assertIn("summary frames 3 ack1 2 ack0 0 missing 0 malformed 0 unexpected 0 ",
                      lines[-1])

    def test_ctrl_c_ends_the_run_with_its_summary(self):
        receiver = self.open_receiver()
        device = self.run_device("--device", PAIR[0], "--baud", "115200", "--interval", "10",
                                 "--attach-delay", "0", "--shape", "bar", "--size", "3x3")
        for number in range(1, 6):
            self.assertEqual(len(read_exactly(receiver, 11, 20)), 11, "frame %d" % number)
            os.write(receiver, b"\xff\x01")
        # Wine turns the SIGINT of a terminal's Ctrl-C into the console's Ctrl-C event.
        os.killpg(device.pid, signal.SIGINT)
        try:
            out, err = device.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(device.pid, signal.SIGKILL)
            device.communicate()
            self.fail("gris-device did not end on Ctrl-C")
        self.assertEqual(device.returncode, 0, err)
        summary = out.splitlines()[-1]
        match = re.match(r"summary frames (\d+) ack1 (\d+) ack0 0 missing (\d+) ", summary)
        self.assertIsNotNone(match, summary)
        frames, whole, missing = (int(group) for group in match.groups())
        self.assertGreaterEqual(whole, 5)
        self.assertEqual(frames, whole + missing)
        self.assertLessEqual(missing, 1)  # the frame under way when the stop came

    def test_a_missing_port_is_a_runtime_failure_naming_it(self):
        device = self.run_device("--device", "COM200", "--count", "1")
        _, err = device.communicate(timeout=60)
        self.assertEqual(device.returncode, 1)
        self.assertIn("gris-device: 'COM200': cannot open the device", err)

    def test_the_pseudo_terminal_options_are_usage_errors_naming_them(self):
        for arguments, option in [(["--link", "gris.exe"], "--link"),
                                  (["--device", "COM41", "--com", "5"], "--com"),
                                  (["--force", "--link=x"], "--force"),
                                  (["--link=gris.exe"], "--link")]:
            device = self.run_device(*arguments)
            _, err = device.communicate(timeout=60)
            self.assertEqual(device.returncode, 2, arguments)
            self.assertIn(option + ": pseudo-terminals exist on Linux only", err)


if __name__ == "__main__":
    unittest.main()
