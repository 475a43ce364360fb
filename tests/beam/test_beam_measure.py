"""`gris measure`'s beam columns against the model of the beam algorithm, on the
pictures scikit-image ships and on spots made here; and, where they apply, against
scikit-image's own weighted moments."""

import csv
import io
import math
import shutil
import subprocess
import tempfile
import os
import unittest

import numpy as np
from skimage import color, data, transform

import beam_checks
from beam_checks import harness

def spot(width, height, major, minor, angle_deg, x, y, peak, background, noise=0.0, seed=0):
    """A rounded Gaussian spot as a camera gives one (the levels gris-device plays)."""
    ys, xs = np.mgrid[0:height, 0:width].astype(float)
    a = math.radians(angle_deg)
    u = (xs - x) * math.cos(a) - (ys - y) * math.sin(a)
    v = (xs - x) * math.sin(a) + (ys - y) * math.cos(a)
    exponent = -2 * (u ** 2 / (major / 2) ** 2 + v ** 2 / (minor / 2) ** 2)
    levels = background + peak * np.exp(exponent)
    levels += np.random.default_rng(seed).normal(0, noise, levels.shape) if noise else 0
    return np.clip(np.round(levels), 0, 255).astype(np.uint8)


def to_grey_bytes(image):
    """A scikit-image picture as 8-bit grey: colour made grey, booleans 0 and 255."""
    image = np.asarray(image)
    if image.ndim == 3:
        image = color.rgb2gray(image[..., :3]) * 255
    elif image.dtype == bool:
        image = image * 255.0
    return np.clip(np.round(image), 0, 255).astype(np.uint8)


