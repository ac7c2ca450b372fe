#!/usr/bin/env python3
"""Tests of what compare-verbs.py leaves out as kept on purpose."""

import importlib.util
import os
import sys
import unittest

sys.dont_write_bytecode = True
_SPEC = importlib.util.spec_from_file_location(
    "compare_verbs", os.path.join(os.path.dirname(os.path.abspath(__file__)), "compare-verbs.py"))
compare_verbs = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(compare_verbs)

NONE_FOUND = ("", "No resources found in default namespace.\n", 0)
NO_FIELD = ("", 'error: couldn\'t find any field with path "{.nope}" in the list of objects\n', 1)


class KeptTest(unittest.TestCase):
    def test_sort_by_failures_told_as_empty_lists_by_kubectl(self):
        cases = [
            # (args, kubectl, cvctl, kept)
            (["get", "pulsarclusters", "-R", "--sort-by", ".nope"], NONE_FOUND, NO_FIELD, True),
            (["get", "pulsarclusters", "--sort-by=.nope"], NONE_FOUND, NO_FIELD, True),
            (["get", "pulsarclusters", "--sort-by", "{.metadata.name"], NONE_FOUND,
             ("", "error: sorting error: unclosed action\n", 1), True),
            (["get", "pulsarclusters", "--sort-by", ".metadata.labels"], ("", "", 255),
             ("", "error: sorting error: map is an unsortable type\n", 1), True),
            # Not a sort: told.
            (["get", "pulsarclusters"], NONE_FOUND, NO_FIELD, False),
            # kubectl printed what it found, or cvctl failed otherwise: told.
            (["get", "pulsarclusters", "--sort-by", ".nope"], ("NAME   AGE\na1     1d\n", "", 0), NO_FIELD, False),
            (["get", "pulsarclusters", "--sort-by", ".nope"], NONE_FOUND,
             ("", 'error: the server doesn\'t have a resource type "pulsarclusters"\n', 1), False),
            (["get", "pulsarclusters", "--sort-by", ".nope"], NONE_FOUND, ("", "", 0), False),
        ]
        for args, k, c, want in cases:
            with self.subTest(args=args, cvctl=c):
                self.assertEqual(compare_verbs.kept(args, k, c), want)


if __name__ == "__main__":
    unittest.main()
