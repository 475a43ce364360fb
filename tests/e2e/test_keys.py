"""The single-key commands, checked on screenshots of the window."""

import time
import unittest

import harness
import mt19937

SCALE = 2
ORIGIN = 20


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

    def press(self, key, settle=0.4):
        self.gris.type(key)
        time.sleep(settle)
        return self.xvfb.window_shot(settle=0)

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

    def test_keys_in_a_row(self):
        first, second = mt19937.test_pictures(2)
        self.gris = harness.Gris(self.folder, env=self.xvfb.env)
        try:
            harness.choose_port(self.gris, 7)
            self.xvfb.window_geometry()
            start = self.xvfb.window_shot(settle=0.5)
            self.assertEqual(self.block(start, 0, 0), 0, "no picture at opening")

            shot = self.press("g")
            self.assert_shows(shot, first)
            for x, y in ((10, 10), (19, 19), (ORIGIN + 128 * SCALE + 1, 40), (40, ORIGIN + 128 * SCALE + 10)):
                self.assertEqual(shot.grey(x, y), 127, f"frame at {(x, y)}")
            self.assertEqual(shot.grey(ORIGIN + 128 * SCALE, 40), 0, "column between picture and frame")
            self.assertTrue(harness.status_line_text_matches(
                shot, 4, "Gx :64.364118895966; Gy :63.5610403397028; Surf :1884; "
                         "I1 :2669562.70466288; I2 :2470993.49013542; angle : -54.4220234441523 degre"))

            shot = self.press("N")
            self.assert_shows(shot, [255 - v for v in first])
            negative = shot
            shot = self.press("a")
            self.assertEqual(shot.pixels, negative.pixels, "A draws the same again")

            shot = self.press("r")
            # Crosses every 10 picture pixels, centred s div 2 into the block.
            centre = (ORIGIN + 10 * SCALE + SCALE // 2, ORIGIN + 20 * SCALE + SCALE // 2)
            self.assertEqual(shot.grey(*centre), 255 - negative.grey(*centre))
            self.assertEqual(shot.grey(centre[0] + SCALE, centre[1]), 255 - negative.grey(centre[0] + SCALE, centre[1]))
            shot = self.press("R")
            self.assertEqual(shot.pixels, negative.pixels, "a second R removes the grid")

            shot = self.press("s")
            shift = 128 * SCALE + 50
            end = 127 * SCALE + 40
            for y in range(0, end + 1, 7):
                for x in range(0, end + 1, 5):
                    self.assertEqual(shot.rgb(x + shift, y), shot.rgb(x, y), (x, y))

            shot = self.press("G")
            self.assert_shows(shot, second)

            # "Purge buffer" shows for about 100 ms of the program's time; the window
            # thread may paint none of it on a loaded machine (a sanitizer build beside
            # other tests), so P is pressed again, up to five times, until the screen,
            # watched through its own memory, has shown it once.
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
            self.gris.kill()


if __name__ == "__main__":
    unittest.main()
