// The results as the window writes them, the beam's figures, the reception's
// message, the port, the link readout and the counts of the run: every figure as gris wrote it (a row's
// texts, the stats event's line), none written here. The tiles show the short
// texts; the full ones are their hover text.

import { state, $ } from './state.js';

// The figures under the results, each the row's texts of one of its fields.
const FIGURES = [
  { id: 'gx', key: 'gx' },
  { id: 'gy', key: 'gy' },
  { id: 'surf', key: 'surf' },
  { id: 'i1', key: 'i1' },
  { id: 'i2', key: 'i2' },
  { id: 'angle', key: 'angle_deg' },
  // The long axis as image tools give it (counter-clockwise, y up); none when no
  // pixel counted.
  { id: 'long-axis', key: 'long_axis_deg' },
  { id: 'major', key: 'major' },
  { id: 'minor', key: 'minor' },
  { id: 'eccentricity', key: 'eccentricity' },
  // The beam: the level the shape was taken above, the beam's centroid, D4-sigma
  // diameters and direction, in pixels and, with a pixel size, in micrometres.
  { id: 'threshold', key: 'threshold' },
  { id: 'beam-x', key: 'beam_x' },
  { id: 'beam-y', key: 'beam_y' },
  { id: 'beam-major', key: 'beam_major' },
  { id: 'beam-minor', key: 'beam_minor' },
  { id: 'beam-angle', key: 'beam_angle_deg' },
  { id: 'beam-background', key: 'beam_background' },
  { id: 'beam-iterations', key: 'beam_iterations' },
  { id: 'beam-x-um', key: 'beam_x_um' },
  { id: 'beam-y-um', key: 'beam_y_um' },
  { id: 'beam-major-um', key: 'beam_major_um' },
  { id: 'beam-minor-um', key: 'beam_minor_um' },
];

// Gives each tile the meaning the legend writes of it, as its hover text.
export function explainResults() {
  for (const meaning of document.querySelectorAll('.legend dd[data-for]')) {
    const term = meaning.previousElementSibling;
    const unit = term.querySelector('.unit');
    const name = term.firstChild.textContent.trim() + (unit ? ` (${unit.textContent})` : '');
    for (const id of meaning.dataset.for.split(' ')) {
      $(id).closest('[data-measure]').querySelector('dt').title = `${name}: ${meaning.textContent}`;
    }
  }
}

// The unit written after figure `id`, for its hover text.
function unitOf(id) {
  const unit = $(id).nextElementSibling;
  return unit ? ' ' + unit.textContent : '';
}

// The rule the run measures with, as gris's status says it: the legend names the
// threshold and the region, and the micrometre figures show only with a pixel size.
function drawRule() {
  const measure = state.measure;
  const threshold = measure ? measure.threshold : 127;
  $('shape-rule').textContent = threshold === 'otsu' ? 'each picture\'s own Otsu level' : String(threshold);
  const roi = measure ? measure.roi : null;
  $('region-rule').textContent = roi ?
    `, inside the region outlined: x ${roi.x}, y ${roi.y}, ${roi.width} x ${roi.height} px` : '';
  const micrometres = Boolean(measure && measure.pixel_size);
  $('beam-um').hidden = !micrometres;
  $('beam-legend-um').hidden = !micrometres;
}

export function drawResults() {
  drawRule();
  const row = state.latest;
  // A failed reception has no measures: the window keeps showing the last ones.
  const shown = row && row.gx !== null ? row : state.lastWhole;
  for (const { id, key } of FIGURES) {
    const short = shown ? shown.short_texts[key] ?? null : null;
    const full = shown ? shown.texts[key] ?? null : null;
    $(id).textContent = short !== null ? short : '–';
    $(id).title = full !== null ? full + unitOf(id) : '';
  }
  $('results').title = shown && shown.texts.results !== null ? shown.texts.results : '';

  const message = $('message');
  message.textContent = state.message ? state.message.text : '';
  message.className = 'message' + (state.message ? ' ' + state.message.kind : '');

  // While gris cannot be reached, nothing it said before holds: port and readout grey.
  const port = $('port');
  port.textContent = state.portName || '…';
  port.className = 'badge ' + (!state.reachable ? 'gone' :
    state.connected === false ? 'lost' : state.connected ? 'ok' : '');
  port.title = !state.reachable ? 'gris unreachable' :
    state.connected === false ? 'port lost' : 'port open';

  const readout = $('readout');
  readout.textContent = !state.reachable ? 'gris unreachable, trying again…' :
    state.stats ? state.stats.line : '';
  readout.className = 'readout' + (state.reachable ? '' : ' gone');
  const counts = state.counts;
  $('counts').textContent = counts ?
    `${counts.receptions} receptions, ${counts.whole} whole, ${counts.failed} failed` : '';
}

// What status line 5 said after reception `row`.
export function receptionMessage(row) {
  return { text: row.texts.message, kind: row.whole ? 'ok' : 'error' };
}
