"""Faults from outside, on the built program: a device that hangs up or sends garbage,
a window closed under the program, signals, and a settings file that cannot be read."""

import ctypes
import os
import random
import resource
import signal
import subprocess
import time
import unittest

import harness

GOOD_FRAME = bytes([30, 20]) + bytes((7 * c + 3 * r) % 256 for r in range(20) for c in range(30))
BROKEN_FRAME_LINE = "Erreur acquisition {} byte recus"
WHOLE_FRAME_LINE = "acquisition reussie {} byte recus"


def read_acknowledgements(device, quiet=0.5):
    """Everything the program answers until it has been quiet for `quiet` seconds."""
    data = b""
    while True:
        chunk = device.read(64, timeout=quiet)
        if not chunk:
            return data
        data += chunk


class Session(harness.RunningGris):
    """gris on the test's own device, the window open, the loop running."""

    def assert_line5(self, text):
        shot = harness.shot_until(
            self.xvfb, lambda s: harness.status_line_text_matches(s, 5, text))
        self.assertTrue(harness.status_line_text_matches(shot, 5, text), text)

    def line5_within(self, text, timeout):
        """Whether status line 5 shows `text` within `timeout` seconds, watched live
        on the screen: fast enough for a text that shows only briefly."""
        live = self.xvfb.live_window()
        try:
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if harness.status_line_text_matches(live, 5, text):
                    return True
            return False
        finally:
            live.close()

    def assert_ends_with_q(self):
        self.gris.type("q")
        self.assertEqual(self.gris.wait(), 0, self.gris.text())


class DeviceFaults(Session):
    def test_hang_up_in_the_middle_of_a_frame(self):
        self.device.send(bytes([30, 30]) + bytes(range(200)) * 3)  # 600 of 900 pixels
        # The progress line shows that the reception is under way and has the bytes;
        # it stands for the 1000 ms the reception waits for the next byte.
        self.assertTrue(self.line5_within("512", 1), "the progress count")
        self.device.close()
        # As when an adapter is unplugged, its name goes away with it; left behind, a
        # link to a freed pseudo-terminal could lead to another test's new one.
        os.remove(os.path.join(self.folder.path, "ports", "COM7"))
        # The frame fails at once, not after the pixel timeout, and the port is then
        # found gone: line 5 says so within a second of the hang-up.
        self.assertTrue(self.line5_within("port serie perdu : COM7", 1),
                        "the lost port shown within 1 s of the hang-up")
        # No busy loop on the line that has gone, while the port is tried again
        # every half second: the program sleeps.
        before = self.gris.cpu_seconds()
        time.sleep(3)
        self.assertLess(self.gris.cpu_seconds() - before, 0.3, "CPU time while idle")
        self.assertIsNone(self.gris.poll(), "the program goes on")
        self.assert_ends_with_q()

    def test_garbage_then_a_good_frame_after_a_pause(self):
        generator = random.Random(7)
        end = time.monotonic() + 2
        while time.monotonic() < end:
            kind = generator.choice(["cut", "stray", "noise"])
            if kind == "cut":  # a frame of random size cut short
                width, height = generator.randrange(256), generator.randrange(256)
                pixels = width * height
                self.device.send(bytes([width, height]) +
                                 generator.randbytes(generator.randrange(pixels + 1)))
            elif kind == "stray":
                self.device.send(generator.randbytes(1))
            else:
                self.device.send(generator.randbytes(generator.randrange(1, 3000)))
            time.sleep(generator.choice([0, 0.01, 0.05, 0.2]))
        # Longer than the pixel timeout: whatever the program was receiving fails.
        time.sleep(1.5)
        answers = read_acknowledgements(self.device)
        self.assertGreater(len(answers), 0)
        self.assertEqual(len(answers) % 2, 0, answers)
        for i in range(0, len(answers), 2):
            self.assertEqual(answers[i], 255, answers)
            self.assertIn(answers[i + 1], (0, 1), answers)

        self.device.send(GOOD_FRAME)
        self.assertEqual(self.device.read(2), b"\xff\x01")
        self.assert_line5(WHOLE_FRAME_LINE.format(600))
        self.assert_ends_with_q()


# A window manager's close button: the WM_DELETE_WINDOW message of the window's
# protocols, sent by an X client of the test through Xlib.
class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_close_request(display_name, window):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise AssertionError("cannot reach the X server")
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", False)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", False)
    x11.XSendEvent(display, window, False, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class WindowClosed(Session):
    def window_id(self):
        found = subprocess.run(["xdotool", "search", "--name", harness.WINDOW_TITLE],
                               env=self.xvfb.env, capture_output=True, text=True)
        ids = found.stdout.split()
        self.assertTrue(ids, "the window is there")
        return int(ids[0])

    def assert_window_gone(self):
        deadline = time.monotonic() + 5
        while subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                              harness.WINDOW_TITLE], env=self.xvfb.env,
                             capture_output=True, text=True).stdout.split():
            self.assertLess(time.monotonic(), deadline, "the window is still shown")
            time.sleep(0.1)

    def assert_goes_on(self):
        time.sleep(0.5)
        self.assertIsNone(self.gris.poll(), "the program goes on: " + self.gris.text())
        self.gris.type("g")  # drawing goes on into the picture nobody sees
        self.device.send(GOOD_FRAME)
        self.assertEqual(self.device.read(2), b"\xff\x01")
        self.assert_ends_with_q()

    def test_close_button(self):
        send_close_request(self.xvfb.display, self.window_id())
        self.assert_window_gone()
        self.assert_goes_on()

    def test_window_destroyed_by_another_client(self):
        # Without a window manager this is what `xdotool windowclose` does.
        subprocess.run(["xdotool", "windowclose", str(self.window_id())], env=self.xvfb.env,
                       check=True)
        self.assert_window_gone()
        self.assert_goes_on()


