'use strict';
// The test's own model of what gris measures, worked out independently of gris:
// the pixels above 127 weigh 1; the area, the centroid, the principal second moments
// from the covariance matrix's eigenvalues, and the orientation of the axis about
// which the moment is the larger one, from its eigenvector. Otsu's level and the
// beam's second-moment diameters, as a spot analyst takes them. And the figures of a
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

// Otsu's level of the pixels of `region` ({x, y, width, height}, inside the picture):
// the level t that maximises the between-class variance of its histogram, the pixels
// up to t on one side and those above on the other; the first such t on a tie.
function otsuLevel(width, pixels, region) {
  const histogram = new Array(256).fill(0);
  for (let y = region.y; y < region.y + region.height; y++) {
    for (let x = region.x; x < region.x + region.width; x++) histogram[pixels[y * width + x]]++;
  }
  const total = region.width * region.height;
  const sum = histogram.reduce((s, n, level) => s + n * level, 0);
  let best = -1, level = 0, below = 0, belowSum = 0;
  for (let t = 0; t < 255; t++) {
    below += histogram[t];
    belowSum += histogram[t] * t;
    const above = total - below;
    if (below === 0 || above === 0) continue;
    const between = below * above * (belowSum / below - (sum - belowSum) / above) ** 2;
    if (between > best) { best = between; level = t; }
  }
  return best < 0 ? pixels[region.y * width + region.x] : level;
}

// The beam as a spot analyst measures it (second moments of the intensity with the
// background taken away, in an integration area that follows the beam), worked out
// step by step: {x, y, major, minor, angleDeg, background, iterations}, in picture
// pixels (`scale` [sx, sy] multiplies the coordinates, for micrometres), or null.
function beam(width, height, pixels, region = { x: 0, y: 0, width, height }, scale = [1, 1]) {
  const inRegion = [];
  for (let y = region.y; y < region.y + region.height; y++) {
    for (let x = region.x; x < region.x + region.width; x++) inRegion.push([x, y, pixels[y * width + x]]);
  }
  const meanAndSd = (values) => {
    const mean = values.reduce((s, v) => s + v, 0) / values.length;
    return [mean, Math.sqrt(values.reduce((s, v) => s + (v - mean) ** 2, 0) / values.length)];
  };
  // The background: the corners first, then every pixel no brighter than they allow.
  const cw = Math.max(1, Math.floor(0.035 * region.width));
  const ch = Math.max(1, Math.floor(0.035 * region.height));
  const corner = ([x, y]) => (x - region.x < cw || region.x + region.width - 1 - x < cw) &&
    (y - region.y < ch || region.y + region.height - 1 - y < ch);
  const [c, t] = meanAndSd(inRegion.filter(corner).map(([, , p]) => p));
  const [b, s] = meanAndSd(inRegion.filter(([, , p]) => p <= c + 3 * t).map(([, , p]) => p));
  const [sx, sy] = scale;
  const moments = (weight) => {
    let sum = 0, mx = 0, my = 0;
    for (const point of inRegion) {
      const v = weight(point);
      sum += v; mx += sx * point[0] * v; my += sy * point[1] * v;
    }
    if (!(sum > 0)) return null;
    const xc = mx / sum, yc = my / sum;
    let sxx = 0, syy = 0, sxy = 0;
    for (const point of inRegion) {
      const v = weight(point), dx = sx * point[0] - xc, dy = sy * point[1] - yc;
      sxx += dx * dx * v; syy += dy * dy * v; sxy += dx * dy * v;
    }
    sxx /= sum; syy /= sum; sxy /= sum;
    const root = Math.sqrt((sxx - syy) ** 2 + 4 * sxy * sxy);
    const diameter = (variance) => (variance > 0 ? 2 * Math.SQRT2 * Math.sqrt(variance) : 1);
    return { x: xc, y: yc, major: diameter(sxx + syy + root), minor: diameter(sxx + syy - root),
             phi: Math.atan2(2 * sxy, sxx - syy) / 2 };
  };
  let last = moments(([, , p]) => (p - b >= 3 * s ? p - b : 0));
  if (!last) return null;
  let iterations = 0;
  while (iterations < 25) {
    const { x: xc, y: yc, major, minor, phi } = last;
    const inside = ([x, y]) => {
      const dx = sx * x - xc, dy = sy * y - yc;
      return Math.abs(dx * Math.cos(phi) + dy * Math.sin(phi)) <= 1.5 * major &&
        Math.abs(-dx * Math.sin(phi) + dy * Math.cos(phi)) <= 1.5 * minor;
    };
    const next = moments((point) => (inside(point) ? point[2] - b : 0));
    iterations++;
    if (!next) return null;
    const settled = ['x', 'y', 'major', 'minor'].every((k) => Math.abs(next[k] - last[k]) < 0.1);
    last = next;
    if (settled) break;
  }
  let angleDeg = (-last.phi * 180) / Math.PI;
  if (angleDeg <= -90) angleDeg += 180;
  if (angleDeg > 90) angleDeg -= 180;
  return { x: last.x, y: last.y, major: last.major, minor: last.minor, angleDeg, background: b,
           iterations };
}

// A binary PGM of a picture, as gris-device sends it and /api/latest.pgm gives it.
function pgm(width, height, pixels) {
  return Buffer.concat([Buffer.from(`P5\n${width} ${height}\n255\n`), Buffer.from(pixels)]);
}

module.exports = { measure, otsuLevel, beam, sameAxis, seriesFigures, pgm, THRESHOLD };
