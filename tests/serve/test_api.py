"""The live view's routes against the recording of the same run: every API answer
carries what measures.csv, the picture files and session.txt of --record say, with
the same field names and number texts, and the texts the window shows of each
reception, worked out by hand; the page's files as they are in web/ and the
charting library's package; the events in order."""

import csv
import glob
import json
import math
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import live
from live import harness

ACK_WHOLE = b"\xff\x01"
ACK_FAILED = b"\xff\x00"
ISO_MS = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
COLUMNS = ["index", "time", "width", "height", "bytes", "whole", "gx", "gy", "surf", "i1",
           "i2", "angle_rad", "angle_deg", "major", "minor", "long_axis_deg", "eccentricity",
           "threshold", "beam_x", "beam_y", "beam_major", "beam_minor", "beam_angle_deg",
           "beam_background", "beam_iterations", "beam_x_um", "beam_y_um", "beam_major_um",
           "beam_minor_um"]
BEAM_NAMES = COLUMNS[17:]


def picture(width, height, pixel):
    return bytes(pixel(c, r) for r in range(height) for c in range(width))


# A bright 10 x 4 bar, columns 5 to 14 and rows 10 to 13, in a 40 x 30 frame. By hand:
# Surf 40, Gx 9.5, Gy 11.5; Mxx = 4 * sum((c - 9.5)^2) = 330, Myy = 10 * 5 = 50, Mxy 0;
# I1 330, I2 50; angle = atan2(-0, -280) / 2 = -pi/2, in degrees with 3.14159 (as the
# results line shows it, to 15 digits). Its long axis: horizontal, 4 sqrt(330 / 40) long,
# 4 sqrt(50 / 40) wide, eccentricity sqrt(1 - 50 / 330).
BAR = picture(40, 30, lambda c, r: 200 if 5 <= c < 15 and 10 <= r < 14 else 30)
BAR_MEASURES = {"gx": 9.5, "gy": 11.5, "surf": 40, "i1": 330, "i2": 50,
                "angle_rad": -1.5707963267948966, "angle_deg": -90.0000760198121,
                "major": 4 * math.sqrt(8.25), "minor": 4 * math.sqrt(1.25), "long_axis_deg": 0,
                "eccentricity": math.sqrt(1 - 50 / 330),
                # Its beam: the background 30 all round it taken away, the bar weighs 170
                # a pixel; the variances of 10 and 4 even columns and rows, (10^2 - 1) / 12
                # and (4^2 - 1) / 12, give the shape's diameters; the first pass's area
                # holds the bar and nothing else that weighs: one pass.
                "threshold": 127, "beam_x": 9.5, "beam_y": 11.5, "beam_major": 4 * math.sqrt(8.25),
                "beam_minor": 4 * math.sqrt(1.25), "beam_angle_deg": 0, "beam_background": 30,
                "beam_iterations": 1}
# Three bright pixels of six: an L in a 3 x 2 frame.
SMALL = bytes([0, 200, 0, 200, 200, 0])
# The texts of a row, in their order: the results line and each of its figures, the
# long-axis figures and the message of status line 5.
TEXT_NAMES = ["results", "gx", "gy", "surf", "i1", "i2", "angle_deg", "long_axis_deg", "major",
              "minor", "eccentricity"] + BEAM_NAMES + ["message"]
NO_MICROMETRES = {name: None for name in BEAM_NAMES if name.endswith("_um")}


# The figures of the short texts, in their order.
SHORT_NAMES = TEXT_NAMES[1:-1]


def bar_texts(point):
    """The bar's texts as the window writes them with the decimal separator `point`:
    its measures above to 15 significant digits (major 11.4891252930761, minor
    4.47213595499958, eccentricity 0.921132372943677)."""
    texts = {"results": "Gx :9.5; Gy :11.5; Surf :40; I1 :330; I2 :50; angle : "
                        "-90.0000760198121 degre",
             "gx": "9.5", "gy": "11.5", "surf": "40", "i1": "330", "i2": "50",
             "angle_deg": "-90.0000760198121", "long_axis_deg": "0", "major": "11.4891252930761",
             "minor": "4.47213595499958", "eccentricity": "0.921132372943677",
             "threshold": "127", "beam_x": "9.5", "beam_y": "11.5",
             "beam_major": "11.4891252930761", "beam_minor": "4.47213595499958",
             "beam_angle_deg": "0", "beam_background": "30", "beam_iterations": "1"}
    texts = {name: text.replace(".", point) for name, text in texts.items()}
    texts.update(NO_MICROMETRES)
    texts["message"] = "acquisition reussie 1200 byte recus"
    return texts


