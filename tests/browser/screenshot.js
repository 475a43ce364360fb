'use strict';
// Makes doc/live-view.png: gris --serve, measuring in a region with Otsu's level and
// a pixel size, fed by gris-device's turning ellipse for a while, the page in
// headless Chromium at 1280 px wide; fails when the page failed a request or logged
// an error.
//   node tests/browser/screenshot.js [OUTPUT] [SECONDS]
const path = require('node:path');
const { launch, watchForFaults } = require('./browser.js');
const { RealGris, sleep } = require('./rig.js');

async function main() {
  const output = process.argv[2] || path.join(__dirname, '..', '..', 'doc', 'live-view.png');
  const seconds = Number(process.argv[3] || 12);
  const rig = new RealGris();
  const chromium = await launch();
  let device;
  try {
    // A line at 4 Mbit/s, as a real device's.
    device = await rig.startDevice(['--count', '0', '--interval', '40', '--size', '160x120',
                                    '--pace', '4000000']);
    // The spot measures as an analyst sets them: Otsu's level, a region, a pixel size.
    const url = await rig.startGris(['--baud', '4000000', '--threshold', 'otsu',
                                     '--roi', '8,6,144,108', '--pixel-size', '5.5']);
    const page = await chromium.browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    const watch = await watchForFaults(page);
    await page.goto(url);
    await sleep(seconds * 1000);
    await page.screenshot({ path: output, fullPage: true });
    if (watch.faults.length) throw new Error(`the page went wrong:\n${watch.faults.join('\n')}`);
    console.log(output);
  } finally {
    if (device) device.kill('SIGTERM');
    await chromium.close();
    await rig.close();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
