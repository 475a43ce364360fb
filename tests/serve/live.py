"""Runs the built gris with --serve as a user does, and talks to its live view.

gris runs on a pseudo-terminal console (tests/e2e/harness.py) without a window; the
console is read on a thread of its own so that gris never waits on it. Its device
is the test's own pseudo-terminal or gris-device. HTTP goes through http.client or,
for requests no well-behaved client sends, a raw socket.
"""

import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

REPOSITORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
NO_DISPLAY = {key: value for key, value in os.environ.items()
              if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
NO_DISPLAY["LC_ALL"] = "C"
URL_LINE = re.compile(r"vue en direct : http://([^/\s]+)/")


class ConsoleReader:
    """Reads gris's console on a thread, as fast as it writes."""

    def __init__(self, gris):
        self.gris = gris
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running and self.gris.poll() is None:
            with self.lock:
                self.gris._pump(0.05)

    def stop(self):
        self.running = False
        self.thread.join(5)


class LiveGris:
    """gris --port COM<n> --no-window --serve ADDRESS [args], its console read on a
    thread once the URL line has shown."""

    def __init__(self, folder, port="COM40", serve="0", args=(), env=None):
        self.gris = harness.Gris(folder, env=env or NO_DISPLAY,
                                 args=["--port", port, "--no-window", "--serve", serve, *args])
        # The port's line comes once everything the start-up says has been said.
        self.gris.expect("Port serie : ", timeout=10)
        self.authority = URL_LINE.search(self.gris.text()).group(1)
        self.host, _, port_text = self.authority.rpartition(":")
        self.port = int(port_text)
        self.reader = ConsoleReader(self.gris)

    def text(self):
        with self.reader.lock:
            return self.gris.text()

    def pid(self):
        return self.gris.pid

    def connection(self, timeout=10):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def get(self, path, method="GET", headers=None):
        """(status, headers as a dict of lower-case names, body bytes)."""
        connection = self.connection()
        try:
            connection.request(method, path, headers=headers or {})
            response = connection.getresponse()
            body = response.read()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, body
        finally:
            connection.close()

    def get_json(self, path):
        status, _, body = self.get(path)
        if status != 200:
            raise AssertionError(f"{path}: {status} {body!r}")
        return json.loads(body)

    def raw(self, request, timeout=10):
        """Sends `request` bytes as they are; gives the whole answer up to the close
        (or the first answer's end for a kept connection), as bytes."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(request)
            return read_one_answer(s, timeout)

    def quit(self):
        """Ends gris with Q; gives its exit status."""
        self.reader.stop()
        self.gris.type("q")
        return self.gris.wait(10)

    def close(self):
        self.reader.stop()
        self.gris.kill()


def read_one_answer(s, timeout=10):
    """One HTTP answer read from socket `s`: its header, then as many body bytes as
    its Content-Length says, or up to the close."""
    data = b""
    deadline = time.monotonic() + timeout
    while b"\r\n\r\n" not in data:
        s.settimeout(max(deadline - time.monotonic(), 0.01))
        chunk = s.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    match = re.search(rb"(?im)^content-length:\s*(\d+)\s*$", head)
    want = int(match.group(1)) if match else None
    while want is None or len(body) < want:
        s.settimeout(max(deadline - time.monotonic(), 0.01))
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def status_of(answer):
    return int(answer.split(b" ", 2)[1])


class EventStream:
    """A client of /api/events reading its events one by one."""

    def __init__(self, port, receive_buffer=None, timeout=10):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.socket.settimeout(timeout)
        self.socket.connect(("127.0.0.1", port))
        self.socket.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                            f"Accept: text/event-stream\r\n\r\n".encode())
        self.buffer = b""
        self.header = None
        self.last_data = None  # the text of the last event's data

    def read_header(self, timeout=10):
        self._fill_until(b"\r\n\r\n", timeout)
        self.header, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        return self.header

    def _fill_until(self, mark, timeout):
        deadline = time.monotonic() + timeout
        while mark not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {mark!r} in time; so far {self.buffer[-300:]!r}")
            self.socket.settimeout(left)
            chunk = self.socket.recv(65536)
            if not chunk:
                raise AssertionError("the event stream closed")
            self.buffer += chunk

    def next(self, timeout=10):
        """The next event as (name, id or None, data parsed); comments are skipped
        and given as (":", None, text)."""
        if self.header is None:
            self.read_header(timeout)
        self._fill_until(b"\n\n", timeout)
        block, _, self.buffer = self.buffer.partition(b"\n\n")
        name, event_id, data = None, None, None
        for line in block.decode().split("\n"):
            if line.startswith(":"):
                return ":", None, line
            key, _, value = line.partition(": ")
            if key == "event":
                name = value
            elif key == "id":
                event_id = int(value)
            elif key == "data":
                data = json.loads(value)
                self.last_data = value
        return name, event_id, data

    def next_named(self, wanted, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            event = self.next(max(deadline - time.monotonic(), 0.01))
            if event[0] == wanted:
                return event

    def close(self):
        self.socket.close()


def comma_locale_env(test):
    """The environment of a user whose decimal separator is a comma: French, built
    with localedef into a folder of the test's own (the machine may have no locale
    but C). The test is skipped where localedef or its French source is missing."""
    localedef = shutil.which("localedef")
    sources = ("/usr/share/i18n/locales/fr_FR", "/usr/share/i18n/charmaps/UTF-8.gz")
    if not localedef or not all(os.path.exists(source) for source in sources):
        test.skipTest("a comma locale needs localedef and its fr_FR source (package locales)")
    folder = tempfile.mkdtemp(prefix="gris-locale-")
    test.addCleanup(shutil.rmtree, folder, True)
    subprocess.run([localedef, "-i", "fr_FR", "-f", "UTF-8", os.path.join(folder, "fr_FR.UTF-8")],
                   check=True, capture_output=True)
    return dict(NO_DISPLAY, LOCPATH=folder, LC_ALL="fr_FR.UTF-8")


def start_device(test, folder, *args, com=40):
    """gris-device linked as ports/COM<com> beside the program; stopped at cleanup."""
    return harness.start_simulator(test, folder, com, *args)
