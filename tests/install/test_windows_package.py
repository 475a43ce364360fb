"""The portable Windows package, made from the Windows build tree by
scripts/package-windows and unpacked into a fresh folder, checked from its files
only, under Wine: the programs run from there with nothing beside them, gris finds
the example gris.ini beside itself and reads every key of it, and the text files
have Windows line ends.

GRIS_BUILD_DIR names the Windows build tree; WINEPREFIX the Wine prefix of the
test run (tests/wine_tests.cmake).
"""

import os
import subprocess
import tempfile
import unittest
import zipfile

from test_install import SOURCE_DIR, project_version

BUILD_DIR = os.environ.get("GRIS_BUILD_DIR") or os.path.join(SOURCE_DIR, "build-windows")


class WindowsPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="gris-windows-package-")
        made = subprocess.run(
            [os.path.join(SOURCE_DIR, "scripts", "package-windows"), "--prebuilt",
             "--build-dir", BUILD_DIR, "--output", cls.work.name],
            capture_output=True, text=True, timeout=120)
        if made.returncode != 0:
            raise AssertionError("scripts/package-windows failed:\n" + made.stdout + made.stderr)
        cls.zip_path = made.stdout.strip().splitlines()[-1]
        cls.folder = "gris-%s-win64" % project_version()
        with zipfile.ZipFile(cls.zip_path) as archive:
            cls.names = sorted(archive.namelist())
            archive.extractall(cls.work.name)
        cls.unpacked = os.path.join(cls.work.name, cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def run_unpacked(self, *arguments, stdin=b""):
        return subprocess.run(["wine"] + list(arguments), cwd=self.unpacked, input=stdin,
                              capture_output=True, timeout=60)

    def test_the_zip_is_named_for_the_version_and_holds_one_folder(self):
        self.assertEqual(os.path.basename(self.zip_path), self.folder + ".zip")
        self.assertEqual(self.names, sorted(self.folder + "/" + name for name in
                                            ("", "README.txt", "gris-device.exe", "gris.exe",
                                             "gris.ini")))

    def test_both_programs_run_with_nothing_beside_them(self):
        for program in ("gris.exe", "gris-device.exe"):
            ran = self.run_unpacked(program, "--version")
            self.assertEqual(ran.returncode, 0, ran.stderr)
            self.assertIn(project_version(), ran.stdout.decode())

    def test_gris_reads_the_example_settings_file_beside_it(self):
        # No port chosen (the input ends at the question): gris reads its settings,
        # lists the ports, and ends.
        ran = self.run_unpacked("gris.exe")
        output = ran.stdout.decode(errors="replace")
        for line in ("lecture fichier .ini", "ECHELLE=1", "VITESSE=9600",
                     'COMMANDE="commandes : <Q>uit <P>urge <G>enere g<R>ille <A>ffiche <N>egatif"',
                     "GRILLE=0", "IMAGE=1"):
            self.assertIn(line + "\r\n", output)

    def test_text_files_have_windows_line_ends_and_name_the_version(self):
        for name in ("README.txt", "gris.ini"):
            with open(os.path.join(self.unpacked, name), "rb") as f:
                text = f.read()
            self.assertGreater(text.count(b"\r\n"), 10, name)
            self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), name)
        with open(os.path.join(self.unpacked, "README.txt"), "rb") as f:
            self.assertIn(("gris %s for Windows" % project_version()).encode(), f.read())


if __name__ == "__main__":
    unittest.main()
