"""A port link that names the terminal of someone's session (a simulator's
pseudo-terminal number given to a new login after the simulator went away): gris
never opens it, neither at the start nor when a lost port is tried again, and the
person at that terminal neither loses keystrokes nor sees bytes from gris."""

import fcntl
import os
import select
import subprocess
import termios
import time
import unittest

import harness
from test_reconnect import Console, no_display_env

REASON = "it is the terminal of a session (a shell or a login), not a device"


class ShellSession:
    """A session of its own on a pseudo-terminal, as a shell on its terminal: a child
    that starts a session, makes the slave its controlling terminal, and reads the
    keystrokes (cat). What is written to that terminal reaches `master`."""

    def __init__(self):
        self.master, slave = os.openpty()
        self.slave_name = os.ttyname(slave)
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.write(1, b"ready\n")
                os.execvp("cat", ["cat"])
            finally:
                os._exit(127)
        os.close(slave)
        self.shown = b""
        self.typed = 0
        self.expect(b"ready")
        self.mode = termios.tcgetattr(self.master)

    def read_for(self, seconds):
        """Gathers what the terminal shows for `seconds`."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if select.select([self.master], [], [], left)[0]:
                self.shown += os.read(self.master, 4096)

    def expect(self, text, timeout=5):
        deadline = time.monotonic() + timeout
        while text not in self.shown:
            if time.monotonic() > deadline:
                raise AssertionError(f"{text!r} never shown on the terminal: {self.shown!r}")
            self.read_for(0.1)

    def assert_untouched(self, test):
        """The line is as the session set it, every keystroke reaches its reader,
        and nothing of gris's (an acknowledgement starts with 255) was written."""
        test.assertEqual(termios.tcgetattr(self.master), self.mode, "the terminal's mode changed")
        self.typed += 1
        keys = b"keystrokes %d" % self.typed
        os.write(self.master, keys + b"\n")
        self.expect(keys + b"\r\n" + keys + b"\r\n")  # the echo, then cat's own line
        test.assertNotIn(b"\xff", self.shown)

    def close(self):
        os.close(self.master)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)


class SessionTerminal(unittest.TestCase):
    COM = 47

    def setUp(self):
        self.folder = harness.ProgramFolder()
        self.addCleanup(self.folder.close)
        self.session = ShellSession()
        self.addCleanup(self.session.close)
        self.ports = os.path.join(self.folder.path, "ports")

    def test_with_options_the_run_ends_with_the_reason(self):
        self.folder.link_port(self.COM, self.session.slave_name)
        run = subprocess.run([harness.GRIS, "--port", f"COM{self.COM}", "--no-window",
                              "--ports", self.ports], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=20, env=no_display_env())
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(run.stderr, f"gris: cannot open COM{self.COM}: {REASON}\n")
        self.session.assert_untouched(self)

    def test_without_options_the_usual_open_failure(self):
        self.folder.link_port(self.COM, self.session.slave_name)
        gris = harness.Gris(self.folder, env=no_display_env())
        self.addCleanup(gris.kill)
        harness.choose_port(gris, self.COM)
        gris.expect(f"erreur d'ouverture du port serie selectionne : COM{self.COM}\n")
        self.assertEqual(harness.press_until_it_ends(gris), 0)
        self.session.assert_untouched(self)

    def test_a_lost_port_is_waited_for_past_the_terminal_and_found_on_a_device(self):
        harness.start_simulator(self, self.folder, self.COM, "--count", "1", "--quiet")
        gris = Console(["--port", f"COM{self.COM}", "--no-window", "--ports", self.ports],
                       env=no_display_env())
        self.addCleanup(gris.close)
        received = gris.expect("^acquisition reussie ")
        # The simulator has sent its frame and gone; the number now names the session.
        lost = gris.expect(f"^port serie perdu : COM{self.COM}$", after=received.end())
        self.folder.link_port(self.COM, self.session.slave_name)
        refused = gris.expect(f"^port serie refuse : COM{self.COM} est le terminal d'une "
                              r"session \(shell ou connexion\), pas un appareil$",
                              after=lost.end())
        time.sleep(2)  # several tries
        self.assertEqual(gris.text().count("port serie refuse"), 1, gris.text())
        self.session.assert_untouched(self)

        # A device takes the number again.
        harness.start_simulator(self, self.folder, self.COM, "--count", "1", "--quiet")
        found = gris.expect(f"^port serie retrouve : COM{self.COM}$", after=refused.end())
        gris.expect("^acquisition reussie ", after=found.end())
        gris.type("q")
        self.assertEqual(gris.process.wait(10), 0)
        self.session.assert_untouched(self)


if __name__ == "__main__":
    unittest.main()
