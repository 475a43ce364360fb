"""Keys typed in gris's window act as typed in its console, checked on screenshots
of the window; the keys come from the X server's test extension, as a keyboard's."""

import subprocess
import unittest

import harness
import mt19937


class WindowKeys(harness.KeysOnADevice):
    def setUp(self):
        self.gris = None

    def tearDown(self):
        if self.gris:
            self.gris.kill()

    def type_key(self, key):
        self.keyboard.type(key)

    def start_plain_run(self):
        """gris run with no argument, its port chosen in the console's menu, its
        window given the focus."""
        self.gris = harness.Gris(self.folder, env=self.xvfb.env)
        harness.choose_port(self.gris, 7)
        harness.wait_for_key_mode(self.gris)
        self.keyboard = harness.WindowKeyboard(self.xvfb)

    def test_the_run_s_keys_typed_in_the_window(self):
        first, second = mt19937.test_pictures(2)
        self.start_plain_run()
        self.press("g", lambda shot: self.assert_shows(shot, first))
        negative = self.press("N", lambda shot: self.assert_shows(
            shot, [255 - v for v in first]))
        self.press("r", lambda shot: self.assert_grid_over(shot, negative))
        self.press("R", lambda shot: self.assertEqual(shot.pixels, negative.pixels,
                                                     "a second R removes the grid"))
        copied = self.press("S", self.assert_copied_right)
        self.fail_a_frame()
        self.press("A", self.assert_zero_measures)
        self.press("G", lambda shot: self.assert_shows(shot, second))

        # The keys that type no letter of the key table do nothing in the run.
        shown = self.xvfb.window_shot(settle=0)
        self.keyboard.key("Right", "Left", "Home", "End", "Up", "Down", "BackSpace",
                          "space", "Escape", "Tab")
        self.assertEqual(self.xvfb.window_shot(settle=0.5).pixels, shown.pixels)
        self.assertNotEqual(copied.pixels, shown.pixels)

        self.keyboard.type("q")
        self.assertEqual(self.gris.wait(), 0)

    def test_a_key_typed_in_both_places_acts_twice(self):
        first, second, third = mt19937.test_pictures(3)
        self.start_plain_run()
        self.gris.type("g")
        self.keyboard.type("g")
        self.shown(lambda shot: self.assert_shows(shot, second))
        # Once each: no third picture comes.
        self.assert_shows(self.xvfb.window_shot(settle=0.5), second)
        self.assertNotEqual(second, third)
        self.gris.type("Q")
        self.assertEqual(self.gris.wait(), 0)

    def test_with_options_the_window_s_keys_outlast_the_console_s_input(self):
        # Started from a script: no console input at all, and the window's keys work.
        first = mt19937.test_pictures(1)[0]
        process = subprocess.Popen([self.folder.program, "--port", "COM7"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   env=self.xvfb.env)
        try:
            self.keyboard = harness.WindowKeyboard(self.xvfb)
            self.press("G", lambda shot: self.assert_shows(shot, first))
            self.keyboard.type("Q")
            self.assertEqual(process.wait(10), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()


if __name__ == "__main__":
    unittest.main()
