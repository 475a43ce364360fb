"""The beam model (tests/support/beam_model.py) on cases whose answers are known
without it: worked by hand, or the moments of a sampled Gaussian, which equal the
continuous ones to far below the tolerances used when it is several pixels wide."""

import math
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import beam_model  # noqa: E402


def gaussian(width, height, major, minor, angle_deg, x, y, peak=200.0, background=0.0):
    """Unrounded levels of a Gaussian beam: 1/e^2 diameters major and minor, the major
    axis angle_deg counter-clockwise from x with y up, centred on (x, y)."""
    ys, xs = np.mgrid[0:height, 0:width].astype(float)
    a = math.radians(angle_deg)
    u = (xs - x) * math.cos(a) - (ys - y) * math.sin(a)
    v = (xs - x) * math.sin(a) + (ys - y) * math.cos(a)
    return background + peak * np.exp(-2 * (u ** 2 / (major / 2) ** 2 + v ** 2 / (minor / 2) ** 2))


def principal(covariance):
    """(major, minor, angle_deg) of a covariance in x, y-down coordinates, through
    NumPy's eigen-decomposition: D4-sigma diameters 4 sqrt(eigenvalue), the largest
    eigenvector's direction counter-clockwise with y up, folded into (-90, 90]."""
    values, vectors = np.linalg.eigh(np.asarray(covariance, dtype=float))
    ex, ey = vectors[:, 1]
    angle = math.degrees(math.atan2(-ey, ex))
    angle = (angle + 90) % 180 - 90
    angle = 90.0 if angle == -90 else angle
    return 4 * math.sqrt(values[1]), 4 * math.sqrt(values[0]), angle


