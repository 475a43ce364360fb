"""gris.exe under Wine on its console without a window, as a Windows user runs it:
the recording of a run, a COM port whose device goes away and comes back, and
gris-device.exe at the other end of a null-modem cable.

COM40 is the test's own device behind a link (registered for Wine); COM41 and COM42
are joined like a null-modem cable. Every measure expected comes from the model of
the Linux end-to-end tests (test_instrument), worked out from the pixels sent, and
every text is the one the Linux tests expect of the Linux gris.
"""

import filecmp
import glob
import os
import re
import subprocess
import time
import types
import unittest

import wine_harness
from wine_harness import harness

import mt19937
import test_instrument
from test_instrument import (ACK_FAILED, ACK_WHOLE, BAND, BAR, CSV_HEADER, DARK, EMPTY,
                             SMALL, read_csv, read_pgm, read_session, truncated_frame)

SESSION = None


def setUpModule():
    global SESSION
    SESSION = wine_harness.WineSession(pty_ports=["COM40"], cable=("COM41", "COM42"))


def tearDownModule():
    SESSION.close()


class ConsoleTest(unittest.TestCase):
    # The measures of a row against the model, as the Linux tests check them.
    assert_measures = test_instrument.InstrumentTest.assert_measures
    assert_value = test_instrument.InstrumentTest.assert_value
    assert_results_line = test_instrument.InstrumentTest.assert_results_line

    def start(self, *args):
        gris = wine_harness.TmuxConsole(SESSION, [SESSION.program_folder(), *args])
        self.addCleanup(gris.close)
        return gris

    def exchange(self, device, data, answer=ACK_WHOLE):
        device.send(data)
        self.assertEqual(device.read(2, timeout=5), answer)


# gris of the Linux build of the same sources, when there is one (scripts/test makes
# it first): its recording of the same frames is compared with that of gris.exe.
LINUX_GRIS = os.path.join(os.environ.get("GRIS_LINUX_BUILD_DIR")
                          or os.path.join(wine_harness.TESTS_DIR, "..", "build"), "gris")
# Frames of every kind, and a picture of the largest size with every grey level.
RUN = [(BAR.frame(), ACK_WHOLE), (BAND.frame(), ACK_WHOLE), (EMPTY.frame(), ACK_WHOLE),
       (truncated_frame(), ACK_FAILED), (SMALL.frame(), ACK_WHOLE),
       (test_instrument.Picture(255, 255, lambda c, r: (c * r + 7 * c) % 256).frame(), ACK_WHOLE)]


def rows_without_times(path):
    with open(path, newline="") as f:
        lines = f.read().split("\n")
    return [line.split(",")[:1] + line.split(",")[2:] for line in lines]