def bar_short_texts(point):
    """The bar's figures to 4 significant digits."""
    texts = {"gx": "9.5", "gy": "11.5", "surf": "40", "i1": "330", "i2": "50",
             "angle_deg": "-90", "long_axis_deg": "0", "major": "11.49", "minor": "4.472",
             "eccentricity": "0.9211", "threshold": "127", "beam_x": "9.5", "beam_y": "11.5",
             "beam_major": "11.49", "beam_minor": "4.472", "beam_angle_deg": "0",
             "beam_background": "30", "beam_iterations": "1"}
    texts = {name: text.replace(".", point) for name, text in texts.items()}
    return dict(texts, **NO_MICROMETRES)


# SMALL by hand: its pixels (1, 0), (0, 1), (1, 1); Gx = Gy = 2/3; about the centroid
# the sums of dx^2 and dy^2 are 2/3 and of dx dy -1/3, so I1 = 2/3 + 1/3 = 1 and
# I2 = 1/3; the axis of I1 runs along (1, 1), y down: an angle of pi/4, 45 pi / 3.14159
# = 45.0000380099060(3) degrees. The long axis along (1, -1), y down: 45 degrees seen
# with y up; major 4 sqrt(1/3) = 2.3094010767585, minor 4 sqrt(1/9) = 1.33333333333333,
# eccentricity sqrt(1 - 1/3) = 0.816496580927726. No beam: its corners 0, 0, 200, 0 put
# every pixel under their mean plus three deviations, so all are background (mean 100,
# deviation 100) and none lies three deviations above it.
NO_BEAM = dict({name: None for name in BEAM_NAMES}, threshold="127")
SMALL_TEXTS = {"results": "Gx :0.666666666666667; Gy :0.666666666666667; Surf :3; I1 :1; "
                          "I2 :0.333333333333333; angle : 45.000038009906 degre",
               "gx": "0.666666666666667", "gy": "0.666666666666667", "surf": "3", "i1": "1",
               "i2": "0.333333333333333", "angle_deg": "45.000038009906",
               "long_axis_deg": "45", "major": "2.3094010767585", "minor": "1.33333333333333",
               "eccentricity": "0.816496580927726", **NO_BEAM,
               "message": "acquisition reussie 6 byte recus"}
SMALL_SHORT_TEXTS = {"gx": "0.6667", "gy": "0.6667", "surf": "3", "i1": "1", "i2": "0.3333",
                     "angle_deg": "45", "long_axis_deg": "45", "major": "2.309",
                     "minor": "1.333", "eccentricity": "0.8165", **NO_BEAM}
FAILED_TEXTS = dict({name: None for name in TEXT_NAMES},
                    message="Erreur acquisition 10 byte recus")
FAILED_SHORT_TEXTS = {name: None for name in SHORT_NAMES}


def json_texts(body):
    """The JSON with every number kept as its text."""
    return json.loads(body, parse_float=str, parse_int=str)


def as_csv_texts(row):
    """A JSON row (numbers as texts) written as measures.csv writes its fields; its
    texts left aside."""
    texts = {}
    for name, value in row.items():
        if name in ("texts", "short_texts"):
            continue
        if value is None:
            texts[name] = ""
        elif value is True or value is False:
            texts[name] = "1" if value else "0"
        else:
            texts[name] = value
    return texts


