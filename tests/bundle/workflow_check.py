#!/usr/bin/python3
"""The Windows workflow parses, has its two jobs (the Linux build of the
bundle, the Windows run of its runner), and every path it names exists: the
scripts in the source tree, the bundle in the build tree, the runner and the
results folder in the bundle (as the bundle's runner lays it out).

  workflow_check.py WORKFLOW SOURCE_DIR BUILD_DIR
"""
import glob
import os
import re
import sys
import zipfile

import yaml


def main():
    workflow, source, build = sys.argv[1:4]
    with open(workflow) as f:
        document = yaml.safe_load(f)
    problems = []
    jobs = document.get("jobs", {})
    bundle, windows = jobs.get("bundle"), jobs.get("windows")
    if not bundle or "ubuntu" not in str(bundle.get("runs-on")):
        problems.append("no Linux job 'bundle'")
    if not windows or "windows" not in str(windows.get("runs-on")):
        problems.append("no Windows job 'windows'")
    elif windows.get("needs") != "bundle":
        problems.append("the Windows job does not wait for the bundle")
    steps = (bundle or {}).get("steps", []) + (windows or {}).get("steps", [])
    runs = " ".join(step.get("run", "") for step in steps)
    # Scripts of the tree the Linux job runs.
    for script in re.findall(r"\./(scripts/[\w.-]+)", runs):
        if not os.path.isfile(os.path.join(source, script)):
            problems.append(f"names {script}, which the tree lacks")
    if "./scripts/setup.sh" not in runs:
        problems.append("the Linux job does not install the packages with scripts/setup.sh")
    # The bundle the Linux job uploads, as the build made it.
    zips = []
    for step in (bundle or {}).get("steps", []):
        path = (step.get("with") or {}).get("path")
        if path:
            # The checkout's build/windows is the windows tree, wherever it is here.
            if path.startswith("build/windows/"):
                found = glob.glob(os.path.join(build, path[len("build/windows/"):]))
            else:
                found = glob.glob(os.path.join(source, path))
            if not found:
                problems.append(f"uploads {path}, which the build did not make")
            zips += found
    # What the Windows job runs and uploads, inside the unpacked bundle.
    names = set()
    for name in zips[:1]:
        with zipfile.ZipFile(name) as bundle_zip:
            names = {entry.filename for entry in bundle_zip.infolist()}
    for step in (windows or {}).get("steps", []):
        for path in re.findall(r"windows-tests[\\/]([\w./\\-]+)", step.get("run", "") +
                               str((step.get("with") or {}).get("path", ""))):
            inner = path.replace("\\", "/").rstrip("/")
            if inner == "results":
                continue  # the runner writes it
            if inner not in names:
                problems.append(f"runs windows-tests/{inner}, which the bundle lacks")
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print(f"{workflow}: parses, two jobs, every path it names exists")


if __name__ == "__main__":
    main()