class Recording(ConsoleTest):
    def record(self, start, device, runs):
        """A run of gris (started by `start`) on `device`, recording into `runs`, fed
        RUN; gives the recording's folder."""
        gris = start()
        self.assertIn("enregistrement : ", gris.expect("Port serie : "))
        for data, answer in RUN:
            self.exchange(device, data, answer)
        self.assertEqual(gris.wait(), 0, gris.text())
        folders = glob.glob(os.path.join(runs, "*"))
        self.assertEqual(len(folders), 1, folders)
        return folders[0]

    @unittest.skipUnless(os.path.exists(LINUX_GRIS), "no Linux build beside: " + LINUX_GRIS)
    def test_the_linux_program_records_the_same_files(self):
        linux_runs = os.path.join(SESSION.folder, "linux-runs")
        linux_device = harness.Device()
        self.addCleanup(linux_device.close)

        def start_linux():
            gris = harness.Gris(
                types.SimpleNamespace(program=LINUX_GRIS), env=test_instrument.NO_DISPLAY,
                args=("--port", linux_device.slave_name, "--no-window", "--record", linux_runs,
                      "--frames", str(len(RUN))))
            self.addCleanup(gris.kill)
            return gris
        linux = self.record(start_linux, linux_device, linux_runs)

        runs = os.path.join(SESSION.folder, "compared-runs")
        windows = self.record(lambda: self.start(
            "--port", "COM40", "--no-window", "--record", wine_harness.windows_path(runs),
            "--frames", str(len(RUN))), SESSION.ports["COM40"].device, runs)

        names = sorted(os.listdir(linux))
        self.assertEqual(sorted(os.listdir(windows)), names)
        self.assertEqual(rows_without_times(os.path.join(windows, "measures.csv")),
                         rows_without_times(os.path.join(linux, "measures.csv")))
        for name in names:
            if name.endswith(".pgm"):
                self.assertTrue(filecmp.cmp(os.path.join(linux, name),
                                            os.path.join(windows, name), shallow=False), name)

    def test_rows_pictures_and_session_of_a_run(self):
        runs = os.path.join(SESSION.folder, "runs")
        device = SESSION.ports["COM40"].device
        gris = self.start("--port", "COM40", "--no-window", "--record",
                          wine_harness.windows_path(runs), "--frames", "6")
        text = gris.expect("Port serie : COM40\n")
        match = re.search(r"^enregistrement : (.*)$", text, re.MULTILINE)
        self.assertIsNotNone(match, text)
        folders = glob.glob(os.path.join(runs, "*"))
        self.assertEqual(len(folders), 1, folders)
        path = folders[0]
        self.assertEqual(match.group(1), wine_harness.windows_path(path))
        self.assertRegex(os.path.basename(path), r"^\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ$")

        # Index: picture sent, or None for the failed reception.
        sent = {1: BAR, 2: BAND, 3: EMPTY, 4: None, 5: SMALL, 6: DARK}
        for picture in sent.values():
            if picture is None:
                self.exchange(device, truncated_frame(), ACK_FAILED)
            else:
                self.exchange(device, picture.frame())
        self.assertEqual(gris.wait(), 0, gris.text())
        self.assertEqual(gris.text().count("acquisition reussie"), 5, gris.text())

        with open(os.path.join(path, "measures.csv"), "rb") as f:
            raw = f.read()
        self.assertNotIn(b"\r", raw, "lines end as on Linux")
        header, rows = read_csv(os.path.join(path, "measures.csv"))
        self.assertEqual(header, CSV_HEADER)
        self.assertEqual([row["index"] for row in rows], ["1", "2", "3", "4", "5", "6"])
        for row, (index, picture) in zip(rows, sent.items()):
            self.assertRegex(row["time"], test_instrument.ISO_MS)
            if picture is None:
                self.assertEqual([row[k] for k in ("width", "height", "bytes", "whole")],
                                 ["20", "20", "300", "0"])
                self.assertEqual([row[k] for k in test_instrument.MEASURE_NAMES],
                                 [""] * len(test_instrument.MEASURE_NAMES))
                continue
            self.assertEqual([row[k] for k in ("width", "height", "bytes", "whole")],
                             [str(picture.width), str(picture.height),
                              str(len(picture.pixels)), "1"], f"row {index}")
            self.assert_measures(row, picture, f"row {index}")

        # No picture for the failed reception nor for the one without pixels; each
        # other one byte for byte as the Linux program writes it.
        names = sorted(os.path.basename(p) for p in glob.glob(os.path.join(path, "*.pgm")))
        self.assertEqual(names, ["000001.pgm", "000002.pgm", "000005.pgm", "000006.pgm"])
        for name in names:
            picture = sent[int(name[:6])]
            with open(os.path.join(path, name), "rb") as f:
                self.assertEqual(f.read(), picture.pgm(), name)
            fields, pixels, _ = read_pgm(os.path.join(path, name))
            self.assertEqual(pixels, picture.pixels, name)

        session = read_session(os.path.join(path, "session.txt"))
        self.assertEqual({key: session.get(key) for key in ("port", "receptions", "whole",
                                                              "failed", "bytes")},
                         {"port": "COM40", "receptions": "6", "whole": "5", "failed": "1",
                          "bytes": str(1200 + 600 + 0 + 300 + 6 + 15)})
        self.assertNotIn("error", session)


