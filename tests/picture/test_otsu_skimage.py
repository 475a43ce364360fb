"""Otsu's level of `gris measure --threshold otsu` against scikit-image's on the real
pictures scikit-image ships: each reduced and cropped to at most 255 x 255, written as
PGM, measured by gris; its `threshold` must be `threshold_otsu` of the picture (or of
the ROI's part of it with --roi) and its `surf` the count of the pixels above it.

Runs under Debian's own python3 with python3-skimage and python3-numpy (scripts/setup
installs them)."""

import csv
import io
import os
import subprocess
import tempfile
import unittest

import numpy
import skimage.data
from skimage.color import rgb2gray
from skimage.filters import threshold_otsu
from skimage.util import img_as_ubyte

BUILD_DIR = os.environ.get("GRIS_BUILD_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "build")
GRIS = os.path.join(BUILD_DIR, "gris")

# The pictures of skimage.data that Debian's package holds (none is downloaded).
GREY = ("camera", "coins", "moon", "page", "text", "horse", "clock", "brick", "grass",
        "gravel", "checkerboard", "binary_blobs")
COLOUR = ("astronaut", "coffee", "chelsea", "rocket", "immunohistochemistry")
# --roi X,Y,W,H, clipped by the smaller pictures.
ROI = (20, 30, 180, 150)


def grey_levels(name):
    image = getattr(skimage.data, name)()
    if name in COLOUR:
        image = img_as_ubyte(rgb2gray(image))
    elif image.dtype != numpy.uint8:
        image = img_as_ubyte(image)
    return image


def reduced(image):
    """Every k-th pixel along each axis, so that the whole scene fits 255 pixels or
    more on its shorter side, then cropped to 255 x 255 around the middle."""
    step = max(1, min(image.shape) // 255)
    image = image[::step, ::step]
    height, width = image.shape
    top, left = max(0, (height - 255) // 2), max(0, (width - 255) // 2)
    return numpy.ascontiguousarray(image[top:top + 255, left:left + 255])


def write_pgm(path, image):
    height, width = image.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height) + image.tobytes())


class OtsuAgainstScikitImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="gris-otsu-")
        cls.pictures = {}
        for name in GREY + COLOUR:
            image = reduced(grey_levels(name))
            path = os.path.join(cls.folder.name, name + ".pgm")
            write_pgm(path, image)
            cls.pictures[path] = image

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def measure(self, *options):
        """gris measure's rows, by file."""
        done = subprocess.run([GRIS, "--threshold", "otsu", *options, "measure",
                               *self.pictures], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = {row["file"]: row for row in csv.DictReader(io.StringIO(done.stdout))}
        self.assertEqual(sorted(rows), sorted(self.pictures))
        return rows

    def check(self, rows, x, y, width, height):
        """Each row against scikit-image on the part of its picture from (x, y), of
        width x height pixels at most."""
        levels = set()
        for path, image in self.pictures.items():
            with self.subTest(picture=os.path.basename(path)):
                part = image[y:y + height, x:x + width]
                level = int(threshold_otsu(part))
                levels.add(level)
                row = rows[path]
                self.assertEqual(int(row["threshold"]), level)
                shape = part > level
                self.assertEqual(int(row["surf"]), int(shape.sum()))
                if shape.any():
                    ys, xs = numpy.nonzero(shape)
                    self.assertAlmostEqual(float(row["gx"]), x + xs.mean(), places=9)
                    self.assertAlmostEqual(float(row["gy"]), y + ys.mean(), places=9)
        # The pictures differ enough that no single level could pass for them all.
        self.assertGreater(len(levels), 5)

    def test_whole_pictures(self):
        self.check(self.measure(), 0, 0, 255, 255)

    def test_inside_a_roi(self):
        self.check(self.measure("--roi", ",".join(map(str, ROI))), *ROI)


if __name__ == "__main__":
    unittest.main()
