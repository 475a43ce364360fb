// The stability of the centroid over the chosen window: its scatter, and the mean,
// sample standard deviation and peak-to-peak of Gx and Gy over the frames with a
// shape. These figures are the page's own: derivedFigureText writes them. The
// scatter is laid out as the picture is seen: picture pixels, y down, the last whole
// picture's extent (pixel centres 0 to width - 1, each pixel half a unit either
// side) as its frame, one pixel as wide as high.

import { state, $, windowRows } from './state.js';
import { AXIS, plotLibrary, plotSize, whenResized } from './plot.js';

const HEIGHT = 300;
const Y_AXIS_SIZE = 70, X_AXIS_SIZE = 50;  // room for the axes' labels, in CSS pixels
let scatter = null;

// The last whole picture's width and height; a 255 x 255 frame before the first.
function frameSize() {
  const row = state.lastWhole;
  return row && row.width > 0 && row.height > 0 ? [row.width, row.height] : [255, 255];
}

// What the axes take around the plotting area, in CSS pixels: as drawn, once drawn.
function axesRoom() {
  if (!scatter) return [Y_AXIS_SIZE, X_AXIS_SIZE];
  const ratio = window.devicePixelRatio || 1;
  return [scatter.width - scatter.bbox.width / ratio, scatter.height - scatter.bbox.height / ratio];
}

// The plot's size: as wide as the room, or less so that x and y pixels are alike.
function scatterSize(element) {
  const [width, height] = frameSize();
  const [aside, below] = axesRoom();
  const room = plotSize(element, HEIGHT);
  const unit = Math.min((room.width - aside) / width, (HEIGHT - below) / height);
  return { width: Math.round(width * unit + aside), height: Math.round(height * unit + below) };
}

export function makeStability() {
  const uPlot = plotLibrary();
  if (!uPlot) return;
  const element = $('scatter');
  scatter = new uPlot({
    ...scatterSize(element),
    legend: { show: false },
    cursor: { drag: { x: false, y: false } },
    scales: {
      x: { time: false, auto: false },
      y: { auto: false, dir: -1 },
    },
    axes: [{ ...AXIS, label: 'Gx (px)', size: X_AXIS_SIZE },
           { ...AXIS, label: 'Gy (px, down)', size: Y_AXIS_SIZE }],
    series: [{}, { label: 'centroid', stroke: '#4fc3f7', fill: '#4fc3f7', paths: () => null,
                   points: { show: true, size: 5, stroke: '#4fc3f7', fill: '#4fc3f780' } }],
  }, [[], []], element);
  whenResized(resizeScatter);
}

function resizeScatter() {
  const size = scatterSize($('scatter'));
  if (size.width !== scatter.width || size.height !== scatter.height) scatter.setSize(size);
}

// Mean, sample standard deviation (divided by n - 1) and peak-to-peak of `values`;
// null where there are too few.
function statistics(values) {
  const n = values.length;
  if (n === 0) return { mean: null, sd: null, pp: null };
  let sum = 0, min = Infinity, max = -Infinity;
  for (const v of values) { sum += v; if (v < min) min = v; if (v > max) max = v; }
  const mean = sum / n;
  let squares = 0;
  for (const v of values) squares += (v - mean) * (v - mean);
  return { mean, sd: n > 1 ? Math.sqrt(squares / (n - 1)) : null, pp: max - min };
}

// A figure derived over the window, the only number the page writes itself: 4
// significant digits at most and never E notation, with gris's decimal separator.
function derivedFigureText(value) {
  if (value === null || !Number.isFinite(value)) return '–';
  const abs = Math.abs(value);
  const decimals = abs >= 1000 ? 1 : abs >= 1 ? 3 : 4;
  return value.toFixed(decimals).replace('.', state.decimalSeparator);
}

export function drawStability() {
  const shaped = windowRows().filter((row) => row.gx !== null && row.surf > 0);
  const xs = shaped.map((row) => row.gx), ys = shaped.map((row) => row.gy);
  const fx = statistics(xs), fy = statistics(ys);
  for (const figure of ['mean', 'sd', 'pp']) {
    $(`${figure}-x`).textContent = derivedFigureText(fx[figure]);
    $(`${figure}-y`).textContent = derivedFigureText(fy[figure]);
  }
  $('stability-count').textContent =
    `over the last ${shaped.length} frame${shaped.length === 1 ? '' : 's'} with a shape`;
  if (scatter) {
    resizeScatter();
    const order = xs.map((_, i) => i).sort((a, b) => xs[a] - xs[b]);
    const [width, height] = frameSize();
    scatter.batch(() => {
      scatter.setData([order.map((i) => xs[i]), order.map((i) => ys[i])], false);
      scatter.setScale('x', { min: -0.5, max: width - 0.5 });
      scatter.setScale('y', { min: -0.5, max: height - 0.5 });
    });
  }
}
