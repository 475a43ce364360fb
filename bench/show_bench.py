"""One step of `gris show`, for bench/bench.py: gris shows a folder of 255 x 255
device-like pictures at scale 4 in its window under the bench's Xvfb, and each key
typed on its console is timed to the first change of a patch of the picture on the
screen (gris_bench_reaction). Space steps to the next picture: its file read,
measured and drawn, the area of the one before erased, the status lines written.
The yardstick is N in the same window: the picture shown repainted as the live run
repaints it (inverted, measured, drawn), nothing read. The two keys take turns."""

import os
import re
import shutil
import statistics
import subprocess

STEP_GOAL_MS = 16


class ShowBench:
    """Runs with what `bench`, bench.py's Bench, holds."""

    def __init__(self, bench):
        self.bench = bench
        self.h = bench.harness
        self.results = bench.results

    def run(self):
        presses = self.bench.args.presses
        print(f"bench: gris show, {presses} steps and {presses} repaints at scale 4...",
              flush=True)
        pictures = os.path.join(self.bench.work, "show")
        os.mkdir(pictures)
        # One picture more than the steps, each unlike the one before.
        for index in range(1, presses + 3):
            source = self.bench.pictures[index % len(self.bench.pictures)]
            shutil.copy(source, os.path.join(pictures, f"{index:06d}.pgm"))
        folder = self.h.ProgramFolder()
        self.bench.children.append(folder)
        gris = self.h.Gris(folder, env=self.bench.xvfb.env,
                           args=["show", "--scale", "4", pictures])
        self.bench.children.append(gris)
        geometry = self.bench.xvfb.window_geometry()
        if geometry is None:
            raise RuntimeError("gris show opened no window: " + gris.text())
        self.h.wait_for_key_mode(gris)
        times = self.probe_keys(gris, geometry, 2 * presses + 1, " N")
        # The first press, from the picture's first drawing, is left out.
        self.results["show_step"] = [ms for key, ms in times[1:] if key == " "]
        self.results["show_repaint"] = [ms for key, ms in times[1:] if key == "N"]
        gris.type("q")
        if gris.wait(30) != 0:
            raise RuntimeError("gris show did not end cleanly")

    def probe_keys(self, gris, geometry, presses, keys):
        """`keys` typed in turn on gris's console, `presses` in all, each timed to the
        first change of a 16 x 16 patch of the picture on the screen; gives (key,
        milliseconds) for each press, in order."""
        x, y, _, _ = geometry
        probe = subprocess.run([self.bench.probe, str(gris.fd), str(x + 24), str(y + 24), "16",
                                "16", str(presses), keys, "c"], pass_fds=(gris.fd,),
                               env=self.bench.xvfb.env, capture_output=True, text=True,
                               timeout=presses * 3 + 10)
        times = []
        for line in probe.stdout.splitlines():
            # "press I key K via console ms T", where K may be a space.
            match = re.fullmatch(r"press \d+ key (.) via console ms (\S+)", line)
            if match:
                if match.group(2) == "timeout":
                    raise RuntimeError("a key did not change the window:\n" + probe.stdout)
                times.append((match.group(1), float(match.group(2))))
        if len(times) != presses:
            raise RuntimeError("not every key timed:\n" + probe.stdout + probe.stderr)
        return times

    def rows(self, row, quantile):
        r = self.results
        if "show_step" not in r:
            return
        step = statistics.median(r["show_step"])
        repaint = statistics.median(r["show_repaint"])
        row("one step of gris show", f"median {step:.1f} ms, p95 "
            f"{quantile(r['show_step'], 0.95):.1f} ms over {len(r['show_step'])} steps (Space: a 255 x 255 picture read, measured and "
            f"drawn at scale 4, key to screen); the picture repainted by N in the same "
            f"window: median {repaint:.1f} ms", f"median under {STEP_GOAL_MS} ms",
            step < STEP_GOAL_MS)
