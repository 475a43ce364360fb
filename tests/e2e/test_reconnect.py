"""A port whose device goes away and comes back: gris says it is lost, sleeps while
it is away, keeps answering keys, opens it again by its name and receives again.
With and without options, from gris-device's hang-up and from the test's own
pseudo-terminals behind a link that is pointed at a new one, as an adapter that
comes back under a new /dev/ttyUSB number keeps its /dev/serial/by-id name."""

import os
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest

import harness


def frame(width, height, pixel):
    return bytes([width, height]) + bytes(pixel(c, r) for r in range(height) for c in range(width))


BAR = frame(12, 8, lambda c, r: 220 if r == 3 else 10)


class Console:
    """gris started with options, its console on pipes: a byte written is a key."""

    def __init__(self, args, env=None):
        self.process = subprocess.Popen(
            [harness.GRIS] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, env=env, bufsize=0)
        self.output = b""

    def text(self):
        return self.output.decode(errors="replace")

    def expect(self, pattern, timeout=10, after=0):
        """Waits until `pattern` (a regular expression) appears at or after character
        `after` of the output; gives the match."""
        deadline = time.monotonic() + timeout
        while True:
            found = re.compile(pattern, re.M).search(self.text(), after)
            if found:
                return found
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{pattern!r} never shown; console so far:\n{self.text()}")
            ready, _, _ = select.select([self.process.stdout], [], [], min(left, 0.2))
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk and self.process.poll() is not None:
                    raise AssertionError(f"gris ended; console:\n{self.text()}")
                self.output += chunk

    def type(self, keys):
        self.process.stdin.write(keys.encode())

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(10)
        for stream in (self.process.stdin, self.process.stdout):
            stream.close()


def no_display_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


class LinkPointedElsewhere(unittest.TestCase):
    """The port given as a path to a link; the device behind it goes away, and a new
    one appears behind the same link."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="gris-reconnect-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.link = os.path.join(self.folder, "usb-Lab_Camera_0001-if00-port0")
        self.first = harness.Device()
        self.addCleanup(self.first.close)
        os.symlink(self.first.slave_name, self.link)

    def test_the_link_is_followed_to_the_new_device_and_the_wait_costs_nothing(self):
        gris = Console(["--port", self.link, "--no-window"], env=no_display_env())
        self.addCleanup(gris.close)
        gris.expect("^Port serie : " + re.escape(self.link) + "$")
        self.first.send(BAR)
        self.assertEqual(self.first.read(2), b"\xff\x01")

        # The adapter comes back later under another device: made now, while the
        # first still holds its number, so that the two surely differ.
        second = harness.Device()
        self.addCleanup(second.close)
        self.assertNotEqual(second.slave_name, self.first.slave_name)

        # Unplugged: the device goes, and so does its name.
        self.first.close()
        os.remove(self.link)
        lost = gris.expect("^port serie perdu : " + re.escape(self.link) + "$")

        # While it is away, gris sleeps between its tries and still obeys keys.
        before = gris.cpu_seconds()
        time.sleep(3)
        self.assertLess(gris.cpu_seconds() - before, 0.03, "more than 1 % of a core while away")
        gris.type("g")
        # The first test picture after start: its area is known to be 1884 pixels.
        gris.expect(r"^Gx :64\.36411\d*; Gy :63\.56104\d*; Surf :1884; ", timeout=2,
                    after=lost.end())

        # Plugged in again, as the other pseudo-terminal behind the same name.
        os.symlink(second.slave_name, self.link)
        gris.expect("^port serie retrouve : " + re.escape(self.link) + "$", timeout=3)
        second.send(BAR)
        self.assertEqual(second.read(2), b"\xff\x01")
        gris.expect("^acquisition reussie 96 byte recus$", after=lost.end())
        gris.type("q")
        self.assertEqual(gris.process.wait(10), 0)


class SimulatorHangsUp(unittest.TestCase):
    """gris-device closes its line in the middle of a frame and makes it anew at the
    same ports/COM<n> link, as a device that is switched off and on again."""

    def run_device(self, folder, com, count):
        device = subprocess.Popen(
            [harness.GRIS_DEVICE, "--link", folder.program, "--com", str(com), "--size", "40x30",
             "--count", str(count), "--interval", "20", "--fault", "hangup", "--fault-every", "2",
             "--seed", "3"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(lambda: device.poll() is None and device.kill())
        link = os.path.join(folder.path, "ports", f"COM{com}")
        deadline = time.monotonic() + 10
        while not os.path.lexists(link) and time.monotonic() < deadline:
            time.sleep(0.05)
        return device

    def assert_device_saw_every_frame_answered(self, device, count):
        output, _ = device.communicate(timeout=30)
        frames = [line for line in output.splitlines() if line.startswith("frame ")]
        self.assertEqual(len(frames), count, output)
        for line in frames:
            number = int(line.split()[1])
            if number % 2 == 0:
                self.assertIn("fault hangup", line)
            else:
                self.assertIn("ack 255 1", line, output)
        self.assertIn(" unexpected 0 ", output)

    def test_with_options_both_texts_show_and_the_next_frames_are_acknowledged(self):
        folder = harness.ProgramFolder()
        self.addCleanup(folder.close)
        device = self.run_device(folder, 41, 5)
        gris = Console(["--port", "COM41", "--no-window", "--ports",
                        os.path.join(folder.path, "ports")], env=no_display_env())
        self.addCleanup(gris.close)
        first_loss = gris.expect("^port serie perdu : COM41$", timeout=15)
        found = gris.expect("^port serie retrouve : COM41$", timeout=5, after=first_loss.end())
        gris.expect("^acquisition reussie 1200 byte recus$", after=found.end())
        self.assert_device_saw_every_frame_answered(device, 5)
        gris.type("q")
        self.assertEqual(gris.process.wait(10), 0)

    def test_without_options_in_the_window(self):
        xvfb = harness.Xvfb()
        self.addCleanup(xvfb.close)
        folder = harness.ProgramFolder()
        self.addCleanup(folder.close)
        device = self.run_device(folder, 42, 5)
        gris = harness.Gris(folder, env=xvfb.env)
        self.addCleanup(gris.kill)
        harness.choose_port(gris, 42)
        self.assert_device_saw_every_frame_answered(device, 5)
        gris.type("q")
        self.assertEqual(gris.wait(), 0)


if __name__ == "__main__":
    unittest.main()
