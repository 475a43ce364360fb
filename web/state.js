// The page's state, in one place: what gris said of the run, and what the user
// chose. The event stream (events.js) and the picture's fetch change it, then call
// changed(); the views read it when the page draws. Each view keeps only what it
// drew last.

export const KEPT = 10000;  // receptions kept, as many as gris keeps

export const state = {
  started: null,          // the run's start, from the status events
  reachable: true,        // false from a break of the event stream to the next status
  portName: '',
  connected: null,        // null until the first status event
  decimalSeparator: '.',  // the one of gris's texts, for the figures the page derives
  measure: null,          // {threshold, roi, pixel_size}: the rule of the run, from the status
  counts: null,           // {receptions, whole, failed}, from the status events, counted on
  rows: [],               // receptions, oldest first, at most KEPT (and a tenth)
  latest: null,           // the last reception
  lastWhole: null,        // the last whole reception, whose measures the axes use
  picture: null,          // {index, width, height, pixels, pgm} shown on the canvas
  pictureWanted: 0,       // index of the newest whole frame announced
  pictureFetching: false,
  historyLoading: false,
  pendingRows: [],        // receptions that came while the history was loading
  stats: null,            // the last stats event: the link readout
  message: null,          // {text, kind}: what status line 5 says
  window: 100,            // receptions shown by the plots: 100, 1000 or Infinity
};

export const $ = (id) => document.getElementById(id);

// The receptions the plots show: the last state.window of them.
export function windowRows() {
  const rows = state.rows;
  return Number.isFinite(state.window) ? rows.slice(-state.window) : rows;
}

let listener = () => {};

// Asks for the page to be drawn again, the plots too when `plotsToo`.
export function changed(plotsToo = false) { listener(plotsToo); }

// Who draws the page when it changed (the entry module).
export function onChange(callback) { listener = callback; }
