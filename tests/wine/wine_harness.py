"""Runs the Windows build's gris.exe under Wine as a Windows user runs it, for the
end-to-end tests of the Windows build.

A test module opens one WineSession: a Wine prefix of its own (a copy of a template
made once by wineboot for the build tree), a private Xvfb display, the module's COM
ports registered for Wine, and one persistent wineserver for all its programs,
started with the display already set (Wine takes its display once, from the first
program of a session) and stopped at the end. The console of gris.exe is a tmux pane
(TmuxConsole): Wine gives a program on a terminal a real console, and wraps every
character it writes in cursor escapes, which tmux's capture-pane turns back into
the console's text.

The Linux end-to-end harness (tests/e2e/harness.py) gives the pieces that do not
depend on the platform: the display, screenshots, the status lines' texts, the
test's own device on a pseudo-terminal; tests/com_ports/run_over_com_ports.py gives
the registration of Wine's COM ports.
"""

import fcntl
import functools
import itertools
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TESTS_DIR, "e2e"))
sys.path.insert(0, os.path.join(TESTS_DIR, "com_ports"))

import harness  # noqa: E402
from run_over_com_ports import register_ports, wait_for_links, wait_until_listed  # noqa: E402

BUILD_DIR = os.path.abspath(os.environ.get("GRIS_BUILD_DIR")
                            or os.path.join(TESTS_DIR, "..", "build-windows"))
GRIS_EXE = os.path.join(BUILD_DIR, "gris.exe")
GRIS_DEVICE_EXE = os.path.join(BUILD_DIR, "gris-device.exe")
RENDER_TEXT_EXE = os.path.join(BUILD_DIR, "gris_render_text.exe")
TEMPLATE = os.path.join(BUILD_DIR, "wine-e2e-template")

# A status line's text as the window writes it, from the Windows build's own text
# renderer run in the session (set by WineSession), each text once.
harness.glyph_rows = functools.lru_cache(maxsize=None)(harness.glyph_rows)