def reduced(image, crop=None):
    """Cropped to crop (top, left, height, width) if given, then reduced by the
    smallest whole factor that brings both sides to at most 255 (the mean of each
    block of pixels), as 8-bit grey."""
    grey = to_grey_bytes(image)
    if crop is not None:
        top, left, height, width = crop
        grey = grey[top:top + height, left:left + width]
    factor = max(1, math.ceil(max(grey.shape) / 255))
    small = transform.downscale_local_mean(grey.astype(float), (factor, factor))
    # The last block of a side not a multiple of the factor is padded: left out.
    small = small[:grey.shape[0] // factor, :grey.shape[1] // factor]
    return np.clip(np.round(small), 0, 255).astype(np.uint8)


def shipped_pictures():
    """{name: picture} of scikit-image's own pictures, each at most 255 x 255."""
    return {
        "camera": reduced(data.camera()),
        "coins": reduced(data.coins(), crop=(0, 40, 300, 300)),
        "moon": reduced(data.moon()),
        "text": reduced(data.text()),
        "page": reduced(data.page()),
        "clock": reduced(data.clock()),
        "microaneurysms": reduced(data.microaneurysms()),
        "horse": reduced(data.horse()),
        "astronaut": reduced(data.astronaut(), crop=(0, 100, 300, 300)),
        "hubble_deep_field": reduced(data.hubble_deep_field(), crop=(300, 400, 250, 250)),
        "cell": reduced(data.cell(), crop=(100, 100, 500, 400)),
        "brick": reduced(data.brick()),
    }


def made_spots():
    """{name: picture} of Gaussian spots as a camera would give them."""
    return {
        # No background, no noise, the beam well inside: scikit-image's moments apply.
        "clean_spot": spot(255, 255, 40, 24, 30, 120.3, 131.7, 220, 0),
        "clean_thin_spot": spot(180, 120, 70, 10, -65, 90, 60, 250, 0),
        "clean_round_spot": spot(64, 64, 14, 14, 0, 31.5, 30.25, 180, 0),
        # Background and noise, as a camera has them.
        "noisy_spot": spot(200, 150, 50, 30, 120, 110, 70, 180, 12, noise=3, seed=1),
        "dim_spot": spot(128, 128, 24, 16, 10, 60, 66, 40, 20, noise=5, seed=2),
        # Cut by the picture's edge, and saturated at its centre.
        "edge_spot": spot(160, 120, 60, 40, 0, 150, 20, 200, 5, noise=1, seed=3),
        "saturated_spot": spot(100, 100, 30, 30, 0, 50, 50, 400, 10, noise=2, seed=4),
        # Nothing lit: no beam.
        "flat": np.full((40, 30), 77, dtype=np.uint8),
    }


class BeamColumnsAgainstTheModel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="gris-beam-")
        cls.pictures = {**shipped_pictures(), **made_spots()}
        cls.paths = {}
        for name, picture in cls.pictures.items():
            assert picture.shape[0] <= 255 and picture.shape[1] <= 255, name
            cls.paths[name] = os.path.join(cls.work, name + ".pgm")
            beam_checks.write_pgm(cls.paths[name], picture)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def measure(self, *options):
        """{name: CSV row} of `gris [options] measure` on every picture."""
        names = list(self.paths)
        process = subprocess.run([harness.GRIS, *options, "measure",
                                  *(self.paths[n] for n in names)],
                                 capture_output=True, text=True, env=beam_checks.NO_DISPLAY,
                                 timeout=60)
        self.assertEqual(process.returncode, 0, process.stderr)
        rows = list(csv.DictReader(io.StringIO(process.stdout)))
        self.assertEqual([row["file"] for row in rows], [self.paths[n] for n in names])
        return dict(zip(names, rows))

    def check_all(self, options, roi=None, pixel_size=None):
        rows = self.measure(*options)
        beams = {}
        for name, row in rows.items():
            with self.subTest(picture=name, options=" ".join(options)):
                beams[name] = beam_checks.assert_beam_columns(
                    self, row, self.pictures[name], name, roi=roi, pixel_size=pixel_size)
        return rows, beams

    def test_without_options(self):
        rows, beams = self.check_all(())
        for name, row in rows.items():
            self.assertEqual(row["threshold"], "127", name)
            self.assertTrue(all(row[n] == "" for n in beam_checks.UM_NAMES), name)
        # Every made spot has a beam, the flat picture none (many of the shipped
        # scenes have none either: their weights sum to zero or less in a pass).
        self.assertIsNone(beams["flat"])
        self.assertTrue(all(beams[n] is not None for n in made_spots() if n != "flat"))

    def test_with_a_roi(self):
        # Inside every picture, and one that runs past the right and bottom edges of
        # the smaller ones: coordinates stay the picture's.
        for roi in ((30, 20, 90, 70), (60, 40, 250, 250)):
            self.check_all(("--roi", ",".join(map(str, roi))), roi=roi)

    def test_a_roi_that_misses_the_picture_has_no_beam(self):
        # From (250, 250): past the smaller pictures, whose beam columns are empty.
        rows, beams = self.check_all(("--roi", "250,250,5,5"), roi=(250, 250, 5, 5))
        missed = [n for n, p in self.pictures.items() if min(p.shape) <= 250]
        self.assertIn("noisy_spot", missed)
        for name in missed:
            self.assertIsNone(beams[name], name)
            self.assertTrue(all(rows[name][c] == "" for c in beam_checks.BEAM_NAMES), name)

    def test_with_pixels_a_tenth_of_a_micrometre(self):
        # Settling at a tenth of a pixel, not of a micrometre: 0.1 um here is 2 pixels.
        self.check_all(("--pixel-size", "0.1x0.05"), pixel_size=(0.1, 0.05))

    def test_with_pixels_2_um_wide_and_1_um_high(self):
        rows, beams = self.check_all(("--pixel-size", "2x1"), pixel_size=(2.0, 1.0))
        # The micrometre run is not the pixels' one scaled: with the axes turned off
        # the pixels' ones, the diameters do not scale by 2 or 1.
        clean = beams["clean_spot"]
        self.assertAlmostEqual(clean.micrometres.x, 2 * clean.pixels.x, delta=1e-9)
        self.assertAlmostEqual(clean.micrometres.y, clean.pixels.y, delta=1e-9)
        self.assertNotAlmostEqual(clean.micrometres.major, 2 * clean.pixels.major, delta=1)

    def test_clean_spots_against_scikit_image_moments(self):
        rows = self.measure()
        checked = []
        for name, picture in self.pictures.items():
            beam = beam_checks.beam_model.measure_beam(picture)
            if not beam_checks.skimage_applies(picture, beam):
                continue
            checked.append(name)
            with self.subTest(picture=name):
                x, y, major, minor, angle = beam_checks.skimage_figures(picture)
                row = rows[name]
                scale = max(major, 1.0)
                for column, want in (("beam_x", x), ("beam_y", y), ("beam_major", major),
                                     ("beam_minor", minor)):
                    self.assertLessEqual(abs(float(row[column]) - want),
                                         beam_checks.RELATIVE * max(abs(want), scale),
                                         f"{name} {column}: {row[column]} against {want!r}")
                if major - minor > 1e-6 * major:
                    self.assertLessEqual(abs(float(row["beam_angle_deg"]) - angle), 1e-7,
                                         f"{name} angle: {row['beam_angle_deg']} against {angle}")
        self.assertEqual(sorted(checked), ["clean_round_spot", "clean_spot", "clean_thin_spot"])


if __name__ == "__main__":
    unittest.main()
