// What the page's plots share: the charting library (uPlot, loaded before the
// modules), their look, and their size, which follows the page's.

export const AXIS = { stroke: '#aab', grid: { stroke: '#2c333b' }, ticks: { stroke: '#2c333b' } };

// The plotting library, or null when it did not load: the page works without plots.
export function plotLibrary() {
  return typeof globalThis.uPlot === 'function' ? globalThis.uPlot : null;
}

export function plotSize(element, height) {
  return { width: Math.max(element.clientWidth, 200), height };
}

// Calls `resize` whenever the page's main area changes size.
export function whenResized(resize) {
  new ResizeObserver(resize).observe(document.querySelector('main'));
}
