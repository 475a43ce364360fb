"""The Windows window under Wine, on a private Xvfb display, read back from screenshots.

Runs win32_window_probe.exe (its path the first argument), which opens the surface's
real window and draws what it is told; the expected pixels are worked out here from
what was asked. Wine takes its display once per session, in the session's first
process: each class has a persistent wineserver of its own, started with the display
it needs (none for the failure), in a Wine prefix of the check's own under /tmp,
removed after it: a copy of WINEPREFIX when set (whose own server may run without a
display), otherwise one made for the run.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PROBE = None
TITLE = "Graph window application"


def make_prefix():
    """A Wine prefix of the check's own: a copy of WINEPREFIX when set, or a fresh
    one, made in a step of its own (it prints a few lines)."""
    folder = tempfile.mkdtemp(prefix="gris-wine-")
    if os.environ.get("WINEPREFIX"):
        subprocess.run(["cp", "-a", os.environ["WINEPREFIX"] + "/.", folder], check=True)
        return folder
    env = dict(os.environ, WINEPREFIX=folder, WINEDEBUG="-all")
    env.pop("DISPLAY", None)
    subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=300)
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=60)
    return folder


class Xvfb:
    def __init__(self, size="1024x768x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as report:
            number = report.readline().strip()
        if not number:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


class WineSession:
    """A persistent wineserver for the prefix, warmed up with `display` (or none)."""

    def __init__(self, prefix, display):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
        self.env.pop("DISPLAY", None)
        if display:
            self.env["DISPLAY"] = display
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, timeout=60)
        subprocess.run(["wine", "cmd", "/c", "ver"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=120)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=60)


class Probe:
    """The probe program, driven a command a line."""

    def __init__(self, env):
        self.process = subprocess.Popen(["wine", PROBE], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, bufsize=1)
        self.first_line = self.process.stdout.readline().strip()

    def ask(self, command, lines=1):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = [self.process.stdout.readline().rstrip("\n") for _ in range(lines)]
        return answer[0] if lines == 1 else answer

    def close(self):
        if self.process.poll() is None:
            try:
                self.ask("quit")
                self.process.wait(20)
            finally:
                if self.process.poll() is None:
                    self.process.kill()
                    self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()


class Picture:
    """What the window must show: an index a pixel, drawn as the probe is told."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = bytearray(width * height)
        self.palette = [(i, i, i) for i in range(256)]

    def fill(self, x1, y1, x2, y2, colour):
        for y in range(y1, y2 + 1):
            self.pixels[y * self.width + x1:y * self.width + x2 + 1] = bytes([colour]) * (x2 - x1 + 1)

    def ramp(self, x, y):
        self.pixels[y * self.width + x:y * self.width + x + 256] = bytes(range(256))

    def text(self, x, y, colour, rows):
        """`rows`: the text's 8 rows as the font writes it, '#' for a glyph pixel."""
        for dy, row in enumerate(rows):
            for dx, mark in enumerate(row):
                if mark == "#":
                    self.pixels[(y + dy) * self.width + x + dx] = colour

    def rgb(self):
        table = [bytes(entry) for entry in self.palette]
        return b"".join(table[index] for index in self.pixels)


