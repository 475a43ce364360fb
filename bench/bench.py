#!/usr/bin/env python3
"""Runs every benchmark of gris and prints one table with each figure and its goal.

Micro-benchmarks come from gris_bench (Google Benchmark). The end-to-end figures come
from the built gris running as a user runs it: its console on a pseudo-terminal, its
window under a private Xvfb, its device played by gris-device over a pseudo-terminal.
Each figure that depends on the machine is measured beside its yardstick in the same
run (OpenCV for the moments, a plain reader for the reception), since the machines
are shared and noisy; the instructions a frame, counted by callgrind, do not depend on
the load at all (bench/instructions_bench.py).

    bench/bench.py --build-dir build-bench      (scripts/bench builds and runs this)
"""

import argparse
import json
import math
import os
import random
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import instructions_bench
import live_view_bench
import publish_bench
import rule_bench
import show_bench

FRAME_BYTES = 2 + 255 * 255
FRAME_LINE = re.compile(r"^frame (\d+) (\d+)x(\d+) sent (\d+) bytes fault \S+ expect \S+ "
                        r"ack (.+?) rtt (\S+) ms tail (\S+) ms")
# Frames at the start of a run that the rates leave out: the window's first paints.
WARM_UP_FRAMES = 10
# A whole frame longer than this from its first byte to its answer went at the slow
# pace of a flood, where each read waits on the terminal's worker (README,
# Performance); the receive row counts them for gris and for the plain reader.
SLOW_FRAME_MS = 1.0
# The frame after which the early peak of resident memory is read.
EARLY_MEMORY_FRAME = 20
# The line speeds of the CPU figure: a fast serial line and the common one.
LINE_RATES = (4000000, 115200)
# Seconds between the program's start on the stream and the CPU measure: the
# window's first paints and the first frames.
LINE_RATE_WARM_UP = 2


def quantile(values, q):
    """Nearest-rank quantile, as gris-device's summary gives it."""
    ordered = sorted(values)
    rank = max(1, min(len(ordered), math.ceil(q * len(ordered))))
    return ordered[rank - 1]


