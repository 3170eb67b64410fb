#!/usr/bin/env python3
"""Runs clang's thread-safety analysis over every file of src/, compiled as the
build at the given folder compiles it (its compile_commands.json), without
making code. Fails, with clang's words, on a guarded member touched without its
mutex or a function called without the mutex it requires (base/mutex.h)."""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
source = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "src"))
entries = [e for e in json.load(open(os.path.join(build, "compile_commands.json")))
           if os.path.realpath(e["file"]).startswith(source + os.sep)]


def check(entry):
    args = shlex.split(entry["command"])[1:]
    kept, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT"):
            skip = True
        elif arg in ("-c", "-MD") or arg.startswith("-W") or arg.startswith("-O"):
            pass
        else:
            kept.append(arg)
    command = ["clang++", "-fsyntax-only", "-Wno-everything", "-Wthread-safety", "-Werror=thread-safety"] + kept
    done = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], done.returncode, done.stderr


failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    for file, code, errors in pool.map(check, entries):
        if code != 0:
            failed += 1
            sys.stderr.write(errors)
print(f"{len(entries)} files checked, {failed} with thread-safety errors")
sys.exit(1 if failed else 0)
