#!/usr/bin/env python3
"""Checks the project's includes against its CMake targets.

Usage: check_includes.py <target graph> <source dir>

The graph is the file cv_write_target_graph writes at configure time. A file
belongs to the library whose directory holds it (the nearest one above it
when its own directory has no target). For every target, each file it
compiles (an interface library: each of its headers) and every file of the
source tree these reach through `#include "<path>"` may include only files of
the target itself, of a target it links, or of one these hand on to their
users; a file of no library (a test's own helper) goes with its includer.
Targets must not link each other in a cycle. Exits 1 and lists every include
and cycle that breaks the rule.
"""

import collections
import os
import re
import sys

HEADER_SUFFIXES = (".h", ".hpp", ".def", ".inc")
SOURCE_SUFFIXES = (".cpp", ".cc") + HEADER_SUFFIXES
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LINK_ONLY = re.compile(r"^\$<LINK_ONLY:(.*)>$")
LIBRARY_TYPES = ("STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY")


class Target:
    def __init__(self, name, kind, directory):
        self.name = name
        self.kind = kind
        self.directory = directory
        self.sources = []
        self.links = []
        self.interface = []

    @property
    def is_library(self):
        return self.kind in LIBRARY_TYPES


def read_graph(path):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "target":
                targets[fields[1]] = Target(fields[1], fields[2], os.path.normpath(fields[3]))
                continue
            t = targets[fields[1]]
            if fields[0] == "source":
                source = fields[2]
                if not os.path.isabs(source):
                    source = os.path.join(t.directory, source)
                t.sources.append(os.path.normpath(source))
            elif fields[0] == "link":
                t.links.append(fields[2])
            elif fields[0] == "interface":
                t.interface.append(fields[2])
    for t in targets.values():
        if t.kind == "INTERFACE_LIBRARY":
            t.links = list(t.interface)
    return targets


def usage_requirements(t, targets):
    """The targets whose headers t's users may include: t's interface, transitively."""
    out = set()
    stack = [dep for dep in t.interface if dep in targets]
    while stack:
        dep = stack.pop()
        if dep in out:
            continue
        out.add(dep)
        stack.extend(d for d in targets[dep].interface if d in targets)
    return out


def reachable(t, targets):
    """The targets whose headers t's own files may include."""
    out = set()
    for dep in t.links:
        m = LINK_ONLY.match(dep)
        dep = m.group(1) if m else dep
        if dep in targets:
            out.add(dep)
            out |= usage_requirements(targets[dep], targets)
    return out


class Owners:
    """Maps a file of the source tree to the library it belongs to."""

    def __init__(self, targets, root):
        self.root = root
        self.by_dir = collections.defaultdict(list)
        for t in targets.values():
            if t.is_library:
                self.by_dir[t.directory].append(t)
        self.cache = {}

    def __call__(self, path):
        d = os.path.dirname(path)
        if d in self.cache:
            return self.cache[d]
        probe = d
        owner = None
        while probe.startswith(self.root):
            libs = self.by_dir.get(probe)
            if libs:
                owner = libs[0] if len(libs) == 1 else self.closest(libs, d)
                break
            if probe == self.root:
                break
            probe = os.path.dirname(probe)
        self.cache[d] = owner
        return owner

    @staticmethod
    def closest(libs, d):
        # Several libraries in one directory: the one with a source nearest to d.
        def depth(t):
            return max((len(os.path.commonpath([os.path.dirname(s), d])) for s in t.sources
                        if os.path.isabs(s)), default=0)

        return max(libs, key=depth)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def resolve(name, including, root):
    for base in (os.path.dirname(including), root):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def roots(t, owners, root):
    """The files a target compiles; for an interface library, its headers."""
    if t.kind != "INTERFACE_LIBRARY":
        return [s for s in t.sources
                if s.startswith(root + os.sep) and s.endswith(SOURCE_SUFFIXES) and os.path.isfile(s)]
    files = []
    for dirpath, dirnames, filenames in os.walk(t.directory):
        dirnames[:] = [n for n in dirnames if not n.startswith(".")]
        for n in filenames:
            path = os.path.join(dirpath, n)
            if n.endswith(HEADER_SUFFIXES) and owners(path) is t:
                files.append(path)
    return files


def cycles(targets):
    """Cycles among the targets' links, each as a list of names."""
    found = []
    state = {}

    def visit(name, path):
        state[name] = "open"
        path.append(name)
        for dep in sorted(set(targets[name].links)):
            m = LINK_ONLY.match(dep)
            dep = m.group(1) if m else dep
            if dep not in targets:
                continue
            if state.get(dep) == "open":
                found.append(path[path.index(dep):] + [dep])
            elif dep not in state:
                visit(dep, path)
        path.pop()
        state[name] = "done"

    for name in sorted(targets):
        if name not in state:
            visit(name, [])
    return found


def check(targets, root):
    owners = Owners(targets, root)
    parsed = {}

    def project_includes(path):
        if path not in parsed:
            out = []
            for number, name in includes(path):
                if name.startswith("platform/") or name.startswith("pkg/"):
                    target = os.path.normpath(os.path.join(root, name))
                    out.append((number, name, target if os.path.isfile(target) else None))
                else:
                    target = resolve(name, path, root)
                    if target is not None:
                        out.append((number, name, target))
            parsed[path] = out
        return parsed[path]

    faults = {}
    for cycle in cycles(targets):
        faults[("", " -> ".join(cycle))] = "targets link each other: " + " -> ".join(cycle)
    for t in sorted(targets.values(), key=lambda t: t.name):
        allowed = reachable(t, targets) | {t.name}
        seen = set()
        work = roots(t, owners, root)
        while work:
            path = work.pop()
            if path in seen:
                continue
            seen.add(path)
            for number, name, target in project_includes(path):
                where = f"{os.path.relpath(path, root)}:{number}"
                if target is None:
                    faults.setdefault((where, name), f"{where}: {name}: no such file")
                    continue
                owner = owners(target)
                if owner is not None and owner.name not in allowed:
                    faults.setdefault((where, name), f"{where}: includes {name} of {owner.name}, "
                                                     f"which {t.name} does not link")
                    continue
                work.append(target)
    return [faults[k] for k in sorted(faults)]


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    root = os.path.normpath(os.path.abspath(argv[2]))
    targets = read_graph(argv[1])
    faults = check(targets, root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} includes outside the declared dependencies")
        return 1
    print(f"{len(targets)} targets: every include within the declared dependencies")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
