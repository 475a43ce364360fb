// What is drawn over the picture besides its axes: the outline of the region the run
// measures (--roi, clipped to the picture) and the beam's D4-sigma ellipse at its
// centroid. Picture pixel (x, y) covers canvas pixels zoom * x to zoom * (x + 1), so
// a pixel's centre is at zoom * (x + 0.5).

export const REGION_COLOUR = '#ffb300';
export const BEAM_COLOUR = '#ff4fd8';
const BACKING = 'rgba(0, 0, 0, 0.6)';  // under the lines, so that they show on white

// The region `roi` clipped to a picture of `width` x `height`; null when it misses.
function clippedRegion(roi, width, height) {
  const left = Math.max(roi.x, 0), top = Math.max(roi.y, 0);
  const right = Math.min(roi.x + roi.width, width), bottom = Math.min(roi.y + roi.height, height);
  return right > left && bottom > top ? { left, top, right, bottom } : null;
}

// The region's outline, 2 canvas pixels wide, on its own outermost pixels.
function drawRegion(context, region, zoom) {
  context.lineWidth = 2;
  context.strokeStyle = REGION_COLOUR;
  context.strokeRect(zoom * region.left + 1, zoom * region.top + 1,
                     zoom * (region.right - region.left) - 2, zoom * (region.bottom - region.top) - 2);
}

// The ellipse whose full axes are the D4-sigma diameters, its major axis at the
// beam's angle (counter-clockwise with y up, so clockwise on the canvas, y down),
// and a small cross at its centre.
function drawBeam(context, row, zoom) {
  const cx = zoom * (row.beam_x + 0.5), cy = zoom * (row.beam_y + 0.5);
  const turn = (-row.beam_angle_deg * Math.PI) / 180;
  const path = new Path2D();
  path.ellipse(cx, cy, Math.max(zoom * row.beam_major / 2, 0.5),
               Math.max(zoom * row.beam_minor / 2, 0.5), turn, 0, 2 * Math.PI);
  const cross = 4;
  path.moveTo(cx - cross, cy);
  path.lineTo(cx + cross, cy);
  path.moveTo(cx, cy - cross);
  path.lineTo(cx, cy + cross);
  context.lineWidth = 4;
  context.strokeStyle = BACKING;
  context.stroke(path);
  context.lineWidth = 2;
  context.strokeStyle = BEAM_COLOUR;
  context.stroke(path);
}

function hasBeam(row) {
  return Boolean(row) && [row.beam_x, row.beam_y, row.beam_major, row.beam_minor, row.beam_angle_deg]
    .every((value) => typeof value === 'number' && Number.isFinite(value));
}

// Draws on `canvas` (as large as the picture at `zoom`) the region of `measure`
// (the status's rule, or null) and the beam of `row` (its measures, or null).
export function drawOverlay(canvas, picture, measure, row, zoom) {
  const context = canvas.getContext('2d');
  context.clearRect(0, 0, canvas.width, canvas.height);
  const region = measure && measure.roi ? clippedRegion(measure.roi, picture.width, picture.height) : null;
  if (region) drawRegion(context, region, zoom);
  if (hasBeam(row)) drawBeam(context, row, zoom);
}
