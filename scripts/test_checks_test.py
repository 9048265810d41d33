#!/usr/bin/env python3
"""Tests of test_checks.py: the cases and checks it reads from each kind of
test output, and what --compare names between two listings: nothing for a
test split into one test per case, and every case lost, gained or counted
otherwise, and a test gone."""

import importlib.util
import unittest
from pathlib import Path

_spec = importlib.util.spec_from_file_location("test_checks", Path(__file__).with_name("test_checks.py"))
test_checks = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(test_checks)

HARNESS = """\
test_start_up_lines (__main__.StartUpLines.test_start_up_lines) ... [ui] ready after 2.1 s
--- both-chips: each chip off 0xFF for one call
    both-chips: lines not all 0xFF at start-up for 3 us
    (9 checks, 1.4 s)
--- closing
    (2 checks, 0.3 s)
ok
checks: 12 in all, 1 outside the cases
"""
NESTED = """\
--- a session killed
    (4 checks, 9.0 s)
--- the next session
--- a program Wine cannot start
    (3 checks, 1.1 s)
    (7 checks, 5.2 s)
--- cut short
checks: 12 in all, 1 outside the cases
"""
GTEST = """\
[ RUN      ] Settings/SimCase.CallsTraceAndLines/present_unset
[       OK ] Settings/SimCase.CallsTraceAndLines/present_unset (153 ms)
[ RUN      ] SimHold.TheCountedWriteWaitsForTheFile
[  FAILED  ] SimHold.TheCountedWriteWaitsForTheFile (108 ms)
"""


class Cases(unittest.TestCase):
    def test_each_kind_of_output(self):
        written = {("SimCase", "CallsTraceAndLines"): 10, ("SimHold", "TheCountedWriteWaitsForTheFile"): 8}
        # (what, the output, the cases and checks read from it)
        rows = [
            ("the harness's cases, and the checks outside them", HARNESS,
             [("both-chips: each chip off 0xFF for one call", "9"), ("closing", "2"),
              ("(outside the cases)", "1")]),
            ("a case inside another, each with its own checks; one cut short", NESTED,
             [("a session killed", "4"), ("the next session", "4"), ("a program Wine cannot start", "3"),
              ("(outside the cases)", "1")]),
            ("GoogleTest, passed and failed, with the checks written in each body", GTEST,
             [("Settings/SimCase.CallsTraceAndLines/present_unset", "10"),
              ("SimHold.TheCountedWriteWaitsForTheFile", "8")]),
            ("unittest without case names", "......\nRan 6 tests in 4.333s\n\nOK\n", [("6 unittest tests", "-")]),
            ("a program's own output", "icon: 8 images\n", [("(the test itself)", "-")]),
        ]
        for what, output, expected in rows:
            with self.subTest(what):
                self.assertEqual(test_checks.cases(output, written), expected)

    def test_checks_written_in_a_body(self):
        source = ("TEST(Suite, First) {\n  EXPECT_EQ(a, 1);\n  ASSERT_TRUE(b) << \"x\";\n}\n"
                  "TEST_F(Fixture, Second) {\n  if (c) FAIL();\n  ADD_FAILURE() << \"y\";\n  EXPECT_THAT(d, e);\n}\n")
        self.assertEqual(test_checks.checks_in(source), {("Suite", "First"): 2, ("Fixture", "Second"): 3})


class Compare(unittest.TestCase):
    BEFORE = [("win64", "ui.lines", "chip 2 absent", "5"), ("win64", "ui.lines", "both chips", "9"),
              ("win64", "ui.lines", "(outside the cases)", "2"), ("win64", "ui.send", "Send", "4")]

    def test_a_test_split_into_one_test_per_case_is_the_same(self):
        after = [("win64", "ui.lines.absent", "chip 2 absent", "5"), ("win64", "ui.lines.absent", "(outside the cases)", "1"),
                 ("win64", "ui.lines.both", "both chips", "9"), ("win64", "ui.lines.both", "(outside the cases)", "1"),
                 ("win64", "ui.send", "Send", "4")]
        self.assertEqual(test_checks.compare(self.BEFORE, after), [])

    def test_what_differs_is_named(self):
        after = [("win64", "ui.lines.absent", "chip 2 absent", "4"), ("win64", "ui.lines", "(outside the cases)", "2"),
                 ("win32", "ui.send", "Send", "4")]
        self.assertEqual(test_checks.compare(self.BEFORE, after), [
            "win64 ui.lines -> ui.lines, ui.lines.absent: 3 cases, 16 checks before; 2 cases, 6 checks after",
            "    only before: both chips (9 checks)",
            "    only before: chip 2 absent (5 checks)",
            "    only after:  chip 2 absent (4 checks)",
            "win64 ui.send: gone",
            "win32 ui.send: new",
        ])


if __name__ == "__main__":
    unittest.main()
