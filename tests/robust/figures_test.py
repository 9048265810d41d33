#!/usr/bin/env python3
"""figures.py --check on pages written here: a page made from the plans the
soaks now draw matches; a page whose plan digest, or whose test command's
soaks (which tests, actions or seeds), no longer match is named stale with
what differs; a page that records no plan is stale. And the page that
figures.py writes holds what --check reads and no duration. No Wine."""

import tempfile
import unittest
from pathlib import Path

import figures
import test_soak


def page(*lines: str) -> str:
    return "# Robustness figures\n\n## Made from\n\n" + "".join(line + "\n" for line in lines) + "\n## In short\n"


def soak_lines() -> tuple[list[str], list[str]]:
    """The lines "Made from" gives the test command's soaks as they now run, and their digests."""
    digests = [test_soak.plan_digest(test_soak.PART_ACTIONS, seed) for seed in test_soak.PART_SEEDS]
    return ([f"- robust.soak.{case}: {test_soak.PART_ACTIONS} actions from seed {seed}, plan {digest}"
             for case, seed, digest in zip(test_soak.PART_CASES, test_soak.PART_SEEDS, digests)], digests)


class Check(unittest.TestCase):
    def check(self, text: str) -> str:
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "FIGURES.md"
            path.write_text(text)
            return figures.check(path)

    def test_a_page_of_the_plans_drawn_now(self):
        lines, digests = soak_lines()
        self.assertEqual(self.check(page(*lines)), f"FIGURES.md matches the soak's plan ({', '.join(digests)})")

    def test_stale_pages(self):
        now = test_soak.plan_digest(300, 5)
        lines, _ = soak_lines()
        parts = ", ".join(f"robust.soak.{case} {test_soak.PART_ACTIONS} actions from seed {seed}"
                          for case, seed in zip(test_soak.PART_CASES, test_soak.PART_SEEDS))
        # (what, the page's lines, what the report must say)
        cases = [
            ("the plan draws otherwise now",
             [*lines, "- scripts/soak.sh: 300 actions from seed 5, plan 0123456789abcdef"],
             f"scripts/soak.sh's plan for 300 actions from seed 5 is now {now}, the page's 0123456789abcdef"),
            ("a soak of the test command runs another seed",
             [f"- robust.soak.seed5: 300 actions from seed 5, plan {now}", *lines[1:]],
             f"the test command's soaks are now {parts}; the page's robust.soak.seed5 300 actions from seed 5"),
            ("a soak of the test command is missing", lines[:-1],
             f"the test command's soaks are now {parts}; the page's "),
            ("the test command's soak as one test, as it once ran",
             [f"- the test command's soak: 300 actions from seed 5, plan {now}"],
             f"the test command's soaks are now {parts}; the page's none"),
            ("no plan recorded", [], "it records no plan its soaks ran"),
        ]
        for what, lines, message in cases:
            with self.subTest(what):
                report = self.check(page(*lines))
                self.assertTrue(report.startswith("FIGURES.md is stale: "), report)
                self.assertIn(message, report)

    def test_the_page_writes_what_the_check_reads(self):
        def soak(actions, seed):
            return {"actions_asked": actions, "seed": seed, "plan_digest": test_soak.plan_digest(actions, seed),
                    "actions": actions, "seconds": 81.5, "sends": 0, "live_presses": 0, "resets": 0, "ticks": 0,
                    "scroll_steps": 0, "readings": [], "when": "then", "wall_seconds": 97.25}
        parts = {f"soak.{case}": soak(test_soak.PART_ACTIONS, seed)
                 for case, seed in zip(test_soak.PART_CASES, test_soak.PART_SEEDS)}
        storm = {"starts": 9, "refused_with_0": 8, "most_main_windows": 1, "storm_after_first_start_s": 0.38,
                 "first_ready_after_s": 2.96, "wall_seconds": 21.5}
        text = figures.page({"soak": parts, "single_instance": {"single_instance.while-starting": storm}},
                            soak(300, 5))
        lines, digests = soak_lines()
        for line in lines:
            self.assertIn(line, text)
        self.assertIn(f"- scripts/soak.sh: 300 actions from seed 5, plan {test_soak.plan_digest(300, 5)}", text)
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "FIGURES.md"
            path.write_text(text)
            self.assertTrue(figures.check(path).startswith("FIGURES.md matches"), figures.check(path))
        # What the machine's speed decides stays off the page, so that a run on any machine makes the same one.
        for duration in ("81.5", "97.25", "0.38", "2.96", "21.5"):
            self.assertNotIn(duration, text)


if __name__ == "__main__":
    unittest.main()
