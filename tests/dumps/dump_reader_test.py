#!/usr/bin/python3
"""Crashes the shipped host (the release tree's dist/<version>/) three times
under Wine (the third time ended in the middle of the dump's writing) and
reads each dump with scripts/read-dump.sh through its PDB:

    dump_reader_test.py WINE_RUN CRASH_MAKER RELEASE_DIST READ_DUMP WORK_DIR ENGINE_DIR OTHER_EXE

OTHER_EXE is another build of the host (the tests' own build of the next
version), given in place of the shipped one to show the reader's warning.

- "--cvtest": the faulting function (RaiseAccessViolation) is named with its
  file and line, at an offset into the host executable;
- a fault in the stand-in engine: the faulting frame is the engine library
  Vorelx64.dll and its function, and the host's frames that called into it are named with
  file and line; without the engine's folder the reader names the folder it needs and
  stops the stack at the engine's frame;
- symbols that are not the dump's (another executable, a PDB of another link):
  one warning line at the top;
- the dump's modules, each with its version, time stamp and size of image;
- the engine found by the dump's record of it (time stamp and size of image)
  among folders that also hold another build of it under the same name;
- a dump cut short, or one under the partial name the host writes it under:
  "INCOMPLETE" in the first line, and the story as far as it goes.
What Wine cannot show: Wine's MiniDumpWriteDump gives the thread that writes
the dump the faulting thread's context, so that thread's stack repeats the
fault's instead of showing the dump being written.
"""
import glob
import os
import uuid
import re
import shutil
import struct
import subprocess
import sys
import unittest

WINE_RUN, CRASH_MAKER, RELEASE_BIN, READ_DUMP, WORK, ENGINE_DIR, OTHER_EXE = (
    sys.argv[1:8] if len(sys.argv) >= 8 else [""] * 7)
HOST = "corvanta-chrome-plugin.exe"
PDB = "corvanta-chrome-plugin.pdb"
DUMPS = {}