def window_geometry(env, timeout=10):
    """(x, y, width, height) of the window on the root, once it is mapped; or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        info = subprocess.run(["xwininfo", "-name", TITLE], env=env, capture_output=True,
                              text=True)
        if info.returncode == 0 and "IsViewable" in info.stdout:
            fields = {}
            for line in info.stdout.splitlines():
                key, _, value = line.strip().partition(":")
                fields[key] = value.strip()
            return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                    int(fields["Width"]), int(fields["Height"]))
        time.sleep(0.1)
    return None


def screenshot(env, path=None):
    """The root window as (width, height, RGB bytes); also saved as PNG at `path`."""
    raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=env,
                         capture_output=True, check=True).stdout
    size = subprocess.run(["xdpyinfo"], env=env, capture_output=True, text=True).stdout
    width, height = next(line.split()[1] for line in size.splitlines()
                         if "dimensions:" in line).split("x")
    width, height = int(width), int(height)
    if path:
        subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:-", path],
                       input=raw, check=True)
    return width, height, raw


def differences(picture, geometry, shot, limit=8):
    """Where the window on the screen differs from `picture`: up to `limit` described,
    and the count of rows that differ."""
    left, top, _, _ = geometry
    screen_width, _, raw = shot
    expected = picture.rgb()
    described, rows = [], 0
    for y in range(picture.height):
        start = ((top + y) * screen_width + left) * 3
        got = raw[start:start + picture.width * 3]
        want = expected[y * picture.width * 3:(y + 1) * picture.width * 3]
        if got == want:
            continue
        rows += 1
        if len(described) < limit:
            x = next(i for i in range(picture.width) if got[3 * i:3 * i + 3] != want[3 * i:3 * i + 3])
            described.append(f"pixel {x},{y}: {tuple(got[3 * x:3 * x + 3])} "
                             f"instead of {tuple(want[3 * x:3 * x + 3])}")
    return rows, described


class WindowTest(unittest.TestCase):
    prefix = None
    owns_prefix = False

    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()
        cls.session = WineSession(WindowTest.prefix, cls.xvfb.display)
        cls.env = cls.session.env

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.xvfb.close()

    def open_probe(self):
        probe = Probe(self.env)
        self.addCleanup(probe.close)
        words = probe.first_line.split()
        self.assertEqual(words[:1], ["open"], probe.first_line)
        geometry = window_geometry(self.env)
        self.assertIsNotNone(geometry, "the window is not on the screen")
        # The window's client area is exactly the surface's size.
        self.assertEqual(geometry[2:], (int(words[1]), int(words[2])))
        return probe, geometry, Picture(int(words[1]), int(words[2]))

    def draw(self, probe, picture, command):
        self.assertEqual(probe.ask(command), "ok", command)
        name, *args = command.split(" ", 4 if command.startswith("text") else -1)
        if name == "fill":
            picture.fill(*map(int, args))
        elif name == "ramp":
            picture.ramp(*map(int, args))
        elif name == "text":
            rows = probe.ask("glyphs " + args[3], lines=8)
            picture.text(int(args[0]), int(args[1]), int(args[2]), rows)

    def assert_shows(self, probe, picture, geometry, what, save_as=None):
        self.assertEqual(probe.ask("shown"), "ok")
        # The screen may lag the window by a moment: the last of a few looks counts.
        for _ in range(20):
            shot = screenshot(self.env, save_as)
            rows, described = differences(picture, geometry, shot)
            if rows == 0:
                return
            time.sleep(0.1)
        self.fail(f"{what}: {rows} rows differ\n" + "\n".join(described))

    def draw_picture(self, probe, picture):
        # Blocks of greys, a ramp of every level, texts, the far corner.
        for command in ["fill 10 10 59 29 50", "fill 60 10 109 29 128", "fill 110 10 159 29 255",
                        "ramp 0 40", "ramp 300 41", "text 10 60 200 Graph window: 0123456789 gris",
                        "text 3 75 255 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
                        f"fill {picture.width - 1} {picture.height - 1} "
                        f"{picture.width - 1} {picture.height - 1} 77"]:
            self.draw(probe, picture, command)

    def test_picture_and_text_exact(self):
        probe, geometry, picture = self.open_probe()
        self.draw_picture(probe, picture)
        self.assert_shows(probe, picture, geometry, "the picture",
                          save_as=os.path.join(tempfile.gettempdir(), "win32_window_check.png"))

    def test_changed_bands_are_repainted(self):
        probe, geometry, picture = self.open_probe()
        self.draw_picture(probe, picture)
        self.assert_shows(probe, picture, geometry, "the picture")
        # A band across the window, part of a block, a text written over.
        for command in [f"fill 0 200 {picture.width - 1} 207 90", "fill 30 15 40 25 7",
                        "text 10 60 30 Changed", "fill 500 600 520 610 254"]:
            self.draw(probe, picture, command)
        self.assert_shows(probe, picture, geometry, "after the changes")

    def test_palette_is_the_colour_table(self):
        probe, geometry, picture = self.open_probe()
        self.draw_picture(probe, picture)
        self.assertEqual(probe.ask("palette tinted"), "ok")
        picture.palette = [(i, 255 - i, i // 2) for i in range(256)]
        self.assert_shows(probe, picture, geometry, "in the tinted palette")

    def test_lost_window_is_repainted_whole(self):
        # Wine repaints a window uncovered on the X display from a copy of its own,
        # without a WM_PAINT: the loss is made here, painted over from outside and
        # invalidated, as Windows tells a window it was uncovered.
        probe, geometry, picture = self.open_probe()
        self.draw_picture(probe, picture)
        self.assert_shows(probe, picture, geometry, "the picture")
        self.assertEqual(probe.ask("spoil 99"), "ok")
        self.assert_shows(probe, picture, geometry, "once invalidated")

    def test_closed_window_leaves_the_program_drawing(self):
        # Closed as its close button does, or its X window destroyed by another client.
        for way in ["close button", "destroyed from outside"]:
            with self.subTest(way=way):
                probe, _, picture = self.open_probe()
                self.draw_picture(probe, picture)
                if way == "close button":
                    self.assertEqual(probe.ask("close-window"), "ok")
                else:
                    found = subprocess.run(["xdotool", "search", "--name", f"^{TITLE}$"],
                                           env=self.env, capture_output=True, text=True)
                    subprocess.run(["xdotool", "windowclose", found.stdout.split()[0]],
                                   env=self.env, check=True)
                deadline = time.monotonic() + 10
                while window_geometry(self.env, timeout=0.1) is not None:
                    self.assertLess(time.monotonic(), deadline, "the window stayed on the screen")
                # Drawing goes on into the image, and waiting for the screen returns at once.
                self.assertEqual(probe.ask("fill 0 0 20 20 9"), "ok")
                started = time.monotonic()
                self.assertEqual(probe.ask("shown"), "ok")
                self.assertLess(time.monotonic() - started, 4, "waited for a window that is gone")
                self.assertEqual(probe.ask("quit"), "ok")
                self.assertEqual(probe.process.wait(20), 0)


class NoDisplayTest(unittest.TestCase):
    def test_no_display_fails_to_open(self):
        session = WineSession(WindowTest.prefix, None)
        try:
            probe = Probe(session.env)
            # Found out when the display is detected, grNotDetected, as the program's
            # start-up takes it.
            self.assertEqual(probe.first_line, "failed detect -2")
            self.assertEqual(probe.process.wait(60), 3)
            probe.process.stdin.close()
            probe.process.stdout.close()
        finally:
            session.close()


def main():
    global PROBE
    PROBE = os.path.abspath(sys.argv.pop(1))
    for program in ["Xvfb", "wine", "wineserver", "xwininfo", "xdotool", "import", "xdpyinfo"]:
        if shutil.which(program) is None:
            print(f"{program} is not installed: skipped")
            return 77
    WindowTest.prefix = make_prefix()
    try:
        result = unittest.main(exit=False, verbosity=2).result
    finally:
        shutil.rmtree(WindowTest.prefix, ignore_errors=True)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
