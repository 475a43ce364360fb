"""The live view's figures for bench/bench.py: the turnaround with event clients
against none, the delay from a frame's last byte to its event at a client, and the
CPU of gris at line rate with the page open against the plain reader. Each is
measured side by side with its yardstick in the same run."""

import http.client
import os
import re
import selectors
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time

CHROMIUM = "/usr/bin/chromium"
EVENT_CLIENTS = 10
URL_LINE = re.compile(r"vue en direct : http://127\.0\.0\.1:(\d+)/")
EVENT_ID = re.compile(rb"\nid: (\d+)\n")


def served_port(gris):
    """The port gris writes on its console at start."""
    gris.expect("vue en direct : ", timeout=10)
    gris.expect("/\n", timeout=5)
    return int(URL_LINE.search(gris.text()).group(1))


def open_event_stream(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    return s


class EventClients:
    """`count` clients of /api/events read on one thread, as fast as the events come;
    the arrival time of each reception event, by its id, for the first of them."""

    def __init__(self, port, count):
        self.sockets = [open_event_stream(port) for _ in range(count)]
        self.arrived = {}
        self.receptions = [0] * count
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        selector = selectors.DefaultSelector()
        tails = {}
        for index, s in enumerate(self.sockets):
            s.setblocking(False)
            selector.register(s, selectors.EVENT_READ, index)
            tails[index] = b""
        while self.running:
            for key, _ in selector.select(0.1):
                now = time.monotonic()
                try:
                    chunk = key.fileobj.recv(1 << 16)
                except BlockingIOError:
                    continue
                if not chunk:
                    selector.unregister(key.fileobj)
                    continue
                index = key.data
                # Whole events only; the end of one cut in two waits for the next chunk.
                text = tails[index] + chunk
                cut = text.rfind(b"\n\n") + 2 if b"\n\n" in text else 0
                whole, tails[index] = text[:cut], text[cut:]
                self.receptions[index] += whole.count(b"event: reception\n")
                if index == 0:
                    for match in EVENT_ID.finditer(whole):
                        self.arrived.setdefault(int(match.group(1)), now)

    def close(self):
        self.running = False
        self.thread.join(5)
        for s in self.sockets:
            s.close()


class PageStandIn:
    """What the page asks of gris, without a browser: the event stream, and the last
    picture fetched after each reception, one fetch at a time."""

    def __init__(self, port):
        self.port = port
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        events = open_event_stream(self.port)
        events.settimeout(0.5)
        pictures = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            while self.running:
                try:
                    chunk = events.recv(1 << 16)
                except socket.timeout:
                    continue
                if not chunk:
                    break
                if b"event: reception" in chunk:
                    pictures.request("GET", "/api/latest.pgm")
                    pictures.getresponse().read()
        finally:
            events.close()
            pictures.close()

    def close(self):
        self.running = False
        self.thread.join(5)


class Chromium:
    """Headless Chromium of the machine showing the page, with a profile of its own."""

    def __init__(self, url):
        self.profile = tempfile.mkdtemp(prefix="gris-bench-chromium-")
        self.process = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             f"--user-data-dir={self.profile}", "--window-size=1400,1000", url],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def page_viewer(port):
    """The page in Chromium where it is installed, else its stand-in; and which."""
    if os.access(CHROMIUM, os.X_OK):
        return Chromium(f"http://127.0.0.1:{port}/"), "the page in headless Chromium"
    return PageStandIn(port), "an event client fetching each picture (no Chromium here)"


