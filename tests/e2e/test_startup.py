"""Start-up as a user sees it: settings echo, port menu, the two error exits."""

import fcntl
import os
import struct
import subprocess
import termios
import time
import unittest

import harness

xvfb = None
TIOCGEXCL = 0x80045440  # asm-generic/ioctls.h: _IOR('T', 0x40, int)


def exclusive(terminal_fd):
    """Whether the terminal is marked for one opener alone (TIOCEXCL)."""
    return struct.unpack("i", fcntl.ioctl(terminal_fd, TIOCGEXCL, b"\0" * 4))[0] != 0


def setUpModule():
    global xvfb
    xvfb = harness.Xvfb()


def tearDownModule():
    xvfb.close()


class StartUp(unittest.TestCase):
    def setUp(self):
        self.folder = None
        self.device = harness.Device()
        self.gris = None

    def tearDown(self):
        if self.gris:
            self.gris.kill()
        self.device.close()
        if self.folder:
            self.folder.close()

    def start(self, settings=None, env=None):
        self.folder = harness.ProgramFolder(settings)
        self.folder.link_port(7, self.device.slave_name)
        self.gris = harness.Gris(self.folder, env=env or xvfb.env)
        return self.gris

    def test_without_settings_file_only_the_header_then_the_menu(self):
        gris = self.start()
        text = gris.expect("] : ")
        self.assertTrue(text.startswith("lecture fichier .ini\n====================\n" + "=" * 40 + "\n"),
                        text)
        harness.choose_port(gris, 7)
        shot = harness.shot_until(xvfb, lambda s: harness.status_line_text_matches(s, 3, "Port serie : COM7"))
        self.assertTrue(harness.status_line_text_matches(shot, 3, "Port serie : COM7"))
        self.assertTrue(harness.status_line_text_matches(
            shot, 1, "commandes : <Q>uit <P>urge <G>enere g<R>ille <A>ffiche <N>egatif"))
        gris.type("q")
        self.assertEqual(gris.wait(), 0)

    def test_settings_echo_and_an_invalid_answer_brings_the_menu_back(self):
        gris = self.start('ECHELLE = 2\nvitesse = 19 200 # banc\nCOMMANDE = "aide du banc"\n')
        text = gris.expect("] : ")
        self.assertIn("lecture fichier .ini\n====================\nECHELLE=2\nVITESSE=19200\n"
                      'COMMANDE="aide du banc"\n', text)
        gris.type("0\n")
        gris.expect("] : \n0\n" + "=" * 40)
        harness.choose_port(gris, 7)
        shot = harness.shot_until(xvfb, lambda s: harness.status_line_text_matches(s, 1, "aide du banc"))
        self.assertTrue(harness.status_line_text_matches(shot, 1, "aide du banc"))
        self.assertTrue(harness.status_line_text_matches(shot, 3, "Port serie : COM7"))
        # The speed of the settings file is the line's, read from the device.
        line = termios.tcgetattr(self.device.slave)
        self.assertEqual((line[4], line[5]), (termios.B19200, termios.B19200))
        gris.type("Q")
        self.assertEqual(gris.wait(), 0)

    def test_port_that_cannot_be_opened(self):
        self.folder = harness.ProgramFolder()
        self.folder.link_port(9, "/dev/nonexistent-gris-port")
        gris = harness.Gris(self.folder, env=xvfb.env)
        menu = gris.expect("] : ")
        rank = next(line.split(":")[0] for line in menu.splitlines() if line.endswith("=> COM9"))
        # Keys typed in the same breath as the answer, so surely before the error line
        # and its key wait: they must not end the wait.
        gris.type(rank + "\nabc")
        gris.expect("erreur d'ouverture du port serie selectionne : COM9\n")
        time.sleep(0.5)
        self.assertIsNone(gris.poll(), "keys typed before the wait ended it")
        self.assertIsNone(xvfb.window_geometry(timeout=0.5), "no window opens")
        gris.type("x")
        self.assertEqual(gris.wait(), 0)

    def test_no_display_named_at_all_gives_only_the_programs_own_line(self):
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR")}
        gris = self.start(env=env)
        harness.choose_port(gris, 7)
        gris.expect("Erreur d'initialisation graphique\n")
        self.assertEqual(harness.press_until_it_ends(gris), 0)
        self.assertNotIn("XDG_RUNTIME_DIR", gris.text(), "no complaint from a library")
        self.assertNotIn("error", gris.text().lower())

    def test_a_display_that_answers_late_is_waited_for(self):
        # A display whose server is not there yet when the window opens, as one that
        # refuses connections for a moment under load: it comes 0.5 s later.
        number = next(n for n in range(150, 250)
                      if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                      and not os.path.exists(f"/tmp/.X{n}-lock"))
        env = dict(os.environ, DISPLAY=f":{number}")
        gris = self.start(env=env)
        harness.choose_port(gris, 7)
        time.sleep(0.5)
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (server.terminate(), server.wait(10)))
        harness.wait_for_key_mode(gris, timeout=10)
        self.assertNotIn("Erreur d'initialisation graphique", gris.text())
        deadline = time.monotonic() + 10
        shown = False
        while not shown and time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                    harness.WINDOW_TITLE], env=env, capture_output=True, text=True)
            shown = bool(found.stdout.split())
            time.sleep(0.1)
        self.assertTrue(shown, "the window is on the late display")
        gris.type("q")
        self.assertEqual(gris.wait(), 0)

    def test_no_display(self):
        env = dict(os.environ)
        env["DISPLAY"] = ":4097"  # no server there
        gris = self.start(env=env)
        harness.choose_port(gris, 7)
        gris.expect("Erreur d'initialisation graphique\n")
        time.sleep(0.3)
        self.assertIsNone(gris.poll())
        # The port is held, for this program alone, until the key.
        self.assertTrue(exclusive(self.device.slave), "held while the key is awaited")
        gris.type("k")
        self.assertEqual(gris.wait(), 0)
        # The port was released: another program can take it at once.
        self.assertFalse(exclusive(self.device.slave), "given up at the end")
        fd = os.open(self.device.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        finally:
            os.close(fd)


if __name__ == "__main__":
    unittest.main()