class Console(ConsoleTest):
    def test_without_a_window_the_console_shows_results_and_the_keys_work(self):
        device = SESSION.ports["COM40"].device
        gris = self.start("--port", "COM40", "--no-window")
        gris.expect("Port serie : COM40\n")
        self.exchange(device, BAR.frame())
        gris.expect("acquisition reussie 1200 byte recus\n")
        self.exchange(device, SMALL.frame())
        gris.expect("acquisition reussie 6 byte recus\n")
        self.exchange(device, truncated_frame(), ACK_FAILED)
        gris.expect("Erreur acquisition 300 byte recus\n")
        first_test_picture = mt19937.test_pictures(1)[0]
        gris.type("g")
        gris.expect("Surf :1884;")
        gris.type("N")
        gris.expect("Surf :14500;")
        gris.type("p")
        gris.expect("Purge buffer\n")
        gris.type("q")
        self.assertEqual(gris.wait(), 0)
        lines = gris.text().split("Port serie : COM40\n", 1)[1].splitlines()
        self.assertEqual(lines[0], test_instrument.BAR_RESULTS)
        self.assertEqual(lines[1], "acquisition reussie 1200 byte recus")
        self.assert_results_line(lines[2], SMALL)
        self.assertEqual(lines[3:5], ["acquisition reussie 6 byte recus",
                                      "Erreur acquisition 300 byte recus"])
        self.assert_results_line(lines[5], test_instrument.Picture(
            128, 128, lambda c, r: first_test_picture[r * 128 + c]))
        self.assert_results_line(lines[6], test_instrument.Picture(
            128, 128, lambda c, r: 255 - first_test_picture[r * 128 + c]))
        self.assertEqual(lines[7:], ["Purge buffer"])


class LostAndFound(ConsoleTest):
    def test_the_port_is_lost_then_found_again_by_its_name(self):
        bar = test_instrument.Picture(12, 8, lambda c, r: 220 if r == 3 else 10)
        port = SESSION.ports["COM40"]
        # The next tests find the port there whatever happens here.
        self.addCleanup(lambda: port.plugged or port.plug_in())
        gris = self.start("--port", "COM40", "--no-window")
        gris.expect("Port serie : COM40\n")
        self.exchange(port.device, bar.frame())
        gris.expect("acquisition reussie 96 byte recus\n")

        # Unplugged: the device goes, and so does the name Wine opens it by.
        port.unplug()
        gris.expect("\nport serie perdu : COM40\n")
        # While it is away, keys are still obeyed: the first test picture.
        time.sleep(1)
        gris.type("g")
        text = gris.expect("Surf :1884;")
        self.assertRegex(text.split("port serie perdu : COM40\n", 1)[1],
                         r"^Gx :64\.36411\d*; Gy :63\.56104\d*; Surf :1884; ")

        port.plug_in()
        gris.expect("\nport serie retrouve : COM40\n", timeout=10)
        self.exchange(port.device, bar.frame())
        gris.expect("acquisition reussie 96 byte recus\n", count=2)
        gris.type("q")
        self.assertEqual(gris.wait(), 0)
        self.assertEqual(gris.text().count("port serie perdu"), 1, gris.text())


class SimulatedDevice(ConsoleTest):
    def test_every_frame_of_gris_device_is_acknowledged_whole(self):
        gris = self.start("--port", "COM42", "--no-window", "--baud", "115200")
        gris.expect("Port serie : COM42\n")
        device = subprocess.run(
            ["wine", wine_harness.GRIS_DEVICE_EXE, "--device", "COM41", "--baud", "115200",
             "--shape", "ellipse", "--size", "120x90", "--count", "5", "--interval", "0"],
            env=SESSION.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(device.returncode, 0, device.stderr)
        frames = [line for line in device.stdout.splitlines() if line.startswith("frame ")]
        self.assertEqual(len(frames), 5, device.stdout)
        for line in frames:
            self.assertIn(" 120x90 sent 10802 bytes fault none expect 1 ack 255 1 rtt ", line)
        self.assertIn("summary frames 5 ack1 5 ack0 0 missing 0 malformed 0 unexpected 0 ",
                      device.stdout)
        gris.expect("acquisition reussie 10800 byte recus\n", count=5)
        gris.type("q")
        self.assertEqual(gris.wait(), 0)


if __name__ == "__main__":
    unittest.main()
