#!/usr/bin/env python3
"""ExpectedCalls on a trace that grows as the test says: a call too many
must fail the step it has come by, however late after the step it belongs
to, and a fault must be reported once, not again at every later step. A
table's comparison names the row of the first call that differs; the
window is compared with the model in rows; a case that fails after another
did says so."""

import contextlib
import io
import re
import unittest

from support.checks import CHECKS, ExpectedCalls, ProgramTest
from support.ftsim_trace import Call
from support.waiting import HarnessError
from support.window_model import Window

D1, D2 = "FT000001", "FT000002"


def write(device, byte):
    return Call(time_us=0, pid=1, device=device, function="FT_Write", args={"byte": byte, "length": "1"}, status=0)


PRESS = [(D1, "W", "0xFE", 0)]
RELEASE = [(D1, "W", "0xFF", 0), (D2, "W", "0xFF", 0)]


class Trace:
    """The calls a program has made so far, as the test lets them come."""

    def __init__(self):
        self.made = []

    def calls(self):
        return list(self.made)


class Growing(unittest.TestCase):
    def setUp(self):
        self.trace = Trace()
        self.expected = ExpectedCalls(self, None, calls=self.trace.calls)

    def test_calls_as_expected(self):
        self.trace.made += [write(D1, "0xFE")]
        self.expected.expect(PRESS, "press")
        self.trace.made += [write(D1, "0xFF"), write(D2, "0xFF")]
        self.expected.expect(RELEASE, "release")

    def test_a_late_call_too_many_fails_the_next_step(self):
        self.trace.made += [write(D1, "0xFE")]
        self.expected.expect(PRESS, "press")
        # The press writes once more, after its step was compared.
        self.trace.made += [write(D1, "0xFE"), write(D1, "0xFF"), write(D2, "0xFF")]
        with self.assertRaisesRegex(AssertionError, r"release: call 1 is .*0xFE"):
            self.expected.expect(RELEASE, "release")

    def test_a_call_too_many_after_the_last_step(self):
        self.trace.made += [write(D1, "0xFE"), write(D1, "0xFF"), write(D2, "0xFF")]
        self.expected.expect(PRESS + RELEASE, "click")
        self.trace.made += [write(D2, "0xFF")]
        with self.assertRaisesRegex(AssertionError, "closing: 1 calls too many"):
            self.expected.compare("closing")

    def test_a_missing_call(self):
        self.trace.made += [write(D1, "0xFE"), write(D1, "0xFF")]
        with self.assertRaisesRegex(AssertionError, "click: 1 calls missing"):
            self.expected.expect(PRESS + RELEASE, "click", timeout=0.2)

    def test_a_fault_is_reported_once(self):
        self.trace.made += [write(D1, "0xFD")]
        with self.assertRaises(AssertionError):
            self.expected.expect(PRESS, "press")
        # The next step is compared from where the fault was found.
        self.trace.made += [write(D1, "0xFF"), write(D2, "0xFF")]
        self.expected.expect(RELEASE, "release")


TABLE = [
    ("the press", PRESS),
    ("the release, device 1 first", RELEASE),
]


class Tables(unittest.TestCase):
    def test_the_row_of_the_first_difference(self):
        # (the calls made, what the failure must say)
        cases = [
            (PRESS + [(D2, "W", "0xFF", 0), (D1, "W", "0xFF", 0)],
             r"call 1 in the row \"the release, device 1 first\" is \('FT000002', 'W', '0xFF', 0\), "
             r"expected \('FT000001', 'W', '0xFF', 0\) \(got 3 calls, expected 3\)"),
            (PRESS + RELEASE + [(D1, "W", "0xFE", 0)],
             r"1 calls too many after the last row \"the release, device 1 first\", first \('FT000001', 'W', '0xFE', 0\)"),
            (PRESS, r"2 calls missing, first \('FT000001', 'W', '0xFF', 0\) of the row \"the release, device 1 first\""),
            ([], r"3 calls missing, first \('FT000001', 'W', '0xFE', 0\) of the row \"the press\""),
        ]
        for made, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(AssertionError, r"^click: " + message):
                    ProgramTest().assertTable(made, TABLE, "click")

    def test_a_table_that_holds(self):
        ProgramTest().assertTable(PRESS + RELEASE, TABLE, "click")


class Shown:
    """A program whose window shows the given state, or whose grid cannot
    be read as one."""

    def __init__(self, window=None, problem=None):
        self.window, self.problem = window, problem

    def shown(self):
        if self.problem:
            raise HarnessError(self.problem)
        return self.window


