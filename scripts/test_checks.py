#!/usr/bin/env python3
"""Every test the test command ran, each of its cases and how many checks
each made, read from CTest's JUnit files (the test command keeps them in
build/test-logs/, with every test's whole output):

- a UI or robustness test (tests/support/checks.py) prints each case
  ("--- NAME") and, as it ends, the checks it made ("(N checks, T s)"),
  then "checks: N in all, M outside the cases"; a case inside another
  one is listed with its own checks, and the outer one with the rest;
- a GoogleTest program prints "[       OK ] Suite.Name" for each test it
  ran; its checks are the EXPECT_ and ASSERT_ (and ADD_FAILURE, FAIL)
  written in that test's body in the source, as GoogleTest counts none;
- any other test counts as one case, or as many as unittest's "Ran N
  tests" says, its checks uncounted ("-").

    test_checks.py --junit native=junit-native.xml win64=junit-win64.xml ... [--out checks.tsv]
    test_checks.py --compare before.tsv after.tsv

--out writes one line per case: preset, test, case, checks (tab-separated)
and prints the totals. --compare holds two such files side by side, each
test of the first with the tests of the second that have its name or its
name and a dot before their own (a test split into one test per case), and
prints where their cases or checks differ.
"""

from __future__ import annotations

import argparse
import collections
import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# Where GoogleTest tests are written.
GTEST_SOURCES = ["tests", "sim"]
GTEST_TEST = re.compile(r"^(?:TEST|TEST_F|TEST_P)\((\w+),\s*(\w+)\)", re.M)
GTEST_CHECK = re.compile(r"\b(?:(?:EXPECT|ASSERT)_[A-Z_0-9]+\s*\(|ADD_FAILURE\b|FAIL\(\))")
GTEST_RAN = re.compile(r"^\[ +(?:OK|FAILED) +\] (\S+) \(\d+ ms\)$", re.M)
CASE = re.compile(r"^--- (.+)$")
CASE_END = re.compile(r"^\s+\((\d+) checks, [\d.]+ s\)$")
OUTSIDE = re.compile(r"^checks: \d+ in all, (\d+) outside the cases$", re.M)
OUTSIDE_CASES = "(outside the cases)"
UNITTEST_RAN = re.compile(r"^Ran (\d+) tests? in ", re.M)


def checks_in(source: str) -> dict[tuple[str, str], int]:
    """{(suite, name): checks written in its body} of one source file."""
    found = {}
    heads = list(GTEST_TEST.finditer(source))
    for head, following in zip(heads, heads[1:] + [None]):
        body = source[head.end():following.start() if following else len(source)]
        found[(head[1], head[2])] = len(GTEST_CHECK.findall(body))
    return found


def gtest_checks() -> dict[tuple[str, str], int]:
    """checks_in over every source of GoogleTest tests."""
    found = {}
    for folder in GTEST_SOURCES:
        for path in sorted((ROOT / folder).rglob("*.cpp")):
            found.update(checks_in(path.read_text(errors="replace")))
    return found


def gtest_key(name: str) -> tuple[str, str]:
    """A run's name, Instance/Suite.Name/param, as the source writes it."""
    suite, _, test = name.partition(".")
    return suite.rsplit("/", 1)[-1], test.split("/", 1)[0]


def cases(output: str, written: dict) -> list[tuple[str, str]]:
    """[(case, checks)] of one test's output, in the order the cases began.
    A case inside another one ends first, and the outer one's line counts
    its checks too: here each case has only its own, so that every check is
    counted once."""
    found, open_cases = [], []  # open_cases: [index in found, checks of its nested cases]
    for line in output.splitlines():
        if match := CASE.match(line):
            open_cases.append([len(found), 0])
            found.append((match[1], None))
        elif (match := CASE_END.match(line)) and open_cases:
            index, nested = open_cases.pop()
            found[index] = (found[index][0], str(int(match[1]) - nested))
            if open_cases:
                open_cases[-1][1] += int(match[1])
    found = [(case, checks) for case, checks in found if checks is not None]  # cut short: no end line
    if found or OUTSIDE.search(output):
        outside = sum(int(n) for n in OUTSIDE.findall(output))
        return found + ([(OUTSIDE_CASES, str(outside))] if outside else [])
    if ran := GTEST_RAN.findall(output):
        return [(name, str(written.get(gtest_key(name), "-"))) for name in ran]
    if ran := UNITTEST_RAN.findall(output):
        return [(f"{sum(map(int, ran))} unittest tests", "-")]
    return [("(the test itself)", "-")]


