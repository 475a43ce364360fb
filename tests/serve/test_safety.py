"""The live view's safety rules over the network: malformed, oversized, misaddressed,
writing and path-tricking requests get their status and change nothing; a HOST other
than loopback is said on the console; a bad --serve value is a usage error and an
address already taken a run-time failure."""

import json
import os
import pty
import re
import shutil
import socket
import subprocess
import unittest

import live
from live import harness


class BadRequestsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = harness.ProgramFolder()
        cls.device = harness.Device()
        cls.folder.link_port(40, cls.device.slave_name)
        cls.live = live.LiveGris(cls.folder)
        # One whole frame, so that there is a state for the requests to leave alone.
        cls.device.send(bytes([2, 2, 200, 0, 0, 200]))
        assert cls.device.read(2) == b"\xff\x01"

    @classmethod
    def tearDownClass(cls):
        cls.live.close()
        cls.device.close()
        cls.folder.close()

    def ask(self, request):
        answer = self.live.raw(request)
        self.assertTrue(answer.startswith(b"HTTP/1.1 "), answer[:100])
        return live.status_of(answer), answer

    def host(self):
        return f"Host: 127.0.0.1:{self.live.port}\r\n".encode()

    def test_each_bad_request_gets_its_status_and_changes_nothing(self):
        before = [self.live.get(path)[2] for path in
                  ("/api/status.json", "/api/latest.json", "/api/history.json", "/api/latest.pgm")]
        host = self.host()
        cases = [
            ("a long address", b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\n" + host + b"\r\n", 414),
            ("a long header", b"GET / HTTP/1.1\r\n" + host + b"X-Fill: " + b"b" * 9000 + b"\r\n\r\n",
             431),
            ("many header lines", b"GET / HTTP/1.1\r\n" + host + b"X-A: aaaaaaaaaa\r\n" * 800
             + b"\r\n", 431),
            ("another site's name", b"GET / HTTP/1.1\r\nHost: rebind.example:"
             + str(self.live.port).encode() + b"\r\n\r\n", 403),
            ("another port", b"GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 403),
            ("no Host", b"GET / HTTP/1.1\r\n\r\n", 400),
            ("no Host, HTTP/1.0", b"GET / HTTP/1.0\r\n\r\n", 400),
            ("two Hosts", b"GET / HTTP/1.1\r\n" + host + host + b"\r\n", 400),
            ("garbage", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 400),
            ("an unknown route", b"GET /secret HTTP/1.1\r\n" + host + b"\r\n", 404),
            ("POST", b"POST /api/status.json HTTP/1.1\r\n" + host
             + b"Content-Length: 2\r\n\r\n{}", 405),
            ("a large body", b"POST / HTTP/1.1\r\n" + host + b"Content-Length: 20000\r\n\r\n"
             + b"c" * 20000, 413),
            ("PUT", b"PUT / HTTP/1.1\r\n" + host + b"Content-Length: 0\r\n\r\n", 405),
            ("DELETE", b"DELETE /api/latest.json HTTP/1.1\r\n" + host + b"\r\n", 405),
            ("OPTIONS", b"OPTIONS * HTTP/1.1\r\n" + host + b"\r\n", 405),
            ("up a folder", b"GET /../web/index.html HTTP/1.1\r\n" + host + b"\r\n", 404),
            ("up a folder, encoded", b"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n" + host
             + b"\r\n", 404),
            ("an encoded route", b"GET /%67ris.js HTTP/1.1\r\n" + host + b"\r\n", 404),
            ("a double slash", b"GET //gris.js HTTP/1.1\r\n" + host + b"\r\n", 404),
            ("a folder of the API", b"GET /api/ HTTP/1.1\r\n" + host + b"\r\n", 404),
            ("a full address", b"GET http://127.0.0.1/etc/passwd HTTP/1.1\r\n" + host
             + b"\r\n", 404),
            ("last=0", b"GET /api/history.json?last=0 HTTP/1.1\r\n" + host + b"\r\n", 400),
            ("last=-3", b"GET /api/history.json?last=-3 HTTP/1.1\r\n" + host + b"\r\n", 400),
            ("last=x", b"GET /api/history.json?last=x HTTP/1.1\r\n" + host + b"\r\n", 400),
            ("last=1e3", b"GET /api/history.json?last=1e3 HTTP/1.1\r\n" + host + b"\r\n", 400),
            ("a query where none is taken", b"GET /api/latest.json?x=1 HTTP/1.1\r\n" + host
             + b"\r\n", 400),
        ]
        for name, request, status in cases:
            with self.subTest(name):
                got, answer = self.ask(request)
                self.assertEqual(got, status, answer[:300])
                body = answer.partition(b"\r\n\r\n")[2]
                self.assertIn("error", json.loads(body), answer[:300])
                if status == 405:
                    self.assertIn(b"\r\nAllow: GET, HEAD\r\n", answer)
        after = [self.live.get(path)[2] for path in
                 ("/api/status.json", "/api/latest.json", "/api/history.json", "/api/latest.pgm")]
        self.assertEqual(after, before)
        self.assertEqual(json.loads(after[0])["receptions"], 1)

    def test_localhost_is_the_served_address_too(self):
        got, _ = self.ask(f"GET /api/status.json HTTP/1.1\r\nHost: localhost:{self.live.port}"
                          "\r\n\r\n".encode())
        self.assertEqual(got, 200)

    def test_a_kept_connection_answers_request_after_request(self):
        with socket.create_connection(("127.0.0.1", self.live.port), timeout=10) as s:
            for path in (b"/api/status.json", b"/nothing", b"/api/latest.json"):
                s.sendall(b"GET " + path + b" HTTP/1.1\r\n" + self.host() + b"\r\n")
                answer = live.read_one_answer(s)
                self.assertEqual(live.status_of(answer), 404 if path == b"/nothing" else 200)


def machine_addresses():
    """The addresses of this machine's interfaces that are up, as `ip -o addr` lists
    them: (IPv4 ones, IPv6 ones), loopback and IPv6 link-local left out."""
    listing = subprocess.run(["ip", "-o", "addr", "show", "up"], capture_output=True,
                             text=True, check=True).stdout
    v4, v6 = set(), set()
    for line in listing.splitlines():
        words = line.split()
        family, address = words[2], words[3].partition("/")[0]
        scope = words[words.index("scope") + 1]
        if family == "inet" and scope != "host":
            v4.add(address)
        elif family == "inet6" and scope not in ("host", "link"):
            v6.add(address)
    return v4, v6


def machine_names():
    """The names the system gives this machine, lower case: its first label, then the
    whole name when it has a domain."""
    name = socket.gethostname().lower()
    short = name.partition(".")[0]
    return [short] if short == name else [short, name]


class OtherMachinesTest(unittest.TestCase):
    """--serve on every interface, as for a browser on another machine: the console
    gives the URLs to open, and the machine's names are answered to, others not."""

    def setUp(self):
        if not shutil.which("ip"):
            self.skipTest("the machine's addresses are read with ip (package iproute2)")
        self.folder = harness.ProgramFolder()
        self.addCleanup(self.folder.close)
        self.device = harness.Device()
        self.addCleanup(self.device.close)
        self.folder.link_port(40, self.device.slave_name)

    def start(self, serve, *args):
        gris = live.LiveGris(self.folder, serve=serve, args=args)
        self.addCleanup(gris.close)
        return gris

    def status(self, gris, host):
        status, _, body = gris.get("/api/status.json", headers={"Host": host})
        return status, json.loads(body)

    def urls(self, gris):
        return re.findall(r"(?m)^vue en direct : (\S+)", gris.text())

    def test_every_interface_answers_to_the_machines_names_and_says_its_urls(self):
        gris = self.start("0.0.0.0:0", "--serve-name", "Proxy.Example")
        port = gris.port
        names = machine_names()
        for host in (*names, "localhost", "LOCALHOST", "proxy.example", "127.0.0.1"):
            with self.subTest(host):
                self.assertEqual(self.status(gris, f"{host}:{port}")[0], 200)
        for host in (f"evil.example:{port}", f"{names[0]}:{port + 1}",
                     f"{names[0]}.evil.example:{port}"):
            with self.subTest(host):
                status, body = self.status(gris, host)
                self.assertEqual(status, 403)
                accepted = ", ".join(f"{name}:{port}" for name in (*names, "localhost",
                                                                   "proxy.example"))
                self.assertEqual(body["error"], f"this server answers to {accepted} and any "
                                 f"address of this machine on port {port} only")

        v4, _ = machine_addresses()
        urls = self.urls(gris)
        self.assertEqual(urls[0], f"http://{names[-1]}:{port}/")
        self.assertEqual(sorted(urls[1:]), sorted(f"http://{a}:{port}/" for a in v4),
                         gris.text())
        self.assertIn("attention : la vue en direct est ouverte au reseau sur 0.0.0.0, sans "
                      "mot de passe", gris.text())
        # Reached over each address, as another machine does, with that address as Host.
        for address in v4:
            with self.subTest(address), \
                    socket.create_connection((address, port), timeout=10) as s:
                s.sendall(f"GET /api/status.json HTTP/1.1\r\nHost: {address}:{port}\r\n"
                          "Connection: close\r\n\r\n".encode())
                self.assertEqual(live.status_of(live.read_one_answer(s)), 200)
        self.assertEqual(gris.quit(), 0)

    def test_every_ipv6_interface_says_both_families_and_takes_ipv4_clients(self):
        if not socket.has_ipv6 or not os.path.exists("/proc/net/if_inet6"):
            self.skipTest("no IPv6 on this machine")
        gris = self.start("[::]:0")
        v4, v6 = machine_addresses()
        urls = self.urls(gris)
        self.assertEqual(urls[0], f"http://{machine_names()[-1]}:{gris.port}/")
        expected = [f"http://{a}:{gris.port}/" for a in v4] + \
            [f"http://[{a}]:{gris.port}/" for a in v6]
        self.assertEqual(sorted(urls[1:]), sorted(expected), gris.text())
        self.assertTrue(all(":" not in url[7:].rpartition(":")[0]
                            for url in urls[1:1 + len(v4)]), "IPv4 first: " + str(urls))
        # "::" takes IPv4 clients too, whatever the system's default.
        for family, address, host in ((socket.AF_INET, "127.0.0.1", "127.0.0.1"),
                                      (socket.AF_INET6, "::1", "[::1]"),
                                      (socket.AF_INET, "127.0.0.1", machine_names()[0])):
            with self.subTest(host), socket.socket(family) as s:
                s.settimeout(10)
                s.connect((address, gris.port))
                s.sendall(f"GET / HTTP/1.1\r\nHost: {host}:{gris.port}\r\n"
                          "Connection: close\r\n\r\n".encode())
                self.assertEqual(live.status_of(live.read_one_answer(s)), 200)
        self.assertEqual(gris.quit(), 0)

    def test_loopback_takes_serve_names_and_still_refuses_the_machines_name(self):
        gris = self.start("0", "--serve-name", "proxy.example", "--serve-name", "gris.lab")
        port = gris.port
        self.assertEqual(self.urls(gris), [f"http://127.0.0.1:{port}/"])
        for host in ("127.0.0.1", "localhost", "proxy.example", "gris.lab"):
            with self.subTest(host):
                self.assertEqual(self.status(gris, f"{host}:{port}")[0], 200)
        status, body = self.status(gris, f"{machine_names()[0]}:{port}")
        self.assertEqual(status, 403)
        self.assertEqual(body["error"], f"this server answers to 127.0.0.1:{port}, "
                         f"localhost:{port}, proxy.example:{port}, gris.lab:{port} only")
        self.assertEqual(gris.quit(), 0)


class CommandLineTest(unittest.TestCase):
    def run_failing(self, *args):
        """Runs gris on a terminal console with stderr apart; (status, stderr)."""
        master, slave = pty.openpty()
        try:
            run = subprocess.run([harness.GRIS, *args], stdin=slave, stdout=slave,
                                 stderr=subprocess.PIPE, text=True, timeout=20,
                                 env=live.NO_DISPLAY)
        finally:
            os.close(master)
            os.close(slave)
        return run.returncode, run.stderr

    def test_a_bad_serve_value_is_a_usage_error(self):
        for value in ("http", "80x", "70000", "-1", "example.org:80", "::1:80", ":80", ""):
            with self.subTest(value):
                status, errors = self.run_failing("--port", "COM40", "--serve", value)
                self.assertEqual(status, 2)
                self.assertIn("--serve", errors)

    def test_a_bad_serve_name_is_a_usage_error(self):
        cases = [
            (("--serve", "8080", "--serve-name", "proxy_1.example"), "'proxy_1.example'"),
            (("--serve", "8080", "--serve-name", "evil.example:80"), "'evil.example:80'"),
            (("--serve", "8080", "--serve-name", "a..b"), "'a..b'"),
            (("--serve", "8080", "--serve-name", "ok.example", "--serve-name", "x/y"), "'x/y'"),
            (("--serve-name", "proxy.example"), "--serve"),
        ]
        for args, named in cases:
            with self.subTest(args):
                status, errors = self.run_failing("--port", "COM40", *args)
                self.assertEqual(status, 2)
                self.assertIn("--serve-name", errors)
                self.assertIn(named, errors)

    def test_an_address_in_use_is_a_run_time_failure(self):
        folder = harness.ProgramFolder()
        self.addCleanup(folder.close)
        device = harness.Device()
        self.addCleanup(device.close)
        folder.link_port(40, device.slave_name)
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        master, slave = pty.openpty()
        try:
            run = subprocess.run([folder.program, "--port", "COM40", "--no-window", "--serve",
                                  str(port)], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                 text=True, timeout=20, env=live.NO_DISPLAY)
        finally:
            os.close(master)
            os.close(slave)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
        self.assertIn(f"gris: cannot serve on 127.0.0.1:{port}: ", run.stderr)

    def test_a_host_other_than_loopback_is_said_on_the_console(self):
        folder = harness.ProgramFolder()
        self.addCleanup(folder.close)
        device = harness.Device()
        self.addCleanup(device.close)
        folder.link_port(40, device.slave_name)
        for serve, open_line in (("0.0.0.0:0", True), ("127.0.0.1:0", False), ("0", False)):
            with self.subTest(serve):
                gris = live.LiveGris(folder, serve=serve)
                try:
                    text = gris.text()
                    line = "attention : la vue en direct est ouverte au reseau sur 0.0.0.0"
                    self.assertEqual(line in text, open_line, text)
                    self.assertIn(f"vue en direct : http://{gris.host}:{gris.port}/", text)
                    self.assertNotEqual(gris.port, 0, "the real port, not 0")
                    self.assertEqual(gris.get("/api/status.json")[0], 200)
                    self.assertEqual(gris.get("/api/status.json", headers={
                        "Host": f"rebind.example:{gris.port}"})[0], 403,
                        "on every interface too, a name is refused")
                    self.assertEqual(gris.quit(), 0)
                finally:
                    gris.close()


if __name__ == "__main__":
    unittest.main()
