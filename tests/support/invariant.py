"""The rule that keeps a controller button from staying pressed, checked on
the simulated driver's trace.

After every action of the program (start-up, a playback, a Reset, a live
button's release, closing the window) the last byte written to each device
is 0xFF and its lines are all high, and no driver call at all comes between
the end of one action and the start of the next. During start-up a chip's
lines leave 0xFF only for one call: from its bit mode on a chip shows its
output latch, which may hold every button pressed, so the very next call
must release it.

A test marks each action in the trace: `start`, the number of calls in the
trace before it gave the input, and `end`, one past the call that completes
the action, found by `settled_end`. `check` then reads the lines of both
devices as the driver drives them (the trace's `lines=` after each call
that may change them; high before any, in the chip's serial mode) at every
action's end and through every start-up, and looks into every stretch of
the trace between actions.

A device whose writes fail with FT_IO_ERROR is a chip that went away: its
lines keep what they last showed and nothing can change that. For
such a device the rule is that the program still ends every action by
trying to write 0xFF, the last it can do. A device that never opened shows
as "-" in the trace and its lines stay at 0xFF; its writes are held to the
same "last attempt is 0xFF" rule, grouped under "-".

Plain Python 3, standard library only.
"""

from __future__ import annotations

import dataclasses
from typing import Iterable, Sequence

from support import driver_model
from support.ftsim_trace import Call

__all__ = ["Action", "Report", "IDLE", "DEVICES", "KINDS", "settled_end", "segment", "check",
           "line_state"]

IDLE = int(driver_model.IDLE, 16)
DEVICES = (driver_model.D1, driver_model.D2)
FT_IO_ERROR = 4

# What completes an action of each kind, counted from its start:
#   start-up  the first 0xFF pair (after the opens and configuration)
#   playback  the second FT_ResetDevice (after the idle pair that ends it)
#   reset     the second FT_ResetDevice
#   release   the first 0xFF pair (a live button's press, then its release)
#   close     the second FT_Close
#   nothing   at once: an input that must make no driver call
KINDS = ("start-up", "playback", "reset", "release", "close", "nothing")


@dataclasses.dataclass(frozen=True)
class Action:
    name: str  # what the test did, as a failure names it
    kind: str  # one of KINDS
    start: int  # calls in the trace before the input was given
    end: int  # one past the call that completed it


@dataclasses.dataclass
class Report:
    problems: list[str]
    actions: int  # actions checked
    by_kind: dict[str, int]
    lost: dict[str, str]  # device -> where its writes began to fail and what its lines were left at

    @property
    def ok(self) -> bool:
        return not self.problems


def _is_idle_write(call: Call) -> bool:
    return call.function == "FT_Write" and call.args.get("byte") == driver_model.IDLE


def settled_end(kind: str, calls: Sequence[Call], start: int) -> int | None:
    """One past the call that completes an action of this kind begun at
    `start`, or None while the trace does not show it yet."""
    if kind == "nothing":
        return start
    if kind in ("playback", "reset", "close"):
        function = "FT_Close" if kind == "close" else "FT_ResetDevice"
        seen = 0
        for index in range(start, len(calls)):
            if calls[index].function == function:
                seen += 1
                if seen == 2:
                    return index + 1
        return None
    if kind in ("start-up", "release"):
        for index in range(start + 1, len(calls)):
            if _is_idle_write(calls[index - 1]) and _is_idle_write(calls[index]):
                return index + 1
        return None
    raise ValueError(f"unknown kind of action {kind!r}")


def segment(calls: Sequence[Call], start: int, steps: Iterable[tuple[str, str]]) -> list[Action]:
    """Actions given back to back (one chain of input), each (name, kind),
    cut out of the trace in order; each starts where the one before ended.
    Raises ValueError naming the first action the trace does not complete."""
    actions = []
    for name, kind in steps:
        end = settled_end(kind, calls, start)
        if end is None:
            raise ValueError(f"{name}: the trace from call {start} on does not complete a {kind}")
        actions.append(Action(name, kind, start, end))
        start = end
    return actions


def _lines_after(call: Call) -> int | None:
    """A device's 8 lines after this call, where the trace gives them."""
    return int(call.args["lines"], 16) if "lines" in call.args else None


