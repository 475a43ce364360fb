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

// Collects what goes wrong on `page`: an uncaught exception, a console error or
// warning (the browser's own, a failed load among them), a request that failed or
// was answered 400 or more, whatever the Content-Security-Policy refuses. What a
// test brings about on purpose (gris stopped) it allows with allow(pattern), matched
// against the fault's text. Call before the page loads; `faults` lists the others.
async function watchForFaults(page) {
  const watch = { faults: [], allowed: [] };
  watch.allow = (pattern) => watch.allowed.push(pattern);
  const fault = (text) => {
    if (!watch.allowed.some((pattern) => pattern.test(text))) watch.faults.push(text);
  };
  page.on('pageerror', (error) => fault(`thrown: ${error.message}`));
  page.on('console', (message) => {
    // What the test's own scripts in the page bring about (reading a canvas back) is
    // not the page's.
    if ((message.location().url || '').startsWith('pptr:')) return;
    if (message.type() === 'error' || message.type() === 'warn') {
      fault(`console ${message.type()}: ${message.text()} (${message.location().url || ''})`);
    }
  });
  page.on('requestfailed', (request) =>
    fault(`request failed: ${request.url()} ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400) fault(`answered ${response.status()}: ${response.url()}`);
  });
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`refused by the policy: ${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  return watch;
}

module.exports = { launch, watchForFaults, chromiumMissing, CHROMIUM };
