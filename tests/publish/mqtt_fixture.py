"""A real broker, certificates and a subscriber for the publishing tests, and gris
runs with a simulated device that publish to them.

The broker is Debian's mosquitto, started on a free port of 127.0.0.1 with a
configuration written here: anonymous, with a password file made by mosquitto_passwd,
or with TLS from certificates that openssl makes at test time. The subscriber is
Debian's paho-mqtt (these tests run under /usr/bin/python3). gris runs without a
window, its console written to a file, its device gris-device linked beside a private
copy of the program (tests/e2e/harness.py).
"""

import csv
import json
import os
import pwd
import queue
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import paho.mqtt.client as mqtt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

MOSQUITTO = "/usr/sbin/mosquitto"
NO_DISPLAY = {key: value for key, value in os.environ.items()
              if key not in ("DISPLAY", "WAYLAND_DISPLAY", "GRIS_MQTT_PASSWORD")}
NO_DISPLAY["LC_ALL"] = "C"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process=None, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            raise AssertionError(f"the process listening on {port} ended: {process.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise AssertionError(f"nothing listens on {port}")


class Certificates:
    """An authority, a server certificate for localhost and 127.0.0.1 and a client
    certificate signed by it, and a second authority that signed nothing of these."""

    def __init__(self, folder):
        self.folder = folder
        self.ca, self.ca_key = self._authority("ca", "gris test authority")
        self.other_ca, _ = self._authority("other-ca", "another authority")
        self.server, self.server_key = self._signed(
            "server", "localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1")
        self.client, self.client_key = self._signed("client", "station", None)

    def _path(self, name):
        return os.path.join(self.folder, name)

    def _openssl(self, *args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    def _authority(self, name, subject):
        key, cert = self._path(name + ".key"), self._path(name + ".crt")
        self._openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + subject)
        return cert, key

    def _signed(self, name, common_name, extension):
        key, request, cert = (self._path(name + suffix) for suffix in (".key", ".csr", ".crt"))
        self._openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key, "-out", request, "-subj", "/CN=" + common_name)
        args = ["x509", "-req", "-in", request, "-CA", self.ca, "-CAkey", self.ca_key,
                "-CAcreateserial", "-out", cert, "-days", "2"]
        if extension:
            extension_file = self._path(name + ".ext")
            with open(extension_file, "w") as f:
                f.write(extension + "\n")
            args += ["-extfile", extension_file]
        self._openssl(*args)
        return cert, key


