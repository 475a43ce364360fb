'use strict';
// The test's own model of what gris measures, worked out independently of gris:
// the pixels above 127 weigh 1; the area, the centroid, the principal second moments
// from the covariance matrix's eigenvalues, and the orientation of the axis about
// which the moment is the larger one, from its eigenvector. And the figures of a
// series: mean, sample standard deviation, peak-to-peak.

const THRESHOLD = 127;

function measure(width, height, pixels) {
  const points = [];
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (pixels[y * width + x] > THRESHOLD) points.push([x, y]);
    }
  }
  const surf = points.length;
  if (surf === 0) {
    return { surf: 0, gx: 0, gy: 0, i1: 0, i2: 0, angleRad: null, angleDeg: null, saturated: 0,
             longAxisDeg: null, major: null, minor: null, eccentricity: null };
  }
  const gx = points.reduce((s, [x]) => s + x, 0) / surf;
  const gy = points.reduce((s, [, y]) => s + y, 0) / surf;
  let a = 0, b = 0, c = 0;  // the sums of dx^2, dy^2, dx dy about the centroid
  for (const [x, y] of points) {
    a += (x - gx) ** 2;
    b += (y - gy) ** 2;
    c += (x - gx) * (y - gy);
  }
  const half = Math.hypot((a - b) / 2, c);
  const i1 = (a + b) / 2 + half, i2 = (a + b) / 2 - half;
  // The moment about an axis of direction u is n.M.n with n square to u: it is
  // largest, I1, when n is the eigenvector of the larger eigenvalue, so the axis runs
  // square to that eigenvector. Degrees as the window gives them (x 180 / 3.14159).
  // The axis's direction is taken in (-90, 90] degrees, as the window's angle is.
  let angleRad = null, angleDeg = null;
  if (half > 1e-9 * (a + b)) {
    const [nx, ny] = Math.abs(c) > 1e-12 ? [c, i1 - a] : a >= b ? [1, 0] : [0, 1];
    angleRad = Math.atan2(nx, -ny);  // u = (-ny, nx), square to n
    if (angleRad > Math.PI / 2) angleRad -= Math.PI;
    if (angleRad <= -Math.PI / 2) angleRad += Math.PI;
    angleDeg = (angleRad * 180) / 3.14159;
  }
  // The long axis runs along that eigenvector; seen with y up its direction changes
  // sign, folded into (-90, 90]; no direction when the two moments are equal.
  let longAxisDeg = 0;
  if (half > 1e-9 * (a + b)) {
    const [vx, vy] = Math.abs(c) > 1e-12 ? [c, i1 - a] : a >= b ? [1, 0] : [0, 1];
    longAxisDeg = (-Math.atan2(vy, vx) * 180) / Math.PI;
    while (longAxisDeg <= -90) longAxisDeg += 180;
    while (longAxisDeg > 90) longAxisDeg -= 180;
  }
  const major = 4 * Math.sqrt(i1 / surf), minor = 4 * Math.sqrt(Math.max(i2, 0) / surf);
  const eccentricity = i1 > 0 ? Math.sqrt(1 - Math.max(i2, 0) / i1) : 0;
  const saturated = pixels.reduce((n, v) => n + (v === 255 ? 1 : 0), 0);
  return { surf, gx, gy, i1, i2, angleRad, angleDeg, saturated, longAxisDeg, major, minor, eccentricity };
}

// Whether two angles in degrees (of the window's 3.14159 kind) name the same axis.
function sameAxis(a, b, tolerance = 1e-6) {
  const halfTurn = 180 * Math.PI / 3.14159;
  const d = (((a - b) % halfTurn) + halfTurn) % halfTurn;
  return Math.min(d, halfTurn - d) <= tolerance;
}

function seriesFigures(values) {
  const n = values.length;
  const mean = values.reduce((s, v) => s + v, 0) / n;
  const sd = Math.sqrt(values.reduce((s, v) => s + (v - mean) ** 2, 0) / (n - 1));
  return { mean, sd, pp: Math.max(...values) - Math.min(...values) };
}

// A binary PGM of a picture, as gris-device sends it and /api/latest.pgm gives it.
function pgm(width, height, pixels) {
  return Buffer.concat([Buffer.from(`P5\n${width} ${height}\n255\n`), Buffer.from(pixels)]);
}

module.exports = { measure, sameAxis, seriesFigures, pgm, THRESHOLD };