class Analytic(unittest.TestCase):
    # A sampled Gaussian of sigma 3 or more has its continuous moments to 1e-9 and
    # more; the integration area (6 sigma along each half axis) leaves out
    # exp(-18) of it, which moves the figures by far less than 1e-5.
    def test_a_gaussian_beam_gives_its_own_diameters_angle_and_centre(self):
        # The picture holds the area whole, and each beam lies on a flat background
        # of 0 or 20, which is taken away whole.
        cases = [  # major, minor, angle, x, y, width, height
            (40, 24, 30, 127, 127, 255, 255),
            (60, 20, -15, 101.3, 88.7, 220, 180),
            (30, 30, 0, 50, 60, 120, 120),
            (50, 16, 90, 80, 85, 160, 170),
            (36, 18, -89, 64.5, 63.25, 128, 128),
        ]
        for i, (major, minor, angle, x, y, width, height) in enumerate(cases):
            background = 20.0 * (i % 2)
            with self.subTest(major=major, minor=minor, angle=angle, background=background):
                beam = beam_model.measure_beam(
                    gaussian(width, height, major, minor, angle, x, y, background=background))
                f = beam.pixels
                self.assertAlmostEqual(beam.background, background, delta=1e-12)
                self.assertAlmostEqual(f.x, x, delta=1e-6)
                self.assertAlmostEqual(f.y, y, delta=1e-6)
                self.assertAlmostEqual(f.major, major, delta=1e-5)
                self.assertAlmostEqual(f.minor, minor, delta=1e-5)
                if major != minor:
                    self.assertAlmostEqual(f.angle_deg, angle, delta=1e-5)
                self.assertLessEqual(beam.iterations, 2)
                self.assertIsNone(beam.micrometres)

    def test_a_background_with_noise_is_taken_away(self):
        rng = np.random.default_rng(5)
        picture = gaussian(200, 200, 40, 24, 30, 100, 100, background=20)
        picture = picture + rng.normal(0, 2, picture.shape)
        beam = beam_model.measure_beam(picture)
        # The unlit pixels are the noise's, and the beam's far tail up to c + 3 t
        # (some 6 above 20): their mean and spread lie a little above 20 and 2.
        self.assertGreater(beam.background, 20)
        self.assertAlmostEqual(beam.background, 20, delta=0.15)
        self.assertAlmostEqual(beam.noise, 2, delta=0.15)
        # Noise over the area (some 120 x 72 pixels of sd 2, against a beam of 75 000)
        # moves the centroid by about 0.09 pixel (one sd: 2 sqrt(sum x^2) / S) and
        # the angle by about 1.6 degrees; the bounds are some 3 sd. The background
        # taken a little high makes every weight of the area that much lighter, most
        # of them far out: the diameters come out a few per cent short, as the
        # standard's practice has them (noise alone moves them by about 1 %).
        f = beam.pixels
        self.assertAlmostEqual(f.x, 100, delta=0.3)
        self.assertAlmostEqual(f.y, 100, delta=0.3)
        self.assertAlmostEqual(f.angle_deg, 30, delta=5)
        self.assertTrue(0.92 * 40 < f.major < 40, f.major)
        self.assertTrue(0.92 * 24 < f.minor < 24, f.minor)

    def test_micrometres_follow_the_scaled_covariance(self):
        # Pixels 2 um wide and 1 um high stretch the beam along x: its covariance in
        # um is S C S, S = diag(2, 1), whose principal axes are not the pixels' ones.
        major, minor, angle = 40, 24, 30
        a = math.radians(angle)
        direction = np.array([math.cos(a), -math.sin(a)])  # y down
        across = np.array([math.sin(a), math.cos(a)])
        covariance = ((major / 4) ** 2 * np.outer(direction, direction)
                      + (minor / 4) ** 2 * np.outer(across, across))
        scale = np.diag([2.0, 1.0])
        want_major, want_minor, want_angle = principal(scale @ covariance @ scale)
        beam = beam_model.measure_beam(gaussian(255, 255, major, minor, angle, 120, 130),
                                       pixel_size=(2.0, 1.0))
        um = beam.micrometres
        self.assertAlmostEqual(um.x, 240, delta=1e-5)
        self.assertAlmostEqual(um.y, 130, delta=1e-5)
        self.assertAlmostEqual(um.major, want_major, delta=1e-4)
        self.assertAlmostEqual(um.minor, want_minor, delta=1e-4)
        self.assertAlmostEqual(um.angle_deg, want_angle, delta=1e-4)
        self.assertGreater(abs(um.angle_deg - angle), 5, "the axes turn, not only stretch")

    def test_the_area_follows_the_beam_and_leaves_a_far_light_out(self):
        # A round beam of 20 (sigma 5, S = 200 pi 100 / 2 = 31 416) at (60, 60), and a
        # light of 9 x 35 = 315 (1 %) 80 pixels to its right. The first estimate holds
        # both: sxx about 25 + 0.01 x 80^2 = 89, so the area reaches 1.5 x 4 sqrt 89
        # = 57 about x = 60.8 and leaves the light out; the next pass has the beam
        # alone, whose area is 30 either side of it.
        picture = gaussian(170, 120, 20, 20, 0, 60, 60)
        picture[59:62, 139:142] += 35
        beam = beam_model.measure_beam(picture)
        f = beam.pixels
        self.assertEqual(beam.iterations, 2)
        self.assertAlmostEqual(f.x, 60, delta=1e-5)
        self.assertAlmostEqual(f.y, 60, delta=1e-5)
        self.assertAlmostEqual(f.major, 20, delta=1e-4)
        self.assertAlmostEqual(f.minor, 20, delta=1e-4)
        self.assertFalse(beam.last_area[60, 140])
        self.assertTrue(beam.last_area[60, 89] and beam.last_area[31, 60])
        self.assertFalse(beam.last_area[60, 91] or beam.last_area[29, 60])

    def test_the_roi_measures_only_its_beam(self):
        picture = (gaussian(200, 120, 30, 20, 0, 50, 60)
                   + gaussian(200, 120, 30, 20, 60, 150, 60, peak=150))
        left = beam_model.measure_beam(picture, roi=(0, 0, 100, 120)).pixels
        right = beam_model.measure_beam(picture, roi=(100, -10, 150, 200)).pixels
        self.assertAlmostEqual(left.x, 50, delta=1e-4)
        self.assertAlmostEqual(left.major, 30, delta=1e-3)
        self.assertAlmostEqual(right.x, 150, delta=1e-4)
        self.assertAlmostEqual(right.angle_deg, 60, delta=1e-3)
        self.assertIsNone(beam_model.measure_beam(picture, roi=(200, 0, 10, 10)))


