'use strict';
// The live view of gris --serve. Everything comes from gris itself: the event stream
// /api/events (status, reception, port, stats), the kept receptions
// /api/history.json and the last whole picture /api/latest.pgm. Events only change
// the state and ask for a repaint; the page draws at most once per animation frame,
// fetches at most one picture at a time, and redraws the plots a few times a second.

(() => {
  const KEPT = 10000;             // receptions kept, as many as gris keeps
  const PLOT_PERIOD_MS = 250;     // the plots are redrawn at most this often
  const RECONNECT_MS = 1000;      // wait before opening a closed event stream again
  const $ = (id) => document.getElementById(id);

  const state = {
    started: null,          // the run's start, from the status events
    portName: '',
    connected: null,
    rows: [],               // receptions, oldest first, at most KEPT
    latest: null,           // the last reception
    lastWhole: null,        // the last whole reception, whose measures the axes use
    picture: null,          // {index, width, height, pixels, pgm} shown on the canvas
    pictureWanted: 0,       // index of the newest whole frame announced
    pictureFetching: false,
    historyLoading: false,
    pendingRows: [],        // receptions that came while the history was loading
    stats: null,
    message: null,          // {text, kind}
    window: 100,            // receptions shown by the plots: 100, 1000 or Infinity
  };

  // ---- numbers as the window writes them -------------------------------------

  // 15 significant digits, trailing zeros dropped, plain notation for exponents -5
  // to 14, E notation outside (1.5E20).
  function formatReal(value) {
    if (value === null || value === undefined) return '–';
    if (Number.isNaN(value)) return 'NaN';
    const sign = value < 0 || Object.is(value, -0) ? '-' : '';
    const magnitude = Math.abs(value);
    if (magnitude === 0) return sign + '0';
    if (!Number.isFinite(magnitude)) return sign + 'Inf';
    const [mantissa, exponentText] = magnitude.toExponential(14).split('e');
    const exponent = Number(exponentText);
    const digits = mantissa.replace('.', '').replace(/0+$/, '') || '0';
    if (exponent >= -5 && exponent <= 14) {
      if (exponent < 0) return sign + '0.' + '0'.repeat(-exponent - 1) + digits;
      const units = exponent + 1;
      if (digits.length <= units) return sign + digits + '0'.repeat(units - digits.length);
      return sign + digits.slice(0, units) + '.' + digits.slice(units);
    }
    return sign + digits[0] + (digits.length > 1 ? '.' + digits.slice(1) : '') + 'E' + exponent;
  }

  // A figure of the stability table: 4 significant digits at most, never E notation.
  function formatFigure(value) {
    if (value === null || !Number.isFinite(value)) return '–';
    const abs = Math.abs(value);
    const decimals = abs >= 1000 ? 1 : abs >= 1 ? 3 : 4;
    return value.toFixed(decimals);
  }

  // ---- the picture ---------------------------------------------------------------

  // Reads a binary PGM (P5, maxval 255): {width, height, pixels} or null.
  function parsePgm(buffer) {
    const bytes = new Uint8Array(buffer);
    const fields = [];
    let at = 0;
    while (fields.length < 4 && at < bytes.length) {
      while (at < bytes.length && /\s/.test(String.fromCharCode(bytes[at]))) at++;
      if (bytes[at] === 0x23) {  // '#' comment to the end of the line
        while (at < bytes.length && bytes[at] !== 0x0a) at++;
        continue;
      }
      let end = at;
      while (end < bytes.length && !/\s/.test(String.fromCharCode(bytes[end]))) end++;
      fields.push(String.fromCharCode(...bytes.subarray(at, end)));
      at = end;
    }
    at++;  // the single white space after maxval
    const [magic, w, h, max] = fields;
    const width = Number(w), height = Number(h);
    if (magic !== 'P5' || Number(max) !== 255 || !(width >= 0) || !(height >= 0)) return null;
    const pixels = bytes.subarray(at, at + width * height);
    if (pixels.length !== width * height) return null;
    return { width, height, pixels };
  }

  // Fetches /api/latest.pgm when a newer whole frame was announced than the one
  // shown, one request at a time; asks again when more came meanwhile.
  async function fetchPicture() {
    if (state.pictureFetching) return;
    const wanted = state.pictureWanted;
    if (!wanted || (state.picture && state.picture.index >= wanted)) return;
    state.pictureFetching = true;
    const started = state.started;
    try {
      const response = await fetch('/api/latest.pgm', { cache: 'no-store' });
      if (response.ok) {
        // The frame may be newer than the one announced: its own number says which
        // measures go with it.
        const index = Number(response.headers.get('X-Gris-Index')) || wanted;
        const pgm = await response.arrayBuffer();
        const parsed = parsePgm(pgm);
        if (parsed && started === state.started) {
          state.picture = { index, pgm, ...parsed };
          schedule();
        }
      }
    } catch (error) {
      // gris went away; the event stream says so and a new frame asks again.
    } finally {
      state.pictureFetching = false;
    }
    if (state.pictureWanted > wanted) fetchPicture();
  }

  // The largest integer zoom at which the picture fits the stage.
  function zoomFor(width, height) {
    const stage = $('stage');
    const room = stage.getBoundingClientRect();
    const maxHeight = Math.max(window.innerHeight - 200, 255);
    const byWidth = Math.floor(room.width / Math.max(width, 1));
    const byHeight = Math.floor(Math.min(maxHeight, room.width) / Math.max(height, 1));
    return Math.max(1, Math.min(byWidth, byHeight));
  }

  // What the canvases show now; the picture at zoom 1, scaled from.
  let drawnPicture = null, drawnZoom = 0, drawnAxes = null;
  const source = document.createElement('canvas');

  function drawPicture() {
    const picture = state.picture;
    const canvas = $('picture');
    const axes = $('axes');
    $('no-picture').hidden = picture !== null;
    $('save-pgm').disabled = picture === null;
    if (!picture) {
      canvas.width = canvas.height = axes.width = axes.height = 0;
      drawnPicture = null;
      return;
    }
    const zoom = zoomFor(picture.width, picture.height);
    if (picture !== drawnPicture || zoom !== drawnZoom) {
      const width = picture.width * zoom, height = picture.height * zoom;
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = axes.width = width;
        canvas.height = axes.height = height;
      }
      if (width > 0 && height > 0) {
        const plain = new ImageData(picture.width, picture.height);
        const rgba = new Uint32Array(plain.data.buffer);
        for (let i = 0; i < picture.pixels.length; i++) {
          const v = picture.pixels[i];
          rgba[i] = 0xff000000 | (v << 16) | (v << 8) | v;
        }
        source.width = picture.width;
        source.height = picture.height;
        source.getContext('2d').putImageData(plain, 0, 0);
        const context = canvas.getContext('2d');
        context.imageSmoothingEnabled = false;
        context.drawImage(source, 0, 0, width, height);
      }
      drawnPicture = picture;
      drawnZoom = zoom;
      drawnAxes = null;
      showSaturation(picture);
      $('frame').textContent = `frame ${picture.index}, ${picture.width} x ${picture.height}, zoom ${zoom}`;
    }
    const measures = measuresOf(picture.index);
    if (measures !== drawnAxes) {
      drawAxes(axes, picture, measures, zoom);
      drawnAxes = measures;
    }
  }

  // The measures of reception `index`, for the axes over its picture: its kept row,
  // or the last whole one while the history is still loading.
  function measuresOf(index) {
    for (let i = state.rows.length - 1; i >= 0; i--) {
      if (state.rows[i].index === index) return state.rows[i];
      if (state.rows[i].index < index) break;
    }
    return state.lastWhole;
  }

  // The two principal axes as the window draws them: from the centroid, the first
  // along the angle for a third of the picture's width, the second square to it for
  // a fifth, 3 pixels wide, inverting what lies under them (the canvas blends by
  // difference).
  function drawAxes(canvas, picture, measures, zoom) {
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    if (!measures || measures.gx === null || !measures.surf) return;
    const k = Math.floor((zoom - 1) / 2) + 0.5;
    const cx = zoom * measures.gx + k, cy = zoom * measures.gy + k;
    const cos = Math.cos(measures.angle_rad), sin = Math.sin(measures.angle_rad);
    const first = (picture.width / 3) * zoom, second = (picture.width / 5) * zoom;
    context.strokeStyle = '#fff';
    context.lineWidth = 3;
    context.lineCap = 'square';
    context.beginPath();
    context.moveTo(cx, cy);
    context.lineTo(cx + first * cos, cy + first * sin);
    context.moveTo(cx, cy);
    context.lineTo(cx - second * sin, cy + second * cos);
    context.stroke();
  }

  function showSaturation(picture) {
    let count = 0;
    for (const v of picture.pixels) if (v === 255) count++;
    const warning = $('saturation');
    warning.hidden = count === 0;
    warning.textContent = count === 0 ? '' :
      `saturation: ${count} pixel${count === 1 ? '' : 's'} at 255`;
  }

  function savePicture() {
    const picture = state.picture;
    if (!picture) return;
    const url = URL.createObjectURL(new Blob([picture.pgm], { type: 'image/x-portable-graymap' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = `gris-${String(picture.index).padStart(6, '0')}.pgm`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // ---- results, port and link ------------------------------------------------------

  function drawResults() {
    const row = state.latest;
    const shown = row && row.gx !== null ? row : state.lastWhole;
    $('gx').textContent = formatReal(shown ? shown.gx : null);
    $('gy').textContent = formatReal(shown ? shown.gy : null);
    $('surf').textContent = formatReal(shown ? shown.surf : null);
    $('i1').textContent = formatReal(shown ? shown.i1 : null);
    $('i2').textContent = formatReal(shown ? shown.i2 : null);
    $('angle').textContent = shown && shown.angle_deg !== null ? formatReal(shown.angle_deg) + '°' : '–';
    // The long axis as image tools give it (counter-clockwise, y up), to the digits
    // a reader across the room takes in; empty when no pixel counted.
    const fixed = (key, digits, unit = '') =>
      shown && shown[key] !== null ? shown[key].toFixed(digits) + unit : '–';
    $('long-axis').textContent = fixed('long_axis_deg', 2, '°');
    $('major').textContent = fixed('major', 2);
    $('minor').textContent = fixed('minor', 2);
    $('eccentricity').textContent = fixed('eccentricity', 3);

    const message = $('message');
    message.textContent = state.message ? state.message.text : '';
    message.className = 'message' + (state.message ? ' ' + state.message.kind : '');

    const port = $('port');
    port.textContent = state.portName || '…';
    port.className = 'badge ' + (state.connected === false ? 'lost' : state.connected ? 'ok' : '');
    port.title = state.connected === false ? 'port lost' : 'port open';

    const stats = state.stats;
    $('readout').textContent = stats ?
      `flux : ${stats.images_per_s.toFixed(1)} images/s ${stats.kb_per_s.toFixed(1)} ko/s ` +
      `${Math.round(stats.line_percent)} % ligne, echecs ${stats.failed}` : '';
    const counts = state.counts;
    $('counts').textContent = counts ?
      `${counts.receptions} receptions, ${counts.whole} whole, ${counts.failed} failed` : '';
  }

  function receptionMessage(row) {
    return row.whole ?
      { text: `acquisition reussie ${row.bytes} byte recus`, kind: 'ok' } :
      { text: `Erreur acquisition ${row.bytes} byte recus`, kind: 'error' };
  }

  function logEvent(text, kind) {
    const list = $('events');
    const item = document.createElement('li');
    item.className = kind;
    const time = document.createElement('time');
    time.textContent = new Date().toLocaleTimeString();
    item.append(time, ' ', text);
    list.prepend(item);
    while (list.children.length > 8) list.lastElementChild.remove();
  }

  // ---- plots ---------------------------------------------------------------------------

  const plots = {};
  const TRENDS = [
    { id: 'trend-gx', key: 'gx', label: 'Gx', colour: '#4fc3f7' },
    { id: 'trend-gy', key: 'gy', label: 'Gy', colour: '#81c784' },
    { id: 'trend-surf', key: 'surf', label: 'Surf', colour: '#ffb74d' },
    { id: 'trend-angle', key: 'angle_deg', label: 'angle (°)', colour: '#e57373' },
  ];
  const AXIS = { stroke: '#aab', grid: { stroke: '#2c333b' }, ticks: { stroke: '#2c333b' } };

  function plotSize(element, height) {
    return { width: Math.max(element.clientWidth, 200), height };
  }

  function makePlots() {
    if (typeof uPlot !== 'function') return;
    for (const trend of TRENDS) {
      const element = $(trend.id);
      plots[trend.key] = new uPlot({
        ...plotSize(element, 150),
        title: trend.label,
        legend: { show: false },
        cursor: { drag: { x: false, y: false } },
        scales: { x: { time: true } },
        axes: [{ ...AXIS }, { ...AXIS, size: 70 }],
        series: [{}, { label: trend.label, stroke: trend.colour, width: 1.5, spanGaps: false,
                       points: { show: false } }],
      }, [[], []], element);
    }
    const scatter = $('scatter');
    plots.scatter = new uPlot({
      ...plotSize(scatter, 300),
      legend: { show: false },
      cursor: { drag: { x: false, y: false } },
      scales: { x: { time: false } },
      axes: [{ ...AXIS, label: 'Gx' }, { ...AXIS, label: 'Gy', size: 70 }],
      series: [{}, { label: 'centroid', stroke: '#4fc3f7', fill: '#4fc3f7', paths: () => null,
                     points: { show: true, size: 5, stroke: '#4fc3f7', fill: '#4fc3f780' } }],
    }, [[], []], scatter);
    new ResizeObserver(() => {
      for (const trend of TRENDS) plots[trend.key].setSize(plotSize($(trend.id), 150));
      plots.scatter.setSize(plotSize(scatter, 300));
    }).observe(document.querySelector('main'));
  }

  function windowRows() {
    const rows = state.rows;
    return Number.isFinite(state.window) ? rows.slice(-state.window) : rows;
  }

  // Mean, sample standard deviation and peak-to-peak of `values`.
  function figures(values) {
    const n = values.length;
    if (n === 0) return { mean: null, sd: null, pp: null };
    let sum = 0, min = Infinity, max = -Infinity;
    for (const v of values) { sum += v; if (v < min) min = v; if (v > max) max = v; }
    const mean = sum / n;
    let squares = 0;
    for (const v of values) squares += (v - mean) * (v - mean);
    return { mean, sd: n > 1 ? Math.sqrt(squares / (n - 1)) : null, pp: max - min };
  }

  // The count, lowest, highest and last of the measured values of a trend.
  function trendCaption(values) {
    const measured = values.filter((v) => v !== null);
    if (measured.length === 0) return 'no measure yet';
    let min = Infinity, max = -Infinity;
    for (const v of measured) { if (v < min) min = v; if (v > max) max = v; }
    return `${measured.length} measured · min ${formatReal(min)} · max ${formatReal(max)} · ` +
      `last ${formatReal(measured[measured.length - 1])}`;
  }

  function drawPlots() {
    const rows = windowRows();
    const times = rows.map((row) => Date.parse(row.time) / 1000);
    for (const trend of TRENDS) {
      const values = rows.map((row) => row[trend.key]);
      const plot = plots[trend.key];
      if (plot) plot.setData([times, values]);
      $(trend.id + '-caption').textContent = trendCaption(values);
    }
    // The stability of the centroid: the measured frames with a shape.
    const shaped = rows.filter((row) => row.gx !== null && row.surf > 0);
    const xs = shaped.map((row) => row.gx), ys = shaped.map((row) => row.gy);
    const fx = figures(xs), fy = figures(ys);
    $('mean-x').textContent = formatFigure(fx.mean);
    $('mean-y').textContent = formatFigure(fy.mean);
    $('sd-x').textContent = formatFigure(fx.sd);
    $('sd-y').textContent = formatFigure(fy.sd);
    $('pp-x').textContent = formatFigure(fx.pp);
    $('pp-y').textContent = formatFigure(fy.pp);
    $('stability-count').textContent =
      `over the last ${shaped.length} frame${shaped.length === 1 ? '' : 's'} with a shape`;
    if (plots.scatter) {
      const order = xs.map((_, i) => i).sort((a, b) => xs[a] - xs[b]);
      plots.scatter.setData([order.map((i) => xs[i]), order.map((i) => ys[i])]);
    }
  }

  // ---- drawing, once per animation frame ---------------------------------------------

  let frameRequested = false, plotsDirty = true, lastPlotTime = -Infinity, plotTimer = 0;

  function schedule(plotsToo = false) {
    plotsDirty = plotsDirty || plotsToo;
    if (!frameRequested) {
      frameRequested = true;
      requestAnimationFrame(render);
    }
  }

  function render(now) {
    frameRequested = false;
    drawPicture();
    drawResults();
    if (plotsDirty) {
      const wait = lastPlotTime + PLOT_PERIOD_MS - now;
      if (wait <= 0) {
        plotsDirty = false;
        lastPlotTime = now;
        drawPlots();
      } else if (!plotTimer) {
        plotTimer = setTimeout(() => { plotTimer = 0; schedule(); }, wait);
      }
    }
  }

  // ---- state changes from the server ---------------------------------------------------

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
    schedule(true);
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
    schedule(true);
  }

  function takeStatus(status) {
    if (status.started !== state.started) {
      if (state.started !== null) logEvent('gris started again', 'info');
      resetRun();
      state.started = status.started;
    }
    state.portName = status.port;
    state.connected = status.connected;
    state.counts = { receptions: status.receptions, whole: status.whole, failed: status.failed };
    $('version').textContent = status.version ? `gris ${status.version}` : '';
    $('line').textContent = [status.device, status.baud ? `${status.baud} baud` : '']
      .filter(Boolean).join(' · ');
    if (!status.connected) state.message = { text: status.port_text, kind: 'error' };
    loadHistory();
    schedule(true);
  }

  function takePort(event) {
    const lost = event.state === 'lost';
    state.portName = event.name;
    state.connected = !lost;
    // The words of the window's status line 5, from gris itself.
    state.message = { text: event.text, kind: lost ? 'error' : 'ok' };
    logEvent(event.text, lost ? 'error' : 'ok');
    schedule();
  }

  // ---- the event stream ----------------------------------------------------------------

  function connect() {
    const source = new EventSource('/api/events');
    const on = (name, take) => source.addEventListener(name, (event) => {
      let data;
      try { data = JSON.parse(event.data); } catch (error) { return; }
      take(data);
    });
    on('status', takeStatus);
    on('reception', takeReception);
    on('port', takePort);
    on('stats', (stats) => { state.stats = stats; schedule(); });
    source.addEventListener('open', () => { $('server').hidden = true; });
    source.addEventListener('error', () => {
      $('server').hidden = false;
      if (source.readyState === EventSource.CLOSED) setTimeout(connect, RECONNECT_MS);
    });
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
    makePlots();
    for (const button of document.querySelectorAll('.choice button')) {
      button.addEventListener('click', () => chooseWindow(button));
    }
    $('save-pgm').addEventListener('click', savePicture);
    window.addEventListener('resize', () => schedule());
    connect();
    schedule(true);
  }

  start();
})();
