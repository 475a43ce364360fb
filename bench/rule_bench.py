"""What the measure options cost, for bench/bench.py: gris with `--threshold otsu --roi
40,40,180,180 --pixel-size 5.5` against gris without them, in the same run and in
alternating rounds: the turnaround (a frame's last byte to its answer) and the CPU at
4 000 000 baud. Both runs record to a folder of their own, so that both compute the
beam measures of every frame and the figure is what the options alone cost. The
instructions a frame with the options off are checked against their count before the
options existed (bench/instructions_bench.py counts them)."""

import os
import statistics

from instructions_bench import grouped

OPTIONS = ["--threshold", "otsu", "--roi", "40,40,180,180", "--pixel-size", "5.5"]
LINE_BAUD = 4000000
TURNAROUND_GOAL = 1.05
CPU_GOAL = 1.1
# Instructions a frame counted before the measure options were added (the README's
# Performance table), which options left off must not move by more than this share.
INSTRUCTIONS_BEFORE = {"window": 1392058, "no_window": 554465}
INSTRUCTIONS_MOVE = 0.02


class RuleBench:
    """Runs with what `bench`, bench.py's Bench, holds; `frame_run` is its FrameRun."""

    def __init__(self, bench, frame_run):
        self.bench = bench
        self.frame_run = frame_run
        self.h = bench.harness
        self.results = bench.results

    def start_gris(self, folder, options):
        record = os.path.join(folder.path, "record")
        gris = self.h.Gris(folder, env=self.bench.xvfb.env,
                           args=["--port", "COM40", "--record", record, *options])
        self.bench.children.append(gris)
        return gris

    def end_gris(self, gris, folder, frames=None):
        gris.type("Q")
        if gris.wait(30) != 0:
            raise RuntimeError("gris did not end cleanly")
        gris.kill()
        if frames is not None:
            record = os.path.join(folder.path, "record")
            (session,) = os.listdir(record)
            with open(os.path.join(record, session, "measures.csv")) as f:
                rows = f.read().splitlines()
            if len(rows) - 1 != frames:
                raise RuntimeError(f"{len(rows) - 1} rows recorded for {frames} frames")
            beam = rows[0].split(",").index("beam_x")
            if not all(row.split(",")[beam] for row in rows[1:]):
                raise RuntimeError("a frame was recorded without its beam measures")
        folder.close()

    def turnaround_round(self, options):
        """The device's turnarounds over --frames frames back to back."""
        folder = self.h.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
        self.bench.children.append(folder)
        frames = self.bench.args.frames
        device, lines = self.bench.start_device(folder.program, 40, frames, attach_delay_ms=1000)
        gris = self.start_gris(folder, options)
        run = self.frame_run.collect(lines)
        device.wait(10)
        if run.bad or len(run.tails) != frames:
            raise RuntimeError(f"gris did not acknowledge every frame: {run.summary}")
        self.end_gris(gris, folder, frames)
        return run.tails

    def line_rate_round(self, options):
        """The CPU gris takes, all threads, at LINE_BAUD; and the frames answered."""
        folder = self.h.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
        self.bench.children.append(folder)
        device, lines = self.bench.paced_device(folder.program, 40, LINE_BAUD)
        gris = self.start_gris(folder, options)
        lines.until("port attached")
        cpu, _ = self.bench.cpu_while(gris.pid)
        frames = self.bench.acknowledged(device, lines)
        self.end_gris(gris, folder)
        return cpu, frames

    def run(self):
        print(f"bench: measure options, turnaround in {self.bench.args.rounds} rounds of "
              f"{self.bench.args.frames} frames each way...", flush=True)
        without, with_options = [], []
        for number in range(self.bench.args.rounds):
            order = ((), OPTIONS) if number % 2 == 0 else (OPTIONS, ())
            for options in order:
                (with_options if options else without).extend(self.turnaround_round(options))
            print(f"bench: measure options round {number + 1}: turnaround median "
                  f"{statistics.median(without):.3f} ms without, "
                  f"{statistics.median(with_options):.3f} ms with", flush=True)
        self.results["rule_tails"] = (without, with_options)
        print(f"bench: measure options, CPU at {LINE_BAUD} baud, {self.bench.args.line_turns} "
              f"turns of {self.bench.args.line_seconds:g} s each way...", flush=True)
        turns = []
        for number in range(self.bench.args.line_turns):
            order = ((), OPTIONS) if number % 2 == 0 else (OPTIONS, ())
            turn = {}
            for options in order:
                turn[bool(options)] = self.line_rate_round(options)
            print(f"bench: measure options turn {number + 1}: CPU {turn[False][0]:.2f} % "
                  f"without ({turn[False][1]} frames), {turn[True][0]:.2f} % with "
                  f"({turn[True][1]} frames)", flush=True)
            turns.append(turn)
        self.results["rule_line"] = turns

    def rows(self, row):
        r = self.results
        options = " ".join(OPTIONS)
        if "rule_tails" in r:
            without, with_options = r["rule_tails"]
            ours, theirs = statistics.median(with_options), statistics.median(without)
            row("turnaround with the measure options",
                f"median {ours:.3f} ms with `{options}` against {theirs:.3f} ms without "
                f"({ours / theirs:.2f}x; {len(with_options)} frames each, back to back, "
                "both recorded with their beam measures)",
                f"at most {TURNAROUND_GOAL:g}x without", ours <= TURNAROUND_GOAL * theirs)
        if "rule_line" in r:
            turns = r["rule_line"]
            ratios = [t[True][0] / t[False][0] if t[False][0] > 0 else float("inf")
                      for t in turns]
            middle = statistics.median(ratios)
            spaced = grouped(LINE_BAUD)
            row("CPU at line rate with the measure options",
                f"{min(ratios):.2f} / {middle:.2f} / {max(ratios):.2f}x without (min / median "
                f"/ max of {len(turns)} turns at {spaced} baud, each against the turn "
                f"beside it; medians: {statistics.median(t[True][0] for t in turns):.2f} % "
                f"of a core with, {statistics.median(t[False][0] for t in turns):.2f} % "
                "without; both recorded with their beam measures)",
                f"at most {CPU_GOAL:g}x without (median turn)", middle <= CPU_GOAL)
        runs = r.get("instructions")
        if runs is not None:
            for program, before in INSTRUCTIONS_BEFORE.items():
                frames = [x for run in runs[program] for x in run]
                now = sum(frames) / len(frames)
                name = "window" if program == "window" else "--no-window"
                row(f"instructions a frame, {name}, options off",
                    f"{grouped(now)} against {grouped(before)} before the measure options "
                    f"({100 * (now / before - 1):+.2f} %)",
                    f"within {100 * INSTRUCTIONS_MOVE:g} % of before",
                    abs(now / before - 1) <= INSTRUCTIONS_MOVE)
