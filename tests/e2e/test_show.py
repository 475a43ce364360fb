"""gris show: a recording made by the test stepped through in the window with keys
typed on the console. Each picture shown is checked on screenshots: its results line
against `gris measure` of the same file, its name, rank and recorded time, and its
pixels against the file's; stepping both ways, the ends, Home and End, and a file
cut short in the middle. Then a folder of 10 000 small pictures: the time to the
first one shown, and the memory after stepping through them all."""

import csv
import io
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from test_faults import send_close_request
from test_instrument import NO_DISPLAY, format_real

SCALE = 2
ORIGIN, FRAME_WIDTH = harness.PICTURE_ORIGIN, harness.FRAME_WIDTH
C_LOCALE = {"LC_ALL": "C"}
# What a terminal sends for these keys.
RIGHT, LEFT, HOME, END = "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F"


def results_line(row):
    """Status line 4 for a row of `gris measure`, as the window writes it in the C
    locale: the numbers read back and written with 15 significant digits."""
    def real(name):
        return format_real(float(row[name]))
    return (f"Gx :{real('gx')}; Gy :{real('gy')}; Surf :{row['surf']}; I1 :{real('i1')}; "
            f"I2 :{real('i2')}; angle : {real('angle_deg')} degre")


def read_pgm_pixels(path):
    fields, pixels, _ = harness.read_pgm(path)
    return int(fields[1]), int(fields[2]), pixels


