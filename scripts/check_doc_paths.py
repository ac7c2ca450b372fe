#!/usr/bin/env python3
"""Checks that every path a document names is in the source tree.

Usage: check_doc_paths.py <source dir> <document>...

A path is a code span (`...`, outside fenced blocks) that holds a "/" and
nothing but letters, digits and the characters _ . - / { } , < > *; it is
taken from the source dir. So `platform/base/error.h` and `docs/` are paths,
while `cv::Error`, `"Bearer <token>"` and a URL are not, and a span that starts
with "/" is a system path, not checked. In a path:
  {a,b}    stands for each of its alternatives, every one of which must exist;
  <name>   and * stand for any text within one path component, which must
           match at least once;
  a final "/" asks for a directory.
A relative link target [text](target) is a path too, taken from the
document's directory. Exits 1 and lists every path that is not in the tree.
"""

import glob
import os
import re
import sys

SPAN = re.compile(r"`([^`\n]+)`")
PATH = re.compile(r"^[A-Za-z0-9_.\-/{},<>*]*/[A-Za-z0-9_.\-/{},<>*]*$")
LINK = re.compile(r"\]\(([^)\s]+)\)")
BRACES = re.compile(r"\{([^{}]*)\}")
PLACEHOLDER = re.compile(r"<[^<>/]*>")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.\-]*:")


def expand(path):
    """The paths `path` stands for, its {a,b} alternatives expanded."""
    m = BRACES.search(path)
    if not m:
        return [path]
    out = []
    for alt in m.group(1).split(","):
        out.extend(expand(path[:m.start()] + alt + path[m.end():]))
    return out


def exists(base, root, path):
    """Whether `path` (from `base`) is in the tree under `root`."""
    pattern = PLACEHOLDER.sub("*", path)
    full = os.path.normpath(os.path.join(base, pattern))
    if full != root and not full.startswith(root + os.sep):
        return False
    want_dir = path.endswith("/")
    if "*" in pattern:
        matches = glob.glob(full + (os.sep if want_dir else ""))
        return bool(matches)
    return os.path.isdir(full) if want_dir else os.path.exists(full)


def named_paths(text):
    """(line number, path, from the document's directory) for each path named."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        for m in SPAN.finditer(line):
            span = m.group(1)
            if PATH.match(span) and not span.startswith("/"):
                yield number, span, False
        for m in LINK.finditer(line):
            target = m.group(1).split("#", 1)[0]
            if target and not SCHEME.match(target) and not target.startswith("/"):
                yield number, target, True


def check(root, document):
    root = os.path.normpath(os.path.abspath(root))
    with open(document, encoding="utf-8") as f:
        text = f.read()
    shown = os.path.relpath(document, root)
    doc_dir = os.path.dirname(os.path.abspath(document))
    faults, count = [], 0
    for number, path, relative in named_paths(text):
        for p in expand(path):
            count += 1
            if not exists(doc_dir if relative else root, root, p):
                faults.append(f"{shown}:{number}: {p}: not in the tree")
    return faults, count


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    failed = False
    for document in argv[2:]:
        faults, count = check(argv[1], document)
        for fault in faults:
            print(fault)
        if faults:
            failed = True
            print(f"{len(faults)} of {count} paths named in {document} are not in the tree")
        else:
            print(f"{count} paths named in {document}: each in the tree")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
