"""gris run with options, as an instrument: the port given on the command line, the
recording of a run, the console without a window, the link readout, the run limits,
`gris measure`, and the loop of recording, replaying and measuring.

Every measure expected here comes from a small model of the moments written in this
file (counted pixels above 127, each weighing 1; centroid; central moments; the
eigenvalues and the angle), and every number form from a formatter written here too.
"""

import calendar
import csv
import errno
import fcntl
import glob
import io
import math
import os
import pty
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest
import zlib
from fractions import Fraction

import harness
import mt19937

# No display at all, and the C locale: "." is the decimal separator.
NO_DISPLAY = {key: value for key, value in os.environ.items()
              if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
NO_DISPLAY["LC_ALL"] = "C"

ACK_WHOLE = b"\xff\x01"
ACK_FAILED = b"\xff\x00"
AXIS_NAMES = ("major", "minor", "long_axis_deg", "eccentricity")
MEASURE_NAMES = ("gx", "gy", "surf", "i1", "i2", "angle_rad", "angle_deg") + AXIS_NAMES
# The beam's columns, after the shape's; the tests of the beam measures check them.
BEAM_NAMES = ("threshold", "beam_x", "beam_y", "beam_major", "beam_minor", "beam_angle_deg",
              "beam_background", "beam_iterations", "beam_x_um", "beam_y_um", "beam_major_um",
              "beam_minor_um")
COLUMN_NAMES = MEASURE_NAMES + BEAM_NAMES
CSV_HEADER = "index,time,width,height,bytes,whole," + ",".join(COLUMN_NAMES)
MEASURE_HEADER = "file,width,height," + ",".join(COLUMN_NAMES)
SESSION_KEYS = ("start", "end", "port", "device", "baud", "scale", "threshold", "roi",
                "pixel_size_um", "receptions", "whole", "failed", "bytes")
ISO_MS = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")


# ---------------------------------------------------------------- pictures and frames

class Picture:
    def __init__(self, width, height, pixel):
        self.width, self.height = width, height
        self.pixels = bytes(pixel(c, r) for r in range(height) for c in range(width))

    def frame(self):
        return bytes([self.width, self.height]) + self.pixels

    def pgm(self, comment=b""):
        return b"P5\n" + comment + f"{self.width} {self.height}\n255\n".encode() + self.pixels

    def png(self):
        """An 8-bit grey PNG, written chunk by chunk."""
        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
        rows = b"".join(b"\x00" + self.pixels[r * self.width:(r + 1) * self.width]
                        for r in range(self.height))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 0, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# A bright 10 x 4 bar, columns 5 to 14 and rows 10 to 13, in a 40 x 30 frame. By hand:
# Surf 40, Gx 9.5, Gy 11.5; Mxx = 4 * sum((c - 9.5)^2) = 330, Myy = 10 * 5 = 50, Mxy 0;
# I1 330, I2 50; angle = atan2(-0, -280) / 2 = -pi/2.
BAR = Picture(40, 30, lambda c, r: 200 if 5 <= c < 15 and 10 <= r < 14 else 30)
BAR_RESULTS = "Gx :9.5; Gy :11.5; Surf :40; I1 :330; I2 :50; angle : -90.0000760198121 degre"
# A band running down to the right, its pixels 128 or 255 (counted) between pixels of
# 127 (not counted) and 0: a tilted shape, on the threshold's edge.
BAND = Picture(30, 20, lambda c, r: (128 if (c + r) % 3 == 0 else 255) if 0 <= c - r < 6 and r < 15
               else (127 if (c + r) % 2 else 0))
# Three counted pixels: (0, 0), (1, 0), (1, 1); Gx 2/3, Gy 1/3, I1 1, I2 1/3, angle -pi/4.
SMALL = Picture(3, 2, lambda c, r: (255, 128, 127, 0, 200, 10)[r * 3 + c])
DARK = Picture(5, 3, lambda c, r: 127)
EMPTY = Picture(0, 0, lambda c, r: 0)


def truncated_frame():
    """The header of a 20 x 20 frame and 300 of its 400 pixels."""
    return bytes([20, 20]) + bytes(99 for _ in range(300))


# ---------------------------------------------------------------- the model of the measures

class Value:
    """An expected measure: the double the formulas give, and the exact value when the
    exact value is a double (then it must be met exactly)."""

    def __init__(self, value, exact=None, relative=1e-12):
        self.value = value
        self.exact = exact is not None and Fraction(value) == exact
        self.relative = relative

    def __repr__(self):
        return repr(self.value) + (" (exact)" if self.exact else "")


def perfect_square_root(q):
    if q < 0:
        return None
    n, d = math.isqrt(q.numerator), math.isqrt(q.denominator)
    return Fraction(n, d) if n * n == q.numerator and d * d == q.denominator else None


def model(picture, threshold=127, roi=None):
    """The measures of a picture, worked out independently of the program: its pixels
    above `threshold`, inside `roi` (x, y, width, height) when given."""
    w, pixels = picture.width, picture.pixels
    x0, y0, rw, rh = roi or (0, 0, w, picture.height)
    counted = [(i % w, i // w) for i, v in enumerate(pixels)
               if v > threshold and x0 <= i % w < x0 + rw and y0 <= i // w < y0 + rh]
    s = len(counted)
    sx = sum(x for x, _ in counted)
    sy = sum(y for _, y in counted)
    sxx = sum(x * x for x, _ in counted)
    syy = sum(y * y for _, y in counted)
    sxy = sum(x * y for x, y in counted)
    gx = sx / s if s else 0.0
    gy = sy / s if s else 0.0
    mxx = sxx - s * gx * gx
    myy = syy - s * gy * gy
    mxy = sxy - s * gx * gy
    angle = math.atan2(-2 * mxy, myy - mxx) / 2
    mean = (mxx + myy) / 2
    root = math.sqrt(((myy - mxx) / 2) ** 2 + mxy ** 2)
    # The same in exact arithmetic, to know which values are exact.
    qgx = Fraction(sx, s) if s else Fraction(0)
    qgy = Fraction(sy, s) if s else Fraction(0)
    qmxx, qmyy, qmxy = sxx - s * qgx * qgx, syy - s * qgy * qgy, sxy - s * qgx * qgy
    qmean = (qmxx + qmyy) / 2
    qroot = perfect_square_root(((qmyy - qmxx) / 2) ** 2 + qmxy ** 2)
    qangle = Fraction(0) if qmxy == 0 and qmyy - qmxx >= 0 else None
    return {
        **axes_model(s, mxx, myy, mxy),
        "gx": Value(gx, qgx), "gy": Value(gy, qgy), "surf": Value(float(s), Fraction(s)),
        "i1": Value(mean + root, None if qroot is None else qmean + qroot),
        "i2": Value(mean - root, None if qroot is None else qmean - qroot),
        "angle_rad": Value(angle, qangle),
        "angle_deg": Value(angle * 180 / 3.14159, qangle),
    }


def axes_model(s, mxx, myy, mxy):
    """The shape's axes as image tools give them, from the eigenvalues and an
    eigenvector of the matrix of central moments; None (an empty field) with no pixel."""
    if s == 0:
        return {name: None for name in AXIS_NAMES}
    mean, root = (mxx + myy) / 2, math.sqrt(((mxx - myy) / 2) ** 2 + mxy ** 2)
    larger, smaller = mean + root, max(mean - root, 0.0)
    # An eigenvector of the larger eigenvalue, from whichever row of the matrix is not
    # degenerate, then its direction with y up, folded into (-90, 90].
    vx, vy = (larger - myy, mxy) if mxx >= myy else (mxy, larger - mxx)
    degrees = -math.degrees(math.atan2(vy, vx)) if root > 0 else 0.0
    while degrees <= -90:
        degrees += 180
    while degrees > 90:
        degrees -= 180
    return {
        "major": Value(4 * math.sqrt(larger / s)),
        "minor": Value(4 * math.sqrt(smaller / s)),
        # Worked from an eigenvector rather than from the angle as gris does: the two
        # roundings part further when the two moments are close.
        "long_axis_deg": Value(degrees, relative=1e-9),
        "eccentricity": Value(math.sqrt(1 - smaller / larger) if larger > 0 else 0.0),
    }


def significant_digits(text):
    mantissa = re.split("[eE]", text.lstrip("-"))[0].replace(".", "")
    return mantissa.strip("0") or "0"


def format_real(value):
    """A real as the results line writes it: 15 significant digits, trailing zeros
    dropped, plain from 1E-5 to below 1E15, otherwise d.dddE[-]x."""
    if value == 0:
        return "-0" if math.copysign(1, value) < 0 else "0"
    mantissa, exponent = f"{value:.14e}".split("e")
    sign = "-" if mantissa.startswith("-") else ""
    digits, e = mantissa.lstrip("-").replace(".", ""), int(exponent)
    if -5 <= e <= 14:
        whole, fraction = (digits[:e + 1], digits[e + 1:]) if e >= 0 else ("0", "0" * (-e - 1) + digits)
        fraction = fraction.rstrip("0")
        return sign + whole + ("." + fraction if fraction else "")
    fraction = digits[1:].rstrip("0")
    return sign + digits[0] + ("." + fraction if fraction else "") + "E" + ("-" if e < 0 else "") + str(abs(e))


def results_line(measures):
    m = {name: value.value for name, value in measures.items()}
    return (f"Gx :{format_real(m['gx'])}; Gy :{format_real(m['gy'])}; Surf :{int(m['surf'])}; "
            f"I1 :{format_real(m['i1'])}; I2 :{format_real(m['i2'])}; "
            f"angle : {format_real(m['angle_deg'])} degre")


# ---------------------------------------------------------------- reading what gris writes

read_pgm = harness.read_pgm


def read_csv(path):
    with open(path, newline="") as f:
        text = f.read()
    lines = text.split("\n")
    return lines[0], list(csv.DictReader(io.StringIO(text)))


def read_session(path):
    values = {}
    with open(path) as f:
        for line in f.read().splitlines():
            key, separator, value = line.partition(" = ")
            if separator:
                values[key] = value
    return values


def terminal_as_found():
    """The mode gris finds its terminal in: a new pseudo-terminal's."""
    master, slave = os.openpty()
    mode = termios.tcgetattr(slave)
    os.close(master)
    os.close(slave)
    return mode


def iso_seconds(text):
    """Seconds since the epoch of an ISO 8601 UTC time with milliseconds."""
    return calendar.timegm(time.strptime(text[:19], "%Y-%m-%dT%H:%M:%S")) + int(text[20:23]) / 1000


class InstrumentTest(unittest.TestCase):
    """A private copy of gris with the test's own device linked as COM7."""

    def setUp(self):
        self.device = harness.Device()
        self.addCleanup(self.device.close)
        self.folder = harness.ProgramFolder()
        self.addCleanup(self.folder.close)
        self.folder.link_port(7, self.device.slave_name)
        self.work = tempfile.mkdtemp(prefix="gris-instrument-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def start(self, *args, env=NO_DISPLAY, folder=None):
        gris = harness.Gris(folder or self.folder, env=env, args=args)
        self.addCleanup(gris.kill)
        return gris

    def start_on_com7(self, *args):
        """gris on COM7 without a window, its loop running."""
        gris = self.start("--port", "COM7", "--no-window", *args)
        gris.expect("Port serie : COM7\n")
        harness.wait_for_key_mode(gris)
        return gris

    def exchange(self, data, answer=ACK_WHOLE):
        self.device.send(data)
        self.assertEqual(self.device.read(2, timeout=5), answer)

    def start_simulator(self, folder, com, *args):
        """gris-device linked as ports/COM<com> of `folder`, once its link is there."""
        return harness.start_simulator(self, folder, com, *args)

    def run_on_terminal(self, *args):
        """Runs gris with a terminal as its console and its standard error apart; gives
        (status, stderr). A wait for a key would hang on the terminal: then it fails."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)

        def controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        process = subprocess.Popen([self.folder.program, *args], stdin=slave, stdout=slave,
                                   stderr=subprocess.PIPE, env=NO_DISPLAY, text=True,
                                   start_new_session=True, preexec_fn=controlling_terminal)
        os.close(slave)
        self.addCleanup(harness.stop_process, process)
        try:
            _, err = process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("gris did not end by itself (a key wait?)")
        return process.returncode, err

    def assert_measures(self, actual, picture, where, threshold=127, roi=None):
        """The measure columns of a CSV row against the model of the picture."""
        expected = model(picture, threshold, roi)
        self.assertEqual(actual["threshold"], str(threshold), where)
        for name in MEASURE_NAMES:
            text = actual[name]
            if expected[name] is None:
                self.assertEqual(text, "", f"{where} {name}: no shape, no axes")
                continue
            self.assertEqual(significant_digits(text), significant_digits(repr(float(text))),
                             f"{where} {name}: {text} is not the shortest form")
            self.assert_value(float(text), expected[name], f"{where} {name}")

    def assert_value(self, actual, expected, what, relative=None):
        relative = expected.relative if relative is None else relative
        if expected.exact:
            self.assertEqual(actual, expected.value, what)
        else:
            # An angle near 0 is judged on the scale of the degrees it lies in.
            scale = max(abs(expected.value), 1.0) if what.endswith("_deg") else abs(expected.value)
            self.assertLessEqual(abs(actual - expected.value), relative * scale,
                                 f"{what}: {actual!r} against {expected!r}")

    def assert_results_line(self, line, picture):
        """A results line on the console, number by number, against the model."""
        match = re.fullmatch(r"Gx :(\S+); Gy :(\S+); Surf :(\d+); I1 :(\S+); I2 :(\S+); "
                             r"angle : (\S+) degre", line)
        self.assertIsNotNone(match, line)
        expected = model(picture)
        for text, name in zip(match.groups(), ("gx", "gy", "surf", "i1", "i2", "angle_deg")):
            self.assertRegex(text, r"^-?\d+(\.\d+)?(E-?\d+)?$", line)
            self.assertLessEqual(len(significant_digits(text)), 15, line)
            if text != format_real(expected[name].value):  # only the last digit may differ
                self.assert_value(float(text), expected[name], f"{name} in {line}", 1e-14)


# ---------------------------------------------------------------- the port on the command line

class PortOption(InstrumentTest):
    def test_port_by_name_by_number_or_by_path_skips_the_menu(self):
        for port, shown in (("COM7", "COM7"), ("7", "COM7"),
                            (self.device.slave_name, self.device.slave_name)):
            with self.subTest(port=port):
                gris = self.start("--port", port, "--no-window")
                gris.expect(f"Port serie : {shown}\n")
                harness.wait_for_key_mode(gris)
                self.exchange(BAR.frame())
                gris.expect(BAR_RESULTS + "\nacquisition reussie 1200 byte recus\n")
                gris.type("q")
                self.assertEqual(gris.wait(), 0)
                self.assertNotIn("=> COM", gris.text(), "no port menu")
                self.assertNotIn("] : ", gris.text(), "no port menu")

    def test_port_that_cannot_be_opened_ends_with_one_error_line(self):
        self.folder.link_port(8, self.device.slave_name)
        holder = os.open(self.device.slave_name, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, holder)
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        missing = os.path.join(self.work, "no-such-port")
        for port, wording in (("COM250", None), (missing, None),
                              (self.device.slave_name, "busy"), ("COM8", "busy")):
            with self.subTest(port=port):
                status, err = self.run_on_terminal("--port", port, "--no-window")
                self.assertEqual(status, 1, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith(f"gris: cannot open {port}"), err)
                if wording:
                    self.assertIn(wording, err)
        self.assertEqual(self.device.read(1, timeout=0.2), b"", "nothing sent to the device")

    def test_usage_errors_end_with_status_2(self):
        for args in (["--frames", "many"], ["--seconds"], ["--no-such-option"]):
            with self.subTest(args=args):
                status, err = self.run_on_terminal("--port", "COM7", "--no-window", *args)
                self.assertEqual(status, 2, err)
                self.assertTrue(err.startswith("gris: "), err)


# ---------------------------------------------------------------- recording a run

class Recording(InstrumentTest):
    def recording_folder(self, gris, parent):
        text = gris.expect("\nPort serie : ")
        match = re.search(r"^enregistrement : (.*)$", text, re.MULTILINE)
        self.assertIsNotNone(match, text)
        path = match.group(1)
        self.assertEqual(os.path.dirname(path), parent)
        self.assertRegex(os.path.basename(path), r"^\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ(-\d+)?$")
        self.assertTrue(os.path.isdir(path), path)
        return path

    def assert_pictures(self, path, pictures):
        """The folder holds exactly these pictures {index: Picture}, each as sent."""
        names = sorted(os.path.basename(p) for p in glob.glob(os.path.join(path, "*.pgm")))
        self.assertEqual(names, [f"{index:06d}.pgm" for index in sorted(pictures)])
        for index, picture in pictures.items():
            fields, pixels, separator = read_pgm(os.path.join(path, f"{index:06d}.pgm"))
            self.assertEqual(fields, [b"P5", str(picture.width).encode(),
                                      str(picture.height).encode(), b"255"], index)
            self.assertTrue(separator.isspace())
            self.assertEqual(pixels, picture.pixels, f"{index:06d}.pgm")

    def test_rows_pictures_and_session_of_a_run(self):
        runs = os.path.join(self.work, "runs")
        wall_start = time.time()
        gris = self.start("--port", "COM7", "--no-window", "--record", runs, "--baud", "19200",
                          "--scale", "3")
        path = self.recording_folder(gris, runs)
        self.assertAlmostEqual(calendar.timegm(time.strptime(os.path.basename(path)[:19],
                                                             "%Y-%m-%dT%H-%M-%S")),
                               wall_start, delta=5)
        harness.wait_for_key_mode(gris)
        # Index: picture sent, or None for the failed reception.
        sent = {1: BAR, 2: BAND, 3: EMPTY, 4: None, 5: SMALL, 6: DARK}
        for index, picture in sent.items():
            if picture is None:
                self.exchange(truncated_frame(), ACK_FAILED)
            else:
                self.exchange(picture.frame())
        gris.expect_count("acquisition reussie", 5)
        gris.type("q")
        self.assertEqual(gris.wait(), 0, gris.text())
        wall_end = time.time()

        header, rows = read_csv(os.path.join(path, "measures.csv"))
        self.assertEqual(header, CSV_HEADER)
        self.assertEqual([row["index"] for row in rows], ["1", "2", "3", "4", "5", "6"])
        times = []
        for row, (index, picture) in zip(rows, sent.items()):
            self.assertRegex(row["time"], ISO_MS)
            times.append(iso_seconds(row["time"]))
            if picture is None:
                self.assertEqual([row[k] for k in ("width", "height", "bytes", "whole")],
                                 ["20", "20", "300", "0"])
                self.assertEqual([row[k] for k in COLUMN_NAMES], [""] * len(COLUMN_NAMES),
                                 "failed row")
                continue
            self.assertEqual([row[k] for k in ("width", "height", "bytes", "whole")],
                             [str(picture.width), str(picture.height),
                              str(len(picture.pixels)), "1"], f"row {index}")
            self.assert_measures(row, picture, f"row {index}")
        self.assertEqual(times, sorted(times))
        self.assertGreaterEqual(times[0], wall_start - 1)
        self.assertLessEqual(times[-1], wall_end + 1)

        # No picture for the failed reception nor for the one without pixels.
        self.assert_pictures(path, {1: BAR, 2: BAND, 5: SMALL, 6: DARK})

        session = read_session(os.path.join(path, "session.txt"))
        for key in SESSION_KEYS:
            self.assertIn(key, session)
        self.assertEqual(
            {key: session[key] for key in SESSION_KEYS[2:]},
            {"port": "COM7", "device": self.device.slave_name, "baud": "19200", "scale": "3",
             "threshold": "127", "roi": "none", "pixel_size_um": "none", "receptions": "6", "whole": "5", "failed": "1",
             "bytes": str(1200 + 600 + 0 + 300 + 6 + 15)})
        self.assertRegex(session["start"], ISO_MS)
        self.assertRegex(session["end"], ISO_MS)
        self.assertLessEqual(iso_seconds(session["start"]), times[0])
        self.assertGreaterEqual(iso_seconds(session["end"]), times[-1])
        self.assertNotIn("error", session)

    def test_a_threshold_and_a_region_measure_what_they_say_and_are_kept(self):
        runs = os.path.join(self.work, "runs")
        gris = self.start("--port", "COM7", "--no-window", "--record", runs,
                          "--threshold", "60", "--roi", "3,2,9,200", "--pixel-size", "4.5x3")
        path = self.recording_folder(gris, runs)
        harness.wait_for_key_mode(gris)
        for picture in (BAR, BAND, SMALL):
            self.exchange(picture.frame())
        gris.expect_count("acquisition reussie", 3)
        gris.type("q")
        self.assertEqual(gris.wait(), 0, gris.text())
        _, rows = read_csv(os.path.join(path, "measures.csv"))
        # The region cuts the bar at column 11 and takes the band's pixels of 127 too;
        # it misses the 3 x 2 picture, which then has no measures at all.
        for row, picture in zip(rows[:2], (BAR, BAND)):
            self.assert_measures(row, picture, f"row {row['index']}", 60, (3, 2, 9, 200))
        self.assertEqual([rows[2][k] for k in COLUMN_NAMES], [""] * len(COLUMN_NAMES))
        session = read_session(os.path.join(path, "session.txt"))
        self.assertEqual([session[k] for k in ("threshold", "roi", "pixel_size_um")],
                         ["60", "3,2,9,200", "4.5x3"])

    def test_an_earlier_recording_of_the_same_second_is_kept(self):
        runs = os.path.join(self.work, "runs")
        os.mkdir(runs)
        earlier = {}
        now = int(time.time())
        for second in range(now - 5, now + 30):
            stamp = time.strftime("%Y-%m-%dT%H-%M-%SZ", time.gmtime(second))
            os.mkdir(os.path.join(runs, stamp))
            with open(os.path.join(runs, stamp, "measures.csv"), "w") as f:
                f.write(f"earlier run {stamp}\n")
            earlier[stamp] = f"earlier run {stamp}\n"
        gris = self.start("--port", "COM7", "--no-window", "--record", runs)
        path = self.recording_folder(gris, runs)
        self.assertIn(os.path.basename(path)[:-2], earlier)
        self.assertTrue(path.endswith("-2"), path)
        harness.wait_for_key_mode(gris)
        self.exchange(BAR.frame())
        gris.expect("acquisition reussie 1200 byte recus\n")
        gris.type("q")
        self.assertEqual(gris.wait(), 0, gris.text())
        for stamp, text in earlier.items():
            self.assertEqual(os.listdir(os.path.join(runs, stamp)), ["measures.csv"])
            with open(os.path.join(runs, stamp, "measures.csv")) as f:
                self.assertEqual(f.read(), text)
        _, rows = read_csv(os.path.join(path, "measures.csv"))
        self.assertEqual(len(rows), 1)
        self.assert_measures(rows[0], BAR, "row 1")

    def test_record_folder_that_cannot_be_made(self):
        blocker = os.path.join(self.work, "a-file")
        with open(blocker, "w") as f:
            f.write("not a folder\n")
        status, err = self.run_on_terminal("--port", "COM7", "--no-window", "--record",
                                           os.path.join(blocker, "runs"))
        self.assertEqual(status, 1, err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertTrue(err.startswith("gris: "), err)
        self.assertIn(os.path.join(blocker, "runs"), err)
        with open(blocker) as f:
            self.assertEqual(f.read(), "not a folder\n")
        # The port is free again for the next program.
        probe = os.open(self.device.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
        finally:
            os.close(probe)
        self.assertEqual(self.device.read(1, timeout=0.2), b"")

    def test_a_write_that_fails_mid_run_is_reported_once_and_receiving_goes_on(self):
        runs = os.path.join(self.work, "runs")
        gris = self.start("--port", "COM7", "--no-window", "--record", runs)
        # Files of at most 40000 bytes: the pictures of 10 x 10 and 100 x 100 fit, the
        # one of 255 x 255 (65025 pixel bytes) does not.
        resource.prlimit(gris.pid, resource.RLIMIT_FSIZE, (40000, 40000))
        path = self.recording_folder(gris, runs)
        harness.wait_for_key_mode(gris)
        pictures = [Picture(10, 10, lambda c, r: 200 if c < 3 else 0),
                    Picture(100, 100, lambda c, r: 250 if (c - 40) ** 2 + (r - 60) ** 2 < 300 else 9),
                    Picture(255, 255, lambda c, r: 180 if r == c else 20),
                    Picture(12, 12, lambda c, r: 130),
                    Picture(5, 5, lambda c, r: 255 if r == 2 else 0)]
        reason = os.strerror(errno.EFBIG)
        for index, picture in enumerate(pictures, 1):
            self.exchange(picture.frame())
            gris.expect(f"acquisition reussie {len(picture.pixels)} byte recus\n")
            if index == 3:
                gris.expect(f"erreur d'enregistrement : {reason}\n")
        gris.type("q")
        self.assertEqual(gris.wait(), 0, gris.text())
        text = gris.text()
        self.assertEqual(text.count("erreur d'enregistrement"), 1, text)
        self.assertIn(f"\nerreur d'enregistrement : {reason}\n", text)
        self.assertEqual(text.count("acquisition reussie"), 5, text)

        header, rows = read_csv(os.path.join(path, "measures.csv"))
        self.assertEqual(header, CSV_HEADER)
        self.assertEqual([row["index"] for row in rows][:2], ["1", "2"])
        self.assertLessEqual(len(rows), 3, "recording stops at the failure")
        for row in rows[:2]:
            self.assert_measures(row, pictures[int(row["index"]) - 1], "row " + row["index"])
        # The two earlier pictures are whole, and no cut-off picture is left behind.
        self.assert_pictures(path, {1: pictures[0], 2: pictures[1]})
        session = read_session(os.path.join(path, "session.txt"))
        self.assertTrue(any(reason in value for value in session.values()), session)

    def test_a_stop_signal_ends_the_run_in_order_and_gives_the_terminal_back(self):
        as_found = terminal_as_found()
        for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=stop.name):
                runs = os.path.join(self.work, stop.name)
                gris = self.start("--port", "COM7", "--no-window", "--record", runs)
                path = self.recording_folder(gris, runs)
                harness.wait_for_key_mode(gris)
                os.kill(gris.pid, stop)
                # As the key Q does: the recording closed, status 0.
                self.assertEqual(gris.wait(), 0, gris.text())
                self.assertRegex(read_session(os.path.join(path, "session.txt"))["end"], ISO_MS)
                self.assertEqual(gris.terminal_mode(), as_found)


# ---------------------------------------------------------------- no window, run limits, readout

class Console(InstrumentTest):
    def test_without_a_display_the_console_shows_results_and_the_keys_work(self):
        gris = self.start_on_com7()
        self.exchange(BAR.frame())
        gris.expect("acquisition reussie 1200 byte recus\n")
        self.exchange(SMALL.frame())
        gris.expect("acquisition reussie 6 byte recus\n")
        self.exchange(truncated_frame(), ACK_FAILED)
        gris.expect("Erreur acquisition 300 byte recus\n")
        first_test_picture = mt19937.test_pictures(1)[0]
        test_picture = Picture(128, 128, lambda c, r: first_test_picture[r * 128 + c])
        gris.type("g")
        gris.expect("Surf :1884;")
        gris.type("n")
        gris.expect("Surf :14500;")
        gris.type("p")
        gris.expect("Purge buffer\n")
        gris.type("q")
        self.assertEqual(gris.wait(), 0)
        lines = gris.text().split("Port serie : COM7\n", 1)[1].splitlines()
        self.assertEqual(lines[0], BAR_RESULTS)
        self.assertEqual(lines[1], "acquisition reussie 1200 byte recus")
        self.assert_results_line(lines[2], SMALL)
        self.assertEqual(lines[3:5], ["acquisition reussie 6 byte recus",
                                      "Erreur acquisition 300 byte recus"])
        self.assert_results_line(lines[5], test_picture)
        negative = Picture(128, 128, lambda c, r: 255 - first_test_picture[r * 128 + c])
        self.assert_results_line(lines[6], negative)
        self.assertEqual(lines[7], "Purge buffer")

    def test_frames_ends_the_run_after_that_many_receptions(self):
        gris = self.start_on_com7("--frames", "3")
        self.exchange(BAR.frame())
        self.exchange(truncated_frame(), ACK_FAILED)
        self.assertIsNone(gris.poll(), "ended before its third reception")
        # The third answer is read while the program ends: it must still arrive.
        self.exchange(SMALL.frame())
        self.assertEqual(gris.wait(timeout=5), 0, gris.text())
        self.assertEqual(gris.text().count("acquisition reussie"), 2)

    def test_the_last_acknowledgement_outlives_the_end_of_the_run(self):
        # A device that reads its answer only once the program has closed the port, as a
        # pseudo-terminal reader may: the answer is already on its way and must arrive.
        # A lost answer is a matter of timing, hence several runs.
        for attempt in range(50):
            master, slave = os.openpty()
            gris = None
            try:
                name = os.ttyname(slave)
                os.close(slave)
                gris = self.start("--port", name, "--no-window", "--frames", "1")
                gris.expect(f"Port serie : {name}\n")
                harness.wait_for_key_mode(gris)
                os.write(master, SMALL.frame())
                self.assertEqual(gris.wait(), 0, gris.text())
                answer = b""
                while len(answer) < 2 and select.select([master], [], [], 1)[0]:
                    try:
                        chunk = os.read(master, 2 - len(answer))
                    except OSError:  # EIO: the other side is closed and nothing is left
                        break
                    if not chunk:
                        break
                    answer += chunk
                self.assertEqual(answer, ACK_WHOLE, f"run {attempt + 1}")
            finally:
                if gris:
                    gris.kill()
                os.close(master)

    def test_a_second_stop_signal_ends_the_program_at_once_and_gives_the_terminal_back(self):
        as_found = terminal_as_found()
        gris = self.start_on_com7()
        # A frame that keeps coming, a byte every tenth of a second: the reception
        # under way goes on after a first stop, which it finishes first.
        self.device.send(bytes([255, 255]) + bytes(600))
        time.sleep(0.3)
        trickle_ends = threading.Event()

        def trickle():
            while not trickle_ends.wait(0.1):
                try:
                    os.write(self.device.master, b"\0")
                except OSError:
                    return

        thread = threading.Thread(target=trickle)
        thread.start()
        self.addCleanup(thread.join)
        self.addCleanup(trickle_ends.set)
        os.kill(gris.pid, signal.SIGTERM)
        time.sleep(0.3)
        self.assertIsNone(gris.poll(), "the first stop waits for the reception")
        os.kill(gris.pid, signal.SIGTERM)
        self.assertEqual(gris.wait(), -signal.SIGTERM, gris.text())
        self.assertEqual(gris.terminal_mode(), as_found)

    def test_seconds_ends_the_run_after_that_time(self):
        started = time.monotonic()
        gris = self.start("--port", "COM7", "--no-window", "--seconds", "1.5")
        gris.expect("Port serie : COM7\n")
        self.assertEqual(gris.wait(timeout=10), 0, gris.text())
        elapsed = time.monotonic() - started
        self.assertGreaterEqual(elapsed, 1.4, gris.text())
        self.assertLess(elapsed, 5, gris.text())


class LinkReadout(InstrumentTest):
    def test_readout_under_a_paced_stream(self):
        # 64 x 64 frames of 4098 bytes, 10 bits a byte at 115200 baud: at most
        # 115200 / 40980 = 2.81 frames/s, 11.5 kB/s, all of the line rate.
        self.start_simulator(self.folder, 9, "--size", "64x64", "--interval", "0",
                             "--pace", "115200", "--quiet")
        gris = self.start("--port", "COM9", "--baud", "115200", "--no-window", "--stats")
        pattern = re.compile(r"^flux : (\d+(?:\.\d+)?) images/s (\d+(?:\.\d+)?) ko/s "
                             r"(\d+(?:\.\d+)?) % ligne, echecs (\d+)"
                             r"(?:, en cours : (\d+) / 4096)?$", re.MULTILINE)
        # A readout at once, then a second; once the sixth has begun, the first
        # five are whole lines.
        gris.expect_count("flux : ", 6, timeout=20)
        readouts = pattern.findall(gris.text())
        self.assertGreaterEqual(len(readouts), 5, gris.text())
        self.assertEqual(readouts[0][:4], ("0.0", "0.0", "0", "0"), "the line from the start")
        # The first second may have begun before the stream.
        for frames, kilobytes, percent, failures, in_flight in readouts[2:5]:
            frames, kilobytes, percent = float(frames), float(kilobytes), float(percent)
            with self.subTest(readout=(frames, kilobytes, percent, in_flight)):
                self.assertEqual(failures, "0")
                self.assertTrue(1.5 <= frames <= 3.0, frames)
                # The bytes count in the second gris read them in: those that a busy
                # machine kept it from reading land in the next second, up to a
                # quarter more than the line carries.
                self.assertTrue(6 <= kilobytes <= 14.5, kilobytes)
                self.assertTrue(60 <= percent <= 126, percent)
                # The frames count in the second they ended in: the two differ by
                # less than a frame.
                self.assertLess(abs(kilobytes - frames * 4.098), 4.098 + 0.3)
                self.assertLessEqual(abs(percent - kilobytes * 1000 * 10 / 115200 * 100), 5)
                if in_flight:
                    self.assertEqual(int(in_flight) % 512, 0)
        gris.type("q")
        self.assertEqual(gris.wait(), 0)


# ---------------------------------------------------------------- gris measure

class MeasureCommand(InstrumentTest):
    def measure(self, *paths):
        process = subprocess.run([self.folder.program, "measure", *paths],
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 env=NO_DISPLAY, timeout=30)
        return process.returncode, process.stdout, process.stderr

    def write(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assert_rows(self, out, expected):
        """CSV rows of `gris measure` against [(path, Picture)]."""
        lines = out.split("\n")
        self.assertEqual(lines[0], MEASURE_HEADER)
        rows = list(csv.DictReader(io.StringIO(out)))
        self.assertEqual([row["file"] for row in rows], [path for path, _ in expected])
        for row, (path, picture) in zip(rows, expected):
            self.assertEqual((row["width"], row["height"]),
                             (str(picture.width), str(picture.height)), path)
            self.assert_measures(row, picture, path)

    def test_good_and_bad_files(self):
        bar = self.write("bar.pgm", BAR.pgm(comment=b"# a comment line\n"))
        band = self.write("band.png", BAND.png())
        missing = os.path.join(self.work, "missing.pgm")
        garbage = self.write("garbage.pgm", b"this is no picture\x00\x01\x02" * 10)
        oversized = self.write("wide.pgm", Picture(256, 1, lambda c, r: 200).pgm())
        small = self.write("small.pgm", SMALL.pgm())
        status, out, err = self.measure(bar, missing, band, garbage, oversized, small)
        self.assertEqual(status, 1, err)
        self.assert_rows(out, [(bar, BAR), (band, BAND), (small, SMALL)])
        errors = err.splitlines()
        self.assertEqual(len(errors), 3, err)
        for line, path in zip(errors, (missing, garbage, oversized)):
            self.assertIn(path, line)

    def test_all_good_files_exit_0(self):
        largest = Picture(255, 255, lambda c, r: 140 if (3 * c + 7 * r) % 11 < 4 else 60)
        files = [(self.write("largest.pgm", largest.pgm()), largest),
                 (self.write("band.png", BAND.png()), BAND),
                 (self.write("dark.pgm", DARK.pgm()), DARK)]
        status, out, err = self.measure(*(path for path, _ in files))
        self.assertEqual((status, err), (0, ""))
        self.assert_rows(out, files)


# ---------------------------------------------------------------- recording, replay, measuring

class RoundTrip(InstrumentTest):
    def record(self, folder, runs, *pictures):
        """A run of 5 frames from gris-device (its ellipse, or these pictures) into a
        new recording under `runs`; gives the recording's folder."""
        simulator = self.start_simulator(folder, 9, "--count", "5", "--interval", "0",
                                         *(pictures or ("--shape", "ellipse")))
        gris = self.start("--port", "COM9", "--no-window", "--record", runs, folder=folder)
        match = re.search(r"^enregistrement : (.*)$", gris.expect("Port serie : COM9\n"),
                          re.MULTILINE)
        out, err = simulator.communicate(timeout=60)
        self.assertIn("summary frames 5 ack1 5 ack0 0 missing 0", out, err + gris.text())
        # Ended by Q once the device has all its answers (the end of a run on its own
        # limit is tested on its own).
        gris.expect_count("acquisition reussie", 5)
        gris.type("q")
        self.assertEqual(gris.wait(), 0, gris.text())
        return match.group(1)

    def test_record_replay_and_measure_agree(self):
        first = self.record(self.folder, os.path.join(self.work, "first"))
        first_pictures = sorted(glob.glob(os.path.join(first, "*.pgm")))
        self.assertEqual([os.path.basename(p) for p in first_pictures],
                         [f"{i:06d}.pgm" for i in range(1, 6)])
        second_folder = harness.ProgramFolder()
        self.addCleanup(second_folder.close)
        second = self.record(second_folder, os.path.join(self.work, "second"), *first_pictures)
        second_pictures = sorted(glob.glob(os.path.join(second, "*.pgm")))
        self.assertEqual([os.path.basename(p) for p in second_pictures],
                         [os.path.basename(p) for p in first_pictures])
        for a, b in zip(first_pictures, second_pictures):
            with open(a, "rb") as fa, open(b, "rb") as fb:
                self.assertEqual(fa.read(), fb.read(), b)

        _, first_rows = read_csv(os.path.join(first, "measures.csv"))
        _, second_rows = read_csv(os.path.join(second, "measures.csv"))
        measured = subprocess.run([self.folder.program, "measure", *first_pictures],
                                  capture_output=True, text=True, env=NO_DISPLAY, timeout=30)
        self.assertEqual(measured.returncode, 0, measured.stderr)
        measured_rows = list(csv.DictReader(io.StringIO(measured.stdout)))

        def columns(row):
            return [row[name] for name in MEASURE_NAMES]

        self.assertEqual(len(first_rows), 5)
        self.assertEqual([columns(r) for r in second_rows], [columns(r) for r in first_rows])
        self.assertEqual([columns(r) for r in measured_rows], [columns(r) for r in first_rows])
        # And the recorded measures are those of the recorded pixels.
        for row, path in zip(first_rows, first_pictures):
            fields, pixels, _ = read_pgm(path)
            width, height = int(fields[1]), int(fields[2])
            picture = Picture(width, height, lambda c, r: pixels[r * width + c])
            self.assertGreater(model(picture)["surf"].value, 0, "an ellipse is there")
            self.assert_measures(row, picture, path)


# ---------------------------------------------------------------- with the window

class WithWindow(InstrumentTest):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = harness.Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.close()

    def test_port_option_opens_the_window_without_the_menu(self):
        gris = self.start("--port", "COM7", env=dict(self.xvfb.env, LC_ALL="C"))
        self.assertIsNotNone(self.xvfb.window_geometry(), gris.text())
        harness.wait_for_key_mode(gris)
        shot = harness.shot_until(self.xvfb, lambda s: harness.status_line_text_matches(
            s, 3, "Port serie : COM7"))
        self.assertTrue(harness.status_line_text_matches(shot, 3, "Port serie : COM7"))
        self.exchange(BAR.frame())
        shot = harness.shot_until(self.xvfb, lambda s: harness.status_line_text_matches(
            s, 5, "acquisition reussie 1200 byte recus"))
        self.assertTrue(harness.status_line_text_matches(shot, 5, "acquisition reussie 1200 byte recus"))
        self.assertTrue(harness.status_line_text_matches(shot, 4, BAR_RESULTS))
        self.assertNotIn("=> COM", gris.text(), "no port menu")
        gris.type("q")
        self.assertEqual(gris.wait(), 0)


if __name__ == "__main__":
    unittest.main()