class ShowTest(harness.OnXvfb):
    def setUp(self):
        self.folder = harness.ProgramFolder()
        self.addCleanup(self.folder.close)
        self.work = tempfile.mkdtemp(prefix="gris-show-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def start_show(self, *args):
        gris = harness.Gris(self.folder, env=dict(self.xvfb.env, **C_LOCALE),
                            args=("show", *args))
        self.addCleanup(gris.kill)
        self.assertIsNotNone(self.xvfb.window_geometry(), gris.text())
        return gris

    def shot_showing(self, line5, timeout=10):
        """The first window shot whose line 5 reads `line5`; fails at the deadline."""
        shot = harness.shot_until(
            self.xvfb, lambda s: harness.status_line_text_matches(s, 5, line5), timeout)
        self.assertTrue(harness.status_line_text_matches(shot, 5, line5),
                        f"line 5 never read {line5!r}")
        return shot

    def assert_picture(self, shot, width, height, pixels):
        """Each block shows its pixel's grey, or its inverse where an axis crosses it."""
        inverted = 0
        for row in range(height):
            for column in range(width):
                value = pixels[row * width + column]
                shown = shot.grey(ORIGIN + column * SCALE, ORIGIN + row * SCALE)
                if shown != value:
                    self.assertEqual(shown, 255 - value, (column, row))
                    inverted += 1
        self.assertLessEqual(inverted, 2 * (width + height) // 3 + 6, "only the axes invert")


class SteppingThroughARecording(ShowTest):
    def record(self):
        """Six frames of the turning ellipse at random sizes (a 0 x 0 frame has a row
        and no picture), recorded by gris; gives the recording's folder."""
        runs = os.path.join(self.work, "runs")
        simulator = harness.start_simulator(self, self.folder, 9, "--count", "6", "--interval",
                                            "0", "--random-sizes", "--seed", "31")
        gris = harness.Gris(self.folder, env=NO_DISPLAY,
                            args=("--port", "COM9", "--no-window", "--record", runs))
        self.addCleanup(gris.kill)
        match = re.search(r"^enregistrement : (.*)$", gris.expect("Port serie : COM9\n"),
                          re.MULTILINE)
        out, err = simulator.communicate(timeout=60)
        self.assertIn("summary frames 6 ack1 6", out, err + gris.text())
        gris.expect_count("acquisition reussie", 6)
        gris.type("q")
        self.assertEqual(gris.wait(), 0, gris.text())
        return match.group(1)

    def test_steps_both_ways_stays_at_the_ends_and_goes_past_a_broken_file(self):
        recording = self.record()
        with open(os.path.join(recording, "measures.csv"), newline="") as f:
            times = {row["index"]: row["time"] for row in csv.DictReader(f)}
        names = sorted(name for name in os.listdir(recording) if name.endswith(".pgm"))
        self.assertGreaterEqual(len(names), 4, "enough pictures for the test")
        paths = [os.path.join(recording, name) for name in names]
        measured = subprocess.run([self.folder.program, "measure", *paths], capture_output=True,
                                  text=True, env=NO_DISPLAY, timeout=30)
        self.assertEqual(measured.returncode, 0, measured.stderr)
        rows = list(csv.DictReader(io.StringIO(measured.stdout)))
        pictures = [read_pgm_pixels(path) for path in paths]
        # The third picture cut short, after it was measured.
        width, height, _ = pictures[2]
        with open(paths[2], "r+b") as f:
            f.truncate(os.path.getsize(paths[2]) - 1)
        header = len(f"P5\n{width} {height}\n255\n")
        broken_reason = (f"truncated: {header + width * height - 1} bytes where the picture "
                         f"needs {header + width * height}")
        count = len(names)

        def line5(rank):
            name = names[rank]
            text = f"{name} {rank + 1} / {count} {times[str(int(name[:-4]))]}"
            return text + (f" : illisible ({broken_reason})" if rank == 2 else "")

        gris = self.start_show("--scale", str(SCALE), recording)

        def expect(rank):
            shot = self.shot_showing(line5(rank))
            self.assertTrue(harness.status_line_text_matches(
                shot, 3, "dossier : " + recording))
            if rank == 2:
                self.assertTrue(harness.status_line_text_matches(shot, 4, ""))
                for x, y in ((ORIGIN - 1, ORIGIN - 1), (ORIGIN + 4, ORIGIN + 4), (300, 300)):
                    self.assertEqual(shot.grey(x, y), 0, "the picture area is blank")
                return
            self.assertTrue(harness.status_line_text_matches(shot, 4, results_line(rows[rank])),
                            f"results of {names[rank]}")
            self.assert_picture(shot, *pictures[rank])

        expect(0)
        last = count - 1
        # A key that would wrap round shows itself in the step after it.
        for keys, rank in ((LEFT + RIGHT, 1), (" ", 2), (RIGHT, 3), ("\x7f", 2), ("\x08", 1),
                           (END, last), (RIGHT + " " + LEFT, last - 1), (HOME, 0)):
            gris.type(keys)
            expect(rank)
        gris.type("q")
        self.assertEqual(gris.wait(), 0, gris.text())


class ShowEnds(ShowTest):
    def write_pictures(self, count, width=8, height=8):
        folder = os.path.join(self.work, "pictures")
        os.mkdir(folder)
        for i in range(1, count + 1):
            with open(os.path.join(folder, f"{i:06d}.pgm"), "wb") as f:
                f.write(f"P5\n{width} {height}\n255\n".encode()
                        + bytes((i + c) % 256 for c in range(width * height)))
        return folder

    def test_the_close_button_ends_show(self):
        gris = self.start_show(self.write_pictures(2))
        self.shot_showing("000001.pgm 1 / 2")
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                 harness.WINDOW_TITLE], env=self.xvfb.env, capture_output=True,
                                text=True).stdout.split()[0]
        send_close_request(self.xvfb.display, int(window))
        self.assertEqual(gris.wait(timeout=5), 0, gris.text())

    def test_keys_typed_in_the_window_step_and_end(self):
        gris = self.start_show(self.write_pictures(3))
        self.shot_showing("000001.pgm 1 / 3")
        keyboard = harness.WindowKeyboard(self.xvfb)
        for names, line5 in ((["Right"], "000002.pgm 2 / 3"), (["End"], "000003.pgm 3 / 3"),
                             (["Right", "Left"], "000002.pgm 2 / 3"),
                             (["Home"], "000001.pgm 1 / 3"), (["space"], "000002.pgm 2 / 3"),
                             (["BackSpace"], "000001.pgm 1 / 3")):
            keyboard.key(*names)
            self.shot_showing(line5)
        keyboard.type("q")
        self.assertEqual(gris.wait(), 0, gris.text())

    def test_no_window_and_the_ports_options_are_refused(self):
        for options in (["--no-window"], ["--port", "COM3"], ["--record", self.work]):
            done = subprocess.run([self.folder.program, *options, "show", self.work],
                                  capture_output=True, text=True, env=NO_DISPLAY, timeout=10)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertIn(f"gris: {options[0]}: not for 'gris show'", done.stderr)

    def test_nothing_to_show_ends_with_status_1(self):
        done = subprocess.run([self.folder.program, "show", self.work], capture_output=True,
                              text=True, env=dict(self.xvfb.env, **C_LOCALE), timeout=10)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr,
                         "gris: no picture to show: the folders given hold no PGM file\n")

    def test_ten_thousand_pictures_open_at_once_and_memory_stays_flat(self):
        count = 10000
        folder = self.write_pictures(count)
        with open(os.path.join(folder, "measures.csv"), "w") as f:
            f.write("index,time,width,height\n")
            for i in range(1, count + 1):
                f.write(f"{i},2026-12-15T08:{i // 600 % 60:02d}:{i // 10 % 60:02d}."
                        f"{i % 10}00Z,8,8\n")
        started = time.monotonic()
        gris = self.start_show(folder)
        self.shot_showing("000001.pgm 1 / 10000 2026-12-15T08:00:00.100Z")
        first_shown = time.monotonic() - started
        rss_first = harness.resident_kb(gris.pid)
        for _ in range(count // 100):
            gris.type(" " * 100)
        self.shot_showing("010000.pgm 10000 / 10000 2026-12-15T08:16:40.000Z", timeout=120)
        rss_last = harness.resident_kb(gris.pid)
        print(f"\n10 000 pictures: first shown after {first_shown:.2f} s; resident "
              f"{rss_first} kB at the first, {rss_last} kB at the last")
        # Loose bounds: the figures are measured in scripts/bench.
        self.assertLess(first_shown, 5, "opens at once")
        if os.environ.get("GRIS_SANITIZED") != "1":
            self.assertLess(rss_last - rss_first, 2048, "memory flat")
        gris.type("q")
        self.assertEqual(gris.wait(), 0, gris.text())


if __name__ == "__main__":
    unittest.main()
