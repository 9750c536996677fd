#!/usr/bin/python3
"""Crashes the release build's host twice under Wine and reads each dump with
scripts/read-dump.sh and the release symbols:

    dump_reader_test.py WINE_RUN CRASH_MAKER RELEASE_BIN READ_DUMP WORK_DIR ENGINE_DIR

- "--cvtest": the faulting function (RaiseAccessViolation) is named with its
  file and line, at an offset into the host executable;
- a fault in the stand-in engine: the faulting frame is the engine library
  Vorelx64.dll and its function, and the host's frames that called into it are named with
  file and line.
What Wine cannot show: Wine's MiniDumpWriteDump gives the thread that writes
the dump the faulting thread's context, so that thread's stack repeats the
fault's instead of showing the dump being written.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import unittest

WINE_RUN, CRASH_MAKER, RELEASE_BIN, READ_DUMP, WORK, ENGINE_DIR = (
    sys.argv[1:7] if len(sys.argv) >= 7 else [""] * 6)
HOST = "corvanta-chrome-plugin.exe"


def crash(mode):
    folder = os.path.join(WORK, mode)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    run = subprocess.run([WINE_RUN, CRASH_MAKER, os.path.join(RELEASE_BIN, HOST), folder, mode],
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, f"crash_maker {mode} failed:\n{run.stdout}{run.stderr}"
    dumps = glob.glob(os.path.join(folder, "crashdumps", "*.dmp"))
    assert len(dumps) == 1, f"expected one dump in {folder}/crashdumps: {dumps}"
    return dumps[0]


def read(dump):
    run = subprocess.run([READ_DUMP, dump, RELEASE_BIN, ENGINE_DIR], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, f"read-dump failed:\n{run.stdout}{run.stderr}"
    return run.stdout


def faulting_stack(story):
    """The frame lines of the thread marked as faulted."""
    block = re.search(r"^thread \d+ \(faulted\):\n((?:  #.*\n?)+)", story, re.M)
    assert block, f"no faulted thread in:\n{story}"
    return [line.strip() for line in block.group(1).splitlines()]


class DumpReader(unittest.TestCase):
    def expect_access_violation(self, story):
        self.assertIn("exception: 0xC0000005 EXCEPTION_ACCESS_VIOLATION", story)
        self.assertIn("the thread wrote to address 0x0", story)
        self.assertNotIn("lldb:", story)

    def test_crash_test_switch(self):
        story = read(crash("cvtest"))
        self.expect_access_violation(story)
        self.assertRegex(story, rf"(?m)^at: +{re.escape(HOST)}\+0x[0-9a-f]+ \(thread \d+\)$")
        stack = faulting_stack(story)
        self.assertRegex(stack[0], rf"^#0 +{re.escape(HOST)}\+0x[0-9a-f]+ .*RaiseAccessViolation"
                                   r" +at host/entry\.cpp:\d+$", story)
        self.assertTrue(any("WinMain" in f and "host/main.cpp:" in f for f in stack), story)

    def test_fault_in_the_engine(self):
        story = read(crash("engine"))
        self.expect_access_violation(story)
        self.assertRegex(story, r"(?m)^at: +Vorelx64\.dll\+0x[0-9a-f]+ \(thread \d+\)$")
        stack = faulting_stack(story)
        # The stand-in's function that writes to address zero, from its symbol table.
        self.assertRegex(stack[0], r"^#0 +Vorelx64\.dll\+0x[0-9a-f]+ +\S.*::WriteToAddressZero$", story)
        # Below the engine, the host's own frames that handed it the message.
        host_frames = [f for f in stack if f.split()[1].startswith(HOST + "+")]
        self.assertTrue(host_frames, story)
        self.assertTrue(any(re.search(r" at engine/\S+\.cpp:\d+$", f) for f in host_frames), story)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
