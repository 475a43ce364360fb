"""gris.exe show under Wine, as a Windows user looks back at a recording: a short
folder written by the test, stepped through with keys typed on the program's
console, each picture's status lines read back from screenshots of the window.
The measures expected come from the model of the Linux end-to-end tests."""

import os
import tempfile
import unittest

import wine_harness
from wine_harness import harness

from test_instrument import BAR, BAR_RESULTS, SMALL, model, results_line

SESSION = None


def setUpModule():
    global SESSION
    SESSION = wine_harness.WineSession()


def tearDownModule():
    SESSION.close()


class Show(unittest.TestCase):
    def assert_status_line(self, line, text):
        shot = harness.shot_until(SESSION.xvfb, lambda s: harness.status_line_text_matches(
            s, line, text), timeout=20)
        self.assertTrue(harness.status_line_text_matches(shot, line, text),
                        f"status line {line} does not show {text!r}")

    def test_steps_through_a_short_folder_and_past_a_broken_file(self):
        folder = tempfile.mkdtemp(prefix="pictures-", dir=SESSION.folder)
        pictures = {"000001.pgm": BAR.pgm(), "000002.pgm": BAR.pgm()[:100],
                    "000004.pgm": SMALL.pgm()}
        for name, data in pictures.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        with open(os.path.join(folder, "measures.csv"), "w") as f:
            f.write("index,time,width\n1,2026-12-15T08:41:02.123Z,40\n"
                    "2,2026-12-15T08:41:03.500Z,40\n3,2026-12-15T08:41:04.000Z,\n"
                    "4,2026-12-15T08:41:05.250Z,3\n")
        path = wine_harness.windows_path(folder)
        gris = wine_harness.TmuxConsole(
            SESSION, [SESSION.program_folder(), "show", "--scale", "2", path])
        self.addCleanup(gris.close)
        self.assertIsNotNone(SESSION.xvfb.window_geometry(), "the window is not shown")
        first = "000001.pgm 1 / 3 2026-12-15T08:41:02.123Z"
        self.assert_status_line(5, first)
        self.assert_status_line(4, BAR_RESULTS)
        self.assert_status_line(3, "dossier : " + path)
        # The header of a 40 x 30 PGM is 13 bytes: 100 of its 1213.
        gris.type(" ")
        self.assert_status_line(5, "000002.pgm 2 / 3 2026-12-15T08:41:03.500Z : illisible "
                                   "(truncated: 100 bytes where the picture needs 1213)")
        self.assert_status_line(4, "")
        gris.type(" ")
        last = "000004.pgm 3 / 3 2026-12-15T08:41:05.250Z"
        self.assert_status_line(5, last)
        self.assert_status_line(4, results_line(model(SMALL)))
        # At the end, Space stays; the Backspace after it steps back.
        gris.type(" ")
        gris.type("\b")
        self.assert_status_line(5, "000002.pgm 2 / 3 2026-12-15T08:41:03.500Z : illisible "
                                   "(truncated: 100 bytes where the picture needs 1213)")
        gris.type("q")
        self.assertEqual(gris.wait(), 0, gris.text())


if __name__ == "__main__":
    unittest.main()
