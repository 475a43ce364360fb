// The results as the window writes them, the reception's message, the port, the
// link readout and the counts of the run: every figure as gris wrote it (a row's
// texts, the stats event's line), none written here.

import { state, $ } from './state.js';

// The figures under the results, each the row's text of one of its fields.
const FIGURES = [
  { id: 'gx', key: 'gx' },
  { id: 'gy', key: 'gy' },
  { id: 'surf', key: 'surf' },
  { id: 'i1', key: 'i1' },
  { id: 'i2', key: 'i2' },
  { id: 'angle', key: 'angle_deg', unit: '°' },
  // The long axis as image tools give it (counter-clockwise, y up); none when no
  // pixel counted.
  { id: 'long-axis', key: 'long_axis_deg', unit: '°' },
  { id: 'major', key: 'major' },
  { id: 'minor', key: 'minor' },
  { id: 'eccentricity', key: 'eccentricity' },
];

export function drawResults() {
  const row = state.latest;
  // A failed reception has no measures: the window keeps showing the last ones.
  const shown = row && row.gx !== null ? row : state.lastWhole;
  const texts = shown ? shown.texts : null;
  for (const { id, key, unit = '' } of FIGURES) {
    $(id).textContent = texts && texts[key] !== null ? texts[key] + unit : '–';
  }
  $('results').title = texts && texts.results !== null ? texts.results : '';

  const message = $('message');
  message.textContent = state.message ? state.message.text : '';
  message.className = 'message' + (state.message ? ' ' + state.message.kind : '');

  const port = $('port');
  port.textContent = state.portName || '…';
  port.className = 'badge ' + (state.connected === false ? 'lost' : state.connected ? 'ok' : '');
  port.title = state.connected === false ? 'port lost' : 'port open';

  $('readout').textContent = state.stats ? state.stats.line : '';
  const counts = state.counts;
  $('counts').textContent = counts ?
    `${counts.receptions} receptions, ${counts.whole} whole, ${counts.failed} failed` : '';
}

// What status line 5 said after reception `row`.
export function receptionMessage(row) {
  return { text: row.texts.message, kind: row.whole ? 'ok' : 'error' };
}
