#!/usr/bin/python3
"""Every script of scripts/ and tests/ answers -h and --help with its usage
and does nothing else: it exits 0 within seconds, prints a text that names
the script, calls none of the programs a script would start (each is a
stand-in on PATH that records its call), and writes nothing into the build
folder it is given.

    scripts_help_test.py SOURCE_DIR
"""
import glob
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv[1] if len(sys.argv) > 1 else ""
# What the scripts start: builds, tests, packages, displays, Wine, browsers,
# signing, debuggers, interpreters.
STARTED = ["cmake", "ctest", "ninja", "apt-get", "sudo", "dpkg-query", "Xvfb", "wine64", "wineserver",
           "chromium", "firefox-esr", "osslsigncode", "openssl", "lldb-19", "python3", "c++", "clang-14",
           "clang++-14", "clang-19", "git", "pgrep", "sha256sum", "tar", "mktemp"]


def scripts():
    found = glob.glob(os.path.join(SOURCE, "scripts", "*.sh"))
    found += glob.glob(os.path.join(SOURCE, "tests", "**", "*.sh"), recursive=True)
    found += glob.glob(os.path.join(SOURCE, "cmake", "*.sh"))
    # Python programs of scripts/ (pe_symbols.py and pe_guard.py are modules,
    # not programs).
    found += [p for p in glob.glob(os.path.join(SOURCE, "scripts", "*.py"))
              if os.path.basename(p) not in ("pe_symbols.py", "pe_guard.py")]
    return sorted(found)


class Help(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="corvanta-help.")
        self.stubs = os.path.join(self.work, "stubs")
        self.calls = os.path.join(self.work, "calls")
        self.build = os.path.join(self.work, "build")
        os.makedirs(self.stubs)
        os.makedirs(self.build)
        for name in STARTED:
            path = os.path.join(self.stubs, name)
            with open(path, "w") as f:
                f.write(f'#!/bin/sh\necho "{name} $*" >> "{self.calls}"\nexit 0\n')
            os.chmod(path, stat.S_IRWXU)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_each_script_answers_help_and_does_nothing_else(self):
        listed = scripts()
        self.assertIn(os.path.join(SOURCE, "scripts", "test.sh"), listed)
        env = dict(os.environ, PATH=f"{self.stubs}:/usr/bin:/bin", CORVANTA_BUILD_DIR=self.build)
        for script in listed:
            runner = ["/usr/bin/python3"] if script.endswith(".py") else ["bash"]
            for switch in ("-h", "--help"):
                with self.subTest(script=os.path.relpath(script, SOURCE), switch=switch):
                    run = subprocess.run(runner + [script, switch], capture_output=True, text=True,
                                         env=env, cwd=self.work, timeout=20)
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                    self.assertIn(os.path.basename(script), run.stdout, "no usage printed")
                    calls = open(self.calls).read() if os.path.exists(self.calls) else ""
                    self.assertEqual(calls, "", "the script started programs")
                    self.assertEqual(os.listdir(self.build), [], "the script wrote into the build folder")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
