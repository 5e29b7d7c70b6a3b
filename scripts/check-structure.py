#!/usr/bin/env python3
"""Checks the include structure of the sources.

- lib/ is built in floors, from the bottom: base, stream, packet, keyring, verify, api. A file
  includes only headers of its own floor or of lower ones.
- In lib/, crypto/, report/, bounds/, linux/ and windows/ no two modules (a header and its source are
  one module) include each other, directly or through other modules.
- report/ is shared by both programs: no POSIX or Windows header, nothing of linux/ or windows/.

Prints every fault and exits 1 when there is one. Usage: check-structure.py [ROOT]
"""
import os
import re
import sys

FLOORS = ["base", "stream", "packet", "keyring", "verify", "api"]
FOLDERS = ["lib", "crypto", "report", "bounds", "linux", "windows"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)
# Headers a module built for both systems must not use.
PLATFORM_HEADERS = re.compile(r"^(sys/|unistd\.h$|fcntl\.h$|dirent\.h$|pthread\.h$|"
                              r"termios\.h$|windows\.h$|io\.h$)", re.I)
SOURCE = (".h", ".hpp", ".c", ".cpp")


def sources(root):
    for folder in FOLDERS:
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith(SOURCE):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def floor_of(path):
    parts = path.split(os.sep)
    if len(parts) >= 3 and parts[0] == "lib" and parts[1] in FLOORS:
        return FLOORS.index(parts[1])
    return None


def module_of(path):
    return os.path.splitext(path)[0]


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    files = list(sources(root))
    # A header is found beside the includer first, then by name anywhere in the folders.
    by_name = {}
    for path in files:
        by_name.setdefault(os.path.basename(path), []).append(path)
    faults = []

    def resolve(includer, name):
        beside = os.path.normpath(os.path.join(os.path.dirname(includer), name))
        if beside in files:
            return beside
        found = by_name.get(os.path.basename(name), [])
        return found[0] if len(found) == 1 else None

    edges = {}
    for path in files:
        if path.startswith("report" + os.sep):
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for name in SYSTEM_INCLUDE.findall(f.read()):
                    if PLATFORM_HEADERS.match(name):
                        faults.append(f"{path}: includes <{name}>; report/ builds for both systems")
            for name in includes(root, path):
                target = resolve(path, name) or ""
                if target.startswith(("linux" + os.sep, "windows" + os.sep)):
                    faults.append(f"{path}: includes {target}; report/ serves both programs")
        if floor_of(path) is None and path.startswith("lib" + os.sep):
            faults.append(f"{path}: lib/ files belong in one of the floors {', '.join(FLOORS)}")
        for name in includes(root, path):
            target = resolve(path, name)
            if target is None:
                continue  # a system or third-party header
            mine, theirs = floor_of(path), floor_of(target)
            if mine is not None and theirs is not None and theirs > mine:
                faults.append(f"{path}: includes {target}, a floor above its own")
            if module_of(target) != module_of(path):
                edges.setdefault(module_of(path), set()).add(module_of(target))

    # Modules on a cycle: strongly connected components of more than one module.
    index, low, stack, on_stack, counter, cycles = {}, {}, [], set(), [0], []

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                cycles.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(edges):
        if node not in index:
            visit(node)
    for cycle in cycles:
        faults.append("modules that include each other: " + ", ".join(cycle))

    for fault in faults:
        print(fault)
    if not faults:
        print(f"include structure: {len(files)} files, {len(edges)} modules that include "
              "others, no floor climbed, no circle")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
