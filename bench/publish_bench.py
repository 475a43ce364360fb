"""Publishing to an MQTT broker, for bench/bench.py: each figure beside its yardstick
in the same run, in alternating rounds: the turnaround publishing to a local broker
against not publishing, on frames a few milliseconds apart and on frames back to back; the delay from a frame's last byte to its `reception`
message at a subscriber; the CPU at 4 000 000 baud publishing against not; and a
fleet of stations into one broker restarted in the middle, every reception checked
at the subscriber. The broker is Debian's mosquitto, started here on a free port
(tests/publish/mqtt_fixture.py), the subscriber Debian's paho-mqtt."""

import calendar
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "publish"))
import mqtt_fixture  # noqa: E402 (the broker of the tests)
import paho.mqtt.client as mqtt  # noqa: E402

LINE_BAUD = 4000000
TURNAROUND_GOAL = 1.2
CPU_GOAL = 1.3
DELAY_MEDIAN_GOAL_MS = 5
DELAY_P99_GOAL_MS = 20
# From an answer to the next frame in the judged turnaround: still 30 times the frame
# rate of a 255 x 255 picture at 4 000 000 baud, and time enough for a frame's
# publishing to be done before the next one's last byte, as on any real line. Back to
# back over a pseudo-terminal, the device, gris, the broker and the subscriber share
# two cores: that turnaround measures their sharing, printed beside without a goal.
SPACED_INTERVAL_MS = 5
SPACED_FRAMES = 400
FLEET_STATIONS = 20
FLEET_RATE = 10  # frames a second, each station
FLEET_SECONDS = 60


class Arrivals:
    """A subscriber to `topic_filter` that keeps the arrival time (monotonic and wall
    clock) of each message, with its JSON payload. With `session` its session
    outlives a broker restart."""

    def __init__(self, port, topic_filter, session=None):
        self.lock = threading.Lock()
        self.messages = []  # (monotonic, wall clock, topic, payload as a dict)
        self.client = mqtt.Client(client_id=session or "", clean_session=session is None,
                                  protocol=mqtt.MQTTv311)
        self.client.reconnect_delay_set(0.1, 0.5)
        subscribed = threading.Event()
        self.client.on_connect = lambda c, u, f, rc: rc == 0 and c.subscribe(topic_filter, 1)
        self.client.on_subscribe = lambda *args: subscribed.set()
        self.client.on_message = self._on_message
        self.client.connect("127.0.0.1", port, keepalive=5)
        self.client.loop_start()
        if not subscribed.wait(10):
            raise RuntimeError("the bench's subscriber was never subscribed")

    def _on_message(self, client, userdata, message):
        arrived, wall = time.monotonic(), time.time()
        with self.lock:
            self.messages.append((arrived, wall, message.topic, json.loads(message.payload)))

    def count(self):
        with self.lock:
            return len(self.messages)

    def taken(self):
        with self.lock:
            return list(self.messages)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


def row_seconds(text):
    """A row's `time` (UTC, ISO 8601 with milliseconds) as seconds since the epoch."""
    stamp, _, fraction = text.rstrip("Z").partition(".")
    whole = calendar.timegm(time.strptime(stamp, "%Y-%m-%dT%H:%M:%S"))
    return whole + (float("0." + fraction) if fraction else 0.0)


