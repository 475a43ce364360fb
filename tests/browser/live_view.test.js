'use strict';
// The live view in headless Chromium, against gris --serve fed by gris-device: what
// the page shows is checked against the frames the test sent and against the test's
// own model of the measures (model.js), never against gris's figures.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch, watchForFaults, chromiumMissing } = require('./browser.js');
const { RealGris, buildMissing, commaLocaleEnv, until } = require('./rig.js');
const { measure, otsuLevel, beam, sameAxis, seriesFigures, pgm } = require('./model.js');

const skip = chromiumMissing();
if (skip) console.log(`# browser tests skipped: ${skip}`);

// ---- frames ---------------------------------------------------------------------------

function frame(width, height, pixel) {
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) pixels[y * width + x] = pixel(x, y);
  return { width, height, pixels };
}

// A tilted ellipse on a background that stops just short of counting (values up to
// 127), its rim at 128 (which counts), its core at 255 when `saturate`, at 254, just
// short of saturating, otherwise.
function tiltedEllipse(width, height, { cx, cy, a, b, turn, saturate }) {
  return frame(width, height, (x, y) => {
    const u = (x - cx) * Math.cos(turn) + (y - cy) * Math.sin(turn);
    const v = -(x - cx) * Math.sin(turn) + (y - cy) * Math.cos(turn);
    const r = (u / a) ** 2 + (v / b) ** 2;
    if (r >= 1) return (x * 7 + y * 13) % 128;
    if (r > 0.8) return 128;
    return r < 0.2 ? (saturate ? 255 : 254) : 200 + ((x + y) % 40);
  });
}

// A small bar, with one pixel more at a corner so that it leans, whose place and
// height move from frame to frame in a known pattern.
function movingBar(i) {
  const left = 8 + (i * 7) % 13, top = 6 + (i * 5) % 11, height = 3 + (i % 3);
  return frame(40, 30, (x, y) =>
    (x >= left && x < left + 6 && y >= top && y < top + height) ||
    (x === left + 6 && y === top + height) ? 210 : 30);
}

// A laser spot: a Gaussian beam whose intensity falls to 1/e² at `wa` along its
// major axis (turned by `turn` radians from x towards y down) and `wb` across, over
// a background of `level` with up to 2 levels of noise either way, from a fixed
// sequence.
function spot(width, height, { cx, cy, wa, wb, turn, peak = 200, level = 20 }) {
  let seed = 12345;
  const noise = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return Math.floor(seed / 2147483648 * 5) - 2; };
  return frame(width, height, (x, y) => {
    const u = (x - cx) * Math.cos(turn) + (y - cy) * Math.sin(turn);
    const v = -(x - cx) * Math.sin(turn) + (y - cy) * Math.cos(turn);
    const value = level + noise() + peak * Math.exp(-2 * ((u / wa) ** 2 + (v / wb) ** 2));
    return Math.max(0, Math.min(255, Math.round(value)));
  });
}

// ---- reading the page ----------------------------------------------------------------

async function text(page, id) {
  return page.$eval(`#${id}`, (element) => element.textContent);
}

// The figures' ids on the page and their names in the model.
const FIGURES = [['gx', 'gx'], ['gy', 'gy'], ['surf', 'surf'], ['i1', 'i1'], ['i2', 'i2'],
                 ['angle', 'angleDeg'], ['long-axis', 'longAxisDeg'], ['major', 'major'],
                 ['minor', 'minor'], ['eccentricity', 'eccentricity']];

// The figures as the tiles show them ({gx: '31.47', ...}) and in full, from their
// hover text, as numbers.
async function results(page) {
  const shown = {}, full = {};
  for (const [id, key] of FIGURES) {
    const figure = await page.$eval(`#${id}`, (e) => ({ text: e.textContent, title: e.title }));
    shown[key] = figure.text;
    full[key] = parseFloat(figure.title);
  }
  return { shown, full };
}

// Checks a figure written for reading against the model's `expected`: 4 significant
// digits, or the whole part's digits when it has more, rounded, no digit beyond.
function assertReading(shown, expected, what) {
  if (expected === 0) { assert.equal(shown, '0', what); return; }
  const exponent = Math.floor(Math.log10(Math.abs(expected)));
  const digits = Math.max(4, exponent + 1);
  const step = 10 ** (exponent - digits + 1);
  assert.ok(Math.abs(Number(shown) - expected) <= 0.5001 * step,
            `${what}: page shows ${shown}, the model gives ${expected}`);
  const decimals = (shown.split('.')[1] || '').length;
  assert.ok(decimals <= Math.max(0, digits - 1 - exponent), `${what}: ${shown} has too many digits`);
}

// `angle` (degrees of the 3.14159 kind) turned by half turns to lie nearest `near`.
function nearestAxis(angle, near) {
  const halfTurn = 180 * Math.PI / 3.14159;
  return angle + Math.round((near - angle) / halfTurn) * halfTurn;
}