class TerminalGivenBack(unittest.TestCase):
    """However the run ends, in the key wait after an error line or in the command
    loop, the terminal is given back exactly as it was; a stop (Ctrl-Z) gives it back
    too, and continuing takes up key mode again."""

    @classmethod
    def setUpClass(cls):
        cls.xvfb = harness.Xvfb()
        # SIGQUIT would leave a core file behind.
        cls.core_limit = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (0, cls.core_limit[1]))

    @classmethod
    def tearDownClass(cls):
        resource.setrlimit(resource.RLIMIT_CORE, cls.core_limit)
        cls.xvfb.close()

    def run_until_key_mode(self, where):
        """gris waiting for keys `where`: "key wait" (a port link to nothing: the
        port error line, then the wait for a key) or "loop" (the command loop)."""
        folder = harness.ProgramFolder()
        self.addCleanup(folder.close)
        if where == "loop":
            device = harness.Device()
            self.addCleanup(device.close)
            folder.link_port(7, device.slave_name)
        else:
            folder.link_port(7, "/nonexistent/tty")
        gris = harness.Gris(folder, env=self.xvfb.env)
        self.addCleanup(gris.kill)
        before = gris.terminal_mode()
        harness.choose_port(gris, 7)
        if where == "loop":
            self.assertIsNotNone(self.xvfb.window_geometry())
        else:
            gris.expect("erreur d'ouverture du port serie selectionne : COM7")
        harness.wait_for_key_mode(gris)
        return gris, before

    def test_every_way_of_ending_everywhere(self):
        endings = [("key", None), ("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM),
                   ("SIGHUP", signal.SIGHUP), ("SIGQUIT", signal.SIGQUIT)]
        for where in ("key wait", "loop"):
            for name, signal_number in endings:
                with self.subTest(where=where, ending=name):
                    gris, before = self.run_until_key_mode(where)
                    if signal_number is None:
                        self.assertEqual(harness.press_until_it_ends(gris, "q"), 0)
                    else:
                        os.kill(gris.pid, signal_number)
                        self.assertEqual(gris.wait(), -signal_number)
                    self.assertEqual(gris.terminal_mode(), before)

    def test_stop_and_continue(self):
        for where in ("key wait", "loop"):
            with self.subTest(where=where):
                gris, before = self.run_until_key_mode(where)
                os.kill(gris.pid, signal.SIGTSTP)
                deadline = time.monotonic() + 5
                while gris.terminal_mode() != before and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(gris.terminal_mode(), before, "given back while stopped")
                os.kill(gris.pid, signal.SIGCONT)
                harness.wait_for_key_mode(gris)
                gris.type("q")
                self.assertEqual(gris.wait(), 0)
                self.assertEqual(gris.terminal_mode(), before)


NOBODY = 65534


class UnreadableSettings(unittest.TestCase):
    """A settings file that cannot be read counts as missing: the two header lines only."""

    def start(self, folder, as_nobody=False):
        def drop_privileges():
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)

        pid, fd = os.forkpty()
        if pid == 0:
            try:
                if as_nobody:
                    drop_privileges()
                os.execv(folder.program, [folder.program])
            finally:
                os._exit(127)
        # Started here as another user; a harness.Gris around it reads its console.
        gris = harness.Gris.__new__(harness.Gris)
        gris.output, gris.pid, gris.fd, gris.status = b"", pid, fd, None
        self.addCleanup(gris.kill)
        return gris

    def assert_header_only(self, gris):
        text = gris.expect("] : ")
        before_menu = text.split("========================================")[0].splitlines()
        self.assertEqual(before_menu, ["lecture fichier .ini", "===================="], text)

    def test_a_folder_named_like_the_file(self):
        folder = harness.ProgramFolder()
        self.addCleanup(folder.close)
        os.mkdir(os.path.join(folder.path, "gris.ini"))
        self.assert_header_only(self.start(folder))

    def test_a_file_without_read_permission(self):
        folder = harness.ProgramFolder("ECHELLE=3\nVITESSE=19200\n")
        self.addCleanup(folder.close)
        os.chmod(folder.path, 0o755)  # the program itself stays reachable
        settings = os.path.join(folder.path, "gris.ini")
        os.chmod(settings, 0o000)
        self.assert_header_only(self.start(folder, as_nobody=True))
        # The same file made readable is read: the permission made the difference.
        os.chmod(settings, 0o644)
        text = self.start(folder, as_nobody=True).expect("] : ")
        self.assertIn("ECHELLE=3\nVITESSE=19200\n", text)


if __name__ == "__main__":
    unittest.main()
