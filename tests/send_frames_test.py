#!/usr/bin/python3
"""scripts/send-frames.sh plays a browser against the built host: the
messages given on its command line and in a file go out as frames in that
order, and every frame of the host comes back printed, with the messages its
chunk frames make up: the announcement, the answer to a ping, the stand-in
engine's reply.

    send_frames_test.py SOURCE_DIR BUILD_DIR   (BUILD_DIR holds windows/)
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv[1] if len(sys.argv) > 1 else ""
BUILD = sys.argv[2] if len(sys.argv) > 2 else ""
VERSION = sys.argv[3] if len(sys.argv) > 3 else ""


class SendFrames(unittest.TestCase):
    def run_script(self, *args):
        env = dict(os.environ, CORVANTA_BUILD_DIR=BUILD)
        return subprocess.run(["bash", os.path.join(SOURCE, "scripts", "send-frames.sh"), *args],
                              capture_output=True, text=True, env=env, timeout=120)

    def test_sends_in_order_and_prints_both_ways(self):
        with tempfile.NamedTemporaryFile("w", suffix=".jsonl", delete=False) as messages:
            messages.write('{"cmd":"reply","topic":"fromFile","data":"xy","repeat":2}\r\n\n')
            messages.write('{"JSONCommand":"ping","id":"second"}\n')
        try:
            run = self.run_script("--gap", "300", "--wait", "1000", '{"JSONCommand":"ping"}',
                                  '{"cmd":"reply","topic":"hello","data":"abc","repeat":3}',
                                  "--file", messages.name)
        finally:
            os.unlink(messages.name)
        out = run.stdout
        self.assertEqual(run.returncode, 0, out + run.stderr)
        sent = re.findall(r"^browser -> host: length (\d+): (.*)$", out, re.M)
        self.assertEqual([body for _, body in sent],
                         ['{"JSONCommand":"ping"}',
                          '{"cmd":"reply","topic":"hello","data":"abc","repeat":3}',
                          '{"cmd":"reply","topic":"fromFile","data":"xy","repeat":2}',
                          '{"JSONCommand":"ping","id":"second"}'], out)
        for length, body in sent:
            self.assertEqual(int(length), len(body.encode()))
        received = re.findall(r"^host -> browser: message \((\d+) bytes\): (.*)$", out, re.M)
        self.assertEqual([body for _, body in received],
                         ['{"topic":"hostVersion", "data":"%s"}' % VERSION,
                          '{"topic":"status", "code":"0", "data":"%s"}' % VERSION,
                          '{"topic":"pong"}',
                          '{"topic":"hello", "data":"abcabcabc"}',
                          '{"topic":"fromFile", "data":"xyxy"}',
                          '{"topic":"pong"}'], out)
        # Each message came as a chunk frame and the end frame, both printed.
        frames = re.findall(r"^host -> browser: frame \d+, length (\d+): (.*)$", out, re.M)
        self.assertEqual(len(frames), 2 * len(received), out)
        self.assertEqual(frames[1], ("11", '{"data":""}'))
        self.assertRegex(out, r"host ended with exit code 0\n$")

    def test_an_unknown_switch_is_refused(self):
        run = self.run_script("--bogus")
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
        # wine-run puts the program's standard error on its standard output.
        self.assertIn("unknown switch --bogus", run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
