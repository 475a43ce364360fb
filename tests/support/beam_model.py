"""A plain NumPy model of the beam measures, the yardstick gris is checked against.

Written from the description of the measures alone, with whole-array masks and
float64 throughout, for readability rather than speed:

1. The region R: the ROI clipped to the picture, else the whole picture.
2. The background: c and t, the mean and population standard deviation of the
   pixels in R's four corner rectangles, each max(1, floor(0.035 w)) wide and
   max(1, floor(0.035 h)) high (w x h the size of R); then b and s, the same over
   the pixels of R not above c + 3 t. The weights are q = p - b, negatives kept.
3. The moments of a weight v over a set of pixels (x the column, y the row):
   S, the centroid (xc, yc), the second moments sxx, syy, sxy (divided by S); the
   diameters 2 sqrt(2) sqrt(sxx + syy +/- sqrt((sxx - syy)^2 + 4 sxy^2)), the major
   with +; the major axis's direction phi = atan2(2 sxy, sxx - syy) / 2 with y
   down, reported as -phi in degrees folded into (-90, 90].
4. The first estimate: R with v = q where q >= 3 s, else 0.
5. The passes: v = q over the pixels of R whose centres lie in the rectangle
   centred on the last centroid, 3 x major long along the last phi and 3 x minor
   wide, until the centroid and both diameters each move by less than 0.1, or 25
   passes.
6. S <= 0 at any step: no figures. A variance made zero or negative gives a
   diameter of 1, and the passes go on.

In micrometres, x and y are scaled by the pixel sizes and steps 3 to 5 run again
on the same weights: the same arithmetic in the new unit, settling at 0.1 pixel
along both axes (a tenth of the smaller side); the fallback diameter of 1 pixel
is a pixel's length there, its larger side, so that a fallback area still holds
the centre pixel whichever way it lies.
"""

import math
from dataclasses import dataclass
from typing import Optional, Tuple

import numpy as np

MAX_PASSES = 25
SETTLED = 0.1  # in the run's unit
FALLBACK_DIAMETER = 1.0  # pixel


@dataclass
class Figures:
    x: float
    y: float
    major: float
    minor: float
    angle_deg: float
    phi: float  # the major axis in picture coordinates (y down), radians


@dataclass
class Beam:
    background: float
    noise: float  # s, the standard deviation of the unlit pixels
    iterations: int
    pixels: Figures
    micrometres: Optional[Figures]
    # The pixels of the picture that the last pass summed (True inside), for the
    # tests that need to know what the integration area held.
    last_area: np.ndarray


def region_of(width: int, height: int, roi=None) -> Optional[Tuple[int, int, int, int]]:
    """(x, y, w, h) of the region measured, or None when the ROI misses the picture."""
    if roi is None:
        return (0, 0, width, height)
    rx, ry, rw, rh = roi
    left, top = max(rx, 0), max(ry, 0)
    right, bottom = min(rx + rw, width), min(ry + rh, height)
    if right <= left or bottom <= top:
        return None
    return (left, top, right - left, bottom - top)


def background_of(region_pixels: np.ndarray) -> Tuple[float, float]:
    """(b, s) of step 2 for the pixels of R (a 2-D float array)."""
    h, w = region_pixels.shape
    cw = max(1, math.floor(0.035 * w))
    ch = max(1, math.floor(0.035 * h))
    corner = np.zeros_like(region_pixels, dtype=bool)
    corner[:ch, :cw] = True
    corner[:ch, w - cw:] = True
    corner[h - ch:, :cw] = True
    corner[h - ch:, w - cw:] = True
    c = region_pixels[corner].mean()
    t = region_pixels[corner].std()
    unlit = region_pixels[region_pixels <= c + 3 * t]
    return float(unlit.mean()), float(unlit.std())


def moments_of(v: np.ndarray, xs: np.ndarray, ys: np.ndarray, fallback: float):
    """Step 3 for weights v at coordinates xs, ys (arrays of one shape). None when
    S <= 0; else Figures."""
    total = v.sum()
    if total <= 0:
        return None
    xc = (xs * v).sum() / total
    yc = (ys * v).sum() / total
    sxx = ((xs - xc) ** 2 * v).sum() / total
    syy = ((ys - yc) ** 2 * v).sum() / total
    sxy = ((xs - xc) * (ys - yc) * v).sum() / total
    root = math.sqrt((sxx - syy) ** 2 + 4 * sxy ** 2)

    def diameter(variance):
        return 2 * math.sqrt(2) * math.sqrt(variance) if variance > 0 else fallback

    phi = math.atan2(2 * sxy, sxx - syy) / 2
    angle = -math.degrees(phi)
    if angle <= -90:
        angle += 180
    elif angle > 90:
        angle -= 180
    return Figures(float(xc), float(yc), diameter(sxx + syy + root), diameter(sxx + syy - root),
                   angle, phi)


def follow(q: np.ndarray, inside_region: np.ndarray, first_v: np.ndarray, xs, ys,
           settled: float, fallback: float):
    """Steps 4 to 6 in the coordinates xs, ys: (Figures, passes, last area) or None."""
    estimate = moments_of(np.where(inside_region, first_v, 0.0), xs, ys, fallback)
    if estimate is None:
        return None
    area = inside_region
    passes = 0
    while passes < MAX_PASSES:
        cos, sin = math.cos(estimate.phi), math.sin(estimate.phi)
        along = (xs - estimate.x) * cos + (ys - estimate.y) * sin
        across = -(xs - estimate.x) * sin + (ys - estimate.y) * cos
        area = inside_region & (np.abs(along) <= 1.5 * estimate.major) & (
            np.abs(across) <= 1.5 * estimate.minor)
        passes += 1
        following = moments_of(np.where(area, q, 0.0), xs, ys, fallback)
        if following is None:
            return None
        moved = max(abs(following.x - estimate.x), abs(following.y - estimate.y),
                    abs(following.major - estimate.major), abs(following.minor - estimate.minor))
        estimate = following
        if moved < settled:
            break
    return estimate, passes, area


def measure_beam(picture: np.ndarray, roi=None, pixel_size=None) -> Optional[Beam]:
    """The beam measures of a grey picture (rows x columns); roi (x, y, w, h) in
    picture pixels; pixel_size (x_um, y_um). None when there are none."""
    picture = np.asarray(picture, dtype=np.float64)
    height, width = picture.shape
    region = region_of(width, height, roi)
    if region is None:
        return None
    rx, ry, rw, rh = region
    inside = np.zeros(picture.shape, dtype=bool)
    inside[ry:ry + rh, rx:rx + rw] = True

    b, s = background_of(picture[ry:ry + rh, rx:rx + rw])
    q = picture - b
    first_v = np.where(q >= 3 * s, q, 0.0)
    ys, xs = np.mgrid[0:height, 0:width].astype(np.float64)

    in_pixels = follow(q, inside, first_v, xs, ys, SETTLED, FALLBACK_DIAMETER)
    if in_pixels is None:
        return None
    figures, passes, area = in_pixels
    micrometres = None
    if pixel_size is not None:
        x_um, y_um = pixel_size
        pixel = max(x_um, y_um)
        in_um = follow(q, inside, first_v, xs * x_um, ys * y_um, SETTLED * min(x_um, y_um),
                       FALLBACK_DIAMETER * pixel)
        if in_um is None:
            return None
        micrometres = in_um[0]
    return Beam(b, s, passes, figures, micrometres, area)