class ApiTest(unittest.TestCase):
    def setUp(self):
        self.folder = harness.ProgramFolder()
        self.addCleanup(self.folder.close)
        self.device = harness.Device()
        self.addCleanup(self.device.close)
        self.folder.link_port(40, self.device.slave_name)
        self.record_dir = tempfile.mkdtemp(prefix="gris-serve-")
        self.addCleanup(shutil.rmtree, self.record_dir, True)
        self.live = live.LiveGris(self.folder, args=["--record", self.record_dir])
        self.addCleanup(self.live.close)

    def send(self, frame, ack):
        self.device.send(frame)
        self.assertEqual(self.device.read(2, timeout=5), ack)

    def recorded_rows(self, count):
        session = glob.glob(os.path.join(self.record_dir, "*"))[0]
        deadline = time.monotonic() + 5
        while True:
            with open(os.path.join(session, "measures.csv"), newline="") as f:
                rows = list(csv.reader(f))
            if len(rows) == count + 1 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(rows[0], COLUMNS)
        return session, [dict(zip(rows[0], row)) for row in rows[1:]]

    def assert_row_is(self, json_row, csv_row):
        self.assertEqual(list(json_row), COLUMNS + ["texts", "short_texts"],
                         "the names and order of measures.csv, then the texts")
        self.assertEqual(as_csv_texts(json_row), csv_row)
        self.assertEqual(list(json_row["texts"]), TEXT_NAMES)
        self.assertEqual(list(json_row["short_texts"]), SHORT_NAMES)

    def test_before_the_first_reception(self):
        for path, error in (("/api/latest.json", "no reception yet"),
                            ("/api/latest.pgm", "no whole frame yet")):
            status, headers, body = self.live.get(path)
            self.assertEqual(status, 404, path)
            self.assertEqual(headers["content-type"], "application/json")
            self.assertEqual(json.loads(body), {"error": error})
        self.assertEqual(self.live.get_json("/api/history.json"), [])
        self.assertEqual(self.live.get_json("/api/status.json")["receptions"], 0)

    def test_every_route_agrees_with_the_recording(self):
        events = live.EventStream(self.live.port)
        self.addCleanup(events.close)
        name, _, first = events.next()
        self.assertEqual(name, "status")
        self.assertEqual(first["receptions"], 0)

        self.send(bytes([40, 30]) + BAR, ACK_WHOLE)
        self.device.send(bytes([40, 30]) + bytes(10))  # cut short: the pixel timeout
        self.assertEqual(self.device.read(2, timeout=5), ACK_FAILED)
        self.send(bytes([3, 2]) + SMALL, ACK_WHOLE)
        session, rows = self.recorded_rows(3)

        # /api/latest.json: the last row, texts and all.
        status, headers, body = self.live.get("/api/latest.json")
        self.assertEqual((status, headers["content-type"]), (200, "application/json"))
        self.assert_row_is(json_texts(body), rows[2])
        # /api/history.json: every row, and the last N.
        history = json_texts(self.live.get("/api/history.json")[2])
        self.assertEqual(len(history), 3)
        for json_row, csv_row in zip(history, rows):
            self.assert_row_is(json_row, csv_row)
        self.assertEqual(json_texts(self.live.get("/api/history.json?last=2")[2]), history[1:])
        # The bar's measures, worked by hand; the failed row's nulls.
        bar = json.loads(self.live.get("/api/history.json")[2])[0]
        for key, value in BAR_MEASURES.items():
            self.assertAlmostEqual(bar[key], value, places=12, msg=key)
        self.assertEqual((bar["width"], bar["height"], bar["bytes"], bar["whole"]),
                         (40, 30, 1200, True))
        failed = json.loads(self.live.get("/api/history.json?last=2")[2])[0]
        self.assertEqual((failed["index"], failed["whole"], failed["bytes"]), (2, False, 10))
        self.assertEqual([failed[key] for key in BAR_MEASURES], [None] * len(BAR_MEASURES))
        # The texts the window showed of each, by hand.
        history_rows = json.loads(self.live.get("/api/history.json")[2])
        self.assertEqual([row["texts"] for row in history_rows],
                         [bar_texts("."), FAILED_TEXTS, SMALL_TEXTS])
        self.assertEqual([row["short_texts"] for row in history_rows],
                         [bar_short_texts("."), FAILED_SHORT_TEXTS, SMALL_SHORT_TEXTS])
        # /api/latest.pgm: the last whole frame, as the recording's picture file.
        status, headers, body = self.live.get("/api/latest.pgm")
        self.assertEqual((status, headers["content-type"]), (200, "image/x-portable-graymap"))
        self.assertEqual(headers["x-gris-index"], "3", "the reception the picture belongs to")
        self.assertEqual(body, b"P5\n3 2\n255\n" + SMALL)
        with open(os.path.join(session, "000003.pgm"), "rb") as f:
            self.assertEqual(body, f.read())
        # /api/status.json: the run as session.txt has it, and the counts.
        state = self.live.get_json("/api/status.json")
        with open(os.path.join(session, "session.txt")) as f:
            session_text = dict(line.split(" = ", 1) for line in f.read().splitlines())
        version = subprocess.run([harness.GRIS, "--version"], capture_output=True,
                                 text=True).stdout.split()[-1]
        self.assertEqual(list(state), ["port", "device", "baud", "receptions", "whole", "failed",
                                       "connected", "port_text", "started", "version",
                                       "decimal_separator", "measure"])
        self.assertEqual(state, {
            "port": "COM40", "device": self.device.slave_name, "baud": 9600, "receptions": 3,
            "whole": 2, "failed": 1, "connected": True, "port_text": None,
            "started": session_text["start"], "version": version, "decimal_separator": ".",
            "measure": {"threshold": 127, "roi": None, "pixel_size": None}})
        self.assertRegex(state["started"], ISO_MS)
        # /api/events: each reception, in order, numbered by its index.
        for index in (1, 2, 3):
            _, event_id, _ = events.next_named("reception")
            self.assertEqual(event_id, index)
            self.assert_row_is(json_texts(events.last_data), rows[index - 1])
        self.assertEqual(self.live.quit(), 0)

    def test_the_page_and_its_files(self):
        web = os.path.join(live.REPOSITORY, "web")
        uplot = os.path.join(live.REPOSITORY, "node_modules", "uplot", "dist")
        modules = sorted(name for name in os.listdir(web) if name.endswith(".js"))
        self.assertIn("gris.js", modules)
        for path, file, content_type in (
                ("/", os.path.join(web, "index.html"), "text/html; charset=utf-8"),
                *((f"/{name}", os.path.join(web, name), "text/javascript; charset=utf-8")
                  for name in modules),
                ("/gris.css", os.path.join(web, "gris.css"), "text/css; charset=utf-8"),
                ("/uplot.js", os.path.join(uplot, "uPlot.iife.min.js"),
                 "text/javascript; charset=utf-8"),
                ("/uplot.css", os.path.join(uplot, "uPlot.min.css"), "text/css; charset=utf-8"),
                ("/favicon.ico", os.path.join(web, "favicon.ico"), "image/x-icon")):
            with open(file, "rb") as f:
                expected = f.read()
            status, headers, body = self.live.get(path)
            self.assertEqual(status, 200, path)
            self.assertEqual(body, expected, path)
            self.assertEqual(headers["content-type"], content_type, path)
            self.assertEqual(headers["cache-control"], "no-cache", path)
            self.assertIn("default-src 'self'", headers["content-security-policy"], path)
            self.assertEqual(headers["x-content-type-options"], "nosniff", path)
            status, head_headers, body = self.live.get(path, method="HEAD")
            self.assertEqual((status, body), (200, b""), path)
            self.assertEqual(head_headers["content-length"], str(len(expected)), path)
            self.assertEqual(head_headers["content-type"], content_type, path)


