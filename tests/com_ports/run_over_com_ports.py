#!/usr/bin/env python3
"""Runs a Windows test program under Wine with COM ports it can use.

COM41 and COM42 are joined like a null-modem cable (two pseudo-terminals joined by
socat). The far end of COM43 goes away once a byte is written to it, as an
unplugged adapter vanishes, and comes back under the same name a second later, as
the adapter plugged in again. The ports are registered in a Wine prefix made for
the run, so that Wine lists them as the serial ports of the machine, and named to
the program in GRIS_COM_PAIR ("COM41,COM42") and GRIS_COM_HANGUP ("COM43").

usage: run_over_com_ports.py PROGRAM.exe [ARGUMENTS...]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

PAIR = ("COM41", "COM42")
HANGUP = "COM43"


def wait_for_links(paths, process, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not all(os.path.exists(path) for path in paths):
        if process.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("socat did not make " + " ".join(paths))
        time.sleep(0.02)


class ComingAndGoingDevice:
    """A pseudo-terminal at `link` whose far end reads one byte and goes away (socat
    then closes the master, and the terminal vanishes), made anew a second after
    each time, until stopped."""

    def __init__(self, link):
        self.link = link
        self.stopping = threading.Event()
        self.process = self._start()
        wait_for_links([link], self.process)
        self.thread = threading.Thread(target=self._keep_coming_back, daemon=True)
        self.thread.start()

    def _start(self):
        return subprocess.Popen(["socat", "-t", "0.1", "pty,raw,echo=0,link=" + self.link,
                                 "SYSTEM:head -c 1 >/dev/null"])

    def _keep_coming_back(self):
        while True:
            self.process.wait()
            if self.stopping.wait(1.0):
                return
            self.process = self._start()

    def stop(self):
        self.stopping.set()
        self.process.kill()
        self.thread.join()
        self.process.kill()
        self.process.wait()


def make_prefix(folder, env):
    """The run's Wine prefix, made afresh: a copy of a prefix whose wineserver is
    still running may lack what that server has not saved yet (the services that
    list the serial ports among it), and the ports need a wineserver of their own,
    restarted once they are registered."""
    prefix = os.path.join(folder, "prefix")
    subprocess.run(["wineboot", "-i"], env=dict(env, WINEPREFIX=prefix),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["wineserver", "-w"], env=dict(env, WINEPREFIX=prefix), check=False)
    return prefix


def register_ports(ports, folder, env):
    """Wine's serial ports: each COM<n> name to the device behind it."""
    lines = ["Windows Registry Editor Version 5.00", "",
             "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]"]
    for name, device in ports.items():
        lines.append('"%s"="%s"' % (name, device))
    reg_file = os.path.join(folder, "ports.reg")
    with open(reg_file, "w", encoding="utf-8") as out:
        out.write("\r\n".join(lines) + "\r\n")
    subprocess.run(["wine", "regedit", "/S", "Z:" + reg_file.replace("/", "\\")], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    # The ports are taken from the registry when the wineserver starts anew.
    subprocess.run(["wineserver", "-k"], env=env, check=False)
    subprocess.run(["wineserver", "-w"], env=env, check=False)


def wait_until_listed(names, env, timeout=30.0):
    """Waits until Wine lists the ports as the machine's serial ports: its mount
    manager, started with the first program, makes them from the registry (and
    their links in the prefix's dosdevices, which a program opens them by)."""
    deadline = time.monotonic() + timeout
    while True:
        listing = subprocess.run(
            ["wine", "reg", "query", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM"], env=env,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=False).stdout
        if all(name in listing for name in names):
            return
        if time.monotonic() > deadline:
            raise RuntimeError("Wine did not list " + " ".join(names) + ":\n" + listing)
        time.sleep(0.2)


class WineComPorts:
    """The COM ports of a Wine prefix made for the run, while the object is used
    as a context: env runs programs in that prefix with the ports named in it,
    devices maps each port name to the pseudo-terminal behind it."""

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="gris-com-ports-")
        self.processes = []
        self.coming_and_going = None
        self.server = None
        self.env = dict(os.environ, WINEDEBUG="-all")
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        env = self.env
        env["WINEPREFIX"] = make_prefix(self.folder, env)
        a, b, c = (os.path.join(self.folder, name) for name in ("a", "b", "c"))
        self.processes.append(subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a,
                                                "pty,raw,echo=0,link=" + b]))
        wait_for_links([a, b], self.processes[-1])
        self.coming_and_going = ComingAndGoingDevice(c)
        # COM43 names the link, which each new pseudo-terminal takes over.
        self.devices = {PAIR[0]: os.path.realpath(a), PAIR[1]: os.path.realpath(b), HANGUP: c}
        register_ports(self.devices, self.folder, env)
        # A wineserver of the run's own, started here and not by the program: one
        # started by the program would take a port's pseudo-terminal as its
        # controlling terminal, and fill the output when that goes away.
        self.server = subprocess.Popen(["wineserver", "-f", "-p"], env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        wait_until_listed(self.devices.keys(), env)
        env["GRIS_COM_PAIR"] = ",".join(PAIR)
        env["GRIS_COM_HANGUP"] = HANGUP

    def __exit__(self, *exc):
        if self.server is not None:
            subprocess.run(["wineserver", "-k"], env=self.env, check=False)
            self.server.wait()
        for process in self.processes:
            process.kill()
            process.wait()
        if self.coming_and_going is not None:
            self.coming_and_going.stop()
        shutil.rmtree(self.folder, ignore_errors=True)
        return False


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with WineComPorts() as ports:
        return subprocess.run(["wine"] + sys.argv[1:], env=ports.env, check=False).returncode


if __name__ == "__main__":
    sys.exit(main())
