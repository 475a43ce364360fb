// The stability of the centroid over the chosen window: its scatter, and the mean,
// sample standard deviation and peak-to-peak of Gx and Gy over the frames with a
// shape. These figures are the page's own: derivedFigureText writes them.

import { state, $, windowRows } from './state.js';
import { AXIS, plotLibrary, plotSize, whenResized } from './plot.js';

const HEIGHT = 300;
let scatter = null;

export function makeStability() {
  const uPlot = plotLibrary();
  if (!uPlot) return;
  const element = $('scatter');
  scatter = new uPlot({
    ...plotSize(element, HEIGHT),
    legend: { show: false },
    cursor: { drag: { x: false, y: false } },
    scales: { x: { time: false } },
    axes: [{ ...AXIS, label: 'Gx' }, { ...AXIS, label: 'Gy', size: 70 }],
    series: [{}, { label: 'centroid', stroke: '#4fc3f7', fill: '#4fc3f7', paths: () => null,
                   points: { show: true, size: 5, stroke: '#4fc3f7', fill: '#4fc3f780' } }],
  }, [[], []], element);
  whenResized(() => scatter.setSize(plotSize(element, HEIGHT)));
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
    const order = xs.map((_, i) => i).sort((a, b) => xs[a] - xs[b]);
    scatter.setData([order.map((i) => xs[i]), order.map((i) => ys[i])]);
  }
}
