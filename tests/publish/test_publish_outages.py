"""End to end: the broker away while gris publishes. Stopped for 10 s and started
again while frames flow, every reception arrives in order and the device is answered
as fast as before; more receptions than --publish-queue while it is away, the newest
arrive and the others are counted; a broker started after gris is waited for.

The subscriber's session outlives the broker's restart (mosquitto keeps it on disk),
so that what gris sends as soon as it is back waits for the subscriber at the broker.
"""

import statistics
import time
import unittest

from mqtt_fixture import BrokerTest, PublishingRun, Subscriber, tails_ms


def indexes(messages):
    return [m.json()["index"] for m in messages]


def without_repeats(values):
    """A QoS 1 message in flight when the connection broke may come twice; a consumer
    drops a row whose index it has seen."""
    seen, kept = set(), []
    for value in values:
        if value not in seen:
            seen.add(value)
            kept.append(value)
    return kept


class BrokerAway(BrokerTest):
    def setUp(self):
        super().setUp()
        self.subscriber = Subscriber(self.broker, ("gris/#",), client_id="gris-test-subscriber")
        self.addCleanup(self.subscriber.close)

    def receptions(self, station):
        return indexes(self.subscriber.on(f"gris/{station}/reception"))

    def test_a_broker_restarted_while_frames_flow_loses_nothing_and_holds_nothing_up(self):
        run = PublishingRun(self, self.url, ("--station", "st1"),
                            ("--count", "600", "--interval", "30", "--size", "64x64"))
        self.subscriber.wait_for(lambda m: len(self.receptions("st1")) >= 20,
                                 what="20 receptions")
        self.broker.stop()
        run.wait_console("courtier MQTT perdu : " + self.url)
        time.sleep(10)
        self.broker.start()
        run.wait_console("courtier MQTT retrouve : " + self.url, timeout=40)
        last_before = max(self.receptions("st1"))
        self.subscriber.wait_for(lambda m: len(set(self.receptions("st1"))) >= last_before + 20,
                                 timeout=30, what="20 receptions after the restart")
        device = run.device_output(timeout=90)
        self.assertIn("summary frames 600 ack1 600 ", device)
        self.assertEqual(run.stop(), 0, run.stderr())
        rows = run.rows()
        self.subscriber.wait_for(lambda m: set(self.receptions("st1")) >= set(range(1, len(rows) + 1)),
                                 what="every reception recorded")
        received = self.receptions("st1")
        self.assertEqual(without_repeats(received), list(range(1, len(rows) + 1)))
        # A repeat is one sent again after the cut: it comes again later, never out of order
        # with what the broker had not seen.
        # (up to 20 of gris's in flight, and the broker's one).
        self.assertLessEqual(len(received) - len(rows), 21, received)
        session = run.session_values()
        self.assertEqual((session["published"], session["publish_dropped"]), (str(len(rows)), "0"))
        # The device was answered as fast while the broker was away as before.
        tails = tails_ms(device)
        self.assertGreaterEqual(len(tails), len(rows) - 1)
        before, during = tails[:20], tails[25:len(tails) - 25]
        self.assertGreater(len(during), 100, "frames flowed while the broker was away")
        self.assertLess(statistics.median(during), 3 * statistics.median(before) + 2,
                        (statistics.median(before), statistics.median(during)))
        self.assertLess(max(during), 500, "no frame waited on the network")

    def test_more_receptions_than_the_queue_while_away_the_newest_arrive(self):
        run = PublishingRun(self, self.url, ("--station", "st2", "--publish-queue", "5"),
                            device_args=None)
        run.wait_console("courtier MQTT connecte : " + self.url)
        self.broker.stop()
        run.wait_console("courtier MQTT perdu : " + self.url)
        run.start_device("--count", "20", "--interval", "0", "--quiet")
        self.assertIn("summary frames 20 ack1 20 ", run.device_output())
        self.broker.start()
        self.subscriber.wait_for(lambda m: 20 in self.receptions("st2"), timeout=40,
                                 what="the last reception")
        self.assertEqual(run.stop(), 0, run.stderr())
        self.assertEqual(without_repeats(self.receptions("st2")), [16, 17, 18, 19, 20])
        session = run.session_values()
        self.assertEqual((session["receptions"], session["published"], session["publish_dropped"]),
                         ("20", "5", "15"))

    def test_gris_started_before_the_broker_waits_for_it(self):
        self.broker.stop()
        run = PublishingRun(self, self.url, ("--station", "st3"),
                            ("--count", "5", "--interval", "0", "--quiet"))
        run.wait_console("courtier MQTT : en attente de " + self.url + " (injoignable : ")
        self.assertIn("summary frames 5 ack1 5 ", run.device_output())
        self.broker.start()
        run.wait_console("courtier MQTT trouve : " + self.url, timeout=40)
        self.subscriber.wait_for(lambda m: len(set(self.receptions("st3"))) == 5,
                                 what="the five receptions")
        self.assertEqual(run.stop(), 0, run.console() + run.stderr())
        self.assertEqual(without_repeats(self.receptions("st3")), [1, 2, 3, 4, 5])
        self.assertEqual(run.session_values()["published"], "5")


if __name__ == "__main__":
    unittest.main()