def assert_readout_line(test, figures, point):
    """The stats event's line is the --stats line of its own figures, with the
    decimal separator `point`, and the frame in flight, if any."""
    line = (f"flux : {figures['images_per_s']:.1f} images/s {figures['kb_per_s']:.1f} ko/s "
            f"{figures['line_percent']} % ligne, echecs {figures['failed']}").replace(".", point)
    test.assertRegex(figures["line"], "^" + re.escape(line) + r"(, en cours : \d+ / \d+)?$")


class CommaLocaleTest(unittest.TestCase):
    """A user whose decimal separator is a comma: the texts have it, as the window
    shows them; the numbers of the API are JSON numbers as ever."""

    def test_the_texts_have_the_users_decimal_separator(self):
        env = live.comma_locale_env(self)
        folder = harness.ProgramFolder()
        self.addCleanup(folder.close)
        device = harness.Device()
        self.addCleanup(device.close)
        folder.link_port(40, device.slave_name)
        gris = live.LiveGris(folder, env=env)
        self.addCleanup(gris.close)
        events = live.EventStream(gris.port)
        self.addCleanup(events.close)
        self.assertEqual(events.next()[2]["decimal_separator"], ",")

        device.send(bytes([40, 30]) + BAR)
        self.assertEqual(device.read(2, timeout=5), ACK_WHOLE)
        row = events.next_named("reception")[2]
        self.assertEqual(row["texts"], bar_texts(","))
        self.assertEqual(row["short_texts"], bar_short_texts(","))
        self.assertEqual((row["gx"], row["gy"], row["surf"]), (9.5, 11.5, 40))
        self.assertAlmostEqual(row["major"], 4 * math.sqrt(8.25), places=12)
        figures = events.next_named("stats", timeout=5)[2]
        assert_readout_line(self, figures, ",")
        self.assertIn(",", figures["line"])
        self.assertEqual(gris.get_json("/api/status.json")["decimal_separator"], ",")