def crash(mode):
    if mode in DUMPS:
        return DUMPS[mode]
    folder = os.path.join(WORK, mode)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    run = subprocess.run([WINE_RUN, CRASH_MAKER, os.path.join(RELEASE_BIN, HOST), folder, mode],
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, f"crash_maker {mode} failed:\n{run.stdout}{run.stderr}"
    dumps = glob.glob(os.path.join(folder, "crashdumps",
                                   "*.dmp.partial" if mode == "interrupted" else "*.dmp"))
    assert len(dumps) == 1, f"expected one dump in {folder}/crashdumps: {dumps}"
    DUMPS[mode] = dumps[0]
    return dumps[0]


def read(dump, symbols=None, libraries=None):
    libraries = [ENGINE_DIR] if libraries is None else libraries
    run = subprocess.run([READ_DUMP, dump, symbols or RELEASE_BIN] + libraries, capture_output=True,
                         text=True, timeout=120)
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
        self.assertNotIn("WARNING", story)
        self.assertRegex(story, rf"(?m)^symbols: +\S+/{re.escape(PDB)}$")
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
        self.assertNotIn("missing:", story)

    def test_without_the_engine_the_folder_it_needs_is_named(self):
        story = read(crash("engine"), libraries=[])
        self.assertRegex(story, r"(?m)^missing: +Vorelx64\.dll in .*: its frames cannot be unwound.*"
                                r"give the folder of the Vorelx64\.dll the user had")
        # The engine's frame, then nothing: what lldb would guess past it is no frame.
        self.assertRegex(story, r"thread \d+ \(faulted\):\n  #0 +Vorelx64\.dll\+0x[0-9a-f]+ .*\n"
                                r" +\(the stack goes on inside Vorelx64\.dll: not followed\)\n\n")

    def test_symbols_of_another_build_are_warned_of(self):
        dump = crash("cvtest")
        other = os.path.join(WORK, "other-exe")
        shutil.rmtree(other, ignore_errors=True)
        os.makedirs(other)
        shutil.copy(OTHER_EXE, os.path.join(other, HOST))
        shutil.copy(os.path.join(RELEASE_BIN, PDB), os.path.join(other, PDB))
        # The shipped executable with the PDB of another link: its GUID changed.
        other_pdb = os.path.join(WORK, "other-pdb")
        shutil.rmtree(other_pdb, ignore_errors=True)
        os.makedirs(other_pdb)
        shutil.copy(os.path.join(RELEASE_BIN, HOST), os.path.join(other_pdb, HOST))
        with open(os.path.join(RELEASE_BIN, PDB), "rb") as f:
            data = f.read()
        sys.path.insert(0, os.path.join(os.path.dirname(READ_DUMP)))
        import pe_symbols
        guid, _ = pe_symbols.pdb_identity(data)
        self.assertIn(guid.bytes_le, data)
        with open(os.path.join(other_pdb, PDB), "wb") as f:
            f.write(data.replace(guid.bytes_le, uuid.uuid4().bytes_le))
        for folder, named in ((other, rf"{re.escape(other)}/{re.escape(HOST)} is not the dump's"),
                              (other_pdb, rf"{re.escape(other_pdb)}/{re.escape(PDB)} is not the PDB")):
            with self.subTest(folder):
                story = read(dump, symbols=folder)
                first, rest = story.split("\n", 1)
                self.assertRegex(first, rf"^WARNING: {named}.*may be wrong$", story)
                self.assertNotIn("WARNING", rest)

    def test_the_modules_are_listed_with_version_time_stamp_and_size(self):
        story = read(crash("cvtest"))
        sys.path.insert(0, os.path.join(os.path.dirname(READ_DUMP)))
        import pe_symbols
        with open(os.path.join(RELEASE_BIN, HOST), "rb") as f:
            headers = pe_symbols.PeHeaders(f.read())
        version = ".".join((os.path.basename(RELEASE_BIN).split(".") + ["0"] * 4)[:4])
        self.assertRegex(story, rf"(?m)^modules:\n(  .*\n)*  {re.escape(HOST)}  version "
                                rf"{re.escape(version)}  time stamp {headers.time_date_stamp:08X} "
                                rf"\(\d{{4}}-\d\d-\d\d \d\d:\d\d:\d\d UTC\)  size of image "
                                rf"{headers.size_of_image:X}", story)
        self.assertRegex(story, r"(?m)^  ntdll\.dll  version \S+  time stamp [0-9A-F]{8} ")

    def test_the_engine_is_found_by_its_record_not_its_name(self):
        dump = crash("engine")
        # Another build of the engine under the same name, found first: its
        # time stamp differs from the one the dump holds.
        sys.path.insert(0, os.path.join(os.path.dirname(READ_DUMP)))
        import pe_symbols
        other = os.path.join(WORK, "engines", "0-other-build")
        shutil.rmtree(os.path.dirname(other), ignore_errors=True)
        os.makedirs(other)
        with open(os.path.join(ENGINE_DIR, "Vorelx64.dll"), "rb") as f:
            data = bytearray(f.read())
        stamp_at = struct.unpack_from("<I", data, 0x3C)[0] + 8
        struct.pack_into("<I", data, stamp_at, pe_symbols.PeHeaders(bytes(data)).time_date_stamp ^ 1)
        with open(os.path.join(other, "Vorelx64.dll"), "wb") as f:
            f.write(data)
        wrong = read(dump, libraries=[other])
        self.assertRegex(wrong, r"(?m)^missing: +Vorelx64\.dll in .*\(version none, time stamp "
                                r"[0-9A-F]{8}, size of image [0-9A-F]+\)")
        self.assertIn(f"{os.path.join(other, 'Vorelx64.dll')} is not the dump's Vorelx64.dll", wrong)
        shutil.copytree(ENGINE_DIR, os.path.join(WORK, "engines", "1-the-users"))
        story = read(dump, libraries=[os.path.join(WORK, "engines")])
        self.assertNotIn("missing:", story)
        self.assertRegex(story, r"(?m)^library: +Vorelx64\.dll: \S*1-the-users/Vorelx64\.dll ")
        stack = faulting_stack(story)
        self.assertRegex(stack[0], r"::WriteToAddressZero$", story)

    def test_a_dump_whose_writing_was_interrupted_says_so_first(self):
        # The host ended in the middle of the writing: the file kept its
        # partial name, and the reader tells what it holds as far as it goes.
        story = read(crash("interrupted"))
        first = story.split("\n", 1)[0]
        self.assertRegex(first, r"^INCOMPLETE: this dump is incomplete \(its writing never ended "
                                r"\(the file kept its partial name\).*may be missing$", story)
        self.assertEqual(story.count("INCOMPLETE"), 1, story)

    def test_an_incomplete_dump_says_so_first(self):
        whole = crash("cvtest")
        self.assertFalse(read(whole).startswith("INCOMPLETE"))
        with open(whole, "rb") as f:
            data = f.read()
        folder = os.path.join(WORK, "incomplete")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        name = os.path.basename(whole)
        # What a host ended during the writing leaves, and a whole dump under
        # the partial name (its rename never came).
        for file_name, content, why in ((name, data[:8192], "ends past the file"),
                                        (name + ".partial", data[:8192], "ends past the file"),
                                        (name + ".partial", data, "partial name")):
            with self.subTest(file_name=file_name, size=len(content)):
                path = os.path.join(folder, file_name)
                with open(path, "wb") as f:
                    f.write(content)
                story = read(path)
                first = story.split("\n", 1)[0]
                self.assertRegex(first, r"^INCOMPLETE: this dump is incomplete \(.*"
                                        + re.escape(why), story)
                os.remove(path)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
