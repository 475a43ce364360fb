"""End to end: gris-device plays Gaussian spots at a camera's line rate to a
recording gris; every recorded row's beam columns against the model run on the
row's own picture, and its figures near the spot that was played."""

import csv
import glob
import os
import re
import shutil
import tempfile
import unittest

import beam_checks
from beam_checks import harness

FRAMES = 4


class PlayedSpot:
    def __init__(self, name, size, seed, major, minor, angle, x, y, peak, background, noise):
        self.name, self.size, self.seed = name, size, seed
        self.major, self.minor, self.angle, self.x, self.y = major, minor, angle, x, y
        self.peak, self.background, self.noise = peak, background, noise

    def device_args(self):
        spot = (f"major={self.major},minor={self.minor},angle={self.angle},x={self.x},"
                f"y={self.y},peak={self.peak},background={self.background},noise={self.noise}")
        return ["--size", self.size, "--spot", spot, "--seed", str(self.seed)]


# How near the played spot the measures lie. Without noise only the rounding of the
# levels to whole numbers moves them: it drops the tails below half a level, some
# 0.5 % of the diameters. With noise, the model's figures on 40 spots of each of the
# noisy kinds below drawn with NumPy's generator lay within 0.2 pixel of the centre,
# 0.90 to 1.02 of the diameters and 5.3 degrees of the angle (the background taken
# away is lifted by the noise, which shortens the diameters): the bounds leave
# room around that.
CLEAN = dict(centre=0.01, diameters=(0.99, 1.0), angle=0.05)
NOISY = dict(centre=0.5, diameters=(0.85, 1.05), angle=8.0)

SPOTS = [
    (PlayedSpot("clean", "160x120", 1, 50, 18, -35, 70.3, 64.8, 230, 10, 0), CLEAN),
    (PlayedSpot("noisy", "128x128", 2, 40, 24, 30, 63.5, 63.5, 200, 10, 2), NOISY),
    (PlayedSpot("thin", "200x160", 3, 60, 20, -50, 80, 90, 220, 30, 2), NOISY),
]


class PlayedSpots(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="gris-beam-spots-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def record(self, spot):
        """Plays FRAMES frames of the spot to gris recording them; gives the
        recording's folder."""
        folder = harness.ProgramFolder()
        self.addCleanup(folder.close)
        device = harness.start_simulator(self, folder, 40, *spot.device_args(), "--count",
                                         str(FRAMES), "--interval", "0", "--pace", "4000000",
                                         "--quiet")
        runs = os.path.join(self.work, spot.name)
        gris = harness.Gris(folder, env=beam_checks.NO_DISPLAY,
                            args=("--port", "COM40", "--no-window", "--record", runs,
                                  "--frames", str(FRAMES)))
        self.addCleanup(gris.kill)
        self.assertEqual(gris.wait(timeout=60), 0, gris.text())
        out, err = device.communicate(timeout=30)
        self.assertIn(f"summary frames {FRAMES} ack1 {FRAMES} ack0 0 missing 0", out, err)
        match = re.search(r"^enregistrement : (.*)$", gris.text(), re.MULTILINE)
        self.assertIsNotNone(match, gris.text())
        return match.group(1)

    def test_recorded_beam_columns_against_the_model_and_the_played_spot(self):
        for spot, near in SPOTS:
            with self.subTest(spot=spot.name):
                path = self.record(spot)
                with open(os.path.join(path, "measures.csv"), newline="") as f:
                    rows = list(csv.DictReader(f))
                self.assertEqual([row["index"] for row in rows],
                                 [str(i) for i in range(1, FRAMES + 1)])
                self.assertEqual(len(glob.glob(os.path.join(path, "*.pgm"))), FRAMES)
                pictures = []
                for row in rows:
                    where = f"{spot.name} row {row['index']}"
                    self.assertEqual(row["whole"], "1", where)
                    picture = beam_checks.read_pgm(
                        os.path.join(path, f"{int(row['index']):06d}.pgm"))
                    pictures.append(picture.tobytes())
                    beam = beam_checks.assert_beam_columns(self, row, picture, where)
                    self.assertIsNotNone(beam, where)
                    self.assert_near(row, spot, near, where)
                # Noise is drawn anew for each frame; a clean spot is the same each time.
                self.assertEqual(len(set(pictures)), 1 if spot.noise == 0 else FRAMES)

    def assert_near(self, row, spot, near, where):
        x, y = float(row["beam_x"]), float(row["beam_y"])
        self.assertLessEqual(abs(x - spot.x), near["centre"], f"{where} beam_x {x}")
        self.assertLessEqual(abs(y - spot.y), near["centre"], f"{where} beam_y {y}")
        low, high = near["diameters"]
        for column, played in (("beam_major", spot.major), ("beam_minor", spot.minor)):
            ratio = float(row[column]) / played
            self.assertTrue(low <= ratio <= high, f"{where} {column} {row[column]} of {played}")
        self.assertLessEqual(abs(float(row["beam_angle_deg"]) - spot.angle), near["angle"],
                             f"{where} beam_angle_deg {row['beam_angle_deg']}")


if __name__ == "__main__":
    unittest.main()
