"""gris.exe refuses --publish, and every option beside it, with the one line that says
why: Debian has no MQTT client library for Windows."""

import subprocess
import unittest

import wine_harness

SESSION = None
REFUSAL = ("gris: --publish is not available in the Windows build: Debian has no MQTT client "
           "library for it\n")


def setUpModule():
    global SESSION
    SESSION = wine_harness.WineSession()


def tearDownModule():
    SESSION.close()


class PublishRefused(unittest.TestCase):
    def run_gris(self, *args):
        done = subprocess.run(["wine", SESSION.program_folder(), *args], env=SESSION.env,
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout.replace("\r\n", "\n"), done.stderr.replace("\r\n", "\n")

    def test_publishing_is_refused_with_its_reason(self):
        for args in (("--port", "COM40", "--no-window", "--publish", "mqtt://broker.lab"),
                     ("--publish=mqtts://broker.lab",),
                     ("--station", "line-2"),
                     ("--port", "COM40", "--ha-discovery"),
                     ("--publish-password-file", "password.txt")):
            with self.subTest(args=args):
                self.assertEqual(self.run_gris(*args), (2, "", REFUSAL))

    def test_the_help_offers_no_publishing(self):
        status, help_text, _ = self.run_gris("--help")
        self.assertEqual(status, 0)
        self.assertNotIn("--publish", help_text)
        self.assertNotIn("--station", help_text)


if __name__ == "__main__":
    unittest.main()
