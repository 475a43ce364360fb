"""Instructions a frame for bench/bench.py: gris receiving 255 x 255 frames from
gris-device paced at 4 000 000 baud, with its window and with --no-window, beside the
plain reader (bench/raw_reader.cc), all counted by valgrind's callgrind over every
thread of the program. A count of instructions does not move with the machine's load
as times do, so a change that costs nothing shows as no change here.

Start-up and teardown are left out exactly: callgrind dumps its counts and starts
again from zero each time the program enters the function that answers a frame, so
each dump holds one frame's work, from one answer to the next (the window's paint of
the frame answered before included). The first dumps, with start-up and the window's
first whole paints, are left out. Subtracting a short run from a long one instead
moved with timing: the window gets one whole paint or two at start, as it happens.

With the window, single frames still differ by a paint of the progress count, drawn
at most 30 times a second and so as often as the wall clock allows; the mean of many
frames evens that out."""

import glob
import os
import subprocess
import tempfile

LINE_BAUD = 4000000
# Frames left out at the start: start-up, and the window's first whole paints.
WARM_UP_FRAMES = 5
# Frames whose instructions are counted, after those.
COUNTED_FRAMES = 60
# Two runs of each program, which must agree within this share of their mean.
RUNS = 2
AGREEMENT = 0.01
# The function each program calls once a frame, to answer it: a callgrind pattern.
GRIS_MARK = "gris::SendAcknowledge*"
READER_MARK = "*AnswerFrame*"
# The programs counted: key, what the table calls it.
PROGRAMS = (("window", "gris, window"), ("no_window", "gris, --no-window"),
            ("reader", "plain reader"))


def totals(path):
    """The instructions of one callgrind dump file."""
    with open(path) as f:
        for line in f:
            if line.startswith(("totals:", "summary:")):
                return int(line.split()[1])
    raise RuntimeError(f"no totals in {path}")


def per_frame(out):
    """The instructions of each counted frame, from the dumps out.1, out.2... made at
    each answer (dump n ends at the answer to frame n)."""
    dumps = {int(path.rsplit(".", 1)[1]): path for path in glob.glob(out + ".*")}
    frames = WARM_UP_FRAMES + COUNTED_FRAMES
    if sorted(dumps) != list(range(1, frames + 1)):
        raise RuntimeError(f"callgrind made {len(dumps)} dumps for {frames} answers: the "
                           "function marking the answer is no longer called once a frame")
    return [totals(dumps[n]) for n in range(WARM_UP_FRAMES + 1, frames + 1)]


def mean(values):
    return sum(values) / len(values)


def spread(values):
    """How far apart the runs are, as a share of their mean."""
    return (max(values) - min(values)) / mean(values)


def grouped(number):
    """An integer with its thousands apart, as the rest of the table writes them."""
    return f"{round(number):,}".replace(",", " ")


class InstructionsBench:
    """Counts with what `bench`, bench.py's Bench, holds (its device, plain reader,
    display and results); `frame_run` is its FrameRun, which reads the device."""

    def __init__(self, bench, frame_run):
        self.bench, self.frame_run = bench, frame_run

    def subject(self, program, work):
        """What to run for `program`: (its program folder or None, the program file the
        device links its port beside, the callgrind mark, the command)."""
        port = "COM42"
        if program == "reader":
            path = os.path.join(work, "reader")
            return None, path, READER_MARK, [self.bench.reader, os.path.join(work, "ports", port)]
        folder = self.bench.harness.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
        self.bench.children.append(folder)
        command = [folder.program, "--port", port, "--frames", str(WARM_UP_FRAMES + COUNTED_FRAMES)]
        if program == "no_window":
            command.append("--no-window")
        return folder, folder.program, GRIS_MARK, command

    def count(self, program):
        """One run of `program` (a key of PROGRAMS) under callgrind: the instructions
        of each counted frame."""
        bench = self.bench
        frames = WARM_UP_FRAMES + COUNTED_FRAMES
        work = tempfile.mkdtemp(dir=bench.work, prefix=f"instructions-{program}-")
        out = os.path.join(work, "callgrind.out")
        folder, path, mark, command = self.subject(program, work)
        # A second of delay before the first frame: the port is flushed as it is opened,
        # and a program under callgrind takes its time to get there.
        device, lines = bench.paced_device(path, 42, LINE_BAUD, count=frames,
                                           attach_delay_ms=1000)
        log = os.path.join(work, "valgrind.log")
        counted = subprocess.Popen(
            ["valgrind", "--tool=callgrind", f"--dump-before={mark}",
             f"--callgrind-out-file={out}", f"--log-file={log}", *command],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=bench.xvfb.env)
        bench.children.append(counted)
        run = self.frame_run.collect(lines)
        device.wait(10)
        if counted.wait(60) != 0:
            with open(log) as f:
                raise RuntimeError(f"{program} under callgrind did not end cleanly:\n{f.read()}")
        counted.stdin.close()
        if run.bad or len(run.tails) != frames:
            raise RuntimeError(f"{program} under callgrind did not acknowledge every frame: "
                               f"{run.summary}")
        if folder is not None:
            folder.close()
        return per_frame(out)

    def run(self):
        counts = {program: [] for program, _ in PROGRAMS}
        for number in range(RUNS):
            for program, _ in PROGRAMS:
                counts[program].append(self.count(program))
            print(f"bench: instructions run {number + 1}: " + ", ".join(
                f"{name} {grouped(mean(counts[program][-1]))}" for program, name in PROGRAMS) +
                " a frame", flush=True)
        self.bench.results["instructions"] = counts

    def rows(self, row):
        runs = self.bench.results.get("instructions")
        if runs is None:
            return
        means = {program: [mean(frames) for frames in runs[program]] for program in runs}
        reader = mean(means["reader"])
        line = grouped(LINE_BAUD)
        for program, name in PROGRAMS:
            values = means[program]
            frames = [x for run in runs[program] for x in run]
            spreads = (f"runs {' and '.join(grouped(x) for x in values)}, "
                       f"{100 * spread(values):.2f} % apart; single frames "
                       f"{grouped(min(frames))} to {grouped(max(frames))}")
            if program == "reader":
                row(f"instructions a frame, {name}",
                    f"{grouped(mean(values))} ({spreads}; it reads each chunk of the line as "
                    "it comes, or several at once when it wakes late, so its count moves "
                    "with the load)", "the yardstick of the two rows above", None)
            else:
                row(f"instructions a frame, {name}",
                    f"{grouped(mean(values))}, {mean(values) / reader:.0f}x the plain reader "
                    f"({spreads}; callgrind, every thread, mean of {COUNTED_FRAMES} frames "
                    f"of 255 x 255 at {line} baud)",
                    f"the {RUNS} runs within {100 * AGREEMENT:g} % of each other",
                    spread(values) <= AGREEMENT)
