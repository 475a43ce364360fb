// The live view of gris --serve, its entry module. Everything comes from gris
// itself (events.js): events only change the state (state.js) and ask for a
// repaint; the page draws at most once per animation frame, fetches at most one
// picture at a time (picture.js), and redraws the plots (trends.js, stability.js)
// a few times a second; the figures, trend captions included, with every change.

import { state, onChange } from './state.js';
import { drawPicture, savePicture } from './picture.js';
import { drawResults, explainResults } from './results.js';
import { makeTrends, drawTrends, drawTrendCaptions } from './trends.js';
import { makeStability, drawStability } from './stability.js';
import { connect } from './events.js';

const PLOT_PERIOD_MS = 250;  // the plots are redrawn at most this often

const frames = { requested: false, rowsChanged: true, plotsDirty: true, lastPlotTime: -Infinity,
                 plotTimer: 0 };

function schedule(plotsToo = false) {
  frames.plotsDirty = frames.plotsDirty || plotsToo;
  frames.rowsChanged = frames.rowsChanged || plotsToo;
  if (!frames.requested) {
    frames.requested = true;
    requestAnimationFrame(render);
  }
}

function render(now) {
  frames.requested = false;
  drawPicture();
  drawResults();
  if (frames.rowsChanged) {
    frames.rowsChanged = false;
    drawTrendCaptions();
  }
  if (!frames.plotsDirty) return;
  const wait = frames.lastPlotTime + PLOT_PERIOD_MS - now;
  if (wait <= 0) {
    frames.plotsDirty = false;
    frames.lastPlotTime = now;
    drawTrends();
    drawStability();
  } else if (!frames.plotTimer) {
    frames.plotTimer = setTimeout(() => { frames.plotTimer = 0; schedule(); }, wait);
  }
}

function chooseWindow(button) {
  const value = button.dataset.window;
  state.window = value === 'all' ? Infinity : Number(value);
  for (const other of document.querySelectorAll('.choice button')) {
    other.setAttribute('aria-pressed', String(other === button));
  }
  schedule(true);
}

function start() {
  onChange(schedule);
  explainResults();
  makeTrends();
  makeStability();
  for (const button of document.querySelectorAll('.choice button')) {
    button.addEventListener('click', () => chooseWindow(button));
  }
  document.getElementById('save-pgm').addEventListener('click', savePicture);
  window.addEventListener('resize', () => schedule());
  connect();
  schedule(true);
}

start();
