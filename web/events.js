// What gris says, as it happens: the event stream /api/events (status, reception,
// port, stats) and the kept receptions /api/history.json change the state; the
// port's changes are listed, newest first, with the time.

import { KEPT, state, $, changed } from './state.js';
import { fetchPicture } from './picture.js';
import { receptionMessage } from './results.js';

const RECONNECT_MS = 1000;  // wait before opening a closed event stream again
const LISTED = 8;           // port events listed

function logEvent(text, kind) {
  const list = $('events');
  const item = document.createElement('li');
  item.className = kind;
  const time = document.createElement('time');
  time.textContent = new Date().toLocaleTimeString();
  item.append(time, ' ', text);
  list.prepend(item);
  while (list.children.length > LISTED) list.lastElementChild.remove();
}

function addRow(row) {
  const rows = state.rows;
  if (rows.length && row.index <= rows[rows.length - 1].index) return;
  rows.push(row);
  if (rows.length > KEPT + KEPT / 10) rows.splice(0, rows.length - KEPT);
}

function takeReception(row) {
  if (state.historyLoading) state.pendingRows.push(row);
  else addRow(row);
  state.latest = row;
  state.message = receptionMessage(row);
  if (row.whole) {
    state.lastWhole = row;
    state.pictureWanted = row.index;
    fetchPicture();
  }
  if (state.counts) {
    state.counts.receptions++;
    state.counts[row.whole ? 'whole' : 'failed']++;
  }
  changed(true);
}

function resetRun() {
  state.rows = [];
  state.latest = state.lastWhole = state.picture = null;
  state.pictureWanted = 0;
  state.message = null;
  state.stats = null;
}

async function loadHistory() {
  state.historyLoading = true;
  state.pendingRows = [];
  const started = state.started;
  try {
    const response = await fetch('/api/history.json', { cache: 'no-store' });
    const history = response.ok ? await response.json() : [];
    if (started !== state.started) return;
    state.rows = [];
    for (const row of history.slice(-KEPT)) addRow(row);
    for (const row of state.pendingRows) addRow(row);
    const last = state.rows[state.rows.length - 1];
    if (last && (!state.latest || last.index >= state.latest.index)) {
      state.latest = last;
      if (state.connected !== false) state.message = receptionMessage(last);
    }
    const lastWhole = [...state.rows].reverse().find((row) => row.whole);
    if (lastWhole && (!state.lastWhole || lastWhole.index >= state.lastWhole.index)) {
      state.lastWhole = lastWhole;
      state.pictureWanted = Math.max(state.pictureWanted, lastWhole.index);
    }
  } catch (error) {
    // The stream's next status event loads it again.
  } finally {
    state.historyLoading = false;
    state.pendingRows = [];
  }
  fetchPicture();
  changed(true);
}

function takeStatus(status) {
  state.reachable = true;
  if (status.started !== state.started) {
    if (state.started !== null) logEvent('gris started again', 'info');
    resetRun();
    state.started = status.started;
  }
  state.portName = status.port;
  state.connected = status.connected;
  state.decimalSeparator = status.decimal_separator;
  state.measure = status.measure ?? null;
  state.counts = { receptions: status.receptions, whole: status.whole, failed: status.failed };
  $('version').textContent = status.version ? `gris ${status.version}` : '';
  $('line').textContent = [status.device, status.baud ? `${status.baud} baud` : '']
    .filter(Boolean).join(' · ');
  if (!status.connected) state.message = { text: status.port_text, kind: 'error' };
  loadHistory();
  changed(true);
}

function takePort(event) {
  const lost = event.state === 'lost';
  state.portName = event.name;
  state.connected = !lost;
  // The words of the window's status line 5, from gris itself.
  state.message = { text: event.text, kind: lost ? 'error' : 'ok' };
  logEvent(event.text, lost ? 'error' : 'ok');
  changed();
}

function takeStats(stats) {
  state.stats = stats;
  changed();
}

// Opens the event stream, and again whenever it closes.
export function connect() {
  const source = new EventSource('/api/events');
  const on = (name, take) => source.addEventListener(name, (event) => {
    let data;
    try { data = JSON.parse(event.data); } catch (error) { return; }
    take(data);
  });
  on('status', takeStatus);
  on('reception', takeReception);
  on('port', takePort);
  on('stats', takeStats);
  // Reachable again with the first status after a break, which says the run's state.
  source.addEventListener('error', () => {
    state.reachable = false;
    state.stats = null;
    changed();
    if (source.readyState === EventSource.CLOSED) setTimeout(connect, RECONNECT_MS);
  });
}
