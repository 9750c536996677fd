#!/usr/bin/python3
"""scripts/release.sh refuses to sign with the publisher's certificate when
no time-stamping URL is given, unless --no-timestamp asks for it: such
signatures end with the certificate. The refusal comes before anything is
built or installed. The programs the script starts are stand-ins on PATH that
record their calls, so what reaches the build (the signing settings given to
CMake) is read from those records.

    release_script_test.py SOURCE_DIR
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
RELEASE = os.path.join(SOURCE, "scripts", "release.sh")
STARTED = ["cmake", "ctest", "ninja", "apt-get", "sudo", "osslsigncode", "openssl", "python3"]
URL = "http://tsa.example.test/rfc3161"


class ReleaseSigning(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="corvanta-release.")
        self.stubs = os.path.join(self.work, "stubs")
        self.calls = os.path.join(self.work, "calls")
        self.build = os.path.join(self.work, "build")
        os.makedirs(self.stubs)
        os.makedirs(self.build)
        for name in STARTED:
            self.stub(name, f'echo "{name} $*" >> "{self.calls}"')
        # Every package counts as installed, so setup.sh installs nothing.
        self.stub("dpkg-query", "echo 'install ok installed'")
        self.pfx = os.path.join(self.work, "publisher.pfx")
        open(self.pfx, "wb").close()

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def stub(self, name, body):
        path = os.path.join(self.stubs, name)
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\n{body}\nexit 0\n")
        os.chmod(path, stat.S_IRWXU)

    def run_release(self, args, url):
        env = dict(os.environ, PATH=f"{self.stubs}:/usr/bin:/bin", CORVANTA_BUILD_DIR=self.build,
                   CORVANTA_SIGN_PFX=self.pfx)
        env.pop("CORVANTA_SIGN_TIMESTAMP_URL", None)
        if url:
            env["CORVANTA_SIGN_TIMESTAMP_URL"] = url
        return subprocess.run(["bash", RELEASE] + args, capture_output=True, text=True, env=env,
                              cwd=self.work, timeout=60)

    def recorded(self):
        return open(self.calls).read().splitlines() if os.path.exists(self.calls) else []

    def configure_call(self):
        calls = [c for c in self.recorded() if c.startswith("cmake --preset release")]
        self.assertEqual(len(calls), 1, self.recorded())
        return calls[0].split(" ")

    def test_signing_without_timestamp_url_is_refused_before_any_work(self):
        run = self.run_release([], url=None)
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
        self.assertIn("CORVANTA_SIGN_TIMESTAMP_URL", run.stderr)
        self.assertIn("--no-timestamp", run.stderr)
        self.assertIn("end with the certificate", run.stderr)
        self.assertEqual(self.recorded(), [], "the script started programs")
        self.assertEqual(os.listdir(self.build), [], "the script wrote into the build folder")

    def test_signing_goes_on_with_a_url_or_when_asked_to_sign_without_one(self):
        cases = [
            ("time-stamped", [], URL, f"-DCORVANTA_SIGN_TIMESTAMP_URL={URL}", False),
            ("asked for no time-stamp", ["--no-timestamp"], None, "-DCORVANTA_SIGN_TIMESTAMP_URL=",
             True),
        ]
        for name, args, url, setting, warned in cases:
            with self.subTest(name):
                if os.path.exists(self.calls):
                    os.remove(self.calls)
                run = self.run_release(args, url)
                self.assertNotIn("refused", run.stderr)
                configure = self.configure_call()
                self.assertIn(f"-DCORVANTA_SIGN_PFX={self.pfx}", configure)
                self.assertIn(setting, configure)
                self.assertEqual("carry NO time-stamp" in run.stdout, warned, run.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
