"""Tests of tests/support/ftsim_trace.py, on the traces that sim_test leaves.

Usage: ftsim_trace_test.py <folder of sim_test's files> [unittest options]
"""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import ftsim_trace  # noqa: E402

FILES = sys.argv.pop(1) if len(sys.argv) > 1 else ""


def trace(name):
    path = os.path.join(FILES, name + ".trace")
    if not os.path.exists(path):
        raise unittest.SkipTest(f"no {path}: run sim_test first")
    return ftsim_trace.read_trace(path)


class ReadTrace(unittest.TestCase):
    def test_fields_of_a_line(self):
        call = ftsim_trace.parse_line("81234574 4242 FT000001 FT_SetBaudRate baud=96000 status=0\n")
        self.assertEqual(call, ftsim_trace.Call(81234574, 4242, "FT000001", "FT_SetBaudRate", {"baud": "96000"}, 0))
        call = ftsim_trace.parse_line("81234591 4242 - FT_Write byte=0xFF length=1 status=1")
        self.assertEqual((call.device, call.args, call.status), ("-", {"byte": "0xFF", "length": "1"}, 1))

    def test_a_real_run_in_order(self):
        calls = trace("lifecycle")
        self.assertEqual(len(calls), 26)
        self.assertEqual(len({call.pid for call in calls}), 1)
        self.assertEqual([call.time_us for call in calls], sorted(call.time_us for call in calls))
        self.assertEqual(calls[0].function, "FT_OpenEx")
        self.assertEqual(calls[0].args, {"serial": "FT000001", "flags": "1"})
        self.assertEqual(calls[3].args, {"mask": "0xFF", "mode": "1"})

    def test_caller_text_comes_back_unescaped(self):
        serials = [call.args["serial"] for call in trace("odd_arguments") if call.function == "FT_OpenEx"]
        self.assertEqual(serials, ["-", "-", "FT 0001\x01%", "", "FT000001", "FT000001"])

    def test_runs_sharing_a_file(self):
        self.assertEqual(len({call.pid for call in trace("two_runs")}), 2)

    def test_lines_that_are_not_trace_lines(self):
        bad = [
            "",  # empty
            "1 2 - FT_Close",  # no status
            "1 2 - FT_Close status=x",  # status not a number
            "x 2 - FT_Close status=0",  # time not a number
            "1 -2 - FT_Close status=0",  # pid not a number
            "1 2 - FT_Write byte status=0",  # argument without '='
            "1 2 - FT_Write status=0 byte=0x00",  # status not last
            "1 2  - FT_Close status=0",  # double space
        ]
        for line in bad:
            with self.subTest(line=line), self.assertRaises(ftsim_trace.TraceError):
                ftsim_trace.parse_line(line)

    def test_errors_name_the_line_and_a_cut_line_is_an_error(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "t.trace")
            for text, where in [
                ("1 2 - FT_Close status=0\n1 2 - FT_Close\n", ":2:"),
                ("1 2 - FT_Close status=0\n1 2 - FT_Close status=1", ":2:"),
            ]:
                with open(path, "w", newline="") as f:
                    f.write(text)
                with self.subTest(text=text), self.assertRaisesRegex(ftsim_trace.TraceError, where):
                    ftsim_trace.read_trace(path)


class Writes(unittest.TestCase):
    def test_only_successful_writes_of_the_device(self):
        # FTSIM_FAIL_WRITES_AFTER=3: the fourth to sixth writes failed.
        calls = trace("fail_after_3")
        self.assertEqual(ftsim_trace.writes(calls, "FT000001"), b"\x01\x03")
        self.assertEqual(ftsim_trace.writes(calls, "FT000002"), b"\x02")
        self.assertEqual(ftsim_trace.writes(calls, "-"), b"")

    def test_closed_and_empty_writes_give_nothing(self):
        self.assertEqual(ftsim_trace.writes(trace("lifecycle"), "FT000001"), b"\x00\xa5\xa5")
        self.assertEqual(ftsim_trace.writes(trace("odd_arguments"), "FT000001"), b"\x12\x12")


if __name__ == "__main__":
    unittest.main()
