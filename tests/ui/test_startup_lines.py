#!/usr/bin/env python3
"""The 16 lines at start-up, as a logic analyser on the chips would see them.

From its bit mode on a chip shows its output latch, which on a real FT232R
holds 0x00, every button of its controller pressed, until a byte reaches
it; the simulated driver does the same. So each chip must be released in
the very call after its bit mode:
- chip 2 absent, and chip 2 present but its open refused: while chip 2's
  message box waits for the user, chip 1's lines have been 0xFF since the
  call after its FT_SetBitMode (read from the VCD through sigrok-cli), and
  the trace holds no call between that FT_SetBitMode and chip 1's 0xFF;
- both chips: each chip's lines leave 0xFF only from its FT_SetBitMode to
  the write after it. How long that is, in microseconds from the VCD, is
  printed, with writes as fast as the simulation makes them and with
  every write taking 1 ms, as on a USB link (a figure, not a limit).

Each of these four runs starts the program afresh; --case NAME runs one of
them (RUNS; --cases lists them), as each CTest test ui.startup_lines.NAME does, in a session of
its own.
"""

import argparse
import sys

from support import vcd_capture
from support.checks import ExpectedCalls, ProgramTest, main
from support.driver_model import D1, D2, NONE, configure_calls, start_up_calls
from support.message_boxes import BOX_2, click_ok, wait_box
from support.session import Session, standard_arguments

SHIFT = {D1: 0, D2: 8}  # each device's byte in the capture's 16-bit level


def time_off_idle(changes, end, idle):
    """Microseconds, up to `end`, during which the level is not `idle`."""
    bounds = [t for t, _ in changes[1:]] + [end]
    return sum(stop - t for (t, level), stop in zip(changes, bounds) if level != idle)


def device_changes(capture, device):
    """[(time, byte), ...] where one device's 8 lines change, from 0 on."""
    out = []
    for t, level in capture.changes():
        byte = level >> SHIFT[device] & 0xFF
        if not out or out[-1][1] != byte:
            out.append((t, byte))
    return out


def released_after_bit_mode(test, what, calls, capture, load, device):
    """The device's lines: high, at the latch from its FT_SetBitMode, back
    to 0xFF with the write in the very next call and 0xFF from then to the
    end of the capture. Gives how long they were not 0xFF, in us."""
    index = next(i for i, c in enumerate(calls) if c.device == device and c.function == "FT_SetBitMode")
    bit_mode, following = calls[index], calls[index + 1]
    with test.subTest(f"{what}: {device} in the trace"):
        test.assertEqual((following.device, following.function, following.args.get("byte"), following.status),
                         (device, "FT_Write", "0xFF", 0),
                         f"the call after {device}'s FT_SetBitMode (call {index}) is not its 0xFF")
    changes = device_changes(capture, device)
    with test.subTest(f"{what}: {device} in the VCD"):
        test.assertEqual([f"0x{byte:02X}" for _, byte in changes], ["0xFF", "0x00", "0xFF"],
                         f"{device}'s lines, high, then its latch, then released, up to the last call "
                         f"(changes at {[t for t, _ in changes]} us)")
        test.assertEqual(changes[1][0], bit_mode.time_us - load, f"{device}'s lines fall at its FT_SetBitMode")
        # Stamped at the write's start, a microsecond later if the bit mode
        # came in the same one, or once the write's delay has passed.
        delay = int(test.write_delay_us)
        test.assertIn(changes[2][0] - (following.time_us - load + delay), (0, 1),
                      f"{device}'s lines back at the write after its FT_SetBitMode")
    return time_off_idle(changes, len(capture), 0xFF)


class StartUpLines(ProgramTest):
    write_delay_us = 0

    def chip_2_not_opened(self, session, name, settings, open_of_chip_2):
        program = session.program(name, vcd=True, env=settings)
        program.start(wait_ready=False)
        calls = ExpectedCalls(self, program)
        with self.case(f"{name}: chip 1 released while chip 2's box waits"):
            box = wait_box(program, BOX_2[0])[0]
            try:
                # The box comes after chip 2's open, the last call so far;
                # the capture is held to it.
                made = program.calls()
                load = vcd_capture.load_us(program.vcd_path)
                capture = vcd_capture.read_running(program.vcd_path, made[-1].time_us - load)
                released_after_bit_mode(self, name, made, capture, load, D1)
                calls.expect([(D1, "Open", D1, 0), *configure_calls(D1), open_of_chip_2], "calls while box 2 shows")
            finally:
                click_ok(program, box)
        with self.case(f"{name}: the window then starts"):
            program.wait_ready()
            calls.expect([(D1, "W", "0xFF", 0), (NONE, "W", "0xFF", 1)], "the idle pair")
            self.assertEqual(program.close(), 0, "exit code")
            # The whole run: chip 1's time off 0xFF at start-up, the box's wait included.
            capture = vcd_capture.read_vcd(program.vcd_path)
            held = time_off_idle(device_changes(capture, D1), len(capture), 0xFF)
            print(f"    {name}: chip 1 off 0xFF for {held} us in all, in a run of {len(capture) / 1e6:.1f} s "
                  f"that waited for chip 2's box to be dismissed", flush=True)

    def both_chips(self, session, name, settings):
        program = session.program(name, vcd=True, env=settings)
        self.write_delay_us = int(settings.get("FTSIM_WRITE_DELAY_US", "0"))
        program.start()
        calls = ExpectedCalls(self, program)
        with self.case(f"{name}: each chip off 0xFF for one call"):
            made = program.calls()
            load = vcd_capture.load_us(program.vcd_path)
            capture = vcd_capture.read_running(program.vcd_path, made[-1].time_us - load)
            held = [released_after_bit_mode(self, name, made, capture, load, device) for device in (D1, D2)]
            either = time_off_idle(capture.changes(), len(capture), 0xFFFF)
            print(f"    {name}: lines not all 0xFF at start-up for {either} us "
                  f"(chip 1 {held[0]} us, chip 2 {held[1]} us)", flush=True)
            calls.expect(start_up_calls(), "start-up calls")
        self.write_delay_us = 0
        self.assertEqual(program.close(), 0, "exit code")

    def test_start_up_lines(self):
        args = self.args
        with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
            for name, (run, *settings) in RUNS.items():
                if args.case in (None, name):
                    getattr(self, run)(session, name, *settings)


# Each run: what it does, the simulated driver's settings and, where chip 2
# does not open, its open's call.
RUNS = {
    "chip-2-absent": ("chip_2_not_opened", {"FTSIM_PRESENT": D1}, (NONE, "Open", "FT000002", 2)),
    "chip-2-refused": ("chip_2_not_opened", {"FTSIM_REFUSE_OPEN": D2}, (D2, "Open", "FT000002", 3)),
    "both-chips": ("both_chips", {}),
    "both-chips-1ms-writes": ("both_chips", {"FTSIM_WRITE_DELAY_US": "1000"}),
}


def arguments():
    """The UI tests' options, and --case NAME: that run only."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--case", choices=list(RUNS))
    own, others = parser.parse_known_args()
    sys.argv[1:] = others
    args = standard_arguments(__doc__)
    args.case = own.case
    return args


if __name__ == "__main__":
    if sys.argv[1:] == ["--cases"]:
        print(";".join(RUNS))  # for CMake, which registers a test for each
        sys.exit(0)
    sys.exit(main(StartUpLines, arguments()))
