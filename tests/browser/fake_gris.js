'use strict';
// A stand-in for `gris --serve` while developing the page: serves web/ and uPlot
// and the API of the live view, its receptions pushed by the caller.
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const { measure, pgm } = require('./model.js');

const ROOT = path.join(__dirname, '..', '..');
const ASSETS = {
  '/': ['web/index.html', 'text/html; charset=utf-8'],
  '/gris.js': ['web/gris.js', 'text/javascript; charset=utf-8'],
  '/gris.css': ['web/gris.css', 'text/css; charset=utf-8'],
  '/uplot.js': ['node_modules/uplot/dist/uPlot.iife.min.js', 'text/javascript; charset=utf-8'],
  '/uplot.css': ['node_modules/uplot/dist/uPlot.min.css', 'text/css; charset=utf-8'],
};

class FakeGris {
  constructor(port = 'COM40') {
    this.portName = port;
    this.clients = new Set();
    this.reset();
    this.server = http.createServer((req, res) => this.handle(req, res));
  }

  reset() {
    this.rows = [];
    this.frame = null;
    this.connected = true;
    this.started = new Date().toISOString();
    this.counts = { receptions: 0, whole: 0, failed: 0 };
  }

  listen() {
    return new Promise((resolve) => this.server.listen(0, '127.0.0.1', () => {
      this.url = `http://127.0.0.1:${this.server.address().port}/`;
      resolve(this.url);
    }));
  }

  close() {
    for (const client of this.clients) client.destroy();
    return new Promise((resolve) => this.server.close(resolve));
  }

  status() {
    return { port: this.portName, device: null, baud: 115200, ...this.counts,
             connected: this.connected, started: this.started, version: 'fake' };
  }

  send(name, data, id) {
    const text = `event: ${name}\n${id ? `id: ${id}\n` : ''}data: ${JSON.stringify(data)}\n\n`;
    for (const client of this.clients) client.write(text);
  }

  receive(width, height, pixels, whole = true) {
    const m = whole ? measure(width, height, pixels) : null;
    const index = this.counts.receptions + 1;
    const row = {
      index, time: new Date().toISOString(), width, height, bytes: whole ? width * height : 3,
      whole, gx: m && m.gx, gy: m && m.gy, surf: m && m.surf, i1: m && m.i1, i2: m && m.i2,
      angle_rad: m && (m.angleDeg ?? 0) * 3.14159 / 180, angle_deg: m && (m.angleDeg ?? 0),
    };
    this.counts.receptions++;
    this.counts[whole ? 'whole' : 'failed']++;
    this.rows.push(row);
    if (whole) this.frame = pgm(width, height, pixels);
    this.send('reception', row, index);
  }

  port(state) {
    this.connected = state === 'found';
    this.send('port', { state, name: this.portName });
  }

  restart() {
    for (const client of this.clients) client.destroy();
    this.clients.clear();
    this.reset();
  }

  handle(req, res) {
    const url = new URL(req.url, 'http://x');
    const json = (code, body) => {
      res.writeHead(code, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    const asset = ASSETS[url.pathname];
    if (asset) {
      res.writeHead(200, { 'Content-Type': asset[1], 'Cache-Control': 'no-cache',
                           'Content-Security-Policy': "default-src 'self'" });
      res.end(fs.readFileSync(path.join(ROOT, asset[0])));
    } else if (url.pathname === '/api/latest.json') {
      if (this.rows.length) json(200, this.rows[this.rows.length - 1]);
      else json(404, { error: 'no reception yet' });
    } else if (url.pathname === '/api/latest.pgm') {
      if (!this.frame) return json(404, { error: 'no whole frame yet' });
      res.writeHead(200, { 'Content-Type': 'image/x-portable-graymap' });
      res.end(this.frame);
    } else if (url.pathname === '/api/history.json') {
      const last = url.searchParams.get('last');
      json(200, last ? this.rows.slice(-Number(last)) : this.rows);
    } else if (url.pathname === '/api/status.json') {
      json(200, this.status());
    } else if (url.pathname === '/api/events') {
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
      res.write(`event: status\ndata: ${JSON.stringify(this.status())}\n\n`);
      this.clients.add(res);
      req.on('close', () => this.clients.delete(res));
    } else {
      json(404, { error: 'not found' });
    }
  }
}

module.exports = { FakeGris };

if (require.main === module) {
  // node tests/browser/fake_gris.js: a fake with an ellipse turning, for a look.
  const fake = new FakeGris();
  fake.listen().then((url) => {
    console.log(url);
    let t = 0;
    setInterval(() => {
      const w = 128, h = 96, p = new Uint8Array(w * h);
      const a = t / 20, cx = 64 + 3 * Math.sin(t / 7), cy = 48 + 2 * Math.cos(t / 5);
      for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
        const u = (x - cx) * Math.cos(a) + (y - cy) * Math.sin(a);
        const v = -(x - cx) * Math.sin(a) + (y - cy) * Math.cos(a);
        const r = (u / 40) ** 2 + (v / 15) ** 2;
        p[y * w + x] = r < 1 ? Math.min(255, 180 + Math.round(90 * (1 - r))) : 20 + (x * y) % 17;
      }
      fake.receive(w, h, p, t % 50 !== 49);
      t++;
    }, 20);
  });
}
