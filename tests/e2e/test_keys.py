"""The single-key commands, checked on screenshots of the window."""

import time
import unittest

import harness
import mt19937

SCALE = 2
ORIGIN, FRAME_WIDTH, FRAME_GREY = harness.PICTURE_ORIGIN, harness.FRAME_WIDTH, harness.FRAME_GREY


class Keys(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = harness.Xvfb()
        cls.device = harness.Device()
        cls.folder = harness.ProgramFolder(f"ECHELLE={SCALE}\n")
        cls.folder.link_port(7, cls.device.slave_name)

    @classmethod
    def tearDownClass(cls):
        cls.device.close()
        cls.folder.close()
        cls.xvfb.close()

    def press(self, key, check, timeout=5):
        """Types `key`, then takes window shots until `check(shot)` passes (it
        asserts); at the deadline its last failure stands. Gives the shot."""
        self.gris.type(key)
        deadline = time.monotonic() + timeout
        while True:
            shot = self.xvfb.window_shot(settle=0)
            try:
                check(shot)
                return shot
            except AssertionError:
                if time.monotonic() > deadline:
                    raise
            time.sleep(0.05)

    def block(self, shot, column, row):
        return shot.grey(ORIGIN + column * SCALE, ORIGIN + row * SCALE)

    def assert_shows(self, shot, pixels):
        """Every block shows its pixel's grey, or its inverse where an axis crosses it."""
        inverted = 0
        for row in range(128):
            for column in range(128):
                value = pixels[row * 128 + column]
                shown = self.block(shot, column, row)
                if shown != value:
                    self.assertEqual(shown, 255 - value, (column, row))
                    inverted += 1
        self.assertLess(inverted, 400, "only the axes invert blocks")

    def start_gris(self):
        """Starts gris (self.gris) on its console, and chooses the test's device in
        the port menu."""
        self.gris = harness.Gris(self.folder, env=self.xvfb.env)
        harness.choose_port(self.gris, 7)

    def test_keys_in_a_row(self):
        first, second = mt19937.test_pictures(2)
        self.gris = None
        try:
            self.start_gris()
            self.xvfb.window_geometry()
            start = self.xvfb.window_shot(settle=0.5)
            self.assertEqual(self.block(start, 0, 0), 0, "no picture at opening")

            def shows_first(shot):
                self.assertTrue(harness.status_line_text_matches(
                    shot, 4, "Gx :64.364118895966; Gy :63.5610403397028; Surf :1884; "
                             "I1 :2669562.70466288; I2 :2470993.49013542; "
                             "angle : -54.4220234441523 degre"))
                self.assert_shows(shot, first)
                for x, y in ((ORIGIN - FRAME_WIDTH, ORIGIN - FRAME_WIDTH),
                             (ORIGIN - 1, ORIGIN - 1), (ORIGIN + 128 * SCALE + 1, 40),
                             (40, ORIGIN + 128 * SCALE + FRAME_WIDTH)):
                    self.assertEqual(shot.grey(x, y), FRAME_GREY, f"frame at {(x, y)}")
                self.assertEqual(shot.grey(ORIGIN + 128 * SCALE, 40), 0,
                                 "column between picture and frame")
            self.press("g", shows_first)

            negative = self.press("N", lambda shot: self.assert_shows(
                shot, [255 - v for v in first]))

            # Crosses every 10 picture pixels, centred s div 2 into the block.
            centre = (ORIGIN + 10 * SCALE + SCALE // 2, ORIGIN + 20 * SCALE + SCALE // 2)
            beside = (centre[0] + SCALE, centre[1])

            def shows_grid(shot):
                self.assertEqual(shot.grey(*centre), 255 - negative.grey(*centre))
                self.assertEqual(shot.grey(*beside), 255 - negative.grey(*beside))
            self.press("r", shows_grid)
            self.press("R", lambda shot: self.assertEqual(shot.pixels, negative.pixels,
                                                         "a second R removes the grid"))

            shift = 128 * SCALE + harness.COPY_GAP
            end = ORIGIN + 127 * SCALE + harness.COPY_REACH

            def shows_copy(shot):
                for y in range(0, end + 1, 7):
                    for x in range(0, end + 1, 5):
                        self.assertEqual(shot.rgb(x + shift, y), shot.rgb(x, y), (x, y))
            self.press("s", shows_copy)

            # A frame that fails empties the picture and draws nothing; A then shows
            # the picture as it is now: its measures all zero.
            zeros = "Gx :0; Gy :0; Surf :0; I1 :0; I2 :0; angle : -0 degre"
            self.device.send(b"\x07")
            self.assertEqual(self.device.read(2), b"\xff\x00")
            shot = harness.shot_until(self.xvfb, lambda s: harness.status_line_text_matches(
                s, 5, "Erreur acquisition 0 byte recus"))
            self.assertFalse(harness.status_line_text_matches(shot, 4, zeros),
                             "the failed frame drew nothing")
            self.press("a", lambda shot: self.assertTrue(
                harness.status_line_text_matches(shot, 4, zeros)))

            self.press("G", lambda shot: self.assert_shows(shot, second))

            # "Purge buffer" stays on the screen for 100 ms once the window shows it;
            # a watcher starved on a loaded machine (a sanitizer build beside other
            # tests) may still miss so short a time, so P is pressed again, up to five
            # times, until the screen, watched through its own memory, has shown it.
            live = self.xvfb.live_window()
            try:
                seen_purge = False
                for _ in range(5):
                    self.gris.type("p")
                    deadline = time.monotonic() + 1
                    while time.monotonic() < deadline and not seen_purge:
                        seen_purge = harness.status_line_text_matches(live, 5, "Purge buffer")
                    if seen_purge:
                        break
                self.assertTrue(seen_purge, "status line 5 shows the purge")
                blank = False
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline and not blank:
                    blank = harness.status_line_text_matches(live, 5, "")
                self.assertTrue(blank, "then the line is blank")
            finally:
                live.close()

            self.gris.type("q")
            self.assertEqual(self.gris.wait(), 0)
        finally:
            if self.gris:
                self.gris.kill()


if __name__ == "__main__":
    unittest.main()