class PortAndStatsEventsTest(unittest.TestCase):
    def test_port_lost_and_found_and_the_link_readout(self):
        folder = harness.ProgramFolder()
        self.addCleanup(folder.close)
        # Frame 2 hangs up half way; the simulator makes the port anew.
        device = live.start_device(self, folder, "--count", "3", "--interval", "300",
                                   "--fault", "hangup", "--fault-every", "2", "--quiet")
        gris = live.LiveGris(folder)
        self.addCleanup(gris.close)
        events = live.EventStream(gris.port)
        self.addCleanup(events.close)
        self.assertEqual(events.next()[0], "status")
        ports, stats = [], []
        deadline = time.monotonic() + 15
        while (len(ports) < 2 or not stats) and time.monotonic() < deadline:
            name, _, data = events.next(timeout=10)
            if name == "port":
                ports.append(data)
                # Asked at once: the device ends soon after, and the port is lost again.
                if data["state"] == "found":
                    found_status = gris.get_json("/api/status.json")
            elif name == "stats":
                stats.append(data)
        self.assertEqual(ports, [
            {"state": "lost", "name": "COM40", "text": "port serie perdu : COM40"},
            {"state": "found", "name": "COM40", "text": "port serie retrouve : COM40"}])
        self.assertEqual(list(stats[0]),
                         ["images_per_s", "kb_per_s", "line_percent", "failed", "line"])
        self.assertIsInstance(stats[0]["line_percent"], int)
        self.assertIsInstance(stats[0]["failed"], int)
        for figures in stats:
            assert_readout_line(self, figures, ".")
        device.wait(20)
        self.assertEqual((found_status["connected"], found_status["port_text"]), (True, None))
        self.assertIn("port serie perdu : COM40", gris.text())

    def test_a_port_awaited_from_the_start_is_said_so_then_found(self):
        folder = harness.ProgramFolder()
        self.addCleanup(folder.close)
        gris = live.LiveGris(folder, args=["--wait-port"])
        self.addCleanup(gris.close)
        status = gris.get_json("/api/status.json")
        self.assertEqual((status["connected"], status["port_text"]),
                         (False, "en attente du port : COM40"))
        events = live.EventStream(gris.port)
        self.addCleanup(events.close)
        self.assertEqual(events.next()[2]["port_text"], "en attente du port : COM40")
        live.start_device(self, folder, "--count", "0", "--quiet")
        self.assertEqual(events.next_named("port", timeout=10)[2],
                         {"state": "found", "name": "COM40", "text": "port serie trouve : COM40"})
        status = gris.get_json("/api/status.json")
        self.assertEqual((status["connected"], status["port_text"]), (True, None))


if __name__ == "__main__":
    unittest.main()
