"""Soak test: many frames of random sizes from gris-device to the running gris.

About one frame in ten is broken on purpose (cut short, or a lone stray byte, each
followed by a pause longer than the timeout it trips, so that its outcome is
certain). Every whole frame must be acknowledged 1 and every broken one 0, and the
resident memory of gris must stay flat. Prints a summary; exits 1 on a failure.

    python3 soak.py [FRAMES] [--seed N]      (GRIS_BUILD_DIR: the build to use)
"""

import argparse
import os
import subprocess
import sys
import time

import harness

COM = 42
# Resident memory may move by allocator noise and the window system's own buffers,
# never by a frame's worth per frame: 10 000 frames would leak far beyond this.
RSS_GROWTH_LIMIT_KB = 4096


def fields_of(line):
    """The frame line's fields by name: the word after each key word."""
    words = line.split()
    return {key: words[words.index(key) + 1] for key in ("fault", "expect") if key in words}


def soak(frames, seed):
    xvfb = harness.Xvfb()
    folder = harness.ProgramFolder()
    device = gris = None
    failures = []
    try:
        device = subprocess.Popen(
            [harness.GRIS_DEVICE, "--link", folder.program, "--com", str(COM), "--random-sizes",
             "--interval", "0", "--fault-rate", "0.1", "--fault", "truncate,stray", "--seed",
             str(seed), "--count", str(frames)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=1)
        link = os.path.join(folder.path, "ports", f"COM{COM}")
        deadline = time.monotonic() + 10
        while not os.path.lexists(link):
            if time.monotonic() > deadline or device.poll() is not None:
                raise RuntimeError("gris-device made no port link: " + device.stderr.read())
            time.sleep(0.05)
        gris = harness.Gris(folder, env=xvfb.env)
        harness.choose_port(gris, COM)
        started = time.monotonic()

        memory = {}
        expected = {"1": 0, "0": 0}
        faults = {}
        summary = None
        for line in device.stdout:
            if line.startswith("frame "):
                number = int(line.split()[1])
                values = fields_of(line)
                expected[values["expect"]] = expected.get(values["expect"], 0) + 1
                faults[values["fault"]] = faults.get(values["fault"], 0) + 1
                # Memory once the first frames have settled the allocator, half way, at the end.
                for name, at in (("start", min(20, frames)), ("middle", frames // 2),
                                 ("end", frames)):
                    if number == at and name not in memory:
                        memory[name] = harness.resident_kb(gris.pid)
            elif line.startswith("summary "):
                summary = line.split()
        device.wait(30)
        duration = time.monotonic() - started
        if summary is None:
            raise RuntimeError("gris-device gave no summary: " + device.stderr.read())
        counts = {summary[i]: int(summary[i + 1]) for i in range(1, 15, 2)}

        gris.type("q")
        status = gris.wait(20)

        print(f"soak: frames {counts['frames']} sent in {duration:.1f} s (seed {seed})")
        print(f"soak: whole {expected.get('1', 0)} broken {expected.get('0', 0)} "
              f"({', '.join(f'{k} {v}' for k, v in sorted(faults.items()))})")
        print(f"soak: acknowledgements: 255 1: {counts['ack1']}  255 0: {counts['ack0']}  "
              f"missing: {counts['missing']}  malformed: {counts['malformed']}  "
              f"unexpected: {counts['unexpected']}  late bytes: {counts['late']}")
        print(f"soak: gris resident memory: start {memory.get('start')} kB, "
              f"middle {memory.get('middle')} kB, end {memory.get('end')} kB")
        print(f"soak: gris ended with status {status}")

        if counts["frames"] != frames:
            failures.append(f"{counts['frames']} frames sent, {frames} asked")
        for key in ("unexpected", "missing", "malformed", "late"):
            if counts[key] != 0:
                failures.append(f"{key} {counts[key]}")
        if counts["ack1"] != expected.get("1", 0) or counts["ack0"] != expected.get("0", 0):
            failures.append("acknowledgements differ from the frames' kinds")
        if len(memory) != 3:
            failures.append("memory not sampled")
        elif memory["end"] - memory["start"] > RSS_GROWTH_LIMIT_KB:
            failures.append(f"resident memory grew by {memory['end'] - memory['start']} kB")
        if status != 0:
            failures.append(f"gris ended with status {status}")
    finally:
        if device is not None and device.poll() is None:
            device.kill()
        if gris is not None:
            gris.kill()
        folder.close()
        xvfb.close()
    for failure in failures:
        print("soak: FAILED: " + failure)
    return not failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("frames", nargs="?", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=None)
    arguments = parser.parse_args()
    seed = arguments.seed if arguments.seed is not None else int(time.time()) % 100000
    sys.exit(0 if soak(arguments.frames, seed) else 1)


if __name__ == "__main__":
    main()