class PublishBench:
    """`bench` is bench.py's Bench, `frame_run` its FrameRun, `cpu_seconds(pid)` the
    CPU time a process has taken."""

    def __init__(self, bench, frame_run, cpu_seconds):
        self.bench = bench
        self.frame_run = frame_run
        self.cpu_seconds = cpu_seconds
        self.h = bench.harness
        self.results = bench.results
        self.broker = None

    def publish_args(self, station="bench", prefix="bench"):
        return ["--publish", f"mqtt://127.0.0.1:{self.broker.port}/{prefix}", "--station", station]

    def start_broker(self):
        folder = tempfile.mkdtemp(dir=self.bench.work, prefix="broker-")
        self.broker = mqtt_fixture.Broker(folder)
        self.bench.children.append(BrokerChild(self.broker))

    def start_gris(self, folder, publish, extra=()):
        args = ["--port", "COM40", *extra, *(self.publish_args() if publish else [])]
        gris = self.h.Gris(folder, env=self.bench.xvfb.env, args=args)
        self.bench.children.append(gris)
        return gris

    def end_gris(self, gris):
        gris.type("Q")
        if gris.wait(30) != 0:
            raise RuntimeError("gris did not end cleanly")
        gris.kill()

    # -- the turnaround, publishing or not -------------------------------------------

    def turnaround_round(self, publish, frames, interval_ms):
        folder = self.h.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
        self.bench.children.append(folder)
        subscriber = Arrivals(self.broker.port, "bench/+/reception") if publish else None
        device, lines = self.bench.start_device(folder.program, 40, frames, attach_delay_ms=1000,
                                                interval_ms=interval_ms)
        gris = self.start_gris(folder, publish)
        run = self.frame_run.collect(lines)
        device.wait(10)
        if run.bad or len(run.tails) != frames:
            raise RuntimeError(f"gris did not acknowledge every frame: {run.summary}")
        if subscriber is not None:
            deadline = time.monotonic() + 20
            while subscriber.count() < frames and time.monotonic() < deadline:
                time.sleep(0.05)
            subscriber.close()
            if subscriber.count() != frames:
                raise RuntimeError(f"{subscriber.count()} reception messages for {frames} frames")
        self.end_gris(gris)
        folder.close()
        return run.tails

    def turnaround(self, key, frames, interval_ms):
        without, publishing = [], []
        for number in range(self.bench.args.rounds):
            order = (False, True) if number % 2 == 0 else (True, False)
            for publish in order:
                tails = self.turnaround_round(publish, frames, interval_ms)
                (publishing if publish else without).extend(tails)
            print(f"bench: publishing round {number + 1}, {interval_ms} ms apart: turnaround "
                  f"median {statistics.median(without):.3f} ms without, "
                  f"{statistics.median(publishing):.3f} ms publishing", flush=True)
        self.results[key] = (without, publishing)

    # -- from a frame's last byte to its reception message ------------------------------

    def message_delay(self):
        """The bench plays the device on a pseudo-terminal: from the time it writes the
        last byte of a 255 x 255 frame (the others written and taken in before) to the
        time the subscriber has the frame's `reception` message, on the same clock."""
        folder = self.h.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
        self.bench.children.append(folder)
        device = self.h.Device()
        self.bench.children.append(device)
        folder.link_port(40, device.slave_name)
        subscriber = Arrivals(self.broker.port, "bench/+/reception")
        gris = self.start_gris(folder, True)
        sent = self.bench.timed_frames(device)
        deadline = time.monotonic() + 10
        while subscriber.count() < len(sent) and time.monotonic() < deadline:
            time.sleep(0.05)
        subscriber.close()
        self.end_gris(gris)
        folder.close()
        arrived = {int(payload["index"]): when for when, _, _, payload in subscriber.taken()}
        missing = [n for n in sent if n not in arrived]
        if missing:
            raise RuntimeError(f"no reception message for frames {missing[:10]}")
        self.results["publish_delays"] = [1000 * (arrived[n] - sent[n]) for n in sent]

    # -- the CPU at line rate, publishing or not ----------------------------------------

    def line_rate_round(self, publish, recording):
        """With `recording`, both ways record, as a station often does: the rows'
        measures (the beam's passes among them) are then made either way, and what is
        left is publishing's own cost. Without, the run publishing makes those rows for
        the broker alone, and the bare run makes none."""
        folder = self.h.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
        self.bench.children.append(folder)
        device, lines = self.bench.paced_device(folder.program, 40, LINE_BAUD)
        extra = ["--record", tempfile.mkdtemp(dir=self.bench.work, prefix="rec-")] if recording else []
        gris = self.start_gris(folder, publish, extra)
        lines.until("port attached")
        cpu, _ = self.bench.cpu_while(gris.pid)
        frames = self.bench.acknowledged(device, lines)
        self.end_gris(gris)
        folder.close()
        return cpu, frames

    def line_rate(self):
        turns = []
        for number in range(self.bench.args.line_turns):
            order = (False, True) if number % 2 == 0 else (True, False)
            turn = {(publish, recording): self.line_rate_round(publish, recording)
                    for recording in (True, False) for publish in order}
            print(f"bench: publishing turn {number + 1}: CPU recording {turn[False, True][0]:.2f} % "
                  f"without ({turn[False, True][1]} frames), {turn[True, True][0]:.2f} % "
                  f"publishing ({turn[True, True][1]} frames); not recording "
                  f"{turn[False, False][0]:.2f} % without, {turn[True, False][0]:.2f} % "
                  "publishing", flush=True)
            turns.append(turn)
        self.results["publish_line"] = turns

    # -- a fleet of stations into one broker, restarted in the middle -------------------

    def fleet(self):
        frames = FLEET_RATE * FLEET_SECONDS
        subscriber = Arrivals(self.broker.port, "fleet/+/reception", session="gris-bench-fleet")
        stations, devices = [], []
        for number in range(FLEET_STATIONS):
            folder = self.h.ProgramFolder(settings="ECHELLE = 1\nVITESSE = 115200\n")
            self.bench.children.append(folder)
            device = subprocess.Popen(
                [self.bench.device, "--link", folder.program, "--com", "40", "--size", "64x64",
                 "--interval", str(1000 // FLEET_RATE), "--count", str(frames),
                 "--attach-delay", "1000", "--ack-timeout", "5000"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            self.bench.children.append(device)
            devices.append(device)
            # Its console lines go nowhere: nothing would read them from a terminal.
            gris = subprocess.Popen(
                [folder.program, "--port", "COM40", "--wait-port", "--no-window",
                 *self.publish_args(f"s{number:02d}", "fleet")],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.bench.children.append(gris)
            stations.append((gris, folder))
        time.sleep(1.5)
        start = time.monotonic()
        station_cpu = sum(self.cpu_seconds(g.pid) for g, _ in stations)
        broker_cpu = self.cpu_seconds(self.broker.process.pid)
        time.sleep(FLEET_SECONDS / 2)
        broker_cpu = self.cpu_seconds(self.broker.process.pid) - broker_cpu
        self.broker.stop()
        self.broker.start()
        restarted = self.cpu_seconds(self.broker.process.pid)
        # The frames each device had acknowledged 255 1, from its summary line (a
        # loaded machine may pace them below FLEET_RATE).
        acknowledged = []
        for device in devices:
            output, _ = device.communicate(timeout=3 * FLEET_SECONDS)
            summary = [line for line in output.splitlines() if line.startswith("summary ")]
            words = summary[-1].split() if summary else []
            acknowledged.append(int(words[words.index("ack1") + 1]) if "ack1" in words else 0)
        elapsed = time.monotonic() - start
        station_cpu = sum(self.cpu_seconds(g.pid) for g, _ in stations) - station_cpu
        broker_cpu += self.cpu_seconds(self.broker.process.pid) - restarted
        expected = sum(acknowledged)
        deadline = time.monotonic() + 60
        while subscriber.count() < expected and time.monotonic() < deadline:
            time.sleep(0.2)
        time.sleep(1)
        subscriber.close()
        for gris, folder in stations:
            gris.terminate()  # a normal end, as Q
            if gris.wait(30) != 0:
                raise RuntimeError("a station did not end cleanly")
            folder.close()
        by_station, delays = {}, []
        for _, wall, _, payload in subscriber.taken():
            by_station.setdefault(payload["station"], []).append(int(payload["index"]))
            delays.append(1000 * (wall - row_seconds(payload["time"])))
        complete = True
        again = 0
        for number in range(FLEET_STATIONS):
            seen, first = set(), []
            for index in by_station.get(f"s{number:02d}", []):
                if index in seen:
                    again += 1
                else:
                    seen.add(index)
                    first.append(index)
            complete = complete and first == list(range(1, acknowledged[number] + 1))
        self.results["publish_fleet"] = {
            "complete": complete, "messages": len(delays), "again": again,
            "expected": expected, "delays": delays, "seconds": elapsed,
            "station_cpu": 100 * station_cpu / elapsed / FLEET_STATIONS,
            "broker_cpu": 100 * broker_cpu / elapsed}

    def run(self):
        self.start_broker()
        print(f"bench: publishing, turnaround in {self.bench.args.rounds} rounds of "
              f"{SPACED_FRAMES} frames {SPACED_INTERVAL_MS} ms apart each way, then of "
              f"{self.bench.args.frames} frames back to back...", flush=True)
        self.turnaround("publish_tails", SPACED_FRAMES, SPACED_INTERVAL_MS)
        self.turnaround("publish_tails_flood", self.bench.args.frames, 0)
        print("bench: publishing, delay from a frame's last byte to its message...", flush=True)
        self.message_delay()
        print(f"bench: publishing, CPU at {LINE_BAUD} baud, {self.bench.args.line_turns} turns "
              "each way...", flush=True)
        self.line_rate()
        print(f"bench: publishing, a fleet of {FLEET_STATIONS} stations at {FLEET_RATE} "
              f"frames/s for {FLEET_SECONDS} s, the broker restarted midway...", flush=True)
        self.fleet()

    def rows(self, row, quantile):
        r = self.results
        if "publish_tails" in r:
            without, publishing = r["publish_tails"]
            ours, theirs = statistics.median(publishing), statistics.median(without)
            row("publishing: turnaround",
                f"median {ours:.3f} ms publishing to a local broker against {theirs:.3f} ms "
                f"without ({ours / theirs:.2f}x; {len(publishing)} frames each, the next "
                f"{SPACED_INTERVAL_MS} ms after an answer)",
                f"at most {TURNAROUND_GOAL:g}x without", ours <= TURNAROUND_GOAL * theirs)
        if "publish_tails_flood" in r:
            without, publishing = r["publish_tails_flood"]
            ours, theirs = statistics.median(publishing), statistics.median(without)
            row("publishing: turnaround, back to back",
                f"median {ours:.3f} ms publishing against {theirs:.3f} ms without "
                f"({ours / theirs:.2f}x; {len(publishing)} frames each, the device, gris, the "
                "broker and the subscriber sharing two cores)",
                "none: it measures the sharing of the cores (the CPU row)", None)
        if "publish_delays" in r:
            delays = r["publish_delays"]
            median, p99 = statistics.median(delays), quantile(delays, 0.99)
            row("publishing: last byte of a frame to its message",
                f"median {median:.2f} ms, p99 {p99:.2f} ms over {len(delays)} frames of "
                "255 x 255 (a subscriber on the same machine)",
                f"median under {DELAY_MEDIAN_GOAL_MS} ms, p99 under {DELAY_P99_GOAL_MS} ms",
                median < DELAY_MEDIAN_GOAL_MS and p99 < DELAY_P99_GOAL_MS)
        if "publish_line" in r:
            turns = r["publish_line"]

            def ratios(recording):
                return [t[True, recording][0] / t[False, recording][0]
                        if t[False, recording][0] > 0 else float("inf") for t in turns]

            def medians(publish, recording):
                return statistics.median(t[publish, recording][0] for t in turns)

            kept = ratios(True)
            middle = statistics.median(kept)
            bare = statistics.median(ratios(False))
            row("publishing: CPU at 4 000 000 baud",
                f"{min(kept):.2f} / {middle:.2f} / {max(kept):.2f}x without, both recording "
                f"(min / median / max of {len(turns)} turns; medians {medians(True, True):.2f} % "
                f"of a core publishing, {medians(False, True):.2f} % without); not recording: "
                f"{bare:.2f}x ({medians(True, False):.2f} % against {medians(False, False):.2f} %, "
                "the rows' measures, the beam's among them, made for the broker alone)",
                f"at most {CPU_GOAL:g}x without (median turn, both recording)", middle <= CPU_GOAL)
        if "publish_fleet" in r:
            fleet = r["publish_fleet"]
            delays = fleet["delays"]
            row(f"publishing: fleet of {FLEET_STATIONS}, broker restarted",
                f"{fleet['messages']} reception messages for {fleet['expected']} frames "
                f"({fleet['expected'] / FLEET_STATIONS / fleet['seconds']:.1f} frames/s a "
                f"station over {fleet['seconds']:.0f} s), "
                f"{'every one in order' if fleet['complete'] else 'SOME MISSING OR OUT OF ORDER'}"
                f" ({fleet['again']} again after the restart); delay median "
                f"{statistics.median(delays):.1f} ms, p99 {quantile(delays, 0.99):.1f} ms; CPU "
                f"{fleet['station_cpu']:.2f} % of a core a station, broker {fleet['broker_cpu']:.2f} %",
                "every reception, in order", fleet["complete"])


class BrokerChild:
    """The broker among the bench's children, stopped at the end."""

    def __init__(self, broker):
        self.broker = broker

    def close(self):
        self.broker.stop()
