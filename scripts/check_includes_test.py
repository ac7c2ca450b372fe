#!/usr/bin/env python3
"""Tests of check_includes.py over small trees of its own."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402


class Tree:
    """A source tree and its target graph, written to a temporary directory."""

    def __init__(self, root):
        self.root = root
        self.lines = []

    def file(self, path, *includes):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write("#pragma once\n")
            for inc in includes:
                f.write(inc if inc.startswith("#") else f'#include "{inc}"\n')

    def target(self, name, kind, directory, sources=(), links=(), interface=None):
        self.lines.append(f"target\t{name}\t{kind}\t{os.path.join(self.root, directory)}")
        for s in sources:
            self.lines.append(f"source\t{name}\t{s}")
        for d in links:
            self.lines.append(f"link\t{name}\t{d}")
        for d in links if interface is None else interface:
            self.lines.append(f"interface\t{name}\t{d}")

    def faults(self):
        graph = os.path.join(self.root, "graph.tsv")
        with open(graph, "w", encoding="utf-8") as f:
            f.write("\n".join(self.lines) + "\n")
        return check_includes.check(check_includes.read_graph(graph), self.root)


class CheckIncludesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.tree = Tree(os.path.realpath(self.tmp.name))
        t = self.tree
        # A group: its model, the internal form and a served version above it.
        t.file("pkg/g/model/types.h", "platform/base/error.h")
        t.file("pkg/g/model/types.cpp", "pkg/g/model/types.h")
        t.file("pkg/g/form.h", "pkg/g/model/types.h")
        t.file("pkg/g/register.cpp", "pkg/g/form.h")
        t.file("pkg/g/v1/tables/tables.h", "pkg/g/model/types.h")
        t.file("pkg/g/v1/register.cpp", "pkg/g/form.h", "pkg/g/v1/tables/tables.h")
        t.file("platform/base/error.h", "<string>")
        t.file("platform/base/error.cpp", "platform/base/error.h")
        t.target("base", "STATIC_LIBRARY", "platform/base", ["error.cpp"])
        t.target("model", "STATIC_LIBRARY", "pkg/g/model", [os.path.join(t.root, "pkg/g/model/types.cpp")],
                 ["base", "fmt::fmt"])
        t.target("tables", "INTERFACE_LIBRARY", "pkg/g/v1/tables", interface=["model"])
        t.target("internal", "STATIC_LIBRARY", "pkg/g", ["register.cpp"], ["model", "tables"])
        t.target("v1", "STATIC_LIBRARY", "pkg/g/v1", ["register.cpp"], ["internal", "tables"])

    def tearDown(self):
        self.tmp.cleanup()

    def test_one_way_tree_passes(self):
        self.assertEqual(self.tree.faults(), [])

    def test_back_edge_from_the_internal_form_fails(self):
        self.tree.file("pkg/g/register.cpp", "pkg/g/form.h", "pkg/g/v1/register.h")
        self.tree.file("pkg/g/v1/register.h")
        faults = self.tree.faults()
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("pkg/g/register.cpp:3: includes pkg/g/v1/register.h of v1, which internal", faults[0])

    def test_back_edge_through_a_header_fails_once(self):
        # The internal form's header reaches into the served version.
        self.tree.file("pkg/g/form.h", "pkg/g/model/types.h", "pkg/g/v1/records.def")
        self.tree.file("pkg/g/v1/records.def")
        faults = self.tree.faults()
        self.assertEqual(len(faults), 1, faults)
        self.assertTrue(faults[0].startswith("pkg/g/form.h:3:"), faults)

    def test_declared_cycle_fails(self):
        self.tree.target("internal2", "STATIC_LIBRARY", "pkg/h", [], ["v1"])
        self.tree.lines.append("link\tinternal\tinternal2")
        faults = self.tree.faults()
        self.assertTrue(any("internal -> internal2 -> v1 -> internal" in f for f in faults), faults)

    def test_private_dependency_is_not_handed_on(self):
        # model links base privately: its users may not include base's headers.
        t = self.tree
        t.lines = [l for l in t.lines if not l.startswith("interface\tmodel\t")]
        t.lines.append("interface\tmodel\t$<LINK_ONLY:base>")
        t.file("pkg/g/register.cpp", "pkg/g/form.h", "platform/base/error.h")
        faults = t.faults()
        self.assertIn("pkg/g/register.cpp:3: includes platform/base/error.h of base, which internal does not link",
                      faults)
        # model's own header needs it too: model must hand it on.
        self.assertIn("pkg/g/model/types.h:2: includes platform/base/error.h of base, which internal does not link",
                      faults)

    def test_header_only_target_checked_against_its_own_links(self):
        self.tree.file("pkg/g/v1/tables/tables.h", "pkg/g/model/types.h", "pkg/g/form.h")
        faults = self.tree.faults()
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("pkg/g/v1/tables/tables.h:3: includes pkg/g/form.h of internal, which tables", faults[0])

    def test_missing_project_header_fails(self):
        self.tree.file("pkg/g/register.cpp", "pkg/g/form.h", "pkg/g/gone.h")
        faults = self.tree.faults()
        self.assertEqual(faults, ["pkg/g/register.cpp:3: pkg/g/gone.h: no such file"])

    def test_helper_of_no_library_goes_with_its_includer(self):
        t = self.tree
        t.file("test/e2e/helper.h", "pkg/g/v1/tables/tables.h")
        t.file("test/e2e/a_test.cpp", "test/e2e/helper.h")
        t.target("e2e_a", "EXECUTABLE", "test/e2e", ["a_test.cpp"], ["model"])
        faults = t.faults()
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("test/e2e/helper.h:2: includes pkg/g/v1/tables/tables.h of tables, which e2e_a", faults[0])
        t.lines.append("link\te2e_a\ttables")
        self.assertEqual(t.faults(), [])


if __name__ == "__main__":
    unittest.main()
