'use strict';
// The live view of gris --serve: first version, the whole page follows.
document.getElementById('results').textContent = typeof uPlot === 'function' ? '' : 'uPlot missing';
