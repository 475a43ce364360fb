"""Runs the built gris as a user does, for the end-to-end tests.

Its console is a pseudo-terminal that the test types into and reads; its window is
on a private Xvfb display, read back from screenshots; its device is a pseudo-terminal
of the test's own, linked as ports/COM<n> beside a private copy of the program (the
program finds its settings file and its ports folder beside its own file).
"""

import mmap
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

BUILD_DIR = os.environ.get("GRIS_BUILD_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "build")
GRIS = os.path.join(BUILD_DIR, "gris")
GRIS_DEVICE = os.path.join(BUILD_DIR, "gris-device")
WINDOW_TITLE = "Graph window application"


class Xvfb:
    """A private virtual display; `env` holds the DISPLAY that points at it."""

    def __init__(self, size="1024x768x24"):
        read_end, write_end = os.pipe()
        # The screen is also kept in a memory-mapped file, which live_window() reads
        # without a round trip to the server: fast enough to catch a text that shows
        # for a tenth of a second.
        self.framebuffer_dir = tempfile.mkdtemp(prefix="gris-xvfb-")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp",
             "-noreset", "-fbdir", self.framebuffer_dir], pass_fds=(write_end,),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 1)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip():
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        shutil.rmtree(self.framebuffer_dir, ignore_errors=True)

    def live_window(self):
        """A view of the gris window that reads the screen's memory-mapped file on
        every pixel asked, so it always shows the screen as it is now."""
        geometry = self.window_geometry()
        if geometry is None:
            raise AssertionError("the gris window is not shown")
        return LiveWindow(os.path.join(self.framebuffer_dir, "Xvfb_screen0"), *geometry)

    def window_geometry(self, timeout=10):
        """(x, y, width, height) of the gris window on the root, once it is mapped."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", WINDOW_TITLE],
                                   env=self.env, capture_output=True, text=True)
            ids = found.stdout.split()
            if ids:
                shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ids[0]],
                                       env=self.env, capture_output=True, text=True).stdout
                values = dict(line.split("=", 1) for line in shell.split() if "=" in line)
                if all(key in values for key in ("X", "Y", "WIDTH", "HEIGHT")):
                    return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]),
                            int(values["HEIGHT"]))
                # The window went away between the search and the question: look again.
            time.sleep(0.1)
        return None

    def screenshot(self):
        """The whole root window as a Screenshot."""
        dump = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                              capture_output=True, check=True).stdout
        ppm = subprocess.run(["convert", "xwd:-", "ppm:-"], input=dump, capture_output=True,
                             check=True).stdout
        return Screenshot(ppm)

    def window_shot(self, settle=0.3):
        """A screenshot cropped to the gris window, after a short settling time."""
        geometry = self.window_geometry()
        if geometry is None:
            raise AssertionError("the gris window is not shown")
        time.sleep(settle)
        return self.screenshot().crop(*geometry)


class Screenshot:
    """RGB pixels of a PPM image; grey(x, y) gives the red level of one pixel."""

    def __init__(self, ppm, width=None, height=None, pixels=None):
        if ppm is not None:
            fields = []
            position = 0
            while len(fields) < 4:
                while ppm[position:position + 1].isspace():
                    position += 1
                if ppm[position:position + 1] == b"#":  # a comment runs to the line end
                    position = ppm.index(b"\n", position)
                    continue
                end = position
                while not ppm[end:end + 1].isspace():
                    end += 1
                fields.append(ppm[position:end])
                position = end
            position += 1
            width, height = int(fields[1]), int(fields[2])
            pixels = ppm[position:position + width * height * 3]
        self.width, self.height, self.pixels = width, height, pixels

    def rgb(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def grey(self, x, y):
        r, g, b = self.rgb(x, y)
        assert r == g == b, f"pixel ({x}, {y}) is not grey: {(r, g, b)}"
        return r

    def crop(self, x0, y0, width, height):
        rows = []
        for y in range(y0, y0 + height):
            i = (y * self.width + x0) * 3
            rows.append(self.pixels[i:i + width * 3])
        return Screenshot(None, width, height, b"".join(rows))

    def save_png(self, path):
        header = f"P6 {self.width} {self.height} 255\n".encode()
        subprocess.run(["convert", "ppm:-", path], input=header + self.pixels, check=True)


class LiveWindow:
    """Pixels of a window read straight from Xvfb's screen file (XWD, 32 bits a
    pixel), with the same rgb/width/height as a Screenshot."""

    def __init__(self, path, x0, y0, width, height):
        self._file = open(path, "rb")
        self._map = mmap.mmap(self._file.fileno(), 0, access=mmap.ACCESS_READ)
        header = struct.unpack(">25I", self._map[:100])
        header_size, bytes_per_line, colours = header[0], header[12], header[19]
        self._lsb_first = header[7] == 0
        self._data = header_size + colours * 12
        self._stride = bytes_per_line
        self.x0, self.y0, self.width, self.height = x0, y0, width, height

    def rgb(self, x, y):
        i = self._data + (self.y0 + y) * self._stride + (self.x0 + x) * 4
        a, b, c, d = self._map[i:i + 4]
        return (c, b, a) if self._lsb_first else (b, c, d)

    def close(self):
        self._map.close()
        self._file.close()


class ProgramFolder:
    """A private folder holding a copy of gris, its settings file and its ports."""

    def __init__(self, settings=None):
        self.path = tempfile.mkdtemp(prefix="gris-e2e-")
        self.program = os.path.join(self.path, "gris")
        shutil.copy2(GRIS, self.program)
        os.mkdir(os.path.join(self.path, "ports"))
        if settings is not None:
            with open(os.path.join(self.path, "gris.ini"), "w") as f:
                f.write(settings)

    def link_port(self, number, target):
        link = os.path.join(self.path, "ports", f"COM{number}")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(target, link)

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Device:
    """The test's own device: a pseudo-terminal whose slave the program opens."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        attributes = termios.tcgetattr(self.slave)
        attributes[0] = 0  # raw on both ends: no translation of the picture bytes
        attributes[1] = 0
        attributes[3] = 0
        attributes[6][termios.VMIN] = 1
        attributes[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
        self.slave_name = os.ttyname(self.slave)

    def send(self, data):
        view = memoryview(bytes(data))
        while view:
            _, ready, _ = select.select([], [self.master], [], 5)
            if not ready:
                raise AssertionError("the program does not take the device's bytes")
            written = os.write(self.master, view)
            view = view[written:]

    def read(self, count, timeout=5):
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                data += os.read(self.master, count - len(data))
        return data

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Gris:
    """The program running on a pseudo-terminal console; `args` are its command-line
    arguments (none by default: the menu and the window)."""

    def __init__(self, folder, env=None, args=()):
        self.output = b""
        argv = [folder.program, *args]
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.execve(folder.program, argv, env or os.environ.copy())
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.status = None

    def terminal_mode(self):
        return termios.tcgetattr(self.fd)

    def type(self, text):
        os.write(self.fd, text.encode() if isinstance(text, str) else text)

    def _pump(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                chunk = b""
            self.output += chunk
            return bool(chunk)
        return True

    def expect(self, text, timeout=10):
        """Waits until `text` has appeared on the console; returns all output so far."""
        deadline = time.monotonic() + timeout
        while text not in self.text():
            left = deadline - time.monotonic()
            if left <= 0 or not self._pump(min(left, 0.2)) and self.poll() is not None:
                raise AssertionError(f"{text!r} never shown; console so far:\n"
                                     f"{self.output.decode(errors='replace')}")
        return self.text()

    def expect_count(self, text, count, timeout=10):
        """Waits until `text` has appeared `count` times on the console; returns all
        output so far."""
        deadline = time.monotonic() + timeout
        while self.text().count(text) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not self._pump(min(left, 0.2)) and self.poll() is not None:
                raise AssertionError(f"{text!r} not shown {count} times; console so far:\n"
                                     f"{self.output.decode(errors='replace')}")
        return self.text()

    def text(self):
        return self.output.decode(errors="replace").replace("\r\n", "\n")

    def poll(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
        return self.status

    def wait(self, timeout=10):
        """Waits for the end; gives the exit status (or -signal)."""
        deadline = time.monotonic() + timeout
        while self.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError("gris did not end")
            self._pump(0.05)
        self._pump(0)
        if os.WIFEXITED(self.status):
            return os.WEXITSTATUS(self.status)
        return -os.WTERMSIG(self.status)

    def cpu_seconds(self):
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def kill(self):
        if self.poll() is None:
            os.kill(self.pid, signal.SIGKILL)
            self.wait()
        try:
            os.close(self.fd)
        except OSError:
            pass


def read_pgm(path):
    """A PGM file's four header fields, its pixel bytes and the blank that ends the
    header."""
    with open(path, "rb") as f:
        data = f.read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    return fields, data[position + 1:], data[position:position + 1]


def start_simulator(test, folder, com, *args):
    """gris-device linked as ports/COM<com> of `folder`, once its link is there;
    stopped at the end of `test`."""
    process = subprocess.Popen(
        [GRIS_DEVICE, "--link", folder.program, "--com", str(com), *args],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    test.addCleanup(stop_process, process)
    link = os.path.join(folder.path, "ports", f"COM{com}")
    deadline = time.monotonic() + 10
    while not os.path.lexists(link):
        if time.monotonic() > deadline or process.poll() is not None:
            test.fail("gris-device made no link: " + process.stderr.read())
        time.sleep(0.05)
    return process


def stop_process(process):
    """Ends a child (SIGTERM, then SIGKILL after 5 s) and closes its pipes."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for stream in (process.stdout, process.stderr):
        if stream:
            stream.close()


def resident_kb(pid):
    """The resident memory of a process, in kB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


# The window's layout, as the program has always drawn it, worked by hand: every
# test that looks at the window takes its positions from here.
# The picture's first block has its top left corner at (PICTURE_ORIGIN,
# PICTURE_ORIGIN); around the picture and the column and row just past it, a band
# FRAME_WIDTH points wide in FRAME_GREY.
PICTURE_ORIGIN = 20
FRAME_WIDTH, FRAME_GREY = 10, 127
# Key S copies the area from (0, 0) to COPY_REACH points right of and below the top
# left corner of the last block, the picture's width in points and COPY_GAP more to
# the right.
COPY_REACH, COPY_GAP = 20, 50
# Status line n's text has its top left corner STATUS_LEFT points from the left and
# STATUS_FIRST_ABOVE_BOTTOM - STATUS_SPACING (n - 1) points above the last row.
STATUS_LEFT, STATUS_FIRST_ABOVE_BOTTOM, STATUS_SPACING = 10, 110, 15

RENDER_TEXT = os.path.join(BUILD_DIR, "gris_render_text")
# How to run it: the Windows tests run the Windows build's own through Wine.
RENDER_TEXT_COMMAND = [RENDER_TEXT]
TEXT_COLOUR = 200


def glyph_rows(text):
    """The eight rows of '#' and '.' with which the window writes `text`."""
    out = subprocess.run([*RENDER_TEXT_COMMAND, text], capture_output=True, text=True,
                         check=True).stdout
    return out.splitlines()


def status_line_text_matches(shot, line, text):
    """True when status line `line` of the window shot shows exactly `text`: its
    glyph pixels in the text colour, and nothing of that colour after it."""
    top = shot.height - 1 - STATUS_FIRST_ABOVE_BOTTOM + STATUS_SPACING * (line - 1)
    rows = glyph_rows(text) if text else [""] * 8
    for dy, row in enumerate(rows):
        y = top + dy
        for dx in range(min(len(row) + 64, shot.width - STATUS_LEFT)):
            lit = shot.rgb(STATUS_LEFT + dx, y) == (TEXT_COLOUR,) * 3
            wanted = dx < len(row) and row[dx] == "#"
            if lit != wanted:
                return False
    return True


def shot_until(xvfb, predicate, timeout=5):
    """Takes window shots until predicate(shot) holds; gives the last shot."""
    deadline = time.monotonic() + timeout
    while True:
        shot = xvfb.window_shot(settle=0)
        if predicate(shot) or time.monotonic() > deadline:
            return shot
        time.sleep(0.05)


def choose_port(gris, number):
    """Answers the port menu with the rank of COM<number>."""
    menu = gris.expect("] : ")
    for line in menu.splitlines():
        if line.endswith(f": => COM{number}"):
            gris.type(line.split(":")[0] + "\n")
            return
    raise AssertionError(f"COM{number} is not in the menu:\n{menu}")


def wait_for_key_mode(gris, timeout=5):
    """Waits until the program reads single keys without echo."""
    deadline = time.monotonic() + timeout
    while gris.terminal_mode()[3] & (termios.ICANON | termios.ECHO):
        if time.monotonic() > deadline:
            raise AssertionError("the terminal never went to key mode")
        time.sleep(0.05)


def press_until_it_ends(gris, key="k"):
    """Presses a key until the key wait after an error line ends the program: a key
    that comes just before the wait begins is dropped with those typed earlier."""
    wait_for_key_mode(gris)
    for _ in range(20):
        gris.type(key)
        deadline = time.monotonic() + 0.5
        while gris.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        if gris.poll() is not None:
            break
    return gris.wait()


class PictureChecks:
    """What a key does to the picture, for a test case with `xvfb` and `SCALE`: each
    press taken by `type_key`, each block of a 128 x 128 picture checked."""

    SCALE = 2

    def type_key(self, key):
        raise NotImplementedError

    def press(self, key, check, timeout=5):
        """Types `key`, then waits until the window passes `check` (see shown)."""
        self.type_key(key)
        return self.shown(check, timeout)

    def shown(self, check, timeout=5):
        """Takes window shots until `check(shot)` passes (it asserts); at the
        deadline its last failure stands. Gives the shot."""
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
        return shot.grey(PICTURE_ORIGIN + column * self.SCALE, PICTURE_ORIGIN + row * self.SCALE)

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


    def assert_grid_over(self, shot, under):
        """The grid's crosses, every 10 picture pixels centred SCALE div 2 into the
        block, invert what `under` shows there."""
        centre = (PICTURE_ORIGIN + 10 * self.SCALE + self.SCALE // 2,
                  PICTURE_ORIGIN + 20 * self.SCALE + self.SCALE // 2)
        beside = (centre[0] + self.SCALE, centre[1])
        self.assertEqual(shot.grey(*centre), 255 - under.grey(*centre))
        self.assertEqual(shot.grey(*beside), 255 - under.grey(*beside))

    def assert_copied_right(self, shot):
        """The picture area, its frame and axes, is copied to its right."""
        shift = 128 * self.SCALE + COPY_GAP
        end = PICTURE_ORIGIN + 127 * self.SCALE + COPY_REACH
        for y in range(0, end + 1, 7):
            for x in range(0, end + 1, 5):
                self.assertEqual(shot.rgb(x + shift, y), shot.rgb(x, y), (x, y))

    ZERO_MEASURES = "Gx :0; Gy :0; Surf :0; I1 :0; I2 :0; angle : -0 degre"

    def fail_a_frame(self):
        """The device (`self.device`) sends a frame that fails: the picture is emptied
        and nothing is drawn, so that A has something to show."""
        self.device.send(b"\x07")
        self.assertEqual(self.device.read(2), b"\xff\x00")
        shot = shot_until(self.xvfb, lambda s: status_line_text_matches(
            s, 5, "Erreur acquisition 0 byte recus"))
        self.assertFalse(status_line_text_matches(shot, 4, self.ZERO_MEASURES),
                         "the failed frame drew nothing")

    def assert_zero_measures(self, shot):
        """A shows the picture as it is after a failed frame: its measures all zero."""
        self.assertTrue(status_line_text_matches(shot, 4, self.ZERO_MEASURES))


class KeysOnADevice(PictureChecks, unittest.TestCase):
    """Tests of the keys, sharing a private display, the test's device as COM7 and a
    program folder whose settings file sets SCALE."""

    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()
        cls.device = Device()
        cls.folder = ProgramFolder(f"ECHELLE={cls.SCALE}\n")
        cls.folder.link_port(7, cls.device.slave_name)

    @classmethod
    def tearDownClass(cls):
        cls.device.close()
        cls.folder.close()
        cls.xvfb.close()


class WindowKeyboard:
    """Types into the gris window as a person does, once it has the focus: through the
    X server's test extension, so that the window gets the keys as from a keyboard."""

    def __init__(self, xvfb, timeout=10):
        self.env = xvfb.env
        deadline = time.monotonic() + timeout
        ids = []
        while not ids and time.monotonic() < deadline:
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", WINDOW_TITLE],
                                 env=self.env, capture_output=True, text=True).stdout.split()
            if not ids:
                time.sleep(0.1)
        if not ids:
            raise AssertionError("the gris window is not shown")
        self.window = ids[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.env,
                       check=True, timeout=10)

    def type(self, text):
        """Types characters, each in the case given."""
        subprocess.run(["xdotool", "type", "--delay", "0", text], env=self.env, check=True,
                       timeout=10)

    def key(self, *names):
        """Presses keys by their X names (Right, Home, BackSpace...)."""
        subprocess.run(["xdotool", "key", "--delay", "0", *names], env=self.env, check=True,
                       timeout=10)


class OnXvfb(unittest.TestCase):
    """Tests that share one private display, `self.xvfb`."""

    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.close()


class RunningGris(OnXvfb):
    """gris on the test's own device (COM7), the window open, the loop running."""

    def setUp(self):
        self.device = Device()
        self.folder = ProgramFolder()
        self.folder.link_port(7, self.device.slave_name)
        self.gris = Gris(self.folder, env=self.xvfb.env)
        choose_port(self.gris, 7)
        self.assertIsNotNone(self.xvfb.window_geometry())
        wait_for_key_mode(self.gris)

    def tearDown(self):
        self.gris.kill()
        self.device.close()
        self.folder.close()
