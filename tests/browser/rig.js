'use strict';
// What the browser tests run the page against: the built gris with --serve, fed by
// gris-device (GRIS_BUILD_DIR, build/ by default).
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { once } = require('node:events');
const { pgm } = require('./model.js');

const BUILD_DIR = process.env.GRIS_BUILD_DIR || path.join(__dirname, '..', '..', 'build');
const COM = 40;

function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

async function until(what, check, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// gris --serve on a port of its own, COM40 being gris-device's pseudo-terminal; gris
// runs in `env` when it is set, in the test's own environment otherwise.
class RealGris {
  constructor() {
    this.env = null;
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'gris-browser-'));
    this.ports = path.join(this.folder, 'ports');
    fs.mkdirSync(this.ports);
    this.frameCount = 0;
    this.gris = null;
    this.httpPort = 0;
    this.console = '';
  }

  get portName() { return `COM${COM}`; }

  // Sends `frames` ({width, height, pixels}) from a new gris-device run, one after
  // the other, and waits until the device has had every acknowledgement and gone
  // (gris then finds the port lost). gris is started once the first link is made.
  // With `truncateEvery` N, every Nth frame is cut short, which gris must fail.
  async sendFrames(frames, { interval = 0, truncateEvery = 0 } = {}) {
    const files = frames.map((frame) => {
      const file = path.join(this.folder, `frame${++this.frameCount}.pgm`);
      fs.writeFileSync(file, pgm(frame.width, frame.height, frame.pixels));
      return file;
    });
    const faults = truncateEvery ? ['--fault', 'truncate', '--fault-every', String(truncateEvery)] : [];
    const device = await this.startDevice(['--count', String(frames.length), '--interval',
                                           String(interval), ...faults, ...files]);
    if (!this.gris) await this.startGris();
    const [code] = await once(device, 'exit');
    if (code !== 0) throw new Error(`gris-device ended with ${code}: ${device.output}`);
    const failed = truncateEvery ? Math.floor(frames.length / truncateEvery) : 0;
    const summary = /summary frames (\d+) ack1 (\d+) ack0 (\d+)/.exec(device.output);
    if (!summary || Number(summary[2]) !== frames.length - failed || Number(summary[3]) !== failed) {
      throw new Error(`gris-device did not have every frame acknowledged: ${device.output}`);
    }
  }

  async startDevice(args) {
    const link = path.join(this.ports, this.portName);
    const device = spawn(path.join(BUILD_DIR, 'gris-device'),
                         ['--link', path.join(this.folder, 'gris'), '--com', String(COM),
                          '--quiet', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    device.output = '';
    device.stdout.on('data', (chunk) => { device.output += chunk; });
    device.stderr.on('data', (chunk) => { device.output += chunk; });
    await until('the link of gris-device', () => fs.existsSync(link) || device.exitCode !== null);
    if (device.exitCode !== null) throw new Error(`gris-device made no link: ${device.output}`);
    return device;
  }

  // Starts gris serving on 127.0.0.1, on the same HTTP port as before when it ran.
  async startGris(extraArgs = []) {
    const gris = spawn(path.join(BUILD_DIR, 'gris'),
                       ['--port', this.portName, '--ports', this.ports, '--no-window',
                        '--serve', `127.0.0.1:${this.httpPort}`, ...extraArgs],
                       { stdio: ['ignore', 'pipe', 'pipe'], env: this.env || process.env });
    this.gris = gris;
    gris.output = '';
    gris.stdout.on('data', (chunk) => { gris.output += chunk; this.console += chunk; });
    gris.stderr.on('data', (chunk) => { gris.output += chunk; this.console += chunk; });
    const url = await until('the address gris serves', () => {
      if (gris.exitCode !== null) throw new Error(`gris ended: ${gris.output}`);
      return /http:\/\/127\.0\.0\.1:(\d+)\//.exec(gris.output);
    });
    this.httpPort = Number(url[1]);
    this.url = url[0];
    return this.url;
  }

  async stopGris() {
    if (!this.gris) return;
    const gris = this.gris;
    this.gris = null;
    if (gris.exitCode === null) {
      gris.kill('SIGTERM');
      await once(gris, 'exit');
    }
  }

  async close() {
    await this.stopGris();
    fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

// The environment of a user whose decimal separator is a comma: French, built with
// localedef into `folder` (the machine may have no locale but C). A text saying why
// not where localedef or its French source is missing.
function commaLocaleEnv(folder) {
  const sources = ['/usr/share/i18n/locales/fr_FR', '/usr/share/i18n/charmaps/UTF-8.gz'];
  const missing = sources.find((source) => !fs.existsSync(source));
  if (missing) return `${missing} is missing: a comma locale needs it (package locales)`;
  const made = spawnSync('localedef', ['-i', 'fr_FR', '-f', 'UTF-8', path.join(folder, 'fr_FR.UTF-8')],
                         { encoding: 'utf8' });
  if (made.error && made.error.code === 'ENOENT') return 'localedef is missing (package libc-bin)';
  if (made.status !== 0) throw new Error(`localedef failed: ${made.error || made.stderr}`);
  return { ...process.env, LOCPATH: folder, LC_ALL: 'fr_FR.UTF-8' };
}

function buildMissing() {
  for (const program of ['gris', 'gris-device']) {
    if (!fs.existsSync(path.join(BUILD_DIR, program))) return `${BUILD_DIR}/${program} is not built`;
  }
  return false;
}

module.exports = { RealGris, buildMissing, commaLocaleEnv, until, sleep };
