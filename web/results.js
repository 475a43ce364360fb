// The results as the window writes them, the reception's message, the port, the
// link readout and the counts of the run: every figure as gris wrote it (a row's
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
];

// Gives each tile the meaning the legend writes of it, as its hover text.
export function explainResults() {
  for (const meaning of document.querySelectorAll('#legend dd[data-for]')) {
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

export function drawResults() {
  const row = state.latest;
  // A failed reception has no measures: the window keeps showing the last ones.
  const shown = row && row.gx !== null ? row : state.lastWhole;
  for (const { id, key } of FIGURES) {
    const short = shown ? shown.short_texts[key] : null;
    const full = shown ? shown.texts[key] : null;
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
