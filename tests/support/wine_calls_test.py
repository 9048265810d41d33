"""Tests of relay.py, the reader of Wine's relay log: real relay lines,
trimmed (fixtures/relay.log; fixtures/relay_loop.log for the turns of a
message loop), and the events and arguments expected from them, decoded by
the program's signatures (recorded_program.py)."""

import unittest
from pathlib import Path

from support import relay
from support.recorded_program import SIGNATURES
from support.relay import Call, Debug, Driver, Message, Returned

SAMPLE = Path(__file__).resolve().parent / "fixtures" / "relay.log"
LOOP_SAMPLE = Path(__file__).resolve().parent / "fixtures" / "relay_loop.log"
PROGRAM, OTHER = 0x450, 0x5CC
LOOP_PROGRAM = 0x160


class SampleLog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.recording = relay.Recording.from_file(SAMPLE, SIGNATURES)
        cls.events = cls.recording.events

    def calls(self, function):
        return [e for e in self.events if isinstance(e, Call) and e.function == function]

    def test_decoded_calls(self):
        # (function, its arguments as decoded, return value)
        table = [
            # A text argument: Wine prints its address and the text.
            ("CreateMutexA", {"attributes": 0, "initial_owner": 1, "name": "mutexTVRINEK"}, 0x84),
            # 32-bit arguments whose register's upper half is not zero
            # (280000000 is CW_USEDEFAULT, 200000230 the height 560).
            ("CreateWindowExA", {"ex_style": 0, "class": "classTAVRINEK", "text": "TAVRINEK", "style": 0x10CA0000,
                                 "x": -0x80000000, "y": -0x80000000, "width": 550, "height": 560, "parent": 0,
                                 "menu": 0, "instance": 0x140000000, "param": 0}, 0x140040),
            # A negative 32-bit value, and no rectangles.
            ("ScrollWindow", {"window": 0xD28A4, "dx": 0, "dy": -20, "rect": 0, "clip": 0}, 1),
            ("SetScrollInfo", {"window": 0xD28A4, "bar": 1, "info": 0x21EDA0, "redraw": 1}, 1),
            ("SetFocus", {"window": 0xD28A4}, 0x140040),
        ]
        for function, args, retval in table:
            with self.subTest(function=function):
                call = self.calls(function)[0]
                self.assertEqual((call.pid, call.dll, call.args, call.retval), (PROGRAM, _dll(function), args, retval))

    def test_texts_in_code_page_932(self):
        first, second = self.calls("CreateWindowExA")
        self.assertEqual(second.args["text"], "コントローラー1")
        (box,) = self.calls("MessageBoxA")
        expected = {"owner": 0x18003E, "text": "デバイス1が認識できません", "caption": "Device1 Open", "type": 0}
        self.assertEqual((box.pid, box.args), (OTHER, expected))

    def test_nesting(self):
        # The lines inside a call belong to it; a call made from a window
        # procedure knows the message; the moves of a window are left out.
        (register,) = self.calls("RegisterClassA")
        self.assertEqual([(d.channel, d.function) for d in register.inner],
                         [("class", "NtUserRegisterClassExWOW"), ("cursor", "CopyImage"),
                          ("class", "NtUserRegisterClassExWOW")])
        (focus,) = self.calls("SetFocus")
        self.assertEqual((focus.within.message, focus.within.hwnd, focus.within.proc),
                         ("WM_LBUTTONDOWN", 0xD28A4, 0x140002480))
        self.assertEqual([(m.message, m.retval) for m in focus.inner], [("WM_KILLFOCUS", 0)])
        (scroll,) = self.calls("SetScrollInfo")
        self.assertEqual((scroll.within.message, scroll.within.wparam), ("WM_VSCROLL", 1))
        self.assertEqual([d.text for d in scroll.inner if d.function == "set_scroll_info"],
                         ["hwnd=0xd28a4 bar=1 page=20 pos=1 min=0 max=299",
                          "    new values: page=20 pos=1 min=0 max=299"])
        moves = [e for e in self.events if isinstance(e, Message) and e.message.startswith("WM_WINDOWPOS")]
        self.assertEqual(moves, [])
        with open(SAMPLE, encoding="latin-1") as log:
            everything = relay.Recording(relay.parse(log, SIGNATURES, skip_messages=()))
        self.assertEqual(len([e for e in everything.events if isinstance(e, Message) and
                              e.message in relay.MOVE_MESSAGES]), 2)

    def test_driver_lines_on_the_timeline(self):
        # The driver's lines stand where they were written: inside the
        # main window's creation, between its Call and Ret lines.
        steps = []
        for e in self.recording.timeline(PROGRAM, returns=("CreateWindowExA",)):
            if isinstance(e, Driver):
                steps.append((e.call.device, e.call.function, e.call.status))
            elif isinstance(e, Returned):
                steps.append(("returned", e.call.function))
            else:
                steps.append(("call", e.function))
        self.assertEqual(steps, [
            ("call", "CreateMutexA"), ("call", "RegisterClassA"), ("call", "CreateWindowExA"),
            ("FT000001", "FT_OpenEx", 0), ("FT000001", "FT_ResetDevice", 0),
            ("returned", "CreateWindowExA"),
            ("call", "CreateWindowExA"), ("returned", "CreateWindowExA"),
            ("call", "SetFocus"), ("call", "SetScrollInfo"), ("call", "ScrollWindow"),
        ])
        # Inside the main window's WM_CREATE, between its Call and Ret
        # lines: the driver's lines, which no call holds in `inner`.
        (create,) = self.recording.messages(PROGRAM, "WM_CREATE")
        self.assertEqual([(e.kind, e.call.function) for e in self.recording.timeline(PROGRAM, within=create)],
                         [("driver", "FT_OpenEx"), ("driver", "FT_ResetDevice")])
        (press,) = self.recording.messages(PROGRAM, "WM_LBUTTONDOWN", 0xD28A4)
        self.assertEqual([e.function for e in self.recording.timeline(PROGRAM, within=press)], ["SetFocus"])
        self.assertEqual(self.recording.messages(PROGRAM, "WM_LBUTTONDOWN", 0x140040), [])
        # The other process: its box, returning before device 2 is tried.
        self.assertEqual([(e.kind, getattr(e, "function", None) or e.call.function)
                          for e in self.recording.timeline(OTHER, returns=("MessageBoxA",))],
                         [("driver", "FT_OpenEx"), ("call", "MessageBoxA"), ("return", "MessageBoxA"),
                          ("driver", "FT_OpenEx")])
        self.assertEqual(self.recording.pids_calling("CreateMutexA", name="mutexTVRINEK"), [PROGRAM])

    def test_lines_that_are_no_call(self):
        # The loader's lines ("Call PE DLL"), comments and Wine's own
        # settings are not calls.
        self.assertEqual({e.function for e in self.events if isinstance(e, Call)},
                         {"CreateMutexA", "RegisterClassA", "CreateWindowExA", "SetFocus", "SetScrollInfo",
                          "ScrollWindow", "MessageBoxA"})
        settings = [e for e in self.events if isinstance(e, Debug) and e.channel == "relay"]
        self.assertEqual([(s.pid, s.function, s.text) for s in settings],
                         [(0x4E0, "load_list", 'L"RelayFromInclude" = L"TAVRINEK.exe"')])


