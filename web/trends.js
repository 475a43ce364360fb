// The trends of Gx, Gy, Surf, the angle, the beam's centroid and its two D4-sigma
// diameters over the chosen window, each with its count and the lowest, highest and
// last value, as the rows' own short texts (the full ones on hover). The captions
// follow every reception; the plots are drawn less often.

import { $, windowRows } from './state.js';
import { AXIS, plotLibrary, plotSize, whenResized } from './plot.js';

const TRENDS = [
  { id: 'trend-gx', key: 'gx', label: 'Gx (px)', colour: '#4fc3f7' },
  { id: 'trend-gy', key: 'gy', label: 'Gy (px, down)', colour: '#81c784' },
  { id: 'trend-surf', key: 'surf', label: 'Surf (px²)', colour: '#ffb74d' },
  { id: 'trend-angle', key: 'angle_deg', label: 'angle (°)', colour: '#e57373' },
  { id: 'trend-beam-x', key: 'beam_x', label: 'beam x (px)', colour: '#4fc3f7' },
  { id: 'trend-beam-y', key: 'beam_y', label: 'beam y (px, down)', colour: '#81c784' },
  { id: 'trend-beam-major', key: 'beam_major', label: 'D4σ major (px)', colour: '#ff4fd8' },
  { id: 'trend-beam-minor', key: 'beam_minor', label: 'D4σ minor (px)', colour: '#ba68c8' },
];
const HEIGHT = 150;
const plots = {};

export function makeTrends() {
  const uPlot = plotLibrary();
  if (!uPlot) return;
  for (const trend of TRENDS) {
    plots[trend.key] = new uPlot({
      ...plotSize($(trend.id), HEIGHT),
      title: trend.label,
      legend: { show: false },
      cursor: { drag: { x: false, y: false } },
      scales: { x: { time: true } },
      axes: [{ ...AXIS }, { ...AXIS, size: 70 }],
      series: [{}, { label: trend.label, stroke: trend.colour, width: 1.5, spanGaps: false,
                     points: { show: false } }],
    }, [[], []], $(trend.id));
  }
  whenResized(() => {
    for (const trend of TRENDS) plots[trend.key].setSize(plotSize($(trend.id), HEIGHT));
  });
}

// The count of the measured rows and the `texts` of the lowest, highest and last
// value of `key` among them.
function trendCaption(measured, key, texts) {
  if (measured.length === 0) return 'no measure yet';
  let lowest = measured[0], highest = measured[0];
  for (const row of measured) {
    if (row[key] < lowest[key]) lowest = row;
    if (row[key] > highest[key]) highest = row;
  }
  const last = measured[measured.length - 1];
  return `${measured.length} measured · min ${lowest[texts][key]} · ` +
    `max ${highest[texts][key]} · last ${last[texts][key]}`;
}

export function drawTrendCaptions() {
  const rows = windowRows();
  for (const { id, key } of TRENDS) {
    const measured = rows.filter((row) => row[key] !== null && row[key] !== undefined);
    const caption = $(id + '-caption');
    caption.textContent = trendCaption(measured, key, 'short_texts');
    caption.title = trendCaption(measured, key, 'texts');
  }
}

export function drawTrends() {
  const rows = windowRows();
  const times = rows.map((row) => Date.parse(row.time) / 1000);
  for (const trend of TRENDS) {
    const plot = plots[trend.key];
    if (plot) plot.setData([times, rows.map((row) => row[trend.key] ?? null)]);
  }
}
