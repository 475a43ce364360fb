"""The single-key commands, checked on screenshots of the window."""

import time
import unittest

import harness
import mt19937

SCALE = 2
ORIGIN, FRAME_WIDTH, FRAME_GREY = harness.PICTURE_ORIGIN, harness.FRAME_WIDTH, harness.FRAME_GREY


class Keys(harness.KeysOnADevice):
    def type_key(self, key):
        self.gris.type(key)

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

            self.press("r", lambda shot: self.assert_grid_over(shot, negative))
            self.press("R", lambda shot: self.assertEqual(shot.pixels, negative.pixels,
                                                         "a second R removes the grid"))
            self.press("s", self.assert_copied_right)

            self.fail_a_frame()
            self.press("a", self.assert_zero_measures)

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