// Checks every figure of the results against the model: in full on hover, and as
// written for reading on the tile.
function assertFigures({ shown, full }, model) {
  for (const [, key] of FIGURES) {
    const expected = key === 'angleDeg' ? nearestAxis(model.angleDeg, full.angleDeg) :
      key === 'longAxisDeg' ? nearestAxis(model.longAxisDeg, full.longAxisDeg) : model[key];
    assertClose(full[key], expected, `${key} in full`, key === 'angleDeg' ? 1e-7 : 1e-9);
    assertReading(shown[key], expected, key);
  }
}

// The shown picture canvas, the axes canvas and the overlay's, as RGBA bytes.
async function canvases(page) {
  const shot = await page.evaluate(() => {
    const read = (id) => {
      const canvas = document.getElementById(id);
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let binary = '';
      for (let i = 0; i < data.length; i += 8192) {
        binary += String.fromCharCode(...data.subarray(i, i + 8192));
      }
      return { width: canvas.width, height: canvas.height, rgba: btoa(binary) };
    };
    return { picture: read('picture'), axes: read('axes'), overlay: read('overlay') };
  });
  for (const canvas of Object.values(shot)) canvas.rgba = Buffer.from(canvas.rgba, 'base64');
  return shot;
}

async function showsFrame(page, index) {
  return (await text(page, 'frame')).startsWith(`frame ${index},`);
}

// Checks that `canvas` holds `sent` at an integer zoom, pixel for pixel; gives the zoom.
function assertCanvasShows(canvas, sent) {
  const zoom = canvas.width / sent.width;
  assert.ok(Number.isInteger(zoom) && zoom >= 1, `zoom ${zoom}`);
  assert.equal(canvas.height, sent.height * zoom);
  for (let y = 0; y < canvas.height; y++) {
    for (let x = 0; x < canvas.width; x++) {
      const at = (y * canvas.width + x) * 4;
      const grey = sent.pixels[Math.floor(y / zoom) * sent.width + Math.floor(x / zoom)];
      const [r, g, b, alpha] = canvas.rgba.subarray(at, at + 4);
      if (r !== grey || g !== grey || b !== grey || alpha !== 255) {
        assert.fail(`canvas pixel (${x}, ${y}) is ${[r, g, b, alpha]}, the frame's is ${grey}`);
      }
    }
  }
  return zoom;
}

function assertClose(actual, expected, what, tolerance = 1e-9) {
  const scale = Math.max(1, Math.abs(expected));
  assert.ok(Math.abs(actual - expected) <= tolerance * scale,
            `${what}: page shows ${actual}, the model gives ${expected}`);
}

// A figure shown with a few decimals against the model's, to half its last decimal.
function assertRounded(shown, expected, what) {
  const decimals = (shown.split('.')[1] || '').length;
  assert.ok(Math.abs(Number(shown) - expected) <= 0.5 * 10 ** -decimals + 1e-12,
            `${what}: page shows ${shown}, the model gives ${expected}`);
}

// The colours of the overlay: the beam's ellipse and the region's outline.
const isBeam = ([r, g, b, a]) => a > 200 && r > 200 && g < 130 && b > 170;
const isRegion = ([r, g, b, a]) => a > 200 && r > 200 && g > 140 && g < 220 && b < 80;

function pixelAt(canvas, x, y) {
  x = Math.round(x); y = Math.round(y);
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return [0, 0, 0, 0];
  const at = (y * canvas.width + x) * 4;
  return [...canvas.rgba.subarray(at, at + 4)];
}

// How many pixels of `canvas` are of colour `is`.
function countPixels(canvas, is) {
  let count = 0;
  for (let at = 0; at < canvas.rgba.length; at += 4) if (is([...canvas.rgba.subarray(at, at + 4)])) count++;
  return count;
}

// Whether a pixel of colour `is` lies within `reach` canvas pixels of (x, y).
function near(canvas, x, y, is, reach) {
  for (let dy = -reach; dy <= reach; dy++) {
    for (let dx = -reach; dx <= reach; dx++) if (is(pixelAt(canvas, x + dx, y + dy))) return true;
  }
  return false;
}

// Checks that `overlay` holds the ellipse of `expected` (the model's beam): on it at
// every few degrees, nothing of it half way in nor half as far again out. The major
// axis at angleDeg counter-clockwise with y up is (cos, -sin) on the canvas, y down.
function assertEllipse(overlay, expected, zoom) {
  const cx = zoom * (expected.x + 0.5), cy = zoom * (expected.y + 0.5);
  const a = zoom * expected.major / 2, b = zoom * expected.minor / 2;
  const turn = expected.angleDeg * Math.PI / 180;
  const at = (t, k) => [cx + k * (a * Math.cos(t) * Math.cos(turn) + b * Math.sin(t) * Math.sin(turn)),
                        cy + k * (-a * Math.cos(t) * Math.sin(turn) + b * Math.sin(t) * Math.cos(turn))];
  for (let degrees = 0; degrees < 360; degrees += 15) {
    const t = degrees * Math.PI / 180;
    assert.ok(near(overlay, ...at(t, 1), isBeam, 1), `the ellipse passes ${at(t, 1)} (t ${degrees}°)`);
    assert.ok(!near(overlay, ...at(t, 0.5), isBeam, 1), `nothing of the ellipse at ${at(t, 0.5)}`);
    assert.ok(!near(overlay, ...at(t, 1.5), isBeam, 1), `nothing of the ellipse at ${at(t, 1.5)}`);
  }
}

