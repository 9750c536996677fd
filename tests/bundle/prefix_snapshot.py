#!/usr/bin/python3
"""What a Wine prefix holds: every registry key with its values, and every
file and folder under drive_c. `save` records it; `compare` fails, listing
each, on a key, value, file or folder that is new or changed since, leaving
out what Wine itself keeps changing (its own settings, caches, the times of
the window and desktop keys).

  prefix_snapshot.py save PREFIX FILE
  prefix_snapshot.py compare PREFIX FILE
"""
import json
import os
import re
import sys

# Wine's own bookkeeping: what a prefix changes by itself when programs run,
# and keys that Windows holds from the start and Wine makes on first use (the
# console's settings, WinVerifyTrust's provider state).
IGNORED_KEYS = re.compile(
    r"^(user|system)\.reg:("
    r"software\\\\wine\\\\|"
    r"software\\\\microsoft\\\\windows\\\\currentversion\\\\explorer\\\\|"
    r"software\\\\microsoft\\\\windows nt\\\\currentversion\\\\(perflib|fonts)|"
    r"software\\\\microsoft\\\\cryptography\\\\rng|"
    r"hardware\\\\|system\\\\currentcontrolset\\\\control\\\\(session manager|deviceclasses|class)|"
    r"system\\\\currentcontrolset\\\\enum\\\\|system\\\\currentcontrolset\\\\services\\\\|"
    r"dynamic|volatile|software\\\\microsoft\\\\windows\\\\currentversion\\\\shellnoroam|"
    r"software\\\\microsoft\\\\windows\\\\currentversion\\\\(internet settings|run)|"
    r"software\\\\microsoft\\\\ctf|control panel\\\\|console$|"
    r"software\\\\microsoft\\\\windows\\\\currentversion\\\\wintrust\\\\)",
    re.IGNORECASE)
# The certificate stores' empty subkeys, which Wine's crypt32 makes the first
# time a program opens a store (Windows has them from the start).
EMPTY_STORE_KEY = re.compile(
    r"^(user|system)\.reg:software\\\\microsoft\\\\systemcertificates\\\\[^\\]+\\\\"
    r"(certificates|crls|ctls)$")
IGNORED_FILES = re.compile(r"^drive_c/windows/(logs|inf|installer|temp/wine)|\.log$",
                           re.IGNORECASE)


def registry(prefix):
    keys = {}
    for hive in ("system.reg", "user.reg", "userdef.reg"):
        path = os.path.join(prefix, hive)
        if not os.path.exists(path):
            continue
        key = None
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                if line.startswith("["):
                    key = hive + ":" + line[1:line.rfind("]")].lower()
                    keys[key] = []
                elif key and line and not line.startswith("#"):
                    keys[key].append(line)
    return {key: sorted(values) for key, values in keys.items()}


def files(prefix):
    found = []
    drive = os.path.join(prefix, "drive_c")
    for base, dirs, names in os.walk(drive):
        for name in dirs + names:
            found.append(os.path.relpath(os.path.join(base, name), prefix))
    return sorted(found)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("save", "compare"):
        sys.exit(__doc__)
    mode, prefix, record = sys.argv[1:]
    now = {"keys": registry(prefix), "files": files(prefix)}
    if mode == "save":
        with open(record, "w") as f:
            json.dump(now, f)
        return
    with open(record) as f:
        before = json.load(f)
    made = []
    for key, values in now["keys"].items():
        if IGNORED_KEYS.match(key):
            continue
        if key not in before["keys"]:
            if not values and EMPTY_STORE_KEY.match(key):
                continue
            made.append(f"new key {key}")
        elif values != before["keys"][key]:
            changed = sorted(set(values) ^ set(before["keys"][key]))
            made.append(f"changed key {key}: {changed[:4]}")
    old_files = set(before["files"])
    for path in now["files"]:
        if path not in old_files and not IGNORED_FILES.search(path):
            made.append(f"new in the prefix: {path}")
    for item in made:
        print(item)
    if made:
        print(f"the prefix holds {len(made)} things made since the bundle was unpacked")
        sys.exit(1)
    print("the prefix holds nothing the run made")


if __name__ == "__main__":
    main()
