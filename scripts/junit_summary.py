#!/usr/bin/python3
"""Prints the pass/fail summary of the test command from CTest's JUnit files:

    junit_summary.py LABEL=FILE...

One line per file (a missing or empty file counts as a failure: its tests
did not run), the failed tests by name, then the total. Exits with 1 when a
test failed or a file holds no test.
"""
import sys
import xml.etree.ElementTree as ElementTree


def results(path):
    """(passed, skipped, failed names) of one JUnit file; None when it is
    unreadable. A test that did not run without being skipped (its program
    or a fixture it needs missing) counts as failed."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError):
        return None
    passed, skipped, failed = 0, 0, []
    for case in root.iter("testcase"):
        if case.find("skipped") is not None:
            skipped += 1
        elif (case.get("status") in ("notrun", "fail") or case.find("failure") is not None
              or case.find("error") is not None):
            failed.append(case.get("name"))
        else:
            passed += 1
    return passed, skipped, failed


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    ok = True
    total_passed = total_failed = 0
    for argument in sys.argv[1:]:
        label, path = argument.split("=", 1)
        found = results(path)
        if found is None or found == (0, 0, []):
            print(f"{label}: no test results ({path})")
            ok = False
            continue
        passed, skipped, failed = found
        print(f"{label}: {passed} passed, {len(failed)} failed" +
              (f", {skipped} skipped" if skipped else ""))
        for name in failed:
            print(f"  failed: {name}")
        total_passed += passed
        total_failed += len(failed)
        ok = ok and not failed
    print(f"total: {total_passed} passed, {total_failed} failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