class Broker:
    """mosquitto on a port of its own, configured here. `users` {name: password} makes
    a password file and refuses anonymous clients; `tls` (Certificates) serves TLS,
    asking for a client certificate when `client_certificates`. Sessions and their
    queued messages are kept on disk across a restart (stop, start)."""

    def __init__(self, folder, users=None, tls=None, client_certificates=False, one_in_flight=False):
        self.folder = folder
        self.port = free_port()
        self.process = None
        self.log_path = os.path.join(folder, "mosquitto.log")
        # Started by root, mosquitto becomes another user unless told to stay: it must
        # keep reading and writing the test's own private folder.
        lines = [f"user {pwd.getpwuid(os.getuid()).pw_name}", f"listener {self.port} 127.0.0.1",
                 "persistence true", f"persistence_location {folder}/",
                 "max_queued_messages 0", "log_type all", f"log_dest file {self.log_path}"]
        if one_in_flight:
            # Restarted from its saved sessions, the broker sends again every message it
            # had not seen acknowledged, well beyond its usual 20 in flight: one at a time
            # leaves a subscriber's repeats to gris's own.
            lines.append("max_inflight_messages 1")
        if users:
            password_file = os.path.join(folder, "passwords")
            for number, (name, password) in enumerate(users.items()):
                subprocess.run(["mosquitto_passwd", "-b"] + (["-c"] if number == 0 else [])
                               + [password_file, name, password], check=True, capture_output=True)
            os.chmod(password_file, 0o600)
            lines += ["allow_anonymous false", f"password_file {password_file}"]
        else:
            lines.append("allow_anonymous true")
        if tls:
            lines += [f"cafile {tls.ca}", f"certfile {tls.server}", f"keyfile {tls.server_key}",
                      f"require_certificate {'true' if client_certificates else 'false'}"]
        self.config = os.path.join(folder, "mosquitto.conf")
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.start()

    def start(self):
        self.process = subprocess.Popen([MOSQUITTO, "-c", self.config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wait_for_port(self.port, self.process)

    def stop(self):
        """Ends the broker as a service stop does (SIGTERM): it saves its sessions."""
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
            self.process.stderr.close()

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()


class SilentListener:
    """A port that accepts connections and never says a word."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(8)
        self.port = self.server.getsockname()[1]
        self.accepted = []
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        self.server.settimeout(0.2)
        while self.running:
            try:
                connection, _ = self.server.accept()
                self.accepted.append(connection)
            except OSError:
                pass

    def close(self):
        self.running = False
        self.thread.join(5)
        for connection in self.accepted:
            connection.close()
        self.server.close()


class Message:
    def __init__(self, topic, payload, retain, qos):
        self.topic, self.payload, self.retain, self.qos = topic, payload, retain, qos
        self.at = time.monotonic()

    def json(self):
        return json.loads(self.payload)


class Subscriber:
    """A paho client that keeps every message of `topics`, in arrival order. With a
    `client_id` its session outlives a broker restart (clean session off), so that
    what comes while it reconnects waits for it at the broker."""

    def __init__(self, broker, topics=("gris/#",), client_id=None, username=None,
                 password=None, tls=None):
        self.messages = queue.Queue()
        self.kept = []
        self.client = mqtt.Client(client_id=client_id or "", clean_session=client_id is None,
                                  protocol=mqtt.MQTTv311)
        if username:
            self.client.username_pw_set(username, password)
        if tls:
            self.client.tls_set(ca_certs=tls.ca, certfile=tls.client, keyfile=tls.client_key)
        self.client.reconnect_delay_set(0.1, 0.5)
        self.subscribed = threading.Event()
        self.topics = topics
        self.client.on_connect = self._on_connect
        self.client.on_subscribe = lambda *args: self.subscribed.set()
        self.client.on_message = self._on_message
        self.client.connect("127.0.0.1", broker.port, keepalive=5)
        self.client.loop_start()
        if not self.subscribed.wait(10):
            raise AssertionError("the subscriber was never subscribed")

    def _on_connect(self, client, userdata, flags, rc):
        if rc == 0:
            client.subscribe([(topic, 1) for topic in self.topics])

    def _on_message(self, client, userdata, message):
        self.messages.put(Message(message.topic, message.payload, bool(message.retain),
                                  message.qos))

    def take(self):
        """Every message that has come so far, all those taken before included."""
        while True:
            try:
                self.kept.append(self.messages.get_nowait())
            except queue.Empty:
                return self.kept

    def on(self, topic):
        return [m for m in self.take() if m.topic == topic]

    def wait_for(self, predicate, timeout=20, what="the messages"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate(self.take()):
                return self.kept
            time.sleep(0.05)
        raise AssertionError(f"{what} never came; got {len(self.take())} messages: "
                             + ", ".join(sorted({m.topic for m in self.kept})))

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


class BrokerTest(unittest.TestCase):
    """A test with a broker of its own, anonymous, at `self.url`."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="gris-broker-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.broker = Broker(self.work, one_in_flight=True)
        self.addCleanup(self.broker.stop)
        self.url = f"mqtt://127.0.0.1:{self.broker.port}"


def retained(broker, topics, timeout=5, **kwargs):
    """The retained message of each topic, as a new subscriber gets it: {topic: Message}."""
    got = {}
    done = threading.Event()
    client = mqtt.Client(protocol=mqtt.MQTTv311)
    tls = kwargs.get("tls")
    if tls:
        client.tls_set(ca_certs=tls.ca, certfile=tls.client, keyfile=tls.client_key)

    def on_message(c, userdata, message):
        if message.retain:
            got[message.topic] = Message(message.topic, message.payload, True, message.qos)
        if all(topic in got for topic in topics):
            done.set()

    client.on_connect = lambda c, u, f, rc: c.subscribe([(topic, 1) for topic in topics])
    client.on_message = on_message
    client.connect("localhost" if tls else "127.0.0.1", broker.port, keepalive=5)
    client.loop_start()
    done.wait(timeout)
    client.loop_stop()
    client.disconnect()
    return got


class PublishingRun:
    """gris --port COM40 --no-window [--record] --publish URL [args], its device a
    gris-device with `device_args` (started first unless `device_args` is None), its
    console in a file. stop() ends it as a service stop does; kill() with SIGKILL."""

    def __init__(self, test, url, args=(), device_args=(), record=True, env=None):
        self.test = test
        self.folder = harness.ProgramFolder()
        test.addCleanup(self.folder.close)
        self.work = tempfile.mkdtemp(prefix="gris-publish-")
        test.addCleanup(shutil.rmtree, self.work, True)
        self.device = None
        self.device_path = os.path.join(self.work, "device.txt")
        if device_args is not None:
            self.start_device(*device_args)
        self.runs = os.path.join(self.work, "runs")
        self.console_path = os.path.join(self.work, "console.txt")
        self.errors = None
        argv = [self.folder.program, "--port", "COM40", "--wait-port", "--no-window",
                "--publish", url, *args]
        if record:
            argv += ["--record", self.runs]
        with open(self.console_path, "wb") as console:
            self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=console,
                                            stderr=subprocess.PIPE, env=env or NO_DISPLAY)
        test.addCleanup(self.kill)

    def start_device(self, *args):
        """gris-device with `args` as COM40, started now (gris waits for its port till
        then), its output in a file, which no pipe can hold up."""
        with open(self.device_path, "w") as output:
            self.device = subprocess.Popen(
                [harness.GRIS_DEVICE, "--link", self.folder.program, "--com", "40", *args],
                stdout=output, stderr=subprocess.STDOUT, text=True)
        self.test.addCleanup(harness.stop_process, self.device)
        link = os.path.join(self.folder.path, "ports", "COM40")
        deadline = time.monotonic() + 10
        while not os.path.lexists(link):
            if time.monotonic() > deadline or self.device.poll() is not None:
                self.test.fail("gris-device made no link: " + self.device_output(0))
            time.sleep(0.05)

    def console(self):
        with open(self.console_path, errors="replace") as f:
            return f.read()

    def wait_console(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text not in self.console():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise AssertionError(f"{text!r} never on the console:\n{self.console()}\n"
                                     f"stderr: {self.stderr()}")
            time.sleep(0.05)

    def wait(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("gris did not end:\n" + self.console())

    def stderr(self):
        """What gris wrote on standard error, once it has ended."""
        if self.process.poll() is None:
            return ""
        if self.errors is None:
            self.errors = self.process.stderr.read().decode(errors="replace")
        return self.errors

    def stop(self, timeout=30):
        self.process.send_signal(signal.SIGTERM)
        return self.wait(timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        if self.process.stderr and not self.process.stderr.closed:
            self.process.stderr.close()

    def device_output(self, timeout=60):
        """What the device wrote, once it has ended."""
        self.device.wait(timeout)
        with open(self.device_path) as f:
            return f.read()

    def session(self):
        """The recording's folder."""
        folders = os.listdir(self.runs)
        self.test.assertEqual(len(folders), 1, folders)
        return os.path.join(self.runs, folders[0])

    def rows(self):
        with open(os.path.join(self.session(), "measures.csv"), newline="") as f:
            return list(csv.DictReader(f))

    def session_values(self):
        with open(os.path.join(self.session(), "session.txt")) as f:
            return dict(line.split(" = ", 1) for line in f.read().splitlines())


def assert_row_is(test, message_row, csv_row, where=""):
    """A published row against measures.csv's: the same columns in order, then the
    station; each number the CSV's value, an empty field null, whole true or false."""
    columns = list(csv_row)
    test.assertEqual(list(message_row)[:len(columns)], columns, where)
    for column in columns:
        text, value = csv_row[column], message_row[column]
        if text == "":
            test.assertIsNone(value, f"{where} {column}")
        elif column == "whole":
            test.assertEqual(value, text == "1", f"{where} {column}")
        elif column == "time":
            test.assertEqual(value, text, f"{where} {column}")
        else:
            test.assertEqual(value, float(text) if "." in text or "e" in text else int(text),
                             f"{where} {column}")
            test.assertEqual(type(value), float if "." in text or "e" in text else int,
                             f"{where} {column} {text}")


def tails_ms(device_output):
    """The device's turnaround of each frame (last byte to acknowledgement), in order."""
    tails = []
    for line in device_output.splitlines():
        if line.startswith("frame ") and " tail " in line:
            tails.append(float(line.split(" tail ")[1].split()[0]))
    return tails