class ByHand(unittest.TestCase):
    def test_background_of_corners_and_unlit_pixels(self):
        # 30 x 30: corners of 1 x 1 (floor(0.035 x 30) = 1) at 8, 12, 8, 12: c = 10,
        # t = 2, so levels up to 16 are unlit; 15 is, 40 and 60 are not. The unlit
        # are 898 pixels summing to 898 x 10 + 5, their deviations' squares 4 x 4
        # plus 25 (less the mean's shift squared).
        picture = np.full((30, 30), 10.0)
        picture[0, 0], picture[0, 29], picture[29, 0], picture[29, 29] = 8, 12, 8, 12
        picture[10, 10], picture[20, 20], picture[5, 5] = 40, 60, 15
        b, s = beam_model.background_of(picture)
        mean = 10 + 5 / 898
        self.assertAlmostEqual(b, mean, delta=1e-12)
        self.assertAlmostEqual(s, math.sqrt((16 + 25) / 898 - (5 / 898) ** 2), delta=1e-12)

    def test_corners_are_3_5_percent_of_the_sides(self):
        # 60 x 40: corners 2 wide (floor 2.1) and 1 high (floor 1.4); a level of 50 in
        # column 1 of row 0 is inside one, in column 2 it is not.
        for column, inside in ((1, True), (2, False)):
            picture = np.zeros((40, 60))
            picture[0, column] = 50
            b, _ = beam_model.background_of(picture)
            # Inside: c = 50 / 8, t > 0, and 50 is within c + 3 t (sqrt(7) sd),
            # so the mean of all is 50 / 2400; outside the corners are 0 and 50 lit.
            self.assertAlmostEqual(b, 50 / 2400 if inside else 0.0, delta=1e-12)

    def test_two_pixels_give_a_diameter_of_1_across(self):
        # 10 x 10 of 10 with (4, 5) and (5, 5) at 110: b = 10, s = 0, weights 100 and
        # 100. xc = 4.5, yc = 5, sxx = 0.25, syy = sxy = 0: major 2 sqrt 2 sqrt 0.5
        # = 2, the minor's variance 0 gives 1. The area, 6 long and 3 wide about the
        # centre, keeps both: the same figures, one pass.
        picture = np.full((10, 10), 10.0)
        picture[5, 4] = picture[5, 5] = 110
        beam = beam_model.measure_beam(picture)
        f = beam.pixels
        self.assertEqual((beam.background, beam.iterations), (10.0, 1))
        for got, want in zip((f.x, f.y, f.major, f.minor, f.angle_deg), (4.5, 5, 2, 1, 0)):
            self.assertAlmostEqual(got, want, delta=1e-12)

    def test_in_micrometres_the_fallback_diameter_is_a_pixel_long(self):
        # The same pair, pixels 2 um wide and 1 um high: x at 8 and 10 um, xc = 9,
        # sxx = 1, major 2 sqrt 2 sqrt 2 = 4; the minor's variance 0 gives a pixel's
        # length, its larger side: 2 um. The area (12 x 6 um) keeps both: one pass.
        picture = np.full((10, 10), 10.0)
        picture[5, 4] = picture[5, 5] = 110
        um = beam_model.measure_beam(picture, pixel_size=(2.0, 1.0)).micrometres
        for got, want in zip((um.x, um.y, um.major, um.minor), (9, 5, 4, 2)):
            self.assertAlmostEqual(got, want, delta=1e-12)

    def test_a_diagonal_pair_lies_at_minus_45_degrees(self):
        # (3, 3) and (4, 4) with y down: the major axis goes down to the right, -45
        # degrees with y up; sxx = syy = sxy = 0.25, the major's variance 1 (d =
        # 2 sqrt 2), the minor's 0.
        picture = np.zeros((8, 8))
        picture[3, 3] = picture[4, 4] = 100
        f = beam_model.measure_beam(picture).pixels
        self.assertAlmostEqual(f.angle_deg, -45, delta=1e-12)
        self.assertAlmostEqual(f.major, 2 * math.sqrt(2), delta=1e-12)
        self.assertEqual(f.minor, 1.0)

    def test_a_standing_pair_lies_at_90_degrees_never_minus_90(self):
        # (3, 3) and (3, 4): sxx = sxy = 0, syy = 0.25; phi = atan2(0, -0.25) / 2 =
        # 90 degrees with y down, -90 with y up, folded into (-90, 90]: 90.
        picture = np.zeros((8, 8))
        picture[3, 3] = picture[4, 3] = 100
        self.assertEqual(beam_model.measure_beam(picture).pixels.angle_deg, 90.0)

    def test_a_flat_picture_has_no_beam(self):
        # Everything is background: every weight is 0, S = 0.
        self.assertIsNone(beam_model.measure_beam(np.full((20, 20), 37.0)))


if __name__ == "__main__":
    unittest.main()
