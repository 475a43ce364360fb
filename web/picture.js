// The picture: the last whole frame, fetched from /api/latest.pgm one at a time,
// drawn at the largest integer zoom that fits, with its two principal axes, the
// measured region and the beam's ellipse over it (overlay.js), its saturation, and
// the button that saves it.

import { state, $, changed } from './state.js';
import { drawOverlay } from './overlay.js';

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
export async function fetchPicture() {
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
        changed();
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
  const room = $('stage').getBoundingClientRect();
  const maxHeight = Math.max(window.innerHeight - 200, 255);
  const byWidth = Math.floor(room.width / Math.max(width, 1));
  const byHeight = Math.floor(Math.min(maxHeight, room.width) / Math.max(height, 1));
  return Math.max(1, Math.min(byWidth, byHeight));
}

// What the canvases show now; the picture at zoom 1, scaled from.
const drawn = { picture: null, zoom: 0, axes: null, overlay: null, rule: null };
const source = document.createElement('canvas');

export function drawPicture() {
  const picture = state.picture;
  const canvas = $('picture');
  const axes = $('axes');
  const overlay = $('overlay');
  $('no-picture').hidden = picture !== null;
  $('save-pgm').disabled = picture === null;
  if (!picture) {
    canvas.width = canvas.height = axes.width = axes.height = overlay.width = overlay.height = 0;
    drawn.picture = null;
    return;
  }
  const zoom = zoomFor(picture.width, picture.height);
  if (picture !== drawn.picture || zoom !== drawn.zoom) {
    const width = picture.width * zoom, height = picture.height * zoom;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = axes.width = overlay.width = width;
      canvas.height = axes.height = overlay.height = height;
    }
    if (width > 0 && height > 0) drawPixels(canvas, picture, width, height);
    drawn.picture = picture;
    drawn.zoom = zoom;
    drawn.axes = drawn.overlay = null;
    showSaturation(picture);
    $('frame').textContent = `frame ${picture.index}, ${picture.width} x ${picture.height}, zoom ${zoom}`;
  }
  const measures = measuresOf(picture.index);
  if (measures !== drawn.axes) {
    drawAxes(axes, picture, measures, zoom);
    drawn.axes = measures;
  }
  if (measures !== drawn.overlay || state.measure !== drawn.rule) {
    drawOverlay(overlay, picture, state.measure, measures, zoom);
    drawn.overlay = measures;
    drawn.rule = state.measure;
  }
}

// The picture's grey levels on `canvas`, each pixel a width / picture.width square.
function drawPixels(canvas, picture, width, height) {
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

export function savePicture() {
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