class MessageLoop(unittest.TestCase):
    """A loop's turns: a marker sent from another process while the loop
    waits, three turns of a key, the turn that closes the window, the
    quit."""

    @classmethod
    def setUpClass(cls):
        cls.recording = relay.Recording.from_file(LOOP_SAMPLE, SIGNATURES)
        cls.turns = cls.recording.turns(LOOP_PROGRAM)

    def test_turns(self):
        # (messages sent while the take waited, its return value, the
        # loop's own calls, the messages dispatched: window and wParam)
        table = [
            ([("WM_NULL", 0x7A5E0003)], 1, ["TranslateMessage", "DispatchMessageA"], [("WM_KEYDOWN", 0x41)]),
            ([], 1, ["TranslateMessage", "DispatchMessageA"], [("WM_CHAR", 0x61)]),
            ([], 1, ["TranslateMessage", "DispatchMessageA"], [("WM_KEYUP", 0x41)]),
            # The window procedures nested in the dispatched message, and the
            # driver's lines written inside them, are not the loop's.
            ([("WM_NULL", 0x7A5E0004)], 1, ["TranslateMessage", "DispatchMessageA"], [("WM_SYSCOMMAND", 0xF060)]),
            ([], 0, [], []),
        ]
        actual = [([(m.message, m.wparam) for m in turn.sent], turn.take.retval,
                   [e.function for e in turn.loop], [(m.message, m.wparam) for m in turn.dispatched])
                  for turn in self.turns]
        self.assertEqual(actual, table)

    def test_what_a_turn_holds(self):
        # Every event from the take's return to the next take, the closing
        # turn's driver calls and the quit request among them.
        closing = self.turns[3]
        self.assertEqual([e.call.function for e in closing.events if isinstance(e, Driver)],
                         ["FT_Write", "FT_Write", "FT_ResetDevice", "FT_ResetDevice", "FT_Close", "FT_Close"])
        self.assertEqual([e.function for e in closing.events if isinstance(e, Call)],
                         ["TranslateMessage", "DispatchMessageA", "PostQuitMessage"])
        (translate, dispatch) = closing.loop
        self.assertEqual((translate.args, dispatch.args), ({"msg": 0x21FCA0}, {"msg": 0x21FCA0}))
        self.assertEqual([(m.message, m.within.message) for m in self.recording.messages(LOOP_PROGRAM, "WM_DESTROY")],
                         [("WM_DESTROY", "WM_CLOSE")])
        # The take's place and its return's bound what it handled.
        first = self.turns[0].take
        self.assertEqual([e.kind for e in self.recording.events[first.index:first.end + 1]],
                         ["call", "message", "return"])


class Arguments(unittest.TestCase):
    def test_texts_with_escapes(self):
        # (as Wine prints the arguments, the values and texts read from them)
        table = [
            ('00000000,00000001', [(0, None), (1, None)]),
            ('14001d028 "a,b", 7', None),  # not Wine's form: a space after the comma
            ('14001d028 "say \\"hi\\"\\n",00000002', [(0x14001D028, b'say "hi"\n'), (2, None)]),
            ('1 "\\x83R\\x81[",2 L"wide"', [(1, b"\x83R\x81["), (2, b"wide")]),
            ('1 "a long text cut short"...,2', [(1, b"a long text cut short"), (2, None)]),
        ]
        for text, expected in table:
            with self.subTest(text=text):
                if expected is None:
                    with self.assertRaises(ValueError):
                        relay.parse_args(text)
                else:
                    self.assertEqual(relay.parse_args(text), expected)


def _dll(function):
    return {"CreateMutexA": "kernel32"}.get(function, "user32")


if __name__ == "__main__":
    unittest.main()