class LiveViewBench:
    """`bench` is bench.py's Bench (its device, plain reader and display), `frame_run`
    its FrameRun."""

    def __init__(self, bench, frame_run):
        self.bench = bench
        self.frame_run = frame_run
        self.h = bench.harness
        self.results = bench.results

    def start_gris(self, folder):
        gris = self.h.Gris(folder, env=self.bench.xvfb.env,
                           args=["--port", "COM40", "--serve", "0"])
        self.bench.children.append(gris)
        return gris, served_port(gris)

    def end_gris(self, gris):
        gris.type("Q")
        if gris.wait(10) != 0:
            raise RuntimeError("gris did not end cleanly")
        gris.kill()

    # -- the turnaround with event clients ------------------------------------------

    def turnaround_round(self, clients):
        """The device's turnarounds over --frames frames back to back, with `clients`
        event clients reading (every reception event must reach each)."""
        folder = self.h.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
        self.bench.children.append(folder)
        device, lines = self.bench.start_device(folder.program, 40, self.bench.args.frames,
                                                attach_delay_ms=1000)
        gris, port = self.start_gris(folder)
        readers = EventClients(port, clients) if clients else None
        run = self.frame_run.collect(lines)
        device.wait(10)
        if readers is not None:
            deadline = time.monotonic() + 10
            while min(readers.receptions) < self.bench.args.frames and time.monotonic() < deadline:
                time.sleep(0.05)
            readers.close()
            if min(readers.receptions) != self.bench.args.frames:
                raise RuntimeError(f"event clients got {readers.receptions} receptions of "
                                   f"{self.bench.args.frames}")
        self.end_gris(gris)
        folder.close()
        if run.bad or len(run.tails) != self.bench.args.frames:
            raise RuntimeError(f"gris did not acknowledge every frame: {run.summary}")
        return run.tails

    def turnaround(self):
        none, some = [], []
        for turn in range(self.bench.args.rounds):
            order = (0, EVENT_CLIENTS) if turn % 2 == 0 else (EVENT_CLIENTS, 0)
            for clients in order:
                (some if clients else none).extend(self.turnaround_round(clients))
            print(f"bench: live view turn {turn + 1}: turnaround median "
                  f"{statistics.median(none):.3f} ms without clients, "
                  f"{statistics.median(some):.3f} ms with {EVENT_CLIENTS}", flush=True)
        self.results["serve_tails_none"] = none
        self.results["serve_tails_clients"] = some

    # -- from a frame's last byte to its event ------------------------------------------

    def event_delay(self):
        """The bench plays the device on a pseudo-terminal: from the time it writes the
        last byte of a 255 x 255 frame (the others written and taken in before) to the
        time a loopback client has read the frame's whole reception event, on the
        same clock."""
        folder = self.h.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
        self.bench.children.append(folder)
        device = self.h.Device()
        self.bench.children.append(device)
        folder.link_port(40, device.slave_name)
        gris, port = self.start_gris(folder)
        clients = EventClients(port, 1)
        sent = self.bench.timed_frames(device)
        deadline = time.monotonic() + 10
        while len(clients.arrived) < len(sent) and time.monotonic() < deadline:
            time.sleep(0.05)
        clients.close()
        self.end_gris(gris)
        missing = [n for n in sent if n not in clients.arrived]
        if missing:
            raise RuntimeError(f"no event for frames {missing[:10]}")
        self.results["serve_event_delays"] = [1000 * (clients.arrived[n] - sent[n]) for n in sent]
        folder.close()

    # -- the CPU at line rate with the page open -----------------------------------------

    def line_rate_page(self, baud):
        folder = self.h.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
        self.bench.children.append(folder)
        device, lines = self.bench.paced_device(folder.program, 40, baud)
        gris, port = self.start_gris(folder)
        viewer, how = page_viewer(port)
        self.bench.children.append(viewer)
        lines.until("port attached")
        cpu, _ = self.bench.cpu_while(gris.pid)
        frames = self.bench.acknowledged(device, lines)
        viewer.close()
        self.end_gris(gris)
        folder.close()
        return cpu, frames, how

    def line_rate(self, baud=4000000):
        turns = []
        for turn in range(self.bench.args.line_turns):
            if turn % 2 == 0:
                raw = self.bench.line_rate_raw(baud)
            ours = self.line_rate_page(baud)
            if turn % 2 == 1:
                raw = self.bench.line_rate_raw(baud)
            print(f"bench: live view turn {turn + 1}, {baud} baud: plain reader {raw[0]:.2f} %, "
                  f"gris with {ours[2]} {ours[0]:.2f} % ({ours[1]} frames)", flush=True)
            turns.append((raw, ours))
        self.results["serve_line"] = turns

    def run(self):
        print(f"bench: live view, turnaround with {EVENT_CLIENTS} event clients against "
              f"none...", flush=True)
        self.turnaround()
        print("bench: live view, delay from a frame's last byte to its event...", flush=True)
        self.event_delay()
        print("bench: live view, CPU at 4 000 000 baud with the page open...", flush=True)
        self.line_rate()

    def rows(self, row, quantile):
        r = self.results
        if "serve_tails_none" in r:
            none = statistics.median(r["serve_tails_none"])
            some = statistics.median(r["serve_tails_clients"])
            row("live view: turnaround with 10 event clients",
                f"median {some:.3f} ms against {none:.3f} ms with none ({some / none:.2f}x; "
                f"{len(r['serve_tails_clients'])} frames each)",
                "at most 1.2x the turnaround with none", some <= 1.2 * none)
        if "serve_event_delays" in r:
            delays = r["serve_event_delays"]
            median, p99 = statistics.median(delays), quantile(delays, 0.99)
            row("live view: last byte of a frame to its event",
                f"median {median:.2f} ms, p99 {p99:.2f} ms over {len(delays)} frames of "
                "255 x 255 (a loopback client)", "median under 5 ms, p99 under 20 ms",
                median < 5 and p99 < 20)
        if "serve_line" in r:
            turns = r["serve_line"]
            ratios = [ours[0] / raw[0] if raw[0] > 0 else float("inf") for raw, ours in turns]
            middle = statistics.median(ratios)
            row("live view: CPU at 4 000 000 baud with the page open",
                f"gris {min(ratios):.1f} / {middle:.1f} / {max(ratios):.1f}x the plain reader "
                f"(min / median / max of {len(turns)} turns; medians: gris "
                f"{statistics.median(o[0] for _, o in turns):.2f} %, plain reader "
                f"{statistics.median(r_[0] for r_, _ in turns):.2f} %; viewer: {turns[0][1][2]})",
                "at most 2.5x the plain reader (median turn)", middle <= 2.5)
