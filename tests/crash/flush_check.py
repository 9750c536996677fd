#!/usr/bin/env python3
"""Checks that every file a maintenance road writes and then renames into
place was flushed to the disk in between (tests/crash/flush_check.sh).

    flush_check.py TIMELINE CLIENT_TRACE

TIMELINE is the crash supervisor's list of the server's steps, a line
"arm ROAD" before each road's counted run; CLIENT_TRACE is strace's record of the
flushes the Windows programs made themselves (Wine's FlushFileBuffers is an
fsync in the calling process). A rename whose source was created or
emptied in the same run must come after an fsync of that source, made after
its creation: the rename's write-through covers the rename alone. Renames
of files the run did not write (the working engine set aside, the
uninstall's own image) need none.
"""
import collections
import re
import sys

CREATING = {"open", "openat", "creat"}
FLUSH = re.compile(r"^\d+\s+(\d+\.\d+)\s+.*?\bf(?:data)?sync\(\d+<(.*?)>")


def read_flushes(path):
    flushes = collections.defaultdict(list)
    with open(path, errors="replace") as trace:
        for line in trace:
            match = FLUSH.match(line)
            if match:
                flushes[match.group(2)].append(float(match.group(1)))
    return flushes


def read_runs(path):
    runs = []
    with open(path, errors="replace") as timeline:
        for line in timeline:
            line = line.rstrip("\n")
            if line == "arm" or line.startswith("arm "):
                runs.append((line[4:], []))
                continue
            nanoseconds, _step, _index, call, paths = line.split(" ", 4)
            source, _, target = paths.partition(" -> ")
            runs[-1][1].append((int(nanoseconds) / 1e9, call, source, target))
    return runs


def check_run(steps, flushes):
    """The lines to print, and whether every checked rename was flushed."""
    created = {}
    lines = []
    whole = True
    for time, call, source, target in steps:
        if call in CREATING:
            created[source] = time
        elif call.startswith("rename") and source in created:
            made = created.pop(source)
            flushed = any(made < at < time for at in flushes.get(source, []))
            whole = whole and flushed
            lines.append(f"  {'flushed' if flushed else 'NOT FLUSHED'}: {source} -> {target}")
    return lines, whole


def main():
    flushes = read_flushes(sys.argv[2])
    runs = read_runs(sys.argv[1])
    checked = 0
    whole = True
    for road, steps in runs:
        if not steps:
            continue
        lines, run_whole = check_run(steps, flushes)
        print(f"{road}: {len(steps)} steps, {len(lines)} renames of written files")
        print("\n".join(lines)) if lines else None
        checked += len(lines)
        whole = whole and run_whole
    if not runs or checked == 0:
        print("flush check: no rename of a written file was seen")
        return 1
    print("flush check: " + ("every written file was flushed before its rename" if whole
                             else "FAILED: a file took its name unflushed"))
    return 0 if whole else 1


if __name__ == "__main__":
    sys.exit(main())