def line_state(calls: Sequence[Call], end: int) -> dict[str, int]:
    """Each device's lines after calls[:end], as the trace gives them; high
    before the first call that gives them."""
    lines = {device: IDLE for device in DEVICES}
    for call in calls[:end]:
        after = _lines_after(call)
        if after is not None and call.device in lines:
            lines[call.device] = after
    return lines


def _describe(index: int, call: Call) -> str:
    detail = " ".join(f"{key}={value}" for key, value in call.args.items())
    return f"call {index} ({call.device} {call.function}{' ' + detail if detail else ''} status={call.status})"


def check(calls: Sequence[Call], actions: Sequence[Action], quiet_after: bool = True) -> Report:
    """Checks the rule on one process's calls. `actions` in the order given,
    the first one normally the start-up from call 0. With `quiet_after`, the
    trace must also hold nothing after the last action (the process has
    ended, or the test looks at a moment when it is idle)."""
    problems: list[str] = []
    by_kind: dict[str, int] = {}
    lost_at: dict[str, int] = {}
    for index, call in enumerate(calls):
        if call.function == "FT_Write" and call.status == FT_IO_ERROR and call.device not in lost_at:
            lost_at[call.device] = index

    # Marks out of order are the test's own mistake; nothing after them
    # could be read right.
    previous_end = 0
    for number, action in enumerate(actions):
        if not previous_end <= action.start <= action.end <= len(calls):
            problems.append(f"action {number} ({action.name}): marks {action.start}..{action.end} out of order "
                            f"(previous action ended at {previous_end}, trace holds {len(calls)} calls)")
            return Report(problems, 0, {}, {})
        previous_end = action.end

    # The lines are followed call by call along the actions, once: a soak's
    # trace holds tens of thousands of calls.
    lines = {device: IDLE for device in DEVICES}
    followed = 0
    lines_lost = {}

    def follow(to: int):
        nonlocal followed
        for index in range(followed, to):
            call = calls[index]
            if lost_at.get(call.device) == index:
                lines_lost[call.device] = lines[call.device]
            after = _lines_after(call)
            if after is not None and call.device in lines:
                lines[call.device] = after
        followed = max(followed, to)

    def start_up_stretches(action: Action, label: str):
        # A chip's lines that leave 0xFF must be back in the very next call.
        lines_now = line_state(calls, action.start)
        for index in range(action.start, action.end):
            call = calls[index]
            after = _lines_after(call)
            if after is None or call.device not in lines_now:
                continue
            was, lines_now[call.device] = lines_now[call.device], after
            if was != IDLE or after == IDLE or lost_at.get(call.device, len(calls)) <= index:
                continue
            following = calls[index + 1] if index + 1 < len(calls) else None
            if following is None or following.device != call.device or _lines_after(following) != IDLE:
                then = _describe(index + 1, following) if following is not None else "nothing"
                problems.append(f"{label}: {call.device} at 0x{after:02X} from {_describe(index, call)} on, "
                                f"and the next call, {then}, does not bring it back to 0xFF")

    previous_end, previous_name = 0, "the first action"
    for number, action in enumerate(actions):
        by_kind[action.kind] = by_kind.get(action.kind, 0) + 1
        label = f"action {number} ({action.name})"
        for index in range(previous_end, action.start):
            problems.append(f"{_describe(index, calls[index])} between {previous_name} and {label}")
        last_attempt: dict[str, int] = {}
        for index in range(action.start, action.end):
            if calls[index].function == "FT_Write":
                last_attempt[calls[index].device] = index
        for device, index in sorted(last_attempt.items()):
            if calls[index].args.get("byte") != "0xFF":
                problems.append(f"{label}: its last write to {device} is {_describe(index, calls[index])}, not 0xFF")
        if action.kind == "start-up":
            start_up_stretches(action, label)
        follow(action.end)
        for device in DEVICES:
            if lines[device] != IDLE and not lost_at.get(device, len(calls)) < action.end:
                problems.append(f"{label}: {device} is left at 0x{lines[device]:02X} when it ends (call "
                                f"{action.end - 1})")
        previous_end, previous_name = action.end, label
    if quiet_after:
        for index in range(previous_end, len(calls)):
            problems.append(f"{_describe(index, calls[index])} after the last action ({previous_name})")

    follow(len(calls))
    lost = {device: f"writes fail from call {index} on; lines left at 0x{lines_lost[device]:02X}"
            for device, index in lost_at.items() if device in DEVICES}
    return Report(problems, len(actions), by_kind, lost)