class Lines:
    """Lines of a child's standard output, read with a deadline."""

    def __init__(self, process):
        self.process = process
        self.pending = b""

    def next(self, timeout=30):
        """(arrival time, line) or (None, None) at the end of the output."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no output from " + " ".join(self.process.args[:1]))
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    if self.pending:
                        break
                    return None, None
                self.pending += chunk
        arrived = time.monotonic()
        line, _, self.pending = self.pending.partition(b"\n")
        return arrived, line.decode(errors="replace")

    def until(self, prefix, timeout=30):
        while True:
            _, line = self.next(timeout)
            if line is None:
                raise RuntimeError(f"ended before a line starting with {prefix!r}")
            if line.startswith(prefix):
                return line


def cpu_seconds(pid):
    """Time on a CPU of the live threads of a process so far, to the nanosecond (the
    scheduler's own count): a load of 1 % over 10 s is 100 ms, which clock ticks
    would measure only to 10 %."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total / 1e9


def stop(process):
    if process is not None and process.poll() is None:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def write_pgm(path, pixels):
    with open(path, "wb") as f:
        f.write(b"P5 255 255 255\n" + bytes(pixels))


def make_pictures(folder):
    """Two 255 x 255 device-like pictures: a bright ellipse on a noisy background,
    turned a quarter apart, so that every frame changes the window."""
    generator = random.Random(5)
    paths = []
    for index, angle in enumerate((0.5, 2.1)):
        c, s = math.cos(angle), math.sin(angle)
        pixels = []
        for y in range(255):
            for x in range(255):
                dx, dy = x - 127, y - 127
                u, v = (dx * c + dy * s) / 100, (-dx * s + dy * c) / 55
                inside = u * u + v * v < 1
                pixels.append(200 + generator.randrange(40) if inside else generator.randrange(110))
        path = os.path.join(folder, f"picture{index}.pgm")
        write_pgm(path, pixels)
        paths.append(path)
    return paths


class FrameRun:
    """The frame lines of one gris-device run, with their arrival times."""

    def __init__(self):
        self.times = []
        self.tails = []
        self.rtts = []
        self.bad = 0
        self.summary = ""

    def take(self, arrived, line):
        match = FRAME_LINE.match(line)
        if not match:
            if line.startswith("summary"):
                self.summary = line
            return None
        number = int(match.group(1))
        if match.group(5) != "255 1":
            self.bad += 1
        else:
            self.rtts.append(float(match.group(6)))
            self.tails.append(float(match.group(7)))
        self.times.append((number, arrived))
        return number

    @classmethod
    def collect(cls, lines, on_frame=None):
        """Takes the device's lines until its output ends; on_frame(number) after
        each frame line."""
        run = cls()
        while True:
            arrived, line = lines.next()
            if line is None:
                return run
            number = run.take(arrived, line)
            if number is not None and on_frame is not None:
                on_frame(number)

    def frames_per_second(self):
        timed = [t for t in self.times if t[0] > WARM_UP_FRAMES]
        if len(timed) < 2:
            return 0.0
        (first, t0), (last, t1) = timed[0], timed[-1]
        return (last - first) / (t1 - t0)


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build_dir)
        self.device = os.path.join(self.build, "gris-device")
        self.reader = os.path.join(self.build, "bench", "gris_bench_reader")
        self.probe = os.path.join(self.build, "bench", "gris_bench_reaction")
        self.work = tempfile.mkdtemp(prefix="gris-bench-")
        self.children = []
        self.results = {}
        os.environ["GRIS_BUILD_DIR"] = self.build
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                        "tests", "e2e"))
        import harness  # noqa: E402 (the build folder must be known first)
        self.harness = harness
        self.xvfb = None
        self.pictures = []

    def close(self):
        for child in self.children:
            if isinstance(child, subprocess.Popen):
                stop(child)
            elif isinstance(child, self.harness.Gris):
                child.kill()
            else:
                child.close()
        if self.xvfb is not None:
            self.xvfb.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def device_command(self, program, com, frames, attach_delay_ms=200, interval_ms=0):
        return [self.device, "--link", program, "--com", str(com), "--interval",
                str(interval_ms), "--count", str(frames), "--attach-delay", str(attach_delay_ms),
                "--ack-timeout", "5000", *self.pictures]

    def start_device(self, program, com, frames, attach_delay_ms=200, interval_ms=0):
        """The device playing `frames` frames, the next `interval_ms` after an answer."""
        process = subprocess.Popen(self.device_command(program, com, frames, attach_delay_ms,
                                                       interval_ms),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.children.append(process)
        lines = Lines(process)
        lines.until("port ")  # the link is made: a program may open it
        return process, lines

    # -- micro-benchmarks ---------------------------------------------------------

    def micro(self):
        out = os.path.join(self.work, "micro.json")
        subprocess.run([os.path.join(self.build, "bench", "gris_bench"),
                        "--benchmark_filter=Moments|Refresh|Copy|Turnaround|Reader|Beam",
                        f"--benchmark_repetitions={self.args.repetitions}",
                        "--benchmark_report_aggregates_only=true",
                        "--benchmark_out_format=json", f"--benchmark_out={out}"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            report = json.load(f)
        unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
        for run in report["benchmarks"]:
            # The median of the repetitions, or the one run when there is no repetition.
            if run.get("aggregate_name", "median") == "median":
                self.results[run["run_name"]] = run["cpu_time"] * unit[run["time_unit"]]
                self.results[run["run_name"] + ":real"] = run["real_time"] * unit[run["time_unit"]]
                # The beam's medians of the two measures run in turn, in microseconds.
                for counter in ("gris_us", "opencv_us"):
                    if counter in run:
                        self.results[f"{run['run_name']}:{counter}"] = run[counter]

    # -- the plain reader: the pseudo-terminal's own rate ---------------------------

    def raw_round(self, number):
        folder = os.path.join(self.work, f"raw{number}")
        os.mkdir(folder)
        program = os.path.join(folder, "reader")
        device, lines = self.start_device(program, 41, self.args.frames)
        reader = subprocess.Popen([self.reader, os.path.join(folder, "ports", "COM41")],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.children.append(reader)
        run = FrameRun.collect(lines)
        device.wait(10)
        reader.wait(10)
        if run.bad or len(run.tails) != self.args.frames:
            raise RuntimeError(f"the plain reader lost frames: {run.summary}")
        return run

    # -- gris ------------------------------------------------------------------------

    def gris_round(self, number, full):
        """One run of gris on --frames frames back to back. The full round also
        measures the idle load before the frames, the resident memory along them and
        the reaction to keys after them."""
        idle_ms = int((self.args.idle_seconds + 4) * 1000) if full else 300
        folder, device, lines, gris, geometry = self.start_gris(self.args.frames, idle_ms)
        lines.until("port attached")
        attached = time.monotonic()

        if full:
            time.sleep(1.0)  # the window's first paints
            before, start = gris.cpu_seconds(), time.monotonic()
            time.sleep(self.args.idle_seconds)
            spent, elapsed = gris.cpu_seconds() - before, time.monotonic() - start
            if time.monotonic() - attached > idle_ms / 1000:
                raise RuntimeError("frames arrived during the idle measure")
            self.results["idle"] = 100 * spent / elapsed

        def on_frame(number):
            if number == EARLY_MEMORY_FRAME and full:
                self.results["memory_early"] = memory_kb(gris.pid)
        run = FrameRun.collect(lines, on_frame)
        device.wait(10)
        if run.bad or len(run.tails) != self.args.frames:
            raise RuntimeError(f"gris did not acknowledge every frame: {run.summary}")
        if full:
            self.results["memory_end"] = memory_kb(gris.pid)
            self.reaction(gris, geometry)
        gris.type("Q")
        if gris.wait(10) != 0:
            raise RuntimeError("gris did not end cleanly")
        gris.kill()
        folder.close()
        return run

    def start_gris(self, frames, attach_delay_ms=200):
        """gris with its window, on `frames` frames of gris-device as COM40, chosen in
        the menu: its folder, the device and its lines, gris and its window's
        geometry."""
        h = self.harness
        folder = h.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
        self.children.append(folder)
        device, lines = self.start_device(folder.program, 40, frames, attach_delay_ms)
        gris = h.Gris(folder, env=self.xvfb.env)
        self.children.append(gris)
        h.choose_port(gris, 40)
        geometry = self.xvfb.window_geometry()
        if geometry is None:
            raise RuntimeError("the gris window did not open")
        return folder, device, lines, gris, geometry

    def keys_round(self):
        """A run of gris on a few frames, then the reaction to keys typed in the
        console and in the window, in turn (for --keys-only)."""
        self.pictures = make_pictures(self.work)
        self.xvfb = self.harness.Xvfb()
        _, device, lines, gris, geometry = self.start_gris(5)
        run = FrameRun.collect(lines)
        device.wait(10)
        if run.bad or len(run.tails) != 5:
            raise RuntimeError(f"gris did not acknowledge every frame: {run.summary}")
        self.reaction(gris, geometry)
        gris.type("Q")
        if gris.wait(10) != 0:
            raise RuntimeError("gris did not end cleanly")

    def recording_round(self):
        """One run of gris started with --port and --record, the window open, on
        --frames frames back to back: the turnaround while every frame is written to
        disk (a row of measures.csv and a PGM file each)."""
        folder = self.harness.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
        self.children.append(folder)
        record = os.path.join(folder.path, "record")
        device, lines = self.start_device(folder.program, 40, self.args.frames)
        gris = subprocess.Popen([folder.program, "--port", "COM40", "--record", record],
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=self.xvfb.env)
        self.children.append(gris)
        run = FrameRun.collect(lines)
        device.wait(10)
        gris.stdin.write(b"Q")
        gris.stdin.close()
        if gris.wait(30) != 0:
            raise RuntimeError("gris did not end cleanly")
        if run.bad or len(run.tails) != self.args.frames:
            raise RuntimeError(f"gris did not acknowledge every frame: {run.summary}")
        (session,) = os.listdir(record)
        with open(os.path.join(record, session, "measures.csv")) as f:
            rows = len(f.read().splitlines()) - 1
        if rows != self.args.frames:
            raise RuntimeError(f"{rows} rows recorded for {self.args.frames} frames")
        folder.close()
        return run

    def reaction(self, gris, geometry):
        """Keys G and N (each redraws the picture area), typed in turn on the console
        and in the window, timed to the first change of a 16 x 16 patch of the window
        inside the picture; the first press, from the last received frame, is left
        out. Each place is the other's yardstick, under the same load."""
        x, y, _, _ = geometry
        self.harness.WindowKeyboard(self.xvfb)  # the window has the focus
        presses = 2 * self.args.presses + 1
        probe = subprocess.run([self.probe, str(gris.fd), str(x + 24), str(y + 24), "16", "16",
                                str(presses), "GGNN", "cw"], pass_fds=(gris.fd,),
                               env=self.xvfb.env, capture_output=True, text=True,
                               timeout=presses * 3 + 10)
        times = {"console": [], "window": []}
        for line in probe.stdout.splitlines():
            fields = line.split()
            if fields[:1] == ["press"] and fields[1] != "1":
                if fields[7] == "timeout":
                    raise RuntimeError("a key press did not change the window:\n" + probe.stdout)
                times[fields[5]].append(float(fields[7]))
        if not times["console"] or not times["window"]:
            raise RuntimeError("no reaction measured:\n" + probe.stdout + probe.stderr)
        self.results["reaction"] = times["console"]
        self.results["window_reaction"] = times["window"]

    def end_to_end(self):
        self.pictures = make_pictures(self.work)
        self.xvfb = self.harness.Xvfb()
        raw_runs, gris_runs = [], []
        # The two take turns leading, so that a drift in the machine's load favours
        # neither.
        for number in range(self.args.rounds):
            if number % 2 == 0:
                raw_runs.append(self.raw_round(number))
            gris_runs.append(self.gris_round(number, full=number == 0))
            if number % 2 == 1:
                raw_runs.append(self.raw_round(number))
            print(f"bench: round {number + 1}: plain reader "
                  f"{raw_runs[-1].frames_per_second():.0f} frames/s, gris "
                  f"{gris_runs[-1].frames_per_second():.0f} frames/s", flush=True)
        # The best round of each: other work on the machine only ever slows a run
        # down, so the fastest one is the least disturbed.
        self.results["raw_fps"] = max(r.frames_per_second() for r in raw_runs)
        self.results["gris_fps"] = max(r.frames_per_second() for r in gris_runs)
        self.results["gris_tails"] = [t for r in gris_runs for t in r.tails]
        print("bench: one round with recording...", flush=True)
        self.results["recording_tails"] = self.recording_round().tails
        self.results["raw_tails"] = [t for r in raw_runs for t in r.tails]
        for name, runs in (("gris", gris_runs), ("raw", raw_runs)):
            rtts = [t for r in runs for t in r.rtts]
            slow = sum(t > SLOW_FRAME_MS for t in rtts)
            self.results[f"{name}_slow_frames"] = 100 * slow / len(rtts)
        # Each round's ratio, against the plain reader of the same round: the two ran
        # back to back, so a change in the machine's load touches both alike.
        self.results["receive_ratios"] = [g.frames_per_second() / r.frames_per_second()
                                          for g, r in zip(gris_runs, raw_runs)]
        print(f"bench: CPU at line rate, {self.args.line_turns} turns of "
              f"{self.args.line_seconds:g} s at each speed...", flush=True)
        self.line_rate()
        self.instructions()
        self.live_view()
        self.rule()
        self.show()
        self.publish()

    def instructions(self):
        """Instructions a frame under callgrind (bench/instructions_bench.py)."""
        print(f"bench: instructions a frame under callgrind, {instructions_bench.RUNS} runs "
              "of each program...", flush=True)
        instructions_bench.InstructionsBench(self, FrameRun).run()

    def live_view(self):
        """The figures of --serve (bench/live_view_bench.py)."""
        live_view_bench.LiveViewBench(self, FrameRun).run()

    def rule(self):
        """What the measure options cost (bench/rule_bench.py)."""
        rule_bench.RuleBench(self, FrameRun).run()

    def show(self):
        """One step of `gris show` (bench/show_bench.py)."""
        show_bench.ShowBench(self).run()

    def publish(self):
        """What publishing to an MQTT broker costs, and a fleet (bench/publish_bench.py)."""
        publish_bench.PublishBench(self, FrameRun, cpu_seconds).run()

    def timed_frames(self, device):
        """Plays --frames 255 x 255 frames on the bench's own device (harness.Device),
        each acknowledged 255 1: all but the last byte, taken in by gris meanwhile, then
        the last byte, timed. The time each last byte left, by frame number from 1."""
        with open(self.pictures[0], "rb") as f:
            pixels = f.read()[-255 * 255:]
        frame = bytes([255, 255]) + pixels
        time.sleep(0.5)
        sent = {}
        for number in range(1, self.args.frames + 1):
            device.send(frame[:-1])
            time.sleep(0.005)
            sent[number] = time.monotonic()
            device.send(frame[-1:])
            if device.read(2) != b"\xff\x01":
                raise RuntimeError(f"frame {number} was not acknowledged 255 1")
            time.sleep(0.01)
        return sent

    # -- CPU at line rate ----------------------------------------------------------------

    def paced_device(self, program, com, baud, count=0, attach_delay_ms=200):
        """gris-device sending its built-in 255 x 255 picture back to back, paced as a
        line at `baud` would carry it: `count` frames, or until stopped when 0."""
        process = subprocess.Popen([self.device, "--link", program, "--com", str(com),
                                    "--size", "255x255", "--interval", "0", "--pace", str(baud),
                                    "--count", str(count), "--attach-delay",
                                    str(attach_delay_ms), "--ack-timeout", "5000"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.children.append(process)
        lines = Lines(process)
        lines.until("port ")
        return process, lines

    def cpu_while(self, pid):
        """Percent of one core taken by process `pid` and by the X server over
        --line-seconds, after a warm-up."""
        time.sleep(LINE_RATE_WARM_UP)
        xvfb = self.xvfb.process.pid
        before, server_before, start = cpu_seconds(pid), cpu_seconds(xvfb), time.monotonic()
        time.sleep(self.args.line_seconds)
        spent, server_spent = cpu_seconds(pid) - before, cpu_seconds(xvfb) - server_before
        elapsed = time.monotonic() - start
        return 100 * spent / elapsed, 100 * server_spent / elapsed

    @staticmethod
    def acknowledged(process, lines):
        """Stops the device and counts the frames acknowledged with 255 1; raises when
        one was answered otherwise."""
        stop(process)
        run = FrameRun.collect(lines)
        if run.bad:
            raise RuntimeError(f"a frame was refused at line rate: {run.summary}")
        return len(run.tails)

    def line_rate_raw(self, baud):
        folder = tempfile.mkdtemp(dir=self.work, prefix=f"line-raw-{baud}-")
        device, lines = self.paced_device(os.path.join(folder, "reader"), 41, baud)
        reader = subprocess.Popen([self.reader, os.path.join(folder, "ports", "COM41")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(reader)
        lines.until("port attached")
        cpu, server = self.cpu_while(reader.pid)
        frames = self.acknowledged(device, lines)
        reader.wait(10)
        return cpu, server, frames

    def line_rate_gris(self, baud):
        h = self.harness
        folder = h.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
        self.children.append(folder)
        device, lines = self.paced_device(folder.program, 40, baud)
        gris = h.Gris(folder, env=self.xvfb.env)
        self.children.append(gris)
        h.choose_port(gris, 40)
        if self.xvfb.window_geometry() is None:
            raise RuntimeError("the gris window did not open")
        lines.until("port attached")
        cpu, server = self.cpu_while(gris.pid)
        frames = self.acknowledged(device, lines)
        gris.type("Q")
        if gris.wait(10) != 0:
            raise RuntimeError("gris did not end cleanly")
        gris.kill()
        folder.close()
        return cpu, server, frames

    def line_rate(self):
        """gris and the plain reader in turn on the same paced stream, at each line
        speed, --line-turns times: the CPU each takes, all threads, and what the X
        server takes beside gris. The two take turns leading, and each turn's ratio
        is taken against the reader run beside it, as the load of a shared machine
        drifts by more than the figures themselves."""
        for turn in range(self.args.line_turns):
            for baud in LINE_RATES:
                if turn % 2 == 0:
                    raw = self.line_rate_raw(baud)
                ours = self.line_rate_gris(baud)
                if turn % 2 == 1:
                    raw = self.line_rate_raw(baud)
                print(f"bench: turn {turn + 1}, {baud} baud: plain reader {raw[0]:.2f} % "
                      f"({raw[2]} frames), gris {ours[0]:.2f} % ({ours[2]} frames), "
                      f"X server {ours[1]:.2f} %", flush=True)
                self.results.setdefault(f"line_{baud}", []).append((raw, ours))

    # -- the table ---------------------------------------------------------------------

    def table(self):
        r = self.results
        rows = []

        def row(figure, measured, goal, met):
            rows.append((figure, measured, goal, "yes" if met else ("n/a" if met is None else "NO")))

        if "BM_RefreshDisplay/1" in r:  # not in a run of the live view or instructions alone
            self.micro_and_end_to_end_rows(row)
        elif "window_reaction" in r:  # the keys alone
            self.reaction_rows(row)
        instructions_bench.InstructionsBench(self, FrameRun).rows(row)
        live_view_bench.LiveViewBench(self, FrameRun).rows(row, quantile)
        rule_bench.RuleBench(self, FrameRun).rows(row)
        show_bench.ShowBench(self).rows(row, quantile)
        publish_bench.PublishBench(self, FrameRun, cpu_seconds).rows(row, quantile)
        widths = [max(len(str(x[i])) for x in rows + [("figure", "measured", "goal", "met")])
                  for i in range(4)]
        lines = ["| " + " | ".join(h.ljust(w) for h, w in
                                   zip(("figure", "measured", "goal", "met"), widths)) + " |",
                 "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
        for x in rows:
            lines.append("| " + " | ".join(str(v).ljust(w) for v, w in zip(x, widths)) + " |")
        return "\n".join(lines), all(x[3] != "NO" for x in rows)

    def reaction_rows(self, row):
        """The reaction to keys typed on the console and, in turn, in the window."""
        times = self.results["reaction"]
        median = statistics.median(times)
        row("reaction", f"median {median:.1f} ms, p95 {quantile(times, 0.95):.1f} ms over "
            f"{len(times)} presses on the console", "under 20 ms", median < 20)
        window = self.results["window_reaction"]
        window_median = statistics.median(window)
        row("key in the window to its effect on screen", f"median {window_median:.1f} ms, "
            f"p95 {quantile(window, 0.95):.1f} ms over {len(window)} presses, in turn with "
            f"the console's (median {median:.1f} ms)", "under 20 ms, as the console's",
            window_median < 20)

    def micro_and_end_to_end_rows(self, row):
        """The rows of the micro-benchmarks, the end-to-end rounds and the CPU at line
        rate, through row(figure, measured, goal, met)."""
        r = self.results
        for kind, name in ((0, "test-picture-like"), (1, "dense")):
            ours = r.get(f"BM_ComputeMoments/dense:{kind}")
            peer = r.get(f"BM_OpenCvMoments/dense:{kind}")
            if peer is None:
                row(f"moments, {name}", f"{ours * 1000:.1f} us (OpenCV not built in)",
                    "no slower than OpenCV", None)
            else:
                row(f"moments, {name}", f"{ours * 1000:.1f} us vs OpenCV {peer * 1000:.1f} us "
                    f"({peer / ours:.2f}x as fast)", "no slower than OpenCV", ours <= peer)
        ours = r.get("BM_BeamAgainstOpenCv:gris_us")
        peer = r.get("BM_BeamAgainstOpenCv:opencv_us")
        if peer is None:
            row("beam measure, 255 x 255 spot", f"{r['BM_MeasureBeam'] * 1000:.1f} us (OpenCV not "
                "built in)", "at most 1.0 times OpenCV", None)
        else:
            row("beam measure, 255 x 255 spot", f"{ours:.1f} us vs OpenCV {peer:.1f} us "
                f"({ours / peer:.2f} times; medians of the two run in turn)",
                "at most 1.0 times OpenCV", ours <= peer)
        refresh = {s: r[f"BM_RefreshDisplay/{s}"] for s in (1, 2, 4)}
        row("refresh", f"scale 1: {refresh[1]:.2f} ms, 2: {refresh[2]:.2f} ms, "
            f"4: {refresh[4]:.2f} ms", "under 5 ms at scale 4", refresh[4] < 5)
        stages = {name: r.get(f"BM_{name}:real") for name in
                  ("TurnaroundRead", "TurnaroundMoments", "TurnaroundDraw", "TurnaroundAnswer",
                   "ReaderRead", "ReaderAnswer")}
        if None not in stages.values():
            us = {name: 1000 * value for name, value in stages.items()}
            ours = us["TurnaroundRead"] + us["TurnaroundDraw"] + us["TurnaroundAnswer"]
            theirs = us["ReaderRead"] + us["ReaderAnswer"]
            goal = theirs + 1000 * refresh[1]
            row("turnaround, by stage", f"gris {ours:.0f} us: reading the last chunk "
                f"{us['TurnaroundRead']:.0f}, moments {us['TurnaroundMoments']:.0f}, drawing "
                f"{us['TurnaroundDraw'] - us['TurnaroundMoments']:.0f}, purge and answer "
                f"{us['TurnaroundAnswer']:.0f}; plain reader {theirs:.0f} us: reading "
                f"{us['ReaderRead']:.0f}, answer {us['ReaderAnswer']:.0f} (each stage the median "
                f"of {self.args.repetitions} repetitions, wall time; a 255 x 255 frame, the last "
                "800-byte chunk as paced at 4 000 000 baud, pseudo-terminal)",
                f"gris at most the plain reader's plus one refresh at scale 1 ({goal:.0f} us)",
                ours <= goal)
        copy = r["BM_CopyPictureRight/4"]
        row("copy", f"{copy:.2f} ms at scale 4 ({copy / refresh[4]:.2f}x the refresh)",
            "of the same order as the refresh", 0.1 <= copy / refresh[4] <= 10)
        if "gris_fps" in r:
            gris_fps, raw_fps = r["gris_fps"], r["raw_fps"]
            ratios = [100 * x for x in r["receive_ratios"]]
            low, middle, high = min(ratios), statistics.median(ratios), max(ratios)
            row("receive", f"{low:.0f} / {middle:.0f} / {high:.0f} % of the plain reader "
                f"(min / median / max of {len(ratios)} rounds, each against the reader's "
                f"round beside it); best rounds: gris {gris_fps:.0f} frames/s, "
                f"{gris_fps * FRAME_BYTES / 1e6:.1f} MB/s, plain reader {raw_fps:.0f} frames/s, "
                f"{raw_fps * FRAME_BYTES / 1e6:.1f} MB/s; frames over {SLOW_FRAME_MS:g} ms from "
                f"first byte to answer: gris {r['gris_slow_frames']:.0f} %, plain reader "
                f"{r['raw_slow_frames']:.0f} %",
                "none: a flood's rate measures where this machine runs the terminal's kernel "
                "worker more than gris (doc/performance.md)", None)
            tails = r["gris_tails"]
            median = statistics.median(tails)
            raw_median = statistics.median(r["raw_tails"])
            row("turnaround, flood", f"median {median:.3f} ms, p99 {quantile(tails, 0.99):.3f} ms "
                f"over {len(tails)} frames of the receive rounds (plain reader: median "
                f"{raw_median:.3f} ms)", "none: the goal is judged by stage, above", None)
            tails = r["recording_tails"]
            median = statistics.median(tails)
            row("turnaround, recording", f"median {median:.3f} ms, p99 "
                f"{quantile(tails, 0.99):.3f} ms over {len(tails)} frames, each written to "
                "measures.csv and a PGM file", "median under 2 ms at scale 1", median < 2)
            row("idle", f"{r['idle']:.2f} % of one core over {self.args.idle_seconds:g} s",
                "under 1 % of one core", r["idle"] < 1)
            self.reaction_rows(row)
            early, end = r["memory_early"], r["memory_end"]
            row("memory", f"peak {end / 1024:.1f} MB after {self.args.frames} frames, "
                f"{early / 1024:.1f} MB after {EARLY_MEMORY_FRAME}",
                "flat after the first frames", end - early <= 1024)
        for baud in LINE_RATES:
            if f"line_{baud}" not in r:
                continue
            turns = r[f"line_{baud}"]
            ratios = [ours / raw if raw > 0 else math.inf for (raw, _, _), (ours, _, _) in turns]
            middle = statistics.median(ratios)
            server = statistics.median(ours[1] for _, ours in turns)
            raw_cpu = statistics.median(raw[0] for raw, _ in turns)
            our_cpu = statistics.median(ours[0] for _, ours in turns)
            frames = sum(ours[2] for _, ours in turns)
            spaced = f"{baud:,}".replace(",", " ")
            row(f"CPU at line rate, {spaced} baud",
                f"gris {min(ratios):.1f} / {middle:.1f} / {max(ratios):.1f}x the plain "
                f"reader (min / median / max of {len(turns)} turns of "
                f"{self.args.line_seconds:g} s, each against the reader's turn beside "
                f"it; medians: gris {our_cpu:.2f} % of a core, plain reader "
                f"{raw_cpu:.2f} %, {frames} frames of 255 x 255 in all); X server "
                f"{server:.2f} %",
                "gris at most 1.5x the plain reader (median turn), X server under 2 %",
                middle <= 1.5 and server < 2)


def memory_kb(pid):
    """Peak resident memory (VmHWM) of a process, in kB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default="build-bench",
                        help="where gris, gris-device and the benchmarks were built")
    parser.add_argument("--frames", type=int, default=1000, help="frames in each round")
    parser.add_argument("--rounds", type=int, default=5,
                        help="rounds of the plain reader and of gris, in turn")
    parser.add_argument("--presses", type=int, default=30,
                        help="keys timed for each reaction, the console's and the window's")
    parser.add_argument("--idle-seconds", type=float, default=10,
                        help="how long the idle load is measured")
    parser.add_argument("--line-seconds", type=float, default=10,
                        help="how long each turn of the CPU at line rate is measured")
    parser.add_argument("--line-turns", type=int, default=5,
                        help="turns of the plain reader and of gris at each line speed")
    parser.add_argument("--repetitions", type=int, default=5,
                        help="repetitions of each micro-benchmark (their median is shown)")
    parser.add_argument("--micro-only", action="store_true",
                        help="the micro-benchmarks alone, without the window")
    parser.add_argument("--line-only", action="store_true",
                        help="the micro-benchmarks and the CPU at line rate alone")
    parser.add_argument("--live-view-only", action="store_true",
                        help="the figures of the live view (--serve) alone")
    parser.add_argument("--instructions-only", action="store_true",
                        help="the instructions a frame under callgrind alone")
    parser.add_argument("--show-only", action="store_true",
                        help="one step of gris show against a repaint, alone")
    parser.add_argument("--keys-only", action="store_true",
                        help="the reaction to keys in the console and the window alone")
    parser.add_argument("--options-only", action="store_true",
                        help="what the measure options cost (turnaround and CPU) and the "
                        "instructions a frame with them off, alone")
    parser.add_argument("--publish-only", action="store_true",
                        help="what publishing to an MQTT broker costs, and the fleet, alone")
    args = parser.parse_args()

    # SIGTERM and SIGHUP end the run through the same clean-up as Ctrl-C.
    def interrupted(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)
    bench = Bench(args)
    try:
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        print(f"bench: {os.cpu_count()} cores, load average {load}", flush=True)
        if not (args.live_view_only or args.instructions_only or args.options_only or
                args.keys_only or args.show_only or args.publish_only):
            print("bench: micro-benchmarks (gris_bench)...", flush=True)
            bench.micro()
        if args.live_view_only:
            bench.pictures = make_pictures(bench.work)
            bench.xvfb = bench.harness.Xvfb()
            bench.live_view()
        elif args.instructions_only:
            bench.xvfb = bench.harness.Xvfb()
            bench.instructions()
        elif args.show_only:
            bench.pictures = make_pictures(bench.work)
            bench.xvfb = bench.harness.Xvfb()
            bench.show()
        elif args.keys_only:
            print(f"bench: reaction to keys, {args.presses} presses in the console and in the "
                  "window, in turn...", flush=True)
            bench.keys_round()
        elif args.publish_only:
            bench.pictures = make_pictures(bench.work)
            bench.xvfb = bench.harness.Xvfb()
            bench.publish()
        elif args.options_only:
            bench.pictures = make_pictures(bench.work)
            bench.xvfb = bench.harness.Xvfb()
            bench.rule()
            bench.instructions()
        elif args.line_only:
            bench.pictures = make_pictures(bench.work)
            bench.xvfb = bench.harness.Xvfb()
            print(f"bench: CPU at line rate, {args.line_turns} turns of "
                  f"{args.line_seconds:g} s at each speed...", flush=True)
            bench.line_rate()
        elif not args.micro_only:
            print(f"bench: end to end, {args.rounds} rounds of {args.frames} frames...", flush=True)
            bench.end_to_end()
        table, met = bench.table()
    finally:
        bench.close()
    print()
    print(table)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
