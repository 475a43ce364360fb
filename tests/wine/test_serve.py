"""gris.exe --serve under Wine: the live view's server of the Windows build answers a
client of this machine with the run's state and its last reception."""

import http.client
import json
import re
import unittest

import wine_harness

from test_instrument import ACK_WHOLE, BAR

SESSION = None


def setUpModule():
    global SESSION
    SESSION = wine_harness.WineSession(pty_ports=["COM40"])


def tearDownModule():
    SESSION.close()


def get_json(port, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        return response.status, json.loads(response.read())
    finally:
        connection.close()


class ServeTest(unittest.TestCase):
    def test_status_and_latest_reception_from_the_windows_build(self):
        device = SESSION.ports["COM40"].device
        gris = wine_harness.TmuxConsole(SESSION, [SESSION.program_folder(), "--port", "COM40",
                                                  "--no-window", "--serve", "0"])
        self.addCleanup(gris.close)
        text = gris.expect("Port serie : COM40", timeout=60)
        port = int(re.search(r"vue en direct : http://127\.0\.0\.1:(\d+)/", text).group(1))

        self.assertEqual(get_json(port, "/api/latest.json"),
                         (404, {"error": "no reception yet"}))
        device.send(BAR.frame())
        self.assertEqual(device.read(2, timeout=10), ACK_WHOLE)
        status, state = get_json(port, "/api/status.json")
        self.assertEqual(status, 200)
        self.assertEqual({key: state[key] for key in ("port", "receptions", "whole", "failed",
                                                      "connected")},
                         {"port": "COM40", "receptions": 1, "whole": 1, "failed": 0,
                          "connected": True})
        status, latest = get_json(port, "/api/latest.json")
        self.assertEqual((status, latest["index"], latest["whole"], latest["gx"], latest["gy"],
                          latest["surf"]), (200, 1, True, 9.5, 11.5, 40))
        # The texts of the window, with the user's decimal separator, which gris.exe says.
        point = state["decimal_separator"]
        self.assertEqual({key: latest["texts"][key] for key in ("gx", "gy", "surf", "message")},
                         {"gx": f"9{point}5", "gy": f"11{point}5", "surf": "40",
                          "message": "acquisition reussie 1200 byte recus"})
        # The page's modules are built into gris.exe too.
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
        try:
            connection.request("GET", "/state.js")
            response = connection.getresponse()
            self.assertEqual((response.status, response.getheader("Content-Type")),
                             (200, "text/javascript; charset=utf-8"))
            self.assertIn(b"export const state", response.read())
        finally:
            connection.close()

        gris.type("q")
        self.assertEqual(gris.wait(), 0)


if __name__ == "__main__":
    unittest.main()