// Checks that `overlay` outlines `region` (picture pixels) on its own outermost
// pixels, and nothing of it just outside or well inside, half way along each side.
function assertRegion(overlay, region, zoom) {
  const [left, top] = [zoom * region.x, zoom * region.y];
  const [right, bottom] = [zoom * (region.x + region.width) - 1, zoom * (region.y + region.height) - 1];
  const [midX, midY] = [(left + right) / 2, (top + bottom) / 2];
  for (const [x, y, outward] of [[left, midY, [-1, 0]], [right, midY, [1, 0]],
                                 [midX, top, [0, -1]], [midX, bottom, [0, 1]]]) {
    assert.ok(isRegion(pixelAt(overlay, x, y)), `the outline at (${x}, ${y})`);
    assert.ok(!isRegion(pixelAt(overlay, x + outward[0], y + outward[1])), `nothing outside (${x}, ${y})`);
    assert.ok(!isRegion(pixelAt(overlay, x - 3 * outward[0], y - 3 * outward[1])), `nothing inside (${x}, ${y})`);
  }
}

// The beam's figures on the page: tile id and the rows' field.
const BEAM_FIGURES = [['threshold', 'threshold'], ['beam-x', 'beam_x'], ['beam-y', 'beam_y'],
                      ['beam-major', 'beam_major'], ['beam-minor', 'beam_minor'],
                      ['beam-angle', 'beam_angle_deg'], ['beam-background', 'beam_background'],
                      ['beam-iterations', 'beam_iterations'], ['beam-x-um', 'beam_x_um'],
                      ['beam-y-um', 'beam_y_um'], ['beam-major-um', 'beam_major_um'],
                      ['beam-minor-um', 'beam_minor_um']];
const BEAM_TRENDS = [['trend-beam-x', 'beam_x'], ['trend-beam-y', 'beam_y'],
                     ['trend-beam-major', 'beam_major'], ['trend-beam-minor', 'beam_minor']];

// The beam's tiles as shown: {id: {text, full, unit, hidden}}, hidden when its row
// of tiles is.
async function beamTiles(page) {
  return page.evaluate((ids) => Object.fromEntries(ids.map((id) => {
    const figure = document.getElementById(id);
    const unit = figure.nextElementSibling;
    return [id, { text: figure.textContent, full: figure.title, unit: unit ? unit.textContent : null,
                  hidden: figure.closest('dl').hidden }];
  })), BEAM_FIGURES.map(([id]) => id));
}

async function apiJson(rig, route) {
  const response = await fetch(new URL(route, rig.url));
  assert.equal(response.status, 200, route);
  return response.json();
}

// ---- the tests ---------------------------------------------------------------------------

