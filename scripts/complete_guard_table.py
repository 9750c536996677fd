#!/usr/bin/python3
"""Completes the Control Flow Guard function table of a linked x64 image, in
place, before it is signed:

    complete_guard_table.py EXE

The linker's table names what the instrumented code takes the address of;
the runtime, libgcc, libstdc++ and winpthreads carry no guard metadata,
and Windows would stop the first call into them through a pointer (a TLS
callback, an atexit function, a vectored exception handler). This adds
every function start, every exception handler and every code address the
image takes (pe_guard.required_targets) to the table, writes the table
into the room host/load_config.S reserves, and points the load
configuration at it. The same input gives the same output.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_guard  # noqa: E402


def complete(path):
    image = pe_guard.Image(path)
    try:
        if not image.guard_flags() & pe_guard.GUARD_CF_FUNCTION_TABLE_PRESENT:
            raise ValueError("the image has no guard function table to complete")
        entries = dict(image.guard_table())
        linked = len(entries)
        for rva in pe_guard.required_targets(image):
            entries.setdefault(rva, b"")
        data = pe_guard.write_table(image, sorted(entries.items()))
    finally:
        image.close()
    with open(path + ".guard", "wb") as f:
        f.write(data)
    os.replace(path + ".guard", path)
    return linked, len(entries)


def main():
    if len(sys.argv) != 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) == 2 else 2
    try:
        linked, total = complete(sys.argv[1])
    except ValueError as error:
        print(f"complete_guard_table: {sys.argv[1]}: {error}", file=sys.stderr)
        return 1
    print(f"complete_guard_table: {os.path.basename(sys.argv[1])}: {total} guard targets "
          f"({linked} from the linker)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
