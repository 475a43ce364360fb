#!/usr/bin/python3
"""A subscriber of the tests' own, with Debian's paho-mqtt: prints `ready` once
subscribed, then one line per message: `M <retain 0|1> <topic> <payload>`.

    subscribe.py PORT FILTER [--user U --password P] [--session ID]

--session keeps a persistent session under that client identifier (QoS 1 messages
kept for it by the broker while it is away), reconnecting whenever the link breaks.
"""

import argparse
import sys

import paho.mqtt.client as mqtt


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("filter")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--session")
    args = parser.parse_args()

    client = mqtt.Client(client_id=args.session or "", clean_session=args.session is None)
    if args.user:
        client.username_pw_set(args.user, args.password)
    client.reconnect_delay_set(min_delay=0.1, max_delay=0.5)

    def on_connect(client, userdata, flags, rc):
        if rc == 0:
            client.subscribe(args.filter, qos=1)

    def on_subscribe(client, userdata, mid, granted):
        print("ready", flush=True)

    def on_message(client, userdata, message):
        payload = message.payload.decode("utf-8", "replace")
        print(f"M {int(message.retain)} {message.topic} {payload}", flush=True)

    client.on_connect = on_connect
    client.on_subscribe = on_subscribe
    client.on_message = on_message
    client.connect("127.0.0.1", args.port, keepalive=30)
    client.loop_forever(retry_first_connection=True)


if __name__ == "__main__":
    sys.exit(main())
