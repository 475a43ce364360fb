"""The Debian package of gris, made from the build tree by scripts/package and
unpacked into a fresh temporary root, checked from its installed files only: the
programs run, the manual pages read without warnings and list the options that
--help lists, and the files sit where Debian wants them.

GRIS_BUILD_DIR names the build tree (build/ by default). The package step runs
lintian and fails on any error it reports.
"""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD_DIR = os.environ.get("GRIS_BUILD_DIR") or os.path.join(SOURCE_DIR, "build")

PROGRAMS = ("gris", "gris-device")


def project_version():
    """The version that CMakeLists.txt gives the project."""
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        found = re.search(r"project\(gris VERSION ([0-9.]+)", f.read())
    if not found:
        raise AssertionError("no project(gris VERSION ...) in CMakeLists.txt")
    return found.group(1)


def help_options(help_text):
    """The option names of a CLI11 --help: the first column of its "Options:" part."""
    names = set()
    in_options = False
    for line in help_text.splitlines():
        if line.strip() == "Options:":
            in_options = True
            continue
        if in_options:
            if not line.strip():
                break
            first_column = re.match(r"\s+(-\S+)", line)
            if first_column:
                names.update(first_column.group(1).split(","))
    return names


def man_page_options(page_text):
    """The option names of a rendered manual page: the entries of its OPTIONS
    section, lines at the section's indentation that start with "-" and whose
    next line is a description indented further."""
    lines = [line.expandtabs() for line in page_text.splitlines()]
    start = lines.index("OPTIONS") + 1
    end = next(i for i in range(start, len(lines)) if lines[i] and not lines[i][0].isspace())
    names = set()
    for i in range(start, end - 1):
        line, following = lines[i], lines[i + 1]
        indent = len(line) - len(line.lstrip())
        deeper = len(following) - len(following.lstrip()) > indent and following.strip()
        if indent == 7 and line.lstrip().startswith("-") and deeper:
            for name in line.strip().split(", "):
                names.add(name.split()[0])
    return names