class GridRows:
    """A program whose inspector shows rows of the grid: `stand` gives the y
    of each row's windows (row -> y), `ticked` the boxes that answer 1,
    `late` the boxes that answer -1 (no answer in time) at the first look."""

    def __init__(self, stand, ticked=(), late=()):
        self.stand, self.ticked, self.late = stand, set(ticked), set(late)
        self.asked = []
        self.session = self

    def inspect(self, *args):
        self.asked.append(args)
        first, last = map(int, args[-1].split("-"))
        lines = [{"kind": "grid"}]
        for row in range(first, last + 1):
            lines.append({"kind": "cell", "index": 1 + row, "rect": [0, self.stand[row], 30, 20]})
            for column in range(16):
                answer = -1 if (row, column) in self.late else int((row, column) in self.ticked)
                lines.append({"kind": "cell", "index": 301 + 16 * row + column,
                              "rect": [45 + 20 * column, self.stand[row], 20, 20], "check": answer})
        self.late = set()
        return lines


class Cases(unittest.TestCase):
    def test_rows_against_the_model(self):
        # Rows 140 to 141 read with row 140 on top (y 0 and 20): boxes of
        # other rows in the model are not theirs to show.
        expected = Window(top=140, ticked={(141, 3), (200, 0)})
        at_140 = {140: 0, 141: 20}
        ProgramTest().assertRows(GridRows(at_140, ticked={(141, 3)}), expected, range(140, 142), "after")
        cases = [
            (GridRows(at_140), r"^after: not ticked and expected to be \(row, column\): \(141, 3\)$"),
            (GridRows(at_140, ticked={(141, 3), (140, 15)}),
             r"^after: ticked and not expected to be \(row, column\): \(140, 15\)$"),
            # Both rows one further: the grid stands as if row 141 were on top.
            (GridRows({140: -20, 141: 0}, ticked={(141, 3)}),
             r"^after: row 141 \(labelled 142\) on top, expected row 140 \(labelled 141\)$"),
            # A row moved without the other.
            (GridRows({140: 0, 141: 0}, ticked={(141, 3)}),
             r"^after: the windows of rows 140 to 141 do not stand together: 17 children stand as if row 140 "
             r"were on top \(creation order 141 to 2556\); 17 children stand as if row 141 were on top"),
        ]
        for program, message in cases:
            with self.subTest(message=message), self.assertRaisesRegex(AssertionError, message):
                ProgramTest().assertRows(program, expected, range(140, 142), "after")
        # Only those rows are asked; a box that answered late is asked again.
        program = GridRows(at_140, ticked={(141, 3)}, late={(140, 2)})
        ProgramTest().assertRows(program, expected, range(140, 142), "after")
        self.assertEqual(program.asked, [("grid", "--checks", "--rows", "140-141")] * 2)

    def test_rows_of_the_model(self):
        window = Window(top=10, ticked={(9, 0), (10, 1), (29, 15), (30, 2)})
        self.assertEqual(window.of_rows(window.visible_rows()), Window(top=10, ticked={(10, 1), (29, 15)}))

    def test_the_window_against_the_model_in_rows(self):
        expected = Window(top=280, ticked={(285, 5)})
        cases = [
            (Window(top=0, ticked={(285, 5)}),
             r"^after: row 0 \(labelled 1\) on top, expected row 280 \(labelled 281\)$"),
            (Window(top=280, ticked={(299, 15)}),
             r"^after: ticked and not expected to be \(row, column\): \(299, 15\); "
             r"not ticked and expected to be \(row, column\): \(285, 5\)$"),
        ]
        for shown, message in cases:
            with self.subTest(message=message), self.assertRaisesRegex(AssertionError, message):
                ProgramTest().assertWindow(Shown(shown), expected, "after")
        with self.assertRaisesRegex(AssertionError,
                                    r"^after: children apart; expected row 280 \(labelled 281\) on top"):
            ProgramTest().assertWindow(Shown(problem="children apart"), expected, "after")
        ProgramTest().assertWindow(Shown(Window(top=280, ticked={(285, 5)})), expected, "after")

    def test_a_case_after_a_failed_one_says_so(self):
        class Two(ProgramTest):
            def test_two(self):
                with self.case("first"):
                    self.fail("the first fault")
                with self.case("second"):
                    raise HarnessError("the second fault")
                with self.case("third"):
                    pass

        result = unittest.TestResult()
        Two("test_two").run(result)
        first, second = [trace for _, trace in result.failures]
        self.assertNotIn("failed before", first)
        self.assertRegex(second, r"the second fault\n\(the case \"first\" failed before this one")

    def test_a_nested_case_counts_once_among_those_in_cases(self):
        class Nested(ProgramTest):
            def test_nested(self):
                with self.case("outer"):
                    self.assertTrue(True)
                    with self.case("inner"):
                        self.assertTrue(True)
                        self.assertTrue(True)
                self.assertTrue(True)  # outside the cases

        made, in_cases = CHECKS.made, CHECKS.in_cases
        result = unittest.TestResult()
        with contextlib.redirect_stdout(io.StringIO()) as output:
            Nested("test_nested").run(result)
        self.assertTrue(result.wasSuccessful())
        self.assertEqual((CHECKS.made - made, CHECKS.in_cases - in_cases), (4, 3))
        self.assertEqual(re.findall(r"\((\d+) checks", output.getvalue()), ["2", "3"])


if __name__ == "__main__":
    unittest.main()
