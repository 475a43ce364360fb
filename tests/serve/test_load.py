"""The live view under load: a reading client at 100 frames a second misses no
event; 32 clients at once and the 33rd refused; idle connections let go; a client
that never reads neither slows the device nor grows gris's memory, and gets the
present state when it reads again."""

import os
import re
import socket
import time
import unittest

import live
from live import harness

SUMMARY = re.compile(r"summary frames (\d+) ack1 (\d+) ack0 (\d+) missing (\d+) malformed (\d+) "
                     r"unexpected (\d+)")
# Allocator noise; a client's events kept without bound would take some 3 MB here.
RSS_GROWTH_LIMIT_KB = 1024


class LoadTest(unittest.TestCase):
    def setUp(self):
        self.folder = harness.ProgramFolder()
        self.addCleanup(self.folder.close)

    def device_summary(self, device, frames, timeout=120):
        out, _ = device.communicate(timeout=timeout)
        found = SUMMARY.search(out)
        self.assertIsNotNone(found, out)
        self.assertEqual([int(n) for n in found.groups()], [frames, frames, 0, 0, 0, 0], out)

    def test_a_reading_client_gets_every_reception_in_order_at_100_frames_a_second(self):
        frames = 300
        # The first frame a second after gris opens the port: the client is there by then.
        device = live.start_device(self, self.folder, "--count", str(frames), "--interval", "10",
                                   "--attach-delay", "1000", "--quiet")
        gris = live.LiveGris(self.folder)
        self.addCleanup(gris.close)
        events = live.EventStream(gris.port)
        self.addCleanup(events.close)
        self.assertEqual(events.next()[0], "status")
        ids = []
        while len(ids) < frames:
            name, event_id, data = events.next(timeout=10)
            self.assertNotEqual(name, "status", f"a resync after {ids[-1:]}: an event was lost")
            if name == "reception":
                self.assertEqual(data["index"], event_id)
                ids.append(event_id)
        self.assertEqual(ids, list(range(1, frames + 1)))
        self.device_summary(device, frames)

    def test_32_clients_at_once_the_33rd_refused_and_idle_ones_let_go(self):
        device = harness.Device()
        self.addCleanup(device.close)
        self.folder.link_port(40, device.slave_name)
        gris = live.LiveGris(self.folder)
        self.addCleanup(gris.close)
        host = f"Host: 127.0.0.1:{gris.port}\r\n".encode()
        clients, streams = [], set()
        for n in range(32):
            if n % 8 == 0:  # a few event streams among them
                stream = live.EventStream(gris.port)
                self.assertEqual(stream.next()[0], "status")
                clients.append(stream.socket)
                streams.add(stream.socket)
                continue
            s = socket.create_connection(("127.0.0.1", gris.port), timeout=10)
            s.sendall(b"GET /api/status.json HTTP/1.1\r\n" + host + b"\r\n")
            self.assertEqual(live.status_of(live.read_one_answer(s)), 200)
            clients.append(s)
        self.addCleanup(lambda: [s.close() for s in clients])

        with socket.create_connection(("127.0.0.1", gris.port), timeout=10) as extra:
            extra.sendall(b"GET /api/status.json HTTP/1.1\r\n" + host + b"\r\n")
            answer = live.read_one_answer(extra)
            self.assertEqual(live.status_of(answer), 503, answer)
            self.assertEqual(extra.recv(100), b"", "the 33rd is closed after its answer")

        clients.pop(1).close()
        time.sleep(0.3)
        self.assertEqual(gris.get("/api/status.json")[0], 200, "a slot freed is taken again")

        # Kept connections that send nothing more are closed after a while; the event
        # streams stay.
        time.sleep(22)
        for index, s in enumerate(clients):
            s.settimeout(1)
            try:
                data = s.recv(65536)
            except socket.timeout:
                data = None
            if s in streams:
                self.assertNotEqual(data, b"", "an event stream is kept")
            else:
                self.assertEqual(data, b"", f"idle client {index} let go")
        self.assertEqual(gris.get("/api/status.json")[0], 200)

    def test_a_client_that_never_reads_holds_nothing_up(self):
        frames = 20000
        device = live.start_device(self, self.folder, "--count", str(frames), "--interval", "0",
                                   "--size", "8x8", "--attach-delay", "1000", "--quiet")
        gris = live.LiveGris(self.folder)
        self.addCleanup(gris.close)
        # A small window, so that the client's socket fills up at once.
        stuck = live.EventStream(gris.port, receive_buffer=4096)
        self.addCleanup(stuck.close)
        # Once the history is full (10 000 rows kept), memory has no reason to grow.
        deadline = time.monotonic() + 60
        while gris.get_json("/api/status.json")["receptions"] < 10000:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        start_kb = harness.resident_kb(gris.pid())
        self.device_summary(device, frames)
        end_kb = harness.resident_kb(gris.pid())
        # AddressSanitizer keeps freed memory in quarantine: its growth says nothing.
        if os.environ.get("GRIS_SANITIZED") != "1":
            self.assertLess(end_kb - start_kb, RSS_GROWTH_LIMIT_KB,
                            f"resident memory {start_kb} kB, then {end_kb} kB")

        # Reading again: what the sockets held, in order, then the present state.
        self.assertEqual(stuck.next()[0], "status")
        last_id, resynced = 0, False
        while last_id != frames:
            name, event_id, data = stuck.next(timeout=10)
            if name == "status":
                self.assertFalse(resynced, "one resync")
                resynced = True
                self.assertEqual(data["receptions"], frames)
                name, event_id, data = stuck.next(timeout=10)
                self.assertEqual((name, event_id), ("reception", frames),
                                 "the latest reception right after the status")
            elif name == "reception":
                self.assertGreater(event_id, last_id)
                if not resynced:
                    self.assertEqual(event_id, last_id + 1, "in order before the drop")
            if name == "reception":
                last_id = event_id
        self.assertTrue(resynced, "the client fell behind and was told so")


if __name__ == "__main__":
    unittest.main()