class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("dpkg", "man", "lintian", "dpkg-shlibdeps"):
            if shutil.which(tool) is None:
                raise AssertionError(f"{tool} is missing: scripts/setup installs what the "
                                     "package test needs")
        cls.work = tempfile.mkdtemp(prefix="gris-package-")
        made = subprocess.run(
            [os.path.join(SOURCE_DIR, "scripts", "package"), "--prebuilt", "--build-dir",
             BUILD_DIR, "--output", os.path.join(cls.work, "out")],
            capture_output=True, text=True, timeout=240)
        if made.returncode != 0:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError(f"scripts/package failed ({made.returncode}):\n{made.stderr}")
        cls.lintian_report = made.stderr
        cls.deb = made.stdout.splitlines()[-1]
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg", "-x", cls.deb, cls.root], check=True)
        cls.show_pages()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def installed(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def run_installed(self, program, *args, **kwargs):
        return subprocess.run([self.installed(f"/usr/bin/{program}"), *args],
                              capture_output=True, text=True, timeout=30, **kwargs)

    @classmethod
    def show_pages(cls):
        """Each manual page as man shows it, 80 columns wide: (status, text, warnings)."""
        cls.pages = {}
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
        for program in PROGRAMS:
            page = os.path.join(cls.root, f"usr/share/man/man1/{program}.1.gz")
            shown = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                                   text=True, env=env, timeout=60)
            # Hyphens as a UTF-8 terminal may show them, made plain for the comparisons.
            text = shown.stdout.replace("\u2010", "-").replace("\u2212", "-")
            cls.pages[program] = (shown.returncode, text, shown.stderr)

    def test_manual_pages_show_without_warnings(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                status, text, warnings = self.pages[program]
                self.assertEqual((status, warnings), (0, ""))
                self.assertIn(f"{program} - ", text)

    def test_package_file_name_and_fields(self):
        architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                      text=True, check=True).stdout.strip()
        self.assertEqual(os.path.basename(self.deb),
                         f"gris_{project_version()}_{architecture}.deb")
        fields = {}
        for name in ("Package", "Version", "Architecture", "Maintainer", "Section",
                     "Description", "Depends"):
            fields[name] = subprocess.run(["dpkg-deb", "-f", self.deb, name],
                                          capture_output=True, text=True,
                                          check=True).stdout.strip()
            self.assertTrue(fields[name], f"the package has no {name} field")
        self.assertEqual(fields["Package"], "gris")
        self.assertEqual(fields["Version"], project_version())
        self.assertEqual(fields["Architecture"], architecture)
        self.assertNotRegex(self.lintian_report, r"(?m)^E: ")

    def test_dependencies_cover_every_library_the_programs_load(self):
        depends = subprocess.run(["dpkg-deb", "-f", self.deb, "Depends"], capture_output=True,
                                 text=True, check=True).stdout
        depended = {re.sub(r"\s*\(.*\)", "", part).strip() for part in depends.split(",")}
        for program in PROGRAMS:
            binary = self.installed(f"/usr/bin/{program}")
            dynamic = subprocess.run(["objdump", "-p", binary], capture_output=True, text=True,
                                     check=True).stdout
            needed = re.findall(r"^\s*NEEDED\s+(\S+)", dynamic, re.MULTILINE)
            self.assertIn("libc.so.6", needed)
            loaded = dict(re.findall(r"^\s*(\S+) => (/\S+)", subprocess.run(
                ["ldd", binary], capture_output=True, text=True, check=True).stdout, re.MULTILINE))
            for library in needed:
                with self.subTest(program=program, library=library):
                    self.assertIn(library, loaded)
                    owner = subprocess.run(["dpkg", "-S", loaded[library]], capture_output=True,
                                           text=True)
                    if owner.returncode != 0:  # known to dpkg by its path without links
                        owner = subprocess.run(["dpkg", "-S", os.path.realpath(loaded[library])],
                                               capture_output=True, text=True, check=True)
                    self.assertIn(owner.stdout.split(":")[0], depended)

    def test_files_where_debian_wants_them(self):
        files = set()
        for folder, _, names in os.walk(self.root):
            for name in names:
                files.add("/" + os.path.relpath(os.path.join(folder, name), self.root))
        self.assertEqual(files, {
            "/usr/bin/gris",
            "/usr/bin/gris-device",
            "/usr/share/man/man1/gris.1.gz",
            "/usr/share/man/man1/gris-device.1.gz",
            "/usr/share/doc/gris/README.md",
            "/usr/share/doc/gris/gris.ini.example",
            "/usr/share/doc/gris/copyright",
            "/usr/share/doc/gris/changelog.gz",
        })
        for program in PROGRAMS:
            self.assertTrue(os.access(self.installed(f"/usr/bin/{program}"), os.X_OK))
            with gzip.open(self.installed(f"/usr/share/man/man1/{program}.1.gz"), "rt") as f:
                self.assertRegex(f.read(), r'(?m)^\.TH "?' + re.escape(program) + r'"? "?1')
        with gzip.open(self.installed("/usr/share/doc/gris/changelog.gz"), "rt") as f:
            self.assertEqual(f.readline().split()[:2], ["gris", f"({project_version()})"])

    def test_example_settings_are_read_key_by_key(self):
        # The example, given to the installed gris, is read whole: each of its
        # keys is echoed with the value it writes (run --no-window on a port that
        # cannot exist, so that gris ends right after reading it).
        example = self.installed("/usr/share/doc/gris/gris.ini.example")
        with open(example) as f:
            written = dict(re.findall(r"(?m)^([A-Z]+) = (\S+)", f.read()))
        self.assertEqual(set(written), {"ECHELLE", "VITESSE", "COMMANDE", "GRILLE", "IMAGE"})
        ports = os.path.join(self.work, "no-ports")
        run = self.run_installed("gris", "--settings", example, "--ports", ports, "--port",
                                 "/nonexistent/tty", "--no-window", stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 1, run.stderr)
        for key in ("ECHELLE", "VITESSE", "GRILLE", "IMAGE"):
            self.assertIn(f"{key}={written[key]}\n", run.stdout)
        self.assertIn('COMMANDE="commandes : <Q>uit <P>urge <G>enere g<R>ille <A>ffiche '
                      '<N>egatif"', run.stdout)

    def test_versions(self):
        for program in PROGRAMS:
            run = self.run_installed(program, "--version")
            self.assertEqual((run.returncode, run.stdout.strip()),
                             (0, f"{program} {project_version()}"))

    def test_gris_device_help(self):
        run = self.run_installed("gris-device", "--help")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("Usage: gris-device", run.stdout)
        self.assertIn("--link", run.stdout)

    def test_gris_measure_a_small_picture(self):
        # 4 x 3 grey levels: three pixels above 127 on a diagonal, 127 itself not
        # counted. By hand: area 3, centroid (1, 1); about it sum dx^2 = sum dy^2 =
        # sum dx dy = 2, so the principal moments are 4 and 0 and the axis runs at
        # -45 degrees (y downwards). The long axis runs down to the right: -45 degrees
        # with y up, 4 sqrt(4 / 3) long, no width, eccentricity 1.
        picture = os.path.join(self.work, "diagonal.pgm")
        with open(picture, "wb") as f:
            f.write(b"P5\n4 3\n255\n" + bytes([255, 0, 0, 127, 0, 200, 0, 0, 0, 0, 128, 0]))
        run = self.run_installed("gris", "measure", picture)
        self.assertEqual(run.returncode, 0, run.stderr)
        header, row, *rest = run.stdout.splitlines()
        self.assertEqual(rest, [])
        beam = ["beam_x", "beam_y", "beam_major", "beam_minor", "beam_angle_deg",
                "beam_background", "beam_iterations", "beam_x_um", "beam_y_um",
                "beam_major_um", "beam_minor_um"]
        self.assertEqual(header, "file,width,height,gx,gy,surf,i1,i2,angle_rad,angle_deg,"
                                 "major,minor,long_axis_deg,eccentricity,threshold," +
                                 ",".join(beam))
        fields = row.split(",")
        self.assertEqual(fields[:3], [picture, "4", "3"])
        expected = [1, 1, 3, 4, 0, -0.7853981633974483, -45, 4.618802, 0, -45, 1]
        # No beam: the corners 255, 127, 0, 0 put every pixel under their mean plus
        # three deviations, so all are background (59.2, deviation 89.2), and none
        # lies three deviations above it.
        self.assertEqual(fields[3 + len(expected):], ["127"] + [""] * len(beam))
        for name, value, wanted in zip(header.split(",")[3:], fields[3:], expected):
            with self.subTest(column=name):
                self.assertAlmostEqual(float(value), wanted, places=3)

    def test_manual_pages_list_the_options_of_help(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                run = self.run_installed(program, "--help")
                self.assertEqual(run.returncode, 0, run.stderr)
                from_help = help_options(run.stdout)
                self.assertIn("--version", from_help)
                self.assertEqual(man_page_options(self.pages[program][1]), from_help)

    def test_readme_option_table_lists_the_options_of_help(self):
        run = self.run_installed("gris", "--help")
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(self.installed("/usr/share/doc/gris/README.md")) as f:
            readme = f.read()
        # The first column of every row of the README's table of options.
        in_table = set()
        for row in re.findall(r"(?m)^\| (`--[^|]*)\|", readme):
            in_table.update(re.findall(r"`(--[a-z-]+)", row))
        self.assertEqual(in_table, help_options(run.stdout) - {"-h", "--help", "--version"})

    def test_gris_page_covers_its_subjects(self):
        page = self.pages["gris"][1]
        sections = set(re.findall(r"(?m)^([A-Z][A-Z ]+)$", page))
        for section in ("SYNOPSIS", "OPTIONS", "COMMANDS", "KEYS", "STATUS LINES",
                        "SETTINGS FILE", "PORTS", "A PORT THAT WILL NOT OPEN", "RECONNECTION",
                        "RECORDING FOLDER", "SETTINGS AND PORTS OF YOUR OWN", "EXIT STATUS"):
            self.assertIn(section, sections)
        flat = " ".join(page.split())
        for text in ("gris measure", "dialout", "ModemManager", "~/.config/gris/",
                     "alias gris='gris --settings ~/.config/gris/gris.ini --ports "
                     "~/.config/gris/ports'",
                     "acquisition reussie N byte recus", "port serie perdu : COM3",
                     "indiquer le port serie par son rang"):
            self.assertIn(text, flat)


if __name__ == "__main__":
    unittest.main()
