"""gris.exe under Wine with its window, as a Windows user runs it: the port menu on
its console lists COM40 (the test's own device, registered for Wine) and takes its
rank; frames are drawn, measured and acknowledged; the single-key commands.

The window is read back from screenshots of the session's Xvfb; what it must show is
worked out here from the frame and the scale, and the measures from the model of the
Linux end-to-end tests.
"""

import math
import time
import unittest

import wine_harness
from wine_harness import harness

import mt19937  # noqa: E402  (the test picture's generator)
import test_instrument  # noqa: E402  (the model of the measures)
import test_keys  # noqa: E402

SESSION = None


def setUpModule():
    global SESSION
    SESSION = wine_harness.WineSession(pty_ports=["COM40"])


def tearDownModule():
    SESSION.close()


SCALE = 3
ORIGIN, FRAME_WIDTH, FRAME_GREY = harness.PICTURE_ORIGIN, harness.FRAME_WIDTH, harness.FRAME_GREY
# A bright 10 x 4 bar, columns 5 to 14 and rows 10 to 13, the only counted pixels
# (above 127) of a 40 x 30 frame whose every pixel has a grey of its own, so that a
# block drawn one place off shows. Its measures are those of test_instrument.BAR.
BAR = test_instrument.Picture(
    40, 30, lambda c, r: 130 + (3 * c + 7 * r) % 120 if 5 <= c < 15 and 10 <= r < 14
    else (5 * c + 3 * r) % 128)


def distance_to_segment(px, py, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    t = max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (x1 + t * dx), py - (y1 + t * dy))


def axes(picture, scale):
    """The two principal axes drawn over `picture` at `scale`, as window segments:
    from the middle of the centroid's block, Width / 3 picture pixels along the
    angle and Width / 5 a quarter turn clockwise from it."""
    measures = test_instrument.model(picture)
    gx, gy = measures["gx"].value, measures["gy"].value
    angle = measures["angle_rad"].value
    x, y = ORIGIN + scale * gx + (scale - 1) / 2, ORIGIN + scale * gy + (scale - 1) / 2
    one, two = picture.width / 3 * scale, picture.width / 5 * scale
    return [(x, y, x + one * math.cos(angle), y + one * math.sin(angle)),
            (x, y, x - two * math.sin(angle), y + two * math.cos(angle))]


