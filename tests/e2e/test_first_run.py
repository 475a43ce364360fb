"""What a first run with options meets: gris started before its device with
--wait-port, the link readout from the start and while a frame comes, a lost port's
message after the key P, the outages in session.txt, and `gris measure` after the
options an alias adds."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from test_reconnect import BAR, Console, no_display_env


def read_session(path):
    with open(path) as f:
        return dict(line.rstrip("\n").split(" = ", 1) for line in f if " = " in line)


class WaitPort(unittest.TestCase):
    def setUp(self):
        self.folder = harness.ProgramFolder()
        self.addCleanup(self.folder.close)
        self.ports = os.path.join(self.folder.path, "ports")

    def run_device(self, com):
        """gris-device linked as ports/COM<com>, sending one 12 x 8 frame and ending."""
        device = subprocess.Popen(
            [harness.GRIS_DEVICE, "--link", self.folder.program, "--com", str(com), "--count",
             "1", "--size", "12x8", "--quiet"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(lambda: device.poll() is None and device.kill())
        return device

    def test_a_port_made_after_the_start_is_waited_for_and_its_outages_recorded(self):
        record = tempfile.mkdtemp(prefix="gris-first-run-")
        self.addCleanup(shutil.rmtree, record, True)
        gris = Console(["--port", "COM44", "--wait-port", "--no-window", "--ports", self.ports,
                        "--record", record], env=no_display_env())
        self.addCleanup(gris.close)
        waiting = gris.expect("^en attente du port : COM44$")
        time.sleep(1.2)  # a few tries while nothing is there
        self.assertIsNone(gris.process.poll(), "gris waits rather than ends")

        first = self.run_device(44)
        found = gris.expect("^port serie trouve : COM44$", timeout=3, after=waiting.end())
        gris.expect("^acquisition reussie 96 byte recus$", after=found.end())
        self.assertIn(" ack1 1 ", first.communicate(timeout=10)[0])

        # The simulator has ended: the port is lost, and stays so after a purge.
        lost = gris.expect("^port serie perdu : COM44$", after=found.end())
        time.sleep(1.0)
        gris.type("p")
        purge = gris.expect("^Purge buffer$", after=lost.end())
        gris.expect("^port serie perdu : COM44$", timeout=2, after=purge.end())

        second = self.run_device(44)
        back = gris.expect("^port serie retrouve : COM44$", timeout=3, after=purge.end())
        gris.expect("^acquisition reussie 96 byte recus$", after=back.end())
        self.assertIn(" ack1 1 ", second.communicate(timeout=10)[0])
        gris.type("q")
        self.assertEqual(gris.process.wait(10), 0)

        (session_folder,) = os.listdir(record)
        session = read_session(os.path.join(record, session_folder, "session.txt"))
        self.assertEqual(session["receptions"], "2")
        # Found lost once (the wait for the first opening is no outage), for the
        # second and more the test slept, and less than the whole run.
        self.assertEqual(session["outages"], "1")
        self.assertRegex(session["outage_seconds"], r"^\d+\.\d{3}$")
        self.assertGreaterEqual(float(session["outage_seconds"]), 1.0)
        self.assertLess(float(session["outage_seconds"]), 10.0)
        with open(os.path.join(record, session_folder, "measures.csv")) as f:
            rows = f.read().splitlines()
        self.assertEqual(len(rows), 3, "the header and one row per reception, none for outages")

    def test_without_wait_port_a_missing_port_ends_the_run_and_says_how_to_wait(self):
        result = subprocess.run(
            [harness.GRIS, "--port", "COM45", "--no-window", "--ports", self.ports],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10,
            env=no_display_env())
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertRegex(result.stderr, r"^gris: cannot open COM45: .*--wait-port")


class StatsFromTheStart(unittest.TestCase):
    def test_the_readout_is_there_at_once_and_tells_how_far_a_slow_frame_has_come(self):
        device = harness.Device()
        self.addCleanup(device.close)
        gris = Console(["--port", device.slave_name, "--no-window", "--stats"],
                       env=no_display_env())
        self.addCleanup(gris.close)
        # At once, before any byte has come, not a second later.
        gris.expect("^Port serie : ")
        start = gris.expect("^flux : 0\\.0 images/s 0\\.0 ko/s 0 % ligne, echecs 0$",
                            timeout=0.6)

        # A 255 x 255 frame trickling in, 4 KiB every quarter second.
        pixels = bytes(c % 256 for c in range(65025))
        device.send(bytes([255, 255]))
        sent = 0
        while sent < 49152:  # 3 s of it
            device.send(pixels[sent:sent + 4096])
            sent += 4096
            time.sleep(0.25)
        # Read while the frame still lacks its last bytes (it fails after a second
        # without any).
        found = gris.expect(r"^flux : .*, en cours : (\d+) / 65025$", timeout=0.5,
                            after=start.end())
        in_flight = int(found.group(1))
        self.assertEqual(in_flight % 512, 0)
        self.assertTrue(0 < in_flight <= sent, in_flight)
        device.send(pixels[sent:])
        self.assertEqual(device.read(2), b"\xff\x01")
        gris.expect("^acquisition reussie 65025 byte recus$")
        gris.type("q")
        self.assertEqual(gris.process.wait(10), 0)


class MeasureAfterTheAliasOptions(unittest.TestCase):
    def test_the_options_an_alias_adds_are_left_aside(self):
        folder = tempfile.mkdtemp(prefix="gris-measure-")
        self.addCleanup(shutil.rmtree, folder, True)
        picture = os.path.join(folder, "bar.pgm")
        with open(picture, "wb") as f:
            f.write(b"P5\n4 2\n255\n" + bytes([200, 200, 200, 200, 0, 0, 0, 0]))
        config = os.path.join(folder, "config")
        os.mkdir(config)
        os.mkdir(os.path.join(config, "ports"))
        with open(os.path.join(config, "gris.ini"), "w") as f:
            f.write("ECHELLE = 3\n")
        result = subprocess.run(
            [harness.GRIS, "--settings", os.path.join(config, "gris.ini"), "--ports",
             os.path.join(config, "ports"), "measure", picture],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        header, row = result.stdout.splitlines()
        self.assertTrue(header.startswith("file,width,height,gx,gy,surf,"), header)
        # The top row of 4 pixels: centroid (1.5, 0), area 4.
        self.assertTrue(row.startswith(picture + ",4,2,1.5,0,4,"), row)


if __name__ == "__main__":
    unittest.main()