test.describe('live view', { skip }, () => {
  let chromium, page, rig;

  test.before(async () => {
    const missing = buildMissing();
    if (missing) throw new Error(missing);
    chromium = await launch();
  });
  test.after(async () => { if (chromium) await chromium.close(); });
  test.beforeEach(async () => {
    rig = new RealGris();
    page = await chromium.browser.newPage();
    page.watch = await watchForFaults(page);
  });
  test.afterEach(async () => {
    const faults = page.watch.faults;
    await page.close();
    await rig.close();
    assert.deepEqual(faults, [], 'the page failed a request, logged an error or threw');
  });

  // While gris is stopped on purpose, the page's requests to it fail.
  function allowGrisGone() {
    page.watch.allow(/ERR_CONNECTION_REFUSED|ERR_INCOMPLETE_CHUNKED_ENCODING|ERR_EMPTY_RESPONSE|ERR_CONNECTION_RESET/);
  }

  async function open() {
    await page.goto(rig.url);
  }

  test('shows the frame at an integer zoom, its axes, its measures, its saturation', async () => {
    const cases = [
      tiltedEllipse(60, 40, { cx: 27.3, cy: 19.6, a: 18, b: 8, turn: 0.5, saturate: true }),
      tiltedEllipse(31, 45, { cx: 15, cy: 22, a: 7, b: 16, turn: -0.3, saturate: false }),
    ];
    for (const [n, sent] of cases.entries()) {
      await rig.sendFrames([sent]);
      if (n === 0) await open();
      await until(`frame ${n + 1} on the page`, () => showsFrame(page, n + 1));
      const model = measure(sent.width, sent.height, sent.pixels);

      const shot = await canvases(page);
      const zoom = assertCanvasShows(shot.picture, sent);

      // The first axis runs from the centroid along the angle for a third of the
      // width, the second square to it for a fifth: half way along each is drawn,
      // the same distance the other way is not.
      const drawn = (x, y) => shot.axes.rgba[(Math.round(y) * shot.axes.width + Math.round(x)) * 4 + 3] > 0;
      const cx = zoom * (model.gx + 0.5), cy = zoom * (model.gy + 0.5);
      const cos = Math.cos(model.angleRad), sin = Math.sin(model.angleRad);
      const half1 = zoom * sent.width / 6, half2 = zoom * sent.width / 10;
      assert.ok(drawn(cx + half1 * cos, cy + half1 * sin), 'first axis drawn');
      assert.ok(!drawn(cx - half1 * cos, cy - half1 * sin), 'first axis runs one way only');
      assert.ok(drawn(cx - half2 * sin, cy + half2 * cos), 'second axis drawn');
      assert.ok(!drawn(cx + half2 * sin, cy - half2 * cos), 'second axis runs one way only');

      const shown = await results(page);
      assert.ok(sameAxis(shown.full.angleDeg, model.angleDeg, 1e-7),
                `angle: page shows ${shown.full.angleDeg}, the model gives ${model.angleDeg}`);
      assertFigures(shown, model);

      const warning = await page.$eval('#saturation', (e) => ({ hidden: e.hidden, text: e.textContent }));
      if (model.saturated > 0) {
        assert.equal(warning.hidden, false);
        assert.match(warning.text, new RegExp(`\\b${model.saturated} pixels at 255`));
      } else {
        assert.equal(warning.hidden, true, `saturation shown: ${warning.text}`);
      }
    }
  });

  test('the PGM button saves the frame shown, byte for byte', async () => {
    const sent = tiltedEllipse(33, 21, { cx: 16, cy: 10, a: 10, b: 5, turn: 1.1, saturate: true });
    await rig.sendFrames([sent]);
    await open();
    await until('the frame on the page', () => showsFrame(page, 1));
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'gris-downloads-'));
    try {
      const session = await page.createCDPSession();
      await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await page.click('#save-pgm');
      const file = path.join(downloads, 'gris-000001.pgm');
      await until('the saved file', () => fs.existsSync(file) && fs.statSync(file).size > 0);
      assert.deepEqual(fs.readFileSync(file), pgm(sent.width, sent.height, sent.pixels));
    } finally {
      fs.rmSync(downloads, { recursive: true, force: true });
    }
  });

  test('trends and stability over the last 100, 1000 and all of a fast series', async () => {
    const count = 1150;
    const series = Array.from({ length: count }, (_, i) => movingBar(i));
    const models = series.map((f) => measure(f.width, f.height, f.pixels));
    await open_after(series);
    await until('the last frame on the page', () => showsFrame(page, count), 30000);
    assert.match(await text(page, 'counts'), new RegExp(`^${count} receptions, ${count} whole, 0 failed`));

    for (const [choice, size] of [['all', count], ['100', 100], ['1000', 1000]]) {
      await page.click(`.choice button[data-window="${choice}"]`);
      const last = models.slice(-size);
      await until(`the trends over ${size}`, async () =>
        (await text(page, 'trend-gx-caption')).startsWith(`${size} measured`));
      // The captions follow each change at once; the plots and the stability view
      // are redrawn a moment later.
      await until(`the stability over ${size}`, async () =>
        (await text(page, 'stability-count')) === `over the last ${size} frames with a shape`);
      for (const [key, caption] of [['gx', 'trend-gx-caption'], ['gy', 'trend-gy-caption'],
                                    ['surf', 'trend-surf-caption'], ['angleDeg', 'trend-angle-caption']]) {
        const values = last.map((m) => m[key]);
        const expected = [size, Math.min(...values), Math.max(...values), values[values.length - 1]];
        const pattern = /^(\d+) measured · min (\S+) · max (\S+) · last (\S+)$/;
        const { shown, full } = await page.$eval(`#${caption}`, (e) => ({ shown: e.textContent, full: e.title }));
        const [short, long] = [pattern.exec(shown), pattern.exec(full)];
        assert.ok(short && long, `${caption}: ${shown} / ${full}`);
        for (const [n, what] of [[2, 'min'], [3, 'max'], [4, 'last']]) {
          assertReading(short[n], expected[n - 1], `${key} ${what} over ${size}`);
          assertClose(Number(long[n]), expected[n - 1], `${key} ${what} over ${size} in full`);
        }
        assert.equal(Number(short[1]), size);
      }
      const fx = seriesFigures(last.map((m) => m.gx)), fy = seriesFigures(last.map((m) => m.gy));
      for (const [id, expected] of [['mean-x', fx.mean], ['mean-y', fy.mean], ['sd-x', fx.sd],
                                    ['sd-y', fy.sd], ['pp-x', fx.pp], ['pp-y', fy.pp]]) {
        assertRounded(await text(page, id), expected, `${id} over ${size}`);
      }
    }
  });

  test('at 1280 px wide no caption wraps or is cut', async () => {
    await page.setViewport({ width: 1280, height: 900 });
    const series = Array.from({ length: 60 }, (_, i) =>
      tiltedEllipse(160, 120, { cx: 70 + (i % 7) * 1.37, cy: 55 + (i % 5) * 2.13, a: 40 + (i % 3),
                                b: 17, turn: 0.1 * i, saturate: false }));
    // With a pixel size and a region, every caption shows: the micrometres' too.
    await rig.startGris(['--wait-port', '--pixel-size', '5.5', '--roi', '10,10,140,100']);
    await open_after(series);
    await until('the trends over the series', async () =>
      (await text(page, 'trend-gx-caption')).startsWith('60 measured'));
    const captions = await page.$$eval('figcaption, h2, .legend dt, .results dt, .shape-axes dt',
      (elements) => elements.map((e) => {
        const lines = Math.round(e.getBoundingClientRect().height /
                                 parseFloat(getComputedStyle(e).lineHeight));
        return { text: e.textContent, lines, cut: e.scrollWidth > e.clientWidth };
      }));
    for (const caption of captions) {
      assert.equal(caption.lines, 1, `wraps: ${caption.text}`);
      assert.equal(caption.cut, false, `cut: ${caption.text}`);
    }
  });

  test('the trends\' last value is the reception the results show, at every moment', async () => {
    const series = Array.from({ length: 25 }, (_, i) => movingBar(i));
    await rig.sendFrames([series[0]]);
    await open();
    await until('the first frame', () => showsFrame(page, 1));
    // Read the page every few milliseconds while the frames come, 10 a second.
    const sending = rig.sendFrames(series.slice(1), { interval: 100 });
    let done = false;
    sending.finally(() => { done = true; });
    const mismatches = [];
    let samples = 0;
    while (!done) {
      const seen = await page.evaluate(() => ({
        tile: document.getElementById('gx').textContent,
        caption: document.getElementById('trend-gx-caption').textContent,
      }));
      const last = / · last (\S+)$/.exec(seen.caption);
      if (last && last[1] !== seen.tile) mismatches.push(seen);
      samples++;
      await new Promise((resolve) => setTimeout(resolve, 7));
    }
    await sending;
    assert.ok(samples > 50, `only ${samples} looks`);
    assert.deepEqual(mismatches, [], 'the caption trails the results');
  });

  async function open_after(frames) {
    // The page is open before the frames come, so that it keeps up with them live.
    await rig.sendFrames([frames[0]]);
    await open();
    await until('the first frame', () => showsFrame(page, 1));
    await rig.sendFrames(frames.slice(1));
  }

  test('failed receptions: counted, gaps in the trends, the last whole picture kept', async () => {
    const sent = [0, 1, 2, 3, 4].map(movingBar);
    await rig.sendFrames(sent.slice(0, 1));
    await open();
    await until('the first frame', () => showsFrame(page, 1));
    // The device's next run cuts its 2nd and 4th frames short: receptions 3 and 5.
    await rig.sendFrames(sent.slice(1), { truncateEvery: 2 });
    await until('the five receptions', async () =>
      /^5 receptions, 3 whole, 2 failed/.test(await text(page, 'counts')));
    await until('the trends', async () => (await text(page, 'trend-gx-caption')).startsWith('3 measured'));
    assert.ok(await showsFrame(page, 4), await text(page, 'frame'));
    assertFigures(await results(page), measure(sent[3].width, sent[3].height, sent[3].pixels));
    assertCanvasShows((await canvases(page)).picture, sent[3]);
  });

  test('says when the port is lost and found again', async () => {
    const sent = movingBar(0);
    await rig.sendFrames([sent]);
    await open();
    // The device ended after its frame: gris lost the port.
    const lost = `port serie perdu : ${rig.portName}`;
    await until('the lost message', async () => (await text(page, 'message')) === lost);
    assert.match(await page.$eval('#port', (e) => e.className), /\blost\b/);
    // The next device: found, one frame, lost again, each as it happens.
    await rig.sendFrames([movingBar(1)]);
    await until('the second frame', () => showsFrame(page, 2));
    // Newest first: lost, after found.
    const events = () => page.$$eval('#events li', (items) => items.map((item) => item.textContent));
    await until('the port found, then lost again', async () => {
      const log = await events();
      return log.length >= 2 && log[0].endsWith(lost) &&
        log[1].endsWith(`port serie retrouve : ${rig.portName}`);
    });
    assert.equal(await text(page, 'message'), lost);
    assert.match(await page.$eval('#port', (e) => e.className), /\blost\b/);
  });

  test('says when a port awaited from the start is found', async () => {
    await rig.startGris(['--wait-port']);
    await open();
    const awaited = `en attente du port : ${rig.portName}`;
    await until('the awaited message', async () => (await text(page, 'message')) === awaited);
    await rig.sendFrames([movingBar(0)]);
    await until('the frame', () => showsFrame(page, 1));
    const events = () => page.$$eval('#events li', (items) => items.map((item) => item.textContent));
    // Newest first: lost once the device ended, and before it found for the first time.
    await until('the port found, then lost', async () => {
      const log = await events();
      return log.length >= 2 && log[1].endsWith(`port serie trouve : ${rig.portName}`);
    });
  });

  test('each figure has its unit and its meaning, on hover and in the legend', async () => {
    await rig.sendFrames([movingBar(0)]);
    await open();
    await until('the frame', () => showsFrame(page, 1));
    // The unit after each figure, and words its meaning must hold.
    const expected = {
      gx: ['px', /centroid.*top-left pixel.*y down/], gy: ['px', /centroid.*top-left pixel.*y down/],
      surf: ['px²', /area/], i1: ['px²', /second moments about the centroid/],
      i2: ['px²', /second moments about the centroid/],
      angle: ['°', /about which the moment is I1.*from x towards y down/],
      'long-axis': ['°', /long axis as seen on the screen, counter-clockwise from x with y up/],
      major: ['px', /full axis lengths of the ellipse/], minor: ['px', /full axis lengths/],
      eccentricity: [null, /0 for a disc/],
    };
    const tiles = await page.evaluate((ids) => Object.fromEntries(ids.map((id) => {
      const figure = document.getElementById(id);
      const unit = figure.nextElementSibling;
      const term = figure.closest('[data-measure]').querySelector('dt');
      return [id, { unit: unit ? unit.textContent : null, meaning: term.title,
                    full: figure.title }];
    })), Object.keys(expected));
    for (const [id, [unit, meaning]] of Object.entries(expected)) {
      assert.equal(tiles[id].unit, unit, `${id}'s unit`);
      assert.match(tiles[id].meaning, meaning, `${id}'s meaning on hover`);
      if (unit) assert.ok(tiles[id].full.endsWith(` ${unit}`), `${id} on hover: ${tiles[id].full}`);
    }
    const legend = await text(page, 'legend');
    for (const [, meaning] of Object.values(expected)) assert.match(legend, meaning);
    assert.match(legend, /pixels above the threshold in force, 127/);
    assert.match(legend, /hover for the full value/);
  });

  test('the centroid\'s scatter is laid out as the picture: y down, framed by the picture', async () => {
    // A small blob high on the left, then one low on the right, in a 90 x 60 picture.
    const blob = (cx, cy) => frame(90, 60, (x, y) => (Math.hypot(x - cx, y - cy) <= 3 ? 220 : 20));
    const sent = [blob(15, 8), blob(70, 50)];
    await rig.sendFrames(sent);
    await open();
    await until('both frames', () => showsFrame(page, 2));
    await until('the stability view over both', async () =>
      /over the last 2 frames/.test(await text(page, 'stability-count')));
    // Where the points are drawn: clusters of the points' colour in the plot's canvas,
    // as fractions of the plotting area from its top left.
    const found = await until('the two points drawn', () => page.evaluate(() => {
      const canvas = document.querySelector('#scatter canvas');
      const area = document.querySelector('#scatter .u-over').getBoundingClientRect();
      const box = canvas.getBoundingClientRect();
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const clusters = [];
      for (let y = 0; y < canvas.height; y++) {
        for (let x = 0; x < canvas.width; x++) {
          const at = (y * canvas.width + x) * 4;
          if (!(data[at] < 130 && data[at + 1] > 150 && data[at + 2] > 200)) continue;
          let cluster = clusters.find((c) => Math.abs(c.x / c.n - x) < 8 && Math.abs(c.y / c.n - y) < 8);
          if (!cluster) clusters.push(cluster = { x: 0, y: 0, n: 0 });
          cluster.x += x; cluster.y += y; cluster.n++;
        }
      }
      const scale = canvas.width / box.width;
      const points = clusters.map((c) => ({
        x: (c.x / c.n / scale + box.left - area.left) / area.width,
        y: (c.y / c.n / scale + box.top - area.top) / area.height,
      })).sort((a, b) => a.x - b.x);
      return points.length === 2 ? { points, aspect: area.width / area.height } : null;
    }));
    for (const [i, f] of sent.entries()) {
      const model = measure(f.width, f.height, f.pixels);
      // The frame of the plot is the picture's: pixel centres 0 to 89 and 0 to 59.
      const expected = { x: (model.gx + 0.5) / f.width, y: (model.gy + 0.5) / f.height };
      assert.ok(Math.abs(found.points[i].x - expected.x) < 0.03 &&
                Math.abs(found.points[i].y - expected.y) < 0.03,
                `point ${i + 1} at ${JSON.stringify(found.points[i])}, the picture's at ` +
                `${JSON.stringify(expected)}`);
    }
    assert.ok(found.points[1].y > found.points[0].y, 'the lower shape plots lower');
    assert.ok(Math.abs(found.aspect - 90 / 60) < 0.05, `a pixel as wide as high: ${found.aspect}`);
  });

  test('shows the texts gris writes, with the user\'s decimal separator', async (t) => {
    const env = commaLocaleEnv(rig.folder);
    if (typeof env === 'string') { t.skip(env); return; }
    rig.env = env;
    // A bright 10 x 4 bar, columns 5 to 14 and rows 10 to 13, in a 40 x 30 frame, sent
    // once; the device then stays, so that the port is not lost. By hand: Surf 40,
    // Gx 9.5, Gy 11.5; I1 = 4 * sum((c - 9.5)^2) = 330, I2 = 10 * 5 = 50; the angle
    // -pi/2 in degrees with 3.14159, -90.0000760198121 to 15 digits; the long axis
    // horizontal, major 4 sqrt(330/40) = 11.4891252930761, minor 4 sqrt(50/40) =
    // 4.47213595499958, eccentricity sqrt(1 - 50/330) = 0.921132372943677.
    const bar = frame(40, 30, (x, y) => (x >= 5 && x < 15 && y >= 10 && y < 14 ? 200 : 30));
    const file = path.join(rig.folder, 'bar.pgm');
    fs.writeFileSync(file, pgm(bar.width, bar.height, bar.pixels));
    const device = await rig.startDevice(['--count', '0', '--interval', '600000', file]);
    try {
      await rig.startGris();
      await open();
      await until('the frame', () => showsFrame(page, 1));
      // The plots and the stability view are drawn a moment after the picture.
      await until('the trends and the stability view', async () =>
        (await text(page, 'trend-gx-caption')).startsWith('1 measured') &&
        (await text(page, 'mean-x')) !== '–');
      const shown = {};
      for (const id of ['gx', 'gy', 'surf', 'i1', 'i2', 'angle', 'long-axis', 'major', 'minor',
                        'eccentricity', 'message', 'trend-gx-caption', 'mean-x', 'mean-y',
                        'sd-x', 'pp-x']) {
        shown[id] = await text(page, id);
      }
      for (const id of ['angle', 'major', 'eccentricity', 'results', 'trend-gx-caption']) {
        shown[`${id} on hover`] = await page.$eval(`#${id}`, (e) => e.title);
      }
      assert.deepEqual(shown, {
        gx: '9,5', gy: '11,5', surf: '40', i1: '330', i2: '50', angle: '-90',
        'long-axis': '0', major: '11,49', minor: '4,472', eccentricity: '0,9211',
        message: 'acquisition reussie 1200 byte recus',
        'trend-gx-caption': '1 measured · min 9,5 · max 9,5 · last 9,5',
        // Over one frame: its centroid, no deviation, no spread.
        'mean-x': '9,500', 'mean-y': '11,500', 'sd-x': '–', 'pp-x': '0,0000',
        'angle on hover': '-90,0000760198121 °', 'major on hover': '11,4891252930761 px',
        'eccentricity on hover': '0,921132372943677',
        'results on hover': 'Gx :9,5; Gy :11,5; Surf :40; I1 :330; I2 :50; angle : -90,0000760198121 degre',
        'trend-gx-caption on hover': '1 measured · min 9,5 · max 9,5 · last 9,5',
      });
      // The link readout as --stats writes it, once a second.
      await until('the link readout', async () => (await text(page, 'readout')) !== '');
      assert.match(await text(page, 'readout'),
                   /^flux : \d+,\d images\/s \d+,\d ko\/s \d+ % ligne, echecs 0$/);
    } finally {
      device.kill('SIGTERM');
    }
  });

  test('the beam: its figures, its ellipse, the region outlined, its trends, in pixels and micrometres', async () => {
    const region = { x: 12, y: 9, width: 96, height: 70 };
    await rig.startGris(['--wait-port', '--threshold', 'otsu', '--roi', '12,9,96,70',
                         '--pixel-size', '5.5x4']);
    // A tilted spot that wanders, and a flat frame at the end: no beam in it.
    const series = [0, 1, 2, 3, 4].map((i) => spot(120, 90, { cx: 55 + 2.7 * i, cy: 43 - 1.3 * i,
                                                             wa: 15 + i, wb: 7, turn: 0.6 - 0.1 * i }));
    await rig.sendFrames(series.slice(0, 1));
    await open();
    await until('the first spot', () => showsFrame(page, 1));
    await rig.sendFrames(series.slice(1));
    await until('the last spot and its trends', async () => (await showsFrame(page, 5)) &&
      (await text(page, 'trend-beam-minor-caption')).startsWith('5 measured'));

    const row = await apiJson(rig, 'api/latest.json');
    assert.equal(row.index, 5);
    const tiles = await beamTiles(page);
    const units = { 'beam-x': 'px', 'beam-y': 'px', 'beam-major': 'px', 'beam-minor': 'px',
                    'beam-angle': '°', 'beam-x-um': 'µm', 'beam-y-um': 'µm', 'beam-major-um': 'µm',
                    'beam-minor-um': 'µm' };
    for (const [id, key] of BEAM_FIGURES) {
      assert.equal(typeof row.short_texts[key], 'string', `the row's ${key}`);
      assert.equal(tiles[id].text, row.short_texts[key], `${id} as gris writes it`);
      assert.equal(tiles[id].full, row.texts[key] + (units[id] ? ` ${units[id]}` : ''), `${id} on hover`);
      assert.equal(tiles[id].unit, units[id] ?? null, `${id}'s unit`);
      assert.equal(tiles[id].hidden, false, `${id} shown`);
    }
    const sent = series[4];
    assert.equal(Number(tiles.threshold.text), otsuLevel(sent.width, sent.pixels, region), 'Otsu\'s level');
    const legend = await text(page, 'legend');
    assert.match(legend, /above the threshold in force, each picture's own Otsu level/);
    assert.match(legend, /inside the region outlined: x 12, y 9, 96 x 70 px/);
    assert.match(await text(page, 'beam-legend'), /the same in micrometres/);

    const shot = await canvases(page);
    const zoom = assertCanvasShows(shot.picture, sent);
    assertRegion(shot.overlay, region, zoom);
    assertEllipse(shot.overlay, beam(sent.width, sent.height, sent.pixels, region), zoom);

    // Each beam trend over the five: the count, and the rows' texts of its lowest,
    // highest and last value.
    const rows = await apiJson(rig, 'api/history.json');
    for (const [id, key] of BEAM_TRENDS) {
      const values = rows.map((r) => r[key]);
      const of = (value) => rows[values.indexOf(value)];
      const [low, high, last] = [of(Math.min(...values)), of(Math.max(...values)), rows[rows.length - 1]];
      assert.equal(await text(page, `${id}-caption`), `5 measured · min ${low.short_texts[key]} · ` +
                   `max ${high.short_texts[key]} · last ${last.short_texts[key]}`);
      assert.equal(await page.$eval(`#${id}-caption`, (e) => e.title), `5 measured · min ${low.texts[key]} · ` +
                   `max ${high.texts[key]} · last ${last.texts[key]}`);
    }
  });

  test('without a pixel size the beam is in pixels; a frame without a beam shows none', async () => {
    const sent = spot(64, 48, { cx: 30.4, cy: 25.2, wa: 9, wb: 5, turn: -0.9 });
    await rig.sendFrames([sent]);
    await open();
    await until('the spot', () => showsFrame(page, 1));
    await until('its beam', async () => (await text(page, 'beam-x')) !== '–');
    const row = await apiJson(rig, 'api/latest.json');
    const tiles = await beamTiles(page);
    for (const [id, key] of BEAM_FIGURES) {
      if (key.endsWith('_um')) {
        assert.equal(row[key], null, `the row's ${key}`);
        assert.equal(tiles[id].hidden, true, `${id} hidden`);
      } else {
        assert.equal(tiles[id].text, row.short_texts[key], `${id} as gris writes it`);
        assert.equal(tiles[id].hidden, false, `${id} shown`);
      }
    }
    assert.equal(tiles.threshold.text, '127');
    assert.match(await text(page, 'legend'), /above the threshold in force, 127, each counting 1\s/);
    assert.doesNotMatch(await page.$eval('#beam-legend', (e) => e.innerText), /micrometres/);
    let shot = await canvases(page);
    const zoom = assertCanvasShows(shot.picture, sent);
    assertEllipse(shot.overlay, beam(sent.width, sent.height, sent.pixels), zoom);
    assert.equal(countPixels(shot.overlay, isRegion), 0, 'no region outlined');

    // A flat frame: its background is all there is, nothing weighs; the beam's
    // figures and its ellipse go, the trends keep the spot's.
    await rig.sendFrames([frame(64, 48, () => 40)]);
    await until('the flat frame', () => showsFrame(page, 2));
    const flat = await apiJson(rig, 'api/latest.json');
    assert.equal(flat.beam_x, null);
    await until('the beam gone', async () => (await text(page, 'beam-x')) === '–');
    for (const [id, key] of BEAM_FIGURES) {
      if (key !== 'threshold' && !key.endsWith('_um')) assert.equal((await beamTiles(page))[id].text, '–', id);
    }
    shot = await canvases(page);
    assert.equal(countPixels(shot.overlay, ([, , , a]) => a > 0), 0, 'nothing over the flat frame');
    await until('the trends', async () => (await text(page, 'trend-beam-x-caption')).startsWith('1 measured'));
  });

  test('starts afresh when gris starts again', async () => {
    const before = [movingBar(3), movingBar(4), movingBar(5)];
    await rig.sendFrames(before);
    await open();
    await until('the first run', () => showsFrame(page, 3));
    allowGrisGone();
    await rig.stopGris();
    // Gone: the badge and the readout grey, the readout saying so, no stale figures.
    await until('the page seeing gris gone', async () =>
      /unreachable/.test(await text(page, 'readout')));
    const look = () => page.evaluate(() => {
      const style = (id) => getComputedStyle(document.getElementById(id));
      const dim = getComputedStyle(document.documentElement).getPropertyValue('--dim').trim();
      const probe = document.createElement('span');
      probe.style.color = dim;
      document.body.append(probe);
      const grey = getComputedStyle(probe).color;
      probe.remove();
      return { grey, badgeClass: document.getElementById('port').className,
               badgeColour: style('port').color, readoutColour: style('readout').color,
               readout: document.getElementById('readout').textContent,
               badgeTitle: document.getElementById('port').title };
    });
    const gone = await look();
    assert.match(gone.badgeClass, /\bgone\b/);
    assert.equal(gone.badgeColour, gone.grey, 'the badge is grey');
    assert.equal(gone.readoutColour, gone.grey, 'the readout is grey');
    assert.equal(gone.readout, 'gris unreachable, trying again…');
    assert.equal(gone.badgeTitle, 'gris unreachable');
    const after = tiltedEllipse(50, 50, { cx: 24, cy: 26, a: 20, b: 9, turn: 0.9, saturate: false });
    await rig.sendFrames([after]);
    await until('the new run on the page', async () =>
      (await showsFrame(page, 1)) && (await text(page, 'trend-gx-caption')).startsWith('1 measured'),
      20000);
    // Back with the new run's status: the badge names the port again, in colour.
    const back = await look();
    assert.doesNotMatch(back.badgeClass, /\bgone\b/);
    assert.match(back.badgeClass, /\b(ok|lost)\b/);
    assert.notEqual(back.badgeColour, back.grey);
    assert.doesNotMatch(back.readout, /unreachable/);
    assertFigures(await results(page), measure(after.width, after.height, after.pixels));
    assert.match(await text(page, 'counts'), /^1 receptions, 1 whole, 0 failed/);
    const shot = await canvases(page);
    assert.equal(shot.picture.width / after.width, shot.picture.height / after.height);
  });
});
