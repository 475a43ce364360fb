"""What the beam tests share: PGM files, the beam columns of a CSV row against the
model (tests/support/beam_model.py), and scikit-image's weighted moments."""

import math
import os
import sys

import numpy as np
from skimage import measure

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import beam_model  # noqa: E402
import harness  # noqa: E402

BEAM_NAMES = ("beam_x", "beam_y", "beam_major", "beam_minor", "beam_angle_deg",
              "beam_background", "beam_iterations")
UM_NAMES = ("beam_x_um", "beam_y_um", "beam_major_um", "beam_minor_um")
# The environment of a run without a display, in the C locale.
NO_DISPLAY = {key: value for key, value in os.environ.items()
              if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
NO_DISPLAY["LC_ALL"] = "C"

# gris and the model run the same algorithm on the same levels; their figures
# differ only by the order of the float64 sums, some 1e-13 of the value. 1e-9 of
# the figure's scale leaves room for that and nothing else: a pixel more or less in
# the integration area, or one pass more, moves the figures by 1e-4 or more.
RELATIVE = 1e-9


def write_pgm(path, pixels):
    pixels = np.asarray(pixels, dtype=np.uint8)
    height, width = pixels.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height) + pixels.tobytes())


def read_pgm(path):
    """The grey levels of a binary PGM file as a 2-D array."""
    fields, pixels, _ = harness.read_pgm(path)
    assert fields[0] == b"P5" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(pixels, dtype=np.uint8).reshape(height, width)


def expected_columns(picture, roi=None, pixel_size=None):
    """The model's beam columns of a picture, {name: value or None}."""
    beam = beam_model.measure_beam(picture, roi=roi, pixel_size=pixel_size)
    values = dict.fromkeys(BEAM_NAMES + UM_NAMES)
    if beam is None:
        return values, None
    f = beam.pixels
    values.update(beam_x=f.x, beam_y=f.y, beam_major=f.major, beam_minor=f.minor,
                  beam_angle_deg=f.angle_deg, beam_background=beam.background,
                  beam_iterations=beam.iterations)
    if beam.micrometres is not None:
        um = beam.micrometres
        values.update(beam_x_um=um.x, beam_y_um=um.y, beam_major_um=um.major,
                      beam_minor_um=um.minor)
    return values, beam


def assert_beam_columns(test, row, picture, where, roi=None, pixel_size=None):
    """Every beam column of a CSV row against the model run on the picture; gives the
    model's Beam (None when it has no figures)."""
    expected, beam = expected_columns(picture, roi, pixel_size)
    for name in BEAM_NAMES + UM_NAMES:
        text, want = row[name], expected[name]
        if want is None:
            test.assertEqual(text, "", f"{where} {name}")
            continue
        test.assertNotEqual(text, "", f"{where} {name}: the model has {want!r}")
        if name == "beam_iterations":
            test.assertEqual(int(text), want, f"{where} {name}")
            continue
        got = float(text)
        if name == "beam_angle_deg":
            # A round beam has no direction: its angle is the ratio of two round-off
            # errors. Otherwise the angle is judged in degrees, on a scale of 90.
            if beam.pixels.major - beam.pixels.minor < 1e-6 * beam.pixels.major:
                continue
            scale = 90.0
        elif name.endswith("_um"):
            scale = max(abs(want), beam.micrometres.major, 1.0)
        elif name == "beam_background":
            scale = 255.0
        else:  # centres, and the minor diameter on the major's scale
            scale = max(abs(want), beam.pixels.major, 1.0)
        test.assertLessEqual(abs(got - want), RELATIVE * scale,
                             f"{where} {name}: gris {got!r}, model {want!r}")
    return beam


def skimage_figures(weights):
    """(x, y, major, minor, angle_deg) of a weight array through scikit-image's
    weighted moments: the centroid from measure.moments, the variances along the
    principal axes from measure.inertia_tensor_eigvals (D4-sigma = 4 sqrt), and the
    major axis from NumPy's eigenvectors of the central moments' covariance."""
    weights = np.asarray(weights, dtype=np.float64)
    m = measure.moments(weights, order=1)
    y, x = m[1, 0] / m[0, 0], m[0, 1] / m[0, 0]
    mu = measure.moments_central(weights, center=(y, x), order=2)
    large, small = measure.inertia_tensor_eigvals(weights)
    covariance = np.array([[mu[0, 2], mu[1, 1]], [mu[1, 1], mu[2, 0]]]) / mu[0, 0]
    _, vectors = np.linalg.eigh(covariance)
    ex, ey = vectors[:, 1]  # x right, y down
    angle = (math.degrees(math.atan2(-ey, ex)) + 90) % 180 - 90
    return x, y, 4 * math.sqrt(large), 4 * math.sqrt(small), 90.0 if angle == -90 else angle


def skimage_applies(picture, beam):
    """True when the model's figures are scikit-image's moments of the whole picture:
    no background to take away, and the last integration area holding every lit
    pixel."""
    return (beam is not None and beam.background == 0
            and not np.any((np.asarray(picture) > 0) & ~beam.last_area))
