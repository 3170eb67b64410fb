#!/usr/bin/env python3
"""Runs clang-tidy with the checks of .clang-tidy over every file of src/, as the
build at the given folder compiles it (its compile_commands.json), with clang's
thread-safety analysis on (base/mutex.h): one parse per file does both. Fails,
with clang's words, on any finding."""
import concurrent.futures
import json
import os
import subprocess
import sys

build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build")
source = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "src"))
files = sorted({os.path.realpath(e["file"]) for e in json.load(open(os.path.join(build, "compile_commands.json")))
                if os.path.realpath(e["file"]).startswith(source + os.sep)})


def check(file):
    done = subprocess.run(["clang-tidy", "-p", build, "--quiet", "--extra-arg=-Wthread-safety", file],
                          capture_output=True, text=True)
    return done.returncode, done.stdout


failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    for code, findings in pool.map(check, files):
        if code != 0:
            failed += 1
            sys.stdout.write(findings)
print(f"{len(files)} files checked, {failed} with findings")
sys.exit(1 if failed else 0)
