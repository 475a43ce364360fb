'use strict';
// Debian's Chromium, headless, driven by puppeteer-core: never a downloaded browser.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const CHROMIUM = process.env.GRIS_CHROMIUM || '/usr/bin/chromium';

function chromiumMissing() {
  return fs.existsSync(CHROMIUM) ? false :
    `${CHROMIUM} is missing: scripts/setup installs it (Debian's chromium)`;
}

// A fresh browser with a profile of its own; close() ends it and removes the profile.
async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gris-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    pipe: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           `--user-data-dir=${profile}`, '--window-size=1400,1000',
           '--force-device-scale-factor=1'],
    defaultViewport: { width: 1400, height: 1000 },
  });
  return {
    browser,
    async close() {
      await browser.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { launch, chromiumMissing, CHROMIUM };
