"""The README, run and read as a newcomer does: the commands of its "First run"
block run as written, in a scratch folder that holds this build's programs as
build/ (scripts/build is what made them), the bare gris's menu answered on its
console and its window on a private Xvfb display; and the recording's columns, as
the program writes them, wherever the documents list them.

GRIS_BUILD_DIR names the build tree (build/ by default).
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import harness  # noqa: E402

README = os.path.join(SOURCE_DIR, "README.md")
# What a key shows must stay at least this long before the next picture replaces it.
KEY_RESULT_SECONDS = 1.0


def read_text(path):
    with open(path) as f:
        return f.read()


def first_run_commands(readme_text):
    """The commands of the first sh block of the README's "First run" section: each
    as its words, comments left out, and whether it runs in the background (&)."""
    section = readme_text.split("\n## First run\n", 1)[1].split("\n## ", 1)[0]
    block = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
    commands = []
    for line in block.splitlines():
        words = shlex.split(line, comments=True)
        if not words:
            continue
        background = words[-1].endswith("&")
        if background:
            words[-1] = words[-1][:-1]
            words = [word for word in words if word]
        commands.append((words, background))
    return commands


class ProgramAt:
    """What harness.Gris runs: a program path and, here, its arguments."""

    def __init__(self, program):
        self.program = program


class FirstRun(harness.OnXvfb):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="gris-first-run-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        os.mkdir(os.path.join(self.scratch, "build"))
        for program in (harness.GRIS, harness.GRIS_DEVICE):
            shutil.copy2(program, os.path.join(self.scratch, "build"))
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.scratch)

    def start_in_background(self, words):
        process = subprocess.Popen(words, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        self.addCleanup(harness.stop_process, process)
        return process

    def wait_for_a_port_link(self, process):
        """The COM<n> link that the background command made in build/ports."""
        ports = os.path.join("build", "ports")
        deadline = time.monotonic() + 10
        while not (os.path.isdir(ports) and os.listdir(ports)):
            if time.monotonic() > deadline or process.poll() is not None:
                self.fail("the simulator made no link in build/ports: " + process.stderr.read())
            time.sleep(0.05)
        (link,) = os.listdir(ports)
        found = re.fullmatch(r"COM(\d+)", link)
        self.assertIsNotNone(found, link)
        return int(found.group(1))

    def frame_pixels(self, device_words):
        size = "128x128"  # gris-device's own default
        if "--size" in device_words:
            size = device_words[device_words.index("--size") + 1]
        width, height = (int(side) for side in size.split("x"))
        return width * height

    def test_the_readme_commands_show_paced_pictures_until_q(self):
        commands = first_run_commands(read_text(README))
        build_step, (device_words, device_in_background), (gris_words, gris_in_background) = \
            commands
        self.assertEqual(build_step, (["scripts/build"], False))
        self.assertTrue(device_in_background)
        self.assertFalse(gris_in_background)

        device = self.start_in_background(device_words)
        com = self.wait_for_a_port_link(device)
        gris = harness.Gris(ProgramAt(gris_words[0]), env=self.xvfb.env, args=gris_words[1:])
        self.addCleanup(gris.kill)
        harness.choose_port(gris, com)

        received = "acquisition reussie {} byte recus".format(self.frame_pixels(device_words))
        shot = harness.shot_until(
            self.xvfb, lambda s: harness.status_line_text_matches(s, 5, received), timeout=15)
        self.assertTrue(harness.status_line_text_matches(shot, 5, received),
                        f"line 5 never showed {received!r}")
        harness.wait_for_key_mode(gris)
        gris.type("q")
        self.assertEqual(gris.wait(), 0)

        device.send_signal(signal.SIGINT)
        summary = device.communicate(timeout=10)[0]
        self.assertEqual(device.returncode, 0, summary)
        found = re.search(r"summary frames (\d+) ack1 (\d+) .* unexpected (\d+) .*"
                          r"rtt median ([0-9.]+) ms", summary)
        self.assertIsNotNone(found, summary)
        frames, whole, unexpected, rtt_ms = found.groups()
        self.assertGreaterEqual(int(whole), 1, summary)
        self.assertEqual(unexpected, "0", summary)
        # Paced: a frame takes the line's time, so a key's result is seen before
        # the next picture is drawn over it.
        self.assertGreaterEqual(float(rtt_ms) / 1000, KEY_RESULT_SECONDS, summary)


class DocumentedColumns(unittest.TestCase):
    def recorded_header(self):
        """The header of the measures.csv that gris writes for one received frame."""
        record = tempfile.mkdtemp(prefix="gris-columns-")
        self.addCleanup(shutil.rmtree, record, True)
        device = harness.Device()
        self.addCleanup(device.close)
        gris = subprocess.Popen(
            [harness.GRIS, "--port", device.slave_name, "--no-window", "--record", record,
             "--frames", "1"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True)
        self.addCleanup(harness.stop_process, gris)
        time.sleep(0.5)  # the port open and flushed before the frame comes
        device.send(bytes([2, 1, 200, 0]))
        self.assertEqual(device.read(2), b"\xff\x01")
        self.assertEqual(gris.wait(10), 0, gris.stderr.read())
        (session,) = os.listdir(record)
        with open(os.path.join(record, session, "measures.csv")) as f:
            return f.readline().rstrip("\n")

    def test_every_listing_of_the_columns_is_the_recorded_header(self):
        header = self.recorded_header()
        for document in ("README.md", os.path.join("doc", "gris.1.scd")):
            listings = re.findall(r"index,time,[a-z0-9_,]+", read_text(os.path.join(SOURCE_DIR,
                                                                                  document)))
            with self.subTest(document=document):
                self.assertTrue(listings, "no listing of the columns")
                for listing in listings:
                    self.assertEqual(listing, header)


if __name__ == "__main__":
    unittest.main()
