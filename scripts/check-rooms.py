#!/usr/bin/env python3
"""Checks that every include in the programs' sources runs downward through the rooms, and that no
two modules (a header and its source file) include each other.

    check-rooms.py <source tree>

Prints each include against the order and each pair of modules that include each other, and
exits with 1 when there is any. The order, lowest first, is the README's map of the rooms.
"""
import os
import re
import sys

# Lowest first: a file may include its own room and the rooms before it.
ROOMS = ["base", "identity", "files", "log", "journal", "payload", "install", "wizard", "setup"]
# The sample uninstaller stands beside the setup program's own rooms: it takes only what both share.
UNINSTALLER_REACH = ROOMS.index("journal")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(tree):
    for top in ("src", os.path.join("payload", "uninst")):
        for folder, _, names in os.walk(os.path.join(tree, top)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(folder, name), tree)


def room_of(path):
    parts = path.split(os.sep)
    if parts[0] == "payload":
        return "uninst", UNINSTALLER_REACH
    if len(parts) > 2 and parts[1] in ROOMS:
        return parts[1], ROOMS.index(parts[1])
    return None, None


def module_of(path):
    return os.path.splitext(path)[0]


def main(tree):
    problems = []
    includes = {}  # module -> modules whose headers it includes
    for path in sources(tree):
        room, rank = room_of(path)
        with open(os.path.join(tree, path), encoding="utf-8") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            first = target.split("/")[0]
            if first in ROOMS:
                target_path = os.path.join("src", *target.split("/"))
                if rank is not None and ROOMS.index(first) > rank:
                    problems.append(f"{path}: includes {target} ({first} is above {room})")
            elif room == "uninst" and "/" not in target:
                target_path = os.path.join("payload", "uninst", target)
            else:
                continue  # a system, generated or resource header
            mine, theirs = module_of(path), module_of(target_path)
            if mine != theirs:
                includes.setdefault(mine, set()).add(theirs)
    for mine in sorted(includes):
        for theirs in sorted(includes[mine]):
            if mine < theirs and mine in includes.get(theirs, ()):
                problems.append(f"{mine} and {theirs} include each other's headers")
    for problem in problems:
        print(problem)
    print(f"{len(problems)} includes against the rooms' order or in a circle")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
