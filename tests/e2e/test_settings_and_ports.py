"""--settings and --ports: gris copied alone into a folder, with neither a settings
file nor a ports folder beside it (as an installed gris in /usr/bin), reads the
settings file and the port links it is given, from a folder of the user's own."""

import os
import shutil
import tempfile
import types
import unittest

import harness

COM = 250  # above the numbers the machine's own serial devices take


class SettingsAndPortsOfTheirOwn(unittest.TestCase):
    def setUp(self):
        self.program_dir = tempfile.mkdtemp(prefix="gris-alone-")
        self.addCleanup(shutil.rmtree, self.program_dir, ignore_errors=True)
        self.program = os.path.join(self.program_dir, "gris")
        shutil.copy2(harness.GRIS, self.program)
        self.config = tempfile.mkdtemp(prefix="gris-config-")
        self.addCleanup(shutil.rmtree, self.config, ignore_errors=True)
        self.settings = os.path.join(self.config, "gris.ini")
        with open(self.settings, "w") as f:
            f.write("# the user's own settings\n"
                    "ECHELLE = $2\n"
                    "vitesse = 115200\n"
                    'COMMANDE = "reglages de l\'utilisateur"\n'
                    "Grille = %1\n"
                    "IMAGE = &2\n")
        self.ports = os.path.join(self.config, "ports")
        os.mkdir(self.ports)
        self.device = harness.Device()
        self.addCleanup(self.device.close)
        os.symlink(self.device.slave_name, os.path.join(self.ports, f"COM{COM}"))

    def start(self, *args):
        gris = harness.Gris(types.SimpleNamespace(program=self.program), args=args)
        self.addCleanup(gris.kill)
        return gris

    def test_reads_the_given_settings_and_receives_on_a_link_of_the_given_ports(self):
        gris = self.start("--settings", self.settings, "--ports", self.ports, "--no-window")
        console = gris.expect("] : ")
        # Each key echoed with the value of the file, read in its number form.
        for echo in ("ECHELLE=2", "VITESSE=115200", "COMMANDE=\"reglages de l'utilisateur\"",
                     "GRILLE=1", "IMAGE=2"):
            self.assertIn(echo + "\n", console)
        harness.choose_port(gris, COM)
        gris.expect(f"Port serie : COM{COM}")
        harness.wait_for_key_mode(gris)

        self.device.send(bytes([3, 2]) + bytes([0, 200, 0, 200, 200, 0]))
        self.assertEqual(self.device.read(2), b"\xff\x01")
        gris.expect("acquisition reussie 6 byte recus")
        gris.type("q")
        self.assertEqual(gris.wait(), 0)
        # Nothing was made beside the program.
        self.assertEqual(os.listdir(self.program_dir), ["gris"])

    def test_without_the_options_the_program_has_neither(self):
        # The same program and device: without --settings and --ports there are no
        # keys to echo and no COM link to open.
        gris = self.start("--port", f"COM{COM}", "--no-window")
        self.assertEqual(gris.wait(), 1)
        console = gris.text()
        self.assertIn("lecture fichier .ini", console)
        self.assertNotIn("ECHELLE=", console)
        self.assertIn(f"gris: cannot open COM{COM}: no such port on this machine", console)

    def test_a_settings_file_that_cannot_be_read_ends_the_run(self):
        # The console's echo of the terminal shows standard error too.
        cases = {
            "missing": (os.path.join(self.config, "nothing.ini"), "No such file or directory"),
            "a folder": (self.config, "not a regular file"),
        }
        for name, (path, reason) in cases.items():
            with self.subTest(name):
                gris = self.start("--settings", path, "--ports", self.ports, "--no-window")
                self.assertEqual(gris.wait(), 1)
                self.assertIn(f"gris: cannot read the settings file {path}: {reason}",
                              gris.text())
                self.assertNotIn("] : ", gris.text())
                self.assertNotIn("lecture fichier .ini", gris.text())


if __name__ == "__main__":
    unittest.main()
