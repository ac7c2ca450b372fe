#!/usr/bin/env python3
"""Tests of check_doc_paths.py over a small tree of its own."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_doc_paths  # noqa: E402


class CheckDocPathsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.realpath(self.tmp.name)
        for path in ("platform/base/error.h", "platform/json/scanner.h", "platform/json/scanner.cpp",
                     "pkg/apis/cloud/v1alpha1/records.def", "docs/development.md"):
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            open(full, "w").close()

    def tearDown(self):
        self.tmp.cleanup()

    def faults(self, text):
        doc = os.path.join(self.root, "docs", "architecture.md")
        with open(doc, "w", encoding="utf-8") as f:
            f.write(text)
        return check_doc_paths.check(self.root, doc)[0]

    def test_paths_in_the_tree_pass(self):
        text = ("Errors: `platform/base/error.h`, the scanner `platform/json/scanner.{h,cpp}`,\n"
                "each version's `pkg/apis/<group>/<version>/records.def` in `pkg/apis/*/`;\n"
                "see [the notes](development.md#layout) and `platform/`.\n")
        self.assertEqual(self.faults(text), [])

    def test_each_missing_path_fails_with_its_line(self):
        text = ("# Title\n"
                "`platform/base/eror.h` and `platform/json/{scanner,reader}.h`\n"
                "`pkg/apis/<group>/v2/records.def`, `platform/base/error.h/`, [x](README.md)\n")
        self.assertEqual(self.faults(text), [
            "docs/architecture.md:2: platform/base/eror.h: not in the tree",
            "docs/architecture.md:2: platform/json/reader.h: not in the tree",
            "docs/architecture.md:3: pkg/apis/<group>/v2/records.def: not in the tree",
            "docs/architecture.md:3: platform/base/error.h/: not in the tree",
            "docs/architecture.md:3: README.md: not in the tree",
        ])

    def test_other_spans_and_outside_paths(self):
        # Code that is no path, URLs, system paths and fenced blocks are not
        # checked; a path that leaves the tree fails, though it exists.
        text = ("`cv::Error`, `\"Bearer <token>\"`, `https://host/x`, `/dev/tty`, `a b/c`\n"
                "[site](https://example.com/a)\n"
                "```\nplatform/gone/\n`platform/gone.h`\n```\n"
                "`../`\n")
        self.assertEqual(self.faults(text), ["docs/architecture.md:7: ../: not in the tree"])


if __name__ == "__main__":
    unittest.main()