def windows_path(path):
    """A Linux path as Wine's programs name it, on drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_text(path):
    with open(path) as f:
        return f.read()


def template_prefix():
    """A fresh Wine prefix made once for the build tree and the Wine installed (15 s),
    which each session copies (2 s). Made under a lock: test modules run side by
    side. Its wineserver is gone once it is made, so the copy holds everything the
    server saved."""
    version = subprocess.run(["wine", "--version"], capture_output=True, text=True,
                             check=True).stdout
    with open(TEMPLATE + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        made = os.path.join(TEMPLATE, ".made")
        if not os.path.exists(made) or read_text(made) != version:
            shutil.rmtree(TEMPLATE, ignore_errors=True)
            env = dict(os.environ, WINEPREFIX=TEMPLATE, WINEDEBUG="-all")
            env.pop("DISPLAY", None)
            # Making a prefix prints a few lines of its own even with WINEDEBUG=-all.
            subprocess.run(["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                           timeout=300)
            subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=120)
            with open(made, "w") as f:
                f.write(version)
    return TEMPLATE


class PtyPort:
    """The test's own device behind a link that names it to Wine (the registry names
    the link, not the pseudo-terminal), so that it can go away and come back as
    another pseudo-terminal under the same COM name, as an adapter plugged in again."""

    def __init__(self, link):
        self.link = link
        self.device = None
        self.plug_in()

    def plug_in(self):
        self.device = harness.Device()
        os.symlink(self.device.slave_name, self.link)
        self.plugged = True

    def unplug(self):
        os.remove(self.link)
        self.device.close()
        self.plugged = False

    def close(self):
        if os.path.lexists(self.link):
            os.remove(self.link)
        self.device.close()


class WineSession:
    """Wine for one test module: `pty_ports` are COM names to give the test's own
    devices (PtyPort, in `ports`), `cable` a pair of COM names joined like a
    null-modem cable (socat). `env` runs programs in the session."""

    def __init__(self, pty_ports=(), cable=None):
        self.folder = tempfile.mkdtemp(prefix="gris-wine-e2e-")
        self.ports, self.processes = {}, []
        self.xvfb = self.server = None
        try:
            self._start(pty_ports, cable)
        except BaseException:
            self.close()
            raise

    def _start(self, pty_ports, cable):
        prefix = os.path.join(self.folder, "prefix")
        subprocess.run(["cp", "-a", template_prefix(), prefix], check=True)
        self.xvfb = harness.Xvfb()
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        DISPLAY=self.xvfb.display)
        harness.RENDER_TEXT_COMMAND = ["env", "WINEPREFIX=" + prefix, "WINEDEBUG=-all",
                                       "DISPLAY=" + self.xvfb.display, "wine", RENDER_TEXT_EXE]
        devices = {}
        for name in pty_ports:
            self.ports[name] = PtyPort(os.path.join(self.folder, name.lower()))
            devices[name] = self.ports[name].link
        if cable:
            ends = [os.path.join(self.folder, name.lower()) for name in cable]
            self.processes.append(subprocess.Popen(
                ["socat", "pty,raw,echo=0,link=" + ends[0], "pty,raw,echo=0,link=" + ends[1]],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            wait_for_links(ends, self.processes[-1])
            devices.update({name: os.path.realpath(end) for name, end in zip(cable, ends)})
        register_ports(devices, self.folder, self.env)
        # Started here, in no session of its own, so that no port's pseudo-terminal
        # becomes its controlling terminal: a device that goes away would then hang it
        # up, and it would write thousands of lines.
        self.server = subprocess.Popen(["wineserver", "-f", "-p"], env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        wait_until_listed(devices.keys(), self.env)

    def program_folder(self, settings=None):
        """A private folder holding a copy of gris.exe (and gris.ini beside it, when
        given): the program finds its settings file beside its own file."""
        folder = tempfile.mkdtemp(prefix="gris-", dir=self.folder)
        shutil.copy2(GRIS_EXE, folder)
        if settings is not None:
            with open(os.path.join(folder, "gris.ini"), "w", newline="\r\n") as f:
                f.write(settings)
        return os.path.join(folder, "gris.exe")

    def close(self):
        if self.server is not None:
            subprocess.run(["wineserver", "-k"], env=self.env, check=False, timeout=60)
            self.server.wait(60)
        for process in self.processes:
            process.kill()
            process.wait()
        for port in self.ports.values():
            port.close()
        if self.xvfb is not None:
            self.xvfb.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class TmuxConsole:
    """A program under Wine on a console of its own: a tmux pane, wide enough that no
    line of gris's wraps, on a tmux server of its own, stopped by close()."""

    numbers = itertools.count(1)

    def __init__(self, session, args, width=240, height=60):
        self.socket = os.path.join(session.folder, f"tmux-{next(TmuxConsole.numbers)}")
        config = self.socket + ".conf"
        with open(config, "w") as f:
            # The pane stays once the program ends, its text still to be read.
            f.write("set -g remain-on-exit on\nset -g history-limit 50000\n")
        # The exit status is written by a shell that waits for the program: a tmux
        # server under load sometimes leaves its ended child unreaped, its pane never
        # dead (seen about once in ten runs).
        self.status_file = self.socket + ".status"
        program = " ".join(shlex.quote(word) for word in ["wine", *args])
        command = "sh -c " + shlex.quote(f"{program}; echo $? > {shlex.quote(self.status_file)}")
        subprocess.run(self._tmux("-f", config, "new-session", "-d", "-x", str(width),
                                  "-y", str(height), command),
                       env=session.env, check=True, timeout=30)

    def _tmux(self, *words):
        return ["tmux", "-S", self.socket, *words]

    def _ask(self, *words):
        return subprocess.run(self._tmux(*words), capture_output=True, text=True,
                              timeout=30).stdout

    def text(self):
        """The console's text, lines joined where the pane wrapped them."""
        lines = self._ask("capture-pane", "-p", "-J", "-S", "-", "-E", "-").split("\n")
        # tmux's own line once the program has ended: "Pane is dead (status 0, ...)".
        lines = [line.rstrip() for line in lines if not line.startswith("Pane is dead (")]
        return "\n".join(lines).rstrip("\n") + "\n"

    def expect(self, text, timeout=20, count=1):
        """Waits until `text` shows `count` times on the console; gives the console."""
        deadline = time.monotonic() + timeout
        while True:
            shown = self.text()
            if shown.count(text) >= count:
                return shown
            if time.monotonic() > deadline or self.status() is not None:
                raise AssertionError(f"{text!r} not shown {count} time(s); console:\n{shown}")
            time.sleep(0.1)

    def type(self, keys):
        subprocess.run(self._tmux("send-keys", "-l", keys), check=True, timeout=30)

    def enter(self):
        subprocess.run(self._tmux("send-keys", "Enter"), check=True, timeout=30)

    def status(self):
        """The program's exit status once it has ended, None while it runs."""
        try:
            with open(self.status_file) as f:
                status = f.read()
        except FileNotFoundError:
            return None
        return int(status) if status.endswith("\n") else None

    def wait(self, timeout=20):
        deadline = time.monotonic() + timeout
        while self.status() is None:
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end; console:\n" + self.text())
            time.sleep(0.1)
        return self.status()

    def close(self):
        """Ends the program, if it still runs, with its console."""
        subprocess.run(self._tmux("kill-server"), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False, timeout=30)

    kill = close


def choose_port(console, name):
    """Answers the port menu with the rank of the port `name`, typed on the console."""
    # The pane's text has no trailing blanks: the prompt's last one is not seen.
    menu = console.expect("] :")
    for line in menu.splitlines():
        if line.endswith(": => " + name):
            console.type(line.split(":")[0])
            console.enter()
            return
    raise AssertionError(f"{name} is not in the menu:\n{menu}")
