"""End to end: gris publishes a run played by gris-device to a real mosquitto, read
by a subscriber of the test's own: every reception once and in order with its
measures.csv row, the retained state a late subscriber gets, offline at the end and
when gris is killed, Home Assistant's discovery, and the same receptions as the live
view's."""

import http.client
import json
import re
import unittest

import mqtt_fixture
from mqtt_fixture import PublishingRun, Subscriber, assert_row_is, retained


class BrokerTest(mqtt_fixture.BrokerTest):
    def subscribe(self, *topics, **kwargs):
        subscriber = Subscriber(self.broker, topics or ("gris/#",), **kwargs)
        self.addCleanup(subscriber.close)
        return subscriber


FRAMES = 40


class PublishedRun(BrokerTest):
    def test_every_reception_at_line_rate_arrives_once_in_order_with_its_row(self):
        subscriber = self.subscribe()
        run = PublishingRun(self, self.url, ("--station", "bench 1", "--frames", str(FRAMES)),
                            ("--count", str(FRAMES), "--interval", "0", "--pace", "4000000",
                             "--size", "64x48", "--fault", "truncate", "--fault-every", "7",
                             "--quiet"))
        self.assertEqual(run.wait(60), 0, run.console() + run.stderr())
        self.assertIn(f"courtier MQTT connecte : {self.url}, sujets gris/bench_1/", run.console())
        rows = run.rows()
        self.assertEqual(len(rows), FRAMES)
        self.assertIn("0", [row["whole"] for row in rows], "failed receptions are published too")
        subscriber.wait_for(lambda m: any(x.topic == "gris/bench_1/status"
                                          and x.payload == b"offline" for x in m),
                            what="status offline")
        receptions = subscriber.on("gris/bench_1/reception")
        self.assertEqual([m.json()["index"] for m in receptions], list(range(1, FRAMES + 1)))
        for message, row in zip(receptions, rows):
            self.assertEqual((message.qos, message.retain), (1, False))
            published = message.json()
            assert_row_is(self, published, row, f"reception {row['index']}")
            self.assertEqual(list(published)[len(row):], ["station"])
            self.assertEqual(published["station"], "bench_1")
        # latest is the station's state: a newer one waiting to be sent replaces it (a
        # backlog sends it once), so each that comes is a reception's row, in order,
        # and the last reception's comes last.
        sent = [m.payload for m in receptions]
        latest = [m.payload for m in subscriber.on("gris/bench_1/latest")]
        for payload in latest:
            self.assertIn(payload, sent)
        ranks = [sent.index(payload) for payload in latest]
        self.assertEqual(ranks, sorted(set(ranks)))
        self.assertEqual(latest[-1], sent[-1])
        # The status: online first, then offline at the end, both retained.
        statuses = [(m.payload, m.retain) for m in subscriber.on("gris/bench_1/status")]
        self.assertEqual(statuses, [(b"online", False), (b"offline", False)])
        self.assertEqual(run.session_values()["published"], str(FRAMES))
        self.assertEqual(run.session_values()["publish_dropped"], "0")
        # offline was gris's own message, not its Last Will: the broker says who sent it.
        client = re.search(r"New client connected from \S+ as (gris-bench_1-[0-9a-f]{8})",
                           self.broker.log()).group(1)
        log = self.broker.log()
        self.assertRegex(log, rf"Received PUBLISH from {client} \(d0, q1, r1, m\d+, "
                              r"'gris/bench_1/status', \.\.\. \(7 bytes\)\)")
        self.assertIn(f"Client {client} disconnected.", log)
        # A subscriber that comes later gets the last state at once.
        state = retained(self.broker, ["gris/bench_1/latest", "gris/bench_1/status",
                                       "gris/bench_1/port"])
        self.assertEqual(state["gris/bench_1/latest"].json()["index"], FRAMES)
        self.assertEqual(state["gris/bench_1/status"].payload, b"offline")
        self.assertEqual(state["gris/bench_1/port"].json(),
                         {"name": "COM40", "connected": True, "text": None})

    def test_a_late_subscriber_gets_the_state_and_sigkill_leaves_offline(self):
        subscriber = self.subscribe()
        run = PublishingRun(self, self.url, ("--station", "st2", "--publish-pictures"),
                            ("--count", "0", "--interval", "50", "--size", "20x10", "--shape",
                             "bar", "--quiet"))
        subscriber.wait_for(lambda m: len([x for x in m if x.topic == "gris/st2/reception"]) >= 3,
                            what="three receptions")
        state = retained(self.broker, ["gris/st2/latest", "gris/st2/status", "gris/st2/port",
                                       "gris/st2/picture"])
        self.assertEqual(state["gris/st2/status"].payload, b"online")
        self.assertEqual(state["gris/st2/port"].json(),
                         {"name": "COM40", "connected": True, "text": None})
        self.assertGreaterEqual(state["gris/st2/latest"].json()["index"], 3)
        picture = state["gris/st2/picture"].payload
        self.assertTrue(picture.startswith(b"P5\n20 10\n255\n"), picture[:20])
        self.assertEqual(len(picture), len(b"P5\n20 10\n255\n") + 200)
        run.process.kill()
        run.process.wait(10)
        subscriber.wait_for(lambda m: m[-1].topic == "gris/st2/status"
                            and m[-1].payload == b"offline", what="the Last Will")
        self.assertEqual(retained(self.broker, ["gris/st2/status"])["gris/st2/status"].payload,
                         b"offline")

    def test_discovery_configs_for_home_assistant_each_reading_its_field(self):
        subscriber = self.subscribe("homeassistant/#", "gris/#")
        run = PublishingRun(self, self.url, ("--station", "st3", "--frames", "2",
                                             "--ha-discovery", "--pixel-size", "5.5"),
                            ("--count", "2", "--interval", "0", "--spot",
                             "major=20,minor=10,angle=30", "--size", "64x64", "--quiet"))
        self.assertEqual(run.wait(60), 0, run.console() + run.stderr())
        configs = {m.topic: m for m in subscriber.take() if m.topic.startswith("homeassistant/")}
        columns = run.rows()[0].keys()
        measures = list(columns)[6:]
        self.assertEqual(sorted(configs), sorted(f"homeassistant/sensor/gris_st3_{c}/config"
                                                 for c in measures))
        latest = retained(self.broker, ["gris/st3/latest"])["gris/st3/latest"].json()
        row = run.rows()[-1]
        for topic, message in configs.items():
            config = message.json()
            for key in ("name", "unique_id", "state_topic", "value_template", "state_class",
                        "availability_topic", "payload_available", "payload_not_available",
                        "device"):
                self.assertIn(key, config, topic)
            self.assertEqual(config["state_topic"], "gris/st3/latest")
            self.assertEqual(config["availability_topic"], "gris/st3/status")
            self.assertEqual((config["payload_available"], config["payload_not_available"]),
                             ("online", "offline"))
            self.assertEqual(config["state_class"], "measurement")
            self.assertEqual(config["unique_id"], topic.split("/")[2])
            self.assertEqual(config["device"]["identifiers"], ["gris_st3"])
            self.assertEqual(config["device"]["manufacturer"], "gris")
            self.assertIn("model", config["device"])
            column = topic.split("/")[2][len("gris_st3_"):]
            rendered = render_template(config["value_template"], latest)
            if row[column] == "":
                self.assertEqual(rendered, "None", topic)
            else:
                self.assertEqual(float(rendered), float(row[column]), topic)
        for topic, message in retained(self.broker, list(configs)).items():
            self.assertEqual(message.payload, configs[topic].payload, topic)
        units = {topic.split("/")[2][len("gris_st3_"):]: m.json().get("unit_of_measurement")
                 for topic, m in configs.items()}
        self.assertEqual((units["gx"], units["surf"], units["angle_deg"], units["beam_x_um"],
                          units["eccentricity"]), ("px", "px²", "°", "µm", None))

    def test_the_configs_are_sent_again_when_home_assistant_is_back(self):
        subscriber = self.subscribe("ha/sensor/#")
        run = PublishingRun(self, self.url, ("--station", "st4", "--ha-discovery", "ha"),
                            ("--count", "1", "--quiet"))
        subscriber.wait_for(lambda m: len(m) == 19, what="the 19 configs")
        home_assistant = Subscriber(self.broker, ("ha/nothing",))
        self.addCleanup(home_assistant.close)
        home_assistant.client.publish("ha/status", "online", qos=1).wait_for_publish()
        subscriber.wait_for(lambda m: len(m) == 38, what="the configs again")
        self.assertEqual(run.stop(), 0)

    def test_the_live_view_and_the_broker_see_the_same_receptions(self):
        subscriber = self.subscribe()
        # No --frames: the run, and its server, must outlive the reading of its API.
        run = PublishingRun(self, self.url, ("--station", "st5", "--serve", "0"),
                            ("--count", "6", "--interval", "20", "--fault", "truncate",
                             "--fault-every", "4", "--quiet"))
        run.wait_console("vue en direct : http://")
        port = int(re.search(r"vue en direct : http://127\.0\.0\.1:(\d+)/", run.console()).group(1))
        subscriber.wait_for(lambda m: len([x for x in m if x.topic == "gris/st5/reception"]) == 6,
                            what="six receptions")
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", "/api/history.json")
        page_rows = json.loads(connection.getresponse().read())
        connection.request("GET", "/api/status.json")
        status = json.loads(connection.getresponse().read())
        connection.close()
        published = [m.json() for m in subscriber.on("gris/st5/reception")]
        self.assertEqual(len(page_rows), 6)
        for page_row, message in zip(page_rows, published):
            self.assertEqual({k: v for k, v in page_row.items()
                              if k not in ("texts", "short_texts")},
                             {k: v for k, v in message.items() if k != "station"})
        self.assertEqual(list(status)[-2:], ["published", "publish_dropped"])
        self.assertEqual(status["publish_dropped"], 0)
        self.assertEqual(run.stop(), 0)
        self.assertEqual(run.session_values()["published"], "6")


def render_template(template, message):
    """What Home Assistant's template `{{ value_json.FIELD }}` renders of a JSON message:
    the field's Python value as text ("None" for null, which it takes for no value)."""
    match = re.fullmatch(r"\{\{ value_json\.([a-z0-9_]+) \}\}", template)
    if not match:
        raise AssertionError(f"not a template of one field: {template!r}")
    return str(message[match.group(1)])


if __name__ == "__main__":
    unittest.main()