class MenuAndFrames(unittest.TestCase):
    def setUp(self):
        self.device = SESSION.ports["COM40"].device
        self.gris = wine_harness.TmuxConsole(
            SESSION, [SESSION.program_folder(f"ECHELLE={SCALE}\n")])
        self.addCleanup(self.gris.close)

    def assert_status_line(self, line, text):
        shot = harness.shot_until(SESSION.xvfb, lambda s: harness.status_line_text_matches(
            s, line, text))
        self.assertTrue(harness.status_line_text_matches(shot, line, text),
                        f"status line {line} does not show {text!r}")

    def assert_picture_shown(self, picture, scale):
        """The picture, its frame and the column and row between them, to the pixel;
        a pixel may differ only where the axes invert it, and the axes must show."""
        width, height = picture.width * scale, picture.height * scale
        segments = axes(picture, scale)
        shot = SESSION.xvfb.window_shot()
        wrong, inverted_on_axes = [], 0
        for y in range(ORIGIN - FRAME_WIDTH, ORIGIN + height + FRAME_WIDTH + 1):
            for x in range(ORIGIN - FRAME_WIDTH, ORIGIN + width + FRAME_WIDTH + 1):
                inside_x, inside_y = ORIGIN <= x < ORIGIN + width, ORIGIN <= y < ORIGIN + height
                if inside_x and inside_y:
                    want = picture.pixels[(y - ORIGIN) // scale * picture.width
                                          + (x - ORIGIN) // scale]
                elif (x == ORIGIN + width and ORIGIN <= y <= ORIGIN + height
                      or y == ORIGIN + height and ORIGIN <= x <= ORIGIN + width):
                    want = 0  # the untouched column and row inside the frame
                else:
                    want = FRAME_GREY
                got = shot.grey(x, y)
                near = min(distance_to_segment(x, y, *s) for s in segments)
                if got == 255 - want and near <= 2.5:
                    inverted_on_axes += 1
                elif got != want:
                    wrong.append(f"({x}, {y}): {got} instead of {want}")
        self.assertEqual(wrong[:10], [], f"{len(wrong)} pixels wrong")
        # Points along each axis, away from where they meet, are inverted.
        for x1, y1, x2, y2 in segments:
            for t in (0.4, 0.6, 0.8, 1.0):
                x, y = round(x1 + t * (x2 - x1) - 0.5), round(y1 + t * (y2 - y1) - 0.5)
                inside = ORIGIN <= x < ORIGIN + width and ORIGIN <= y < ORIGIN + height
                if inside:
                    want = picture.pixels[(y - ORIGIN) // scale * picture.width
                                          + (x - ORIGIN) // scale]
                    self.assertEqual(shot.grey(x, y), 255 - want, f"axis at ({x}, {y})")
        # And the axes are three pixels wide all along: where they cross, a pixel
        # inverted twice is back, so half of that at least.
        length = sum(math.hypot(x2 - x1, y2 - y1) for x1, y1, x2, y2 in segments)
        self.assertGreater(inverted_on_axes, 3 * length / 2)

    def test_menu_lists_com40_then_frames_are_drawn_measured_and_acknowledged(self):
        menu = self.gris.expect("] :")
        # Wine's own COM1 and the test's COM40, by number.
        self.assertEqual(menu.splitlines()[-4:], [
            "=" * 40, "1: => COM1", "2: => COM40",
            "indiquer le port serie par son rang [1..2] :"])
        wine_harness.choose_port(self.gris, "COM40")
        self.assertIsNotNone(SESSION.xvfb.window_geometry(), "the window is not shown")
        self.assert_status_line(3, "Port serie : COM40")

        self.device.send(BAR.frame())
        self.assertEqual(self.device.read(2), b"\xff\x01")
        self.assert_status_line(5, "acquisition reussie 1200 byte recus")
        self.assert_status_line(4, test_instrument.BAR_RESULTS)
        self.assert_picture_shown(BAR, SCALE)

        self.device.send(test_instrument.truncated_frame())
        started = time.monotonic()
        self.assertEqual(self.device.read(2, timeout=5), b"\xff\x00")
        self.assertGreaterEqual(time.monotonic() - started, 0.9, "not before the 1000 ms timeout")
        self.assert_status_line(5, "Erreur acquisition 300 byte recus")

        self.gris.type("q")
        self.assertEqual(self.gris.wait(), 0)


class Keys(test_keys.Keys):
    """The key commands of the Linux tests, typed on the console of gris.exe."""

    @classmethod
    def setUpClass(cls):
        cls.xvfb = SESSION.xvfb
        cls.device = SESSION.ports["COM40"].device

    @classmethod
    def tearDownClass(cls):
        pass

    def start_gris(self):
        self.gris = wine_harness.TmuxConsole(
            SESSION, [SESSION.program_folder(f"ECHELLE={test_keys.SCALE}\n")])
        wine_harness.choose_port(self.gris, "COM40")


class WindowKeys(harness.PictureChecks, unittest.TestCase):
    """Keys typed in gris.exe's own window, as from the keyboard (the X server's test
    extension, through Wine's X11 driver), act as typed on its console."""

    SCALE = test_keys.SCALE

    def setUp(self):
        self.xvfb = SESSION.xvfb
        self.gris = wine_harness.TmuxConsole(
            SESSION, [SESSION.program_folder(f"ECHELLE={self.SCALE}\n")])
        self.addCleanup(self.gris.close)

    def type_key(self, key):
        self.keyboard.type(key)

    def test_g_and_q_typed_in_the_window(self):
        first = mt19937.test_pictures(1)[0]
        wine_harness.choose_port(self.gris, "COM40")
        self.keyboard = harness.WindowKeyboard(self.xvfb)
        self.press("G", lambda shot: self.assert_shows(shot, first))
        self.keyboard.type("q")
        self.assertEqual(self.gris.wait(), 0)


if __name__ == "__main__":
    unittest.main()
