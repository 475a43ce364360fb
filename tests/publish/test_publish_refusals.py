"""End to end: brokers that refuse or never answer. A wrong password and a server
certificate from another authority end gris at its start with status 1 and one line;
the right password and certificates publish; a listener that accepts and never
answers leaves the run going, and the console says so."""

import os
import shutil
import tempfile
import time
import unittest

import mqtt_fixture
from mqtt_fixture import (Broker, Certificates, PublishingRun, SilentListener, Subscriber,
                          retained)


class Refusals(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="gris-broker-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def env(self, **values):
        return dict(mqtt_fixture.NO_DISPLAY, **values)

    def assert_ended_at_start(self, run, line):
        self.assertEqual(run.wait(30), 1, run.console())
        self.assertEqual(run.stderr(), "gris: " + line + "\n")
        self.assertNotIn("Port serie", run.console(), "ended before its first frame")
        self.assertFalse(os.path.exists(run.runs), "no recording begun")

    def test_a_wrong_password_ends_the_run_and_the_right_one_publishes(self):
        broker = Broker(self.work, users={"gris": "right horse"})
        self.addCleanup(broker.stop)
        url = f"mqtt://gris@127.0.0.1:{broker.port}"
        run = PublishingRun(self, url, ("--station", "st1"), ("--count", "1", "--quiet"),
                            env=self.env(GRIS_MQTT_PASSWORD="wrong horse"))
        self.assert_ended_at_start(
            run, f"the broker at mqtt://127.0.0.1:{broker.port} refused the user name or password")
        self.assertNotIn("wrong horse", run.console())

        password_file = os.path.join(self.work, "password")
        with open(password_file, "w") as f:
            f.write("right horse\n")
        subscriber = Subscriber(broker, username="gris", password="right horse")
        self.addCleanup(subscriber.close)
        run = PublishingRun(self, url, ("--station", "st1", "--frames", "1",
                                        "--publish-password-file", password_file),
                            ("--count", "1", "--quiet"),
                            env=self.env(GRIS_MQTT_PASSWORD="wrong horse"))
        self.assertEqual(run.wait(30), 0, run.console() + run.stderr())
        subscriber.wait_for(lambda m: any(x.topic == "gris/st1/reception" for x in m),
                            what="the reception")
        self.assertNotIn("right horse", run.console())
        with open(os.path.join(run.session(), "session.txt")) as f:
            self.assertNotIn("horse", f.read())

    def test_tls_with_the_right_authority_and_a_client_certificate_publishes(self):
        certificates = Certificates(self.work)
        broker = Broker(self.work, tls=certificates, client_certificates=True)
        self.addCleanup(broker.stop)
        url = f"mqtts://localhost:{broker.port}"
        tls = ("--publish-ca", certificates.ca, "--publish-cert", certificates.client,
               "--publish-key", certificates.client_key)
        run = PublishingRun(self, url, ("--station", "st2", "--frames", "2", *tls),
                            ("--count", "2", "--interval", "0", "--quiet"))
        self.assertEqual(run.wait(30), 0, run.console() + run.stderr())
        self.assertIn(f"courtier MQTT connecte : mqtts://localhost:{broker.port}", run.console())
        state = retained(broker, ["gris/st2/latest", "gris/st2/status"], tls=certificates)
        self.assertEqual(state["gris/st2/latest"].json()["index"], 2)
        self.assertEqual(state["gris/st2/status"].payload, b"offline")

    def test_a_server_certificate_from_another_authority_ends_the_run(self):
        certificates = Certificates(self.work)
        broker = Broker(self.work, tls=certificates)
        self.addCleanup(broker.stop)
        run = PublishingRun(self, f"mqtts://127.0.0.1:{broker.port}",
                            ("--station", "st3", "--publish-ca", certificates.other_ca),
                            ("--count", "1", "--quiet"))
        self.assertEqual(run.wait(30), 1, run.console())
        self.assertRegex(run.stderr(),
                         rf"^gris: the TLS connection to the broker at mqtts://127.0.0.1:"
                         rf"{broker.port} failed on a certificate: .+ \(--publish-ca names the "
                         r"authority of the broker's certificate\)\n$")
        self.assertNotIn("Port serie", run.console())

    def test_a_listener_that_never_answers_leaves_the_run_going(self):
        listener = SilentListener()
        self.addCleanup(listener.close)
        url = f"mqtt://127.0.0.1:{listener.port}"
        run = PublishingRun(self, url, ("--station", "st4"),
                            ("--count", "3", "--interval", "0", "--quiet"))
        run.wait_console(f"courtier MQTT : en attente de {url} (pas encore de reponse)")
        self.assertIn("summary frames 3 ack1 3 ", run.device_output())
        run.wait_console(f"courtier MQTT : en attente de {url} (pas de reponse), nouvel essai",
                         timeout=30)
        started = time.monotonic()
        self.assertEqual(run.stop(), 0, run.stderr())
        self.assertLess(time.monotonic() - started, 10, "the end waits a few seconds at most")
        self.assertEqual(run.session_values()["receptions"], "3")
        self.assertEqual(run.session_values()["published"], "0")


if __name__ == "__main__":
    unittest.main()