def listing(junits: list[str]) -> list[tuple[str, str, str, str]]:
    written = gtest_checks()
    rows = []
    for given in junits:
        preset, _, path = given.partition("=")
        if not Path(path).is_file():
            rows.append((preset, "(no JUnit file)", path, "-"))
            continue
        for testcase in ElementTree.parse(path).getroot().iter("testcase"):
            output = testcase.findtext("system-out") or ""
            status = "failed" if testcase.find("failure") is not None else testcase.get("status", "run")
            name = testcase.get("name") + ("" if status == "run" else f" ({status})")
            rows += [(preset, name, case, checks) for case, checks in cases(output, written)]
    return rows


def read(path: Path) -> list[tuple[str, ...]]:
    return [tuple(line.split("\t")) for line in path.read_text().splitlines() if line]


def compare(before: list[tuple], after: list[tuple]) -> list[str]:
    """Where the cases or checks of each test of `before` differ in `after`."""
    def by_test(rows):
        tests = collections.defaultdict(list)
        for preset, test, case, checks in rows:
            tests[(preset, test)].append((case, checks))
        return tests

    def merged(cases_checks):
        """The checks outside the cases as one entry, however many tests they came from."""
        outside = [int(checks) for case, checks in cases_checks if case == OUTSIDE_CASES]
        inside = [(case, checks) for case, checks in cases_checks if case != OUTSIDE_CASES]
        return inside + ([(OUTSIDE_CASES, str(sum(outside)))] if outside else [])

    old, new = by_test(before), by_test(after)
    out, claimed = [], set()
    for (preset, test), old_cases in old.items():
        heirs = sorted(key for key in new if key[0] == preset and (key[1] == test or key[1].startswith(test + ".")))
        claimed.update(heirs)
        old_cases = merged(old_cases)
        new_cases = merged([case for key in heirs for case in new[key]])
        split = heirs and heirs != [(preset, test)]
        where = f"{preset} {test}" + (f" -> {', '.join(name for _, name in heirs)}" if split else "")
        if not heirs:
            out.append(f"{where}: gone")
            continue
        gone = collections.Counter(old_cases) - collections.Counter(new_cases)
        came = collections.Counter(new_cases) - collections.Counter(old_cases)
        if gone or came:
            out.append(f"{where}: {len(old_cases)} cases, {total(old_cases)} checks before; "
                       f"{len(new_cases)} cases, {total(new_cases)} checks after")
            out += [f"    only before: {case} ({checks} checks)" for case, checks in sorted(gone.elements())]
            out += [f"    only after:  {case} ({checks} checks)" for case, checks in sorted(came.elements())]
    out += [f"{preset} {test}: new" for preset, test in sorted(set(new) - claimed)]
    return out


def total(cases_checks) -> int:
    return sum(int(checks) for _, checks in cases_checks if checks.isdigit())


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--junit", nargs="+", metavar="PRESET=FILE")
    parser.add_argument("--out", type=Path)
    parser.add_argument("--compare", nargs=2, type=Path, metavar=("BEFORE", "AFTER"))
    args = parser.parse_args()
    if args.compare:
        differences = compare(read(args.compare[0]), read(args.compare[1]))
        print("\n".join(differences) if differences else "the same tests, cases and checks")
        return 0
    if not args.junit:
        parser.error("--junit or --compare is needed")
    rows = listing(args.junit)
    if args.out:
        args.out.write_text("".join("\t".join(row) + "\n" for row in rows))
    else:
        for row in rows:
            print("\t".join(row))
    tests = {(preset, test) for preset, test, _, _ in rows}
    print(f"checks: {len(tests)} tests, {len(rows)} cases, {total((c, n) for _, _, c, n in rows)} checks counted"
          + (f" ({args.out})" if args.out else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
