"""The program run with its own calls into Windows recorded through Wine's
relay (support/relay.py): which functions of which DLLs are asked for and
how their arguments read, in one table, and RecordedProgram, a Program
(support/program.py) whose calls and driver calls go to one log."""

from __future__ import annotations

from support import wine
from support.program import Program
from support.relay import HWND, I32, PTR, TEXT, U32, Recording, relay_env, set_relay_lists

# Every function of Windows the call tests read: the DLLs Wine may serve it
# from (either name for SetProcessInformation: Wine may serve a kernel32
# function from kernelbase; none for a function Wine never relays, whose
# arguments are still known should a log show it), and its arguments.
# ShowWindow and UpdateWindow are asked for too, though no table expects
# them at start-up: a call of one shows as a row too many.
FUNCTIONS: dict[str, tuple[tuple[str, ...], list[tuple[str, str]]]] = {
    "CreateMutexA": (("kernel32",), [("attributes", PTR), ("initial_owner", U32), ("name", TEXT)]),
    "GetLastError": ((), []),
    "FindWindowA": (("user32",), [("class", TEXT), ("window", TEXT)]),
    "IsIconic": (("user32",), [("window", HWND)]),
    "ShowWindow": (("user32",), [("window", HWND), ("command", I32)]),
    "UpdateWindow": (("user32",), [("window", HWND)]),
    "SetForegroundWindow": (("user32",), [("window", HWND)]),
    "LoadIconA": (("user32",), [("instance", PTR), ("name", TEXT)]),
    "LoadCursorA": (("user32",), [("instance", PTR), ("name", TEXT)]),
    "GetStockObject": (("gdi32",), [("object", I32)]),
    "RegisterClassA": (("user32",), [("record", PTR)]),
    "CreateWindowExA": (("user32",), [("ex_style", U32), ("class", TEXT), ("text", TEXT), ("style", U32),
                                      ("x", I32), ("y", I32), ("width", I32), ("height", I32), ("parent", HWND),
                                      ("menu", PTR), ("instance", PTR), ("param", PTR)]),
    "GetWindowLongPtrA": ((), [("window", HWND), ("index", I32)]),
    "SetWindowLongPtrA": (("user32",), [("window", HWND), ("index", I32), ("value", PTR)]),
    "SetWindowLongA": (("user32",), [("window", HWND), ("index", I32), ("value", PTR)]),
    "SendMessageA": (("user32",), [("window", HWND), ("message", U32), ("wparam", PTR), ("lparam", PTR)]),
    "SetScrollInfo": (("user32",), [("window", HWND), ("bar", I32), ("info", PTR), ("redraw", U32)]),
    "ScrollWindow": (("user32",), [("window", HWND), ("dx", I32), ("dy", I32), ("rect", PTR), ("clip", PTR)]),
    "SetFocus": (("user32",), [("window", HWND)]),
    "MessageBoxA": (("user32",), [("owner", HWND), ("text", TEXT), ("caption", TEXT), ("type", U32)]),
    "GetMessageA": (("user32",), [("msg", PTR), ("window", HWND), ("first", U32), ("last", U32)]),
    # The message loop's own calls on the record GetMessageA filled.
    "TranslateMessage": (("user32",), [("msg", PTR)]),
    "DispatchMessageA": (("user32",), [("msg", PTR)]),
    "PostQuitMessage": (("user32",), [("code", I32)]),
    "DisableProcessWindowsGhosting": (("user32",), []),
    "GetCurrentProcessId": ((), []),
    "OpenProcess": (("kernel32",), [("access", U32), ("inherit", U32), ("pid", U32)]),
    "SetPriorityClass": (("kernel32",), [("process", PTR), ("priority", U32)]),
    "SetProcessInformation": (("kernel32", "kernelbase"), [("process", PTR), ("info_class", I32), ("info", PTR),
                                                           ("size", U32)]),
    "CloseHandle": (("kernel32",), [("handle", PTR)]),
    "timeBeginPeriod": (("winmm",), [("period", U32)]),
    "timeEndPeriod": (("winmm",), [("period", U32)]),
    "Sleep": (("kernel32",), [("ms", U32)]),
}
SIGNATURES = {function: signature for function, (_, signature) in FUNCTIONS.items()}
# The RelayInclude list: dll.Function for each DLL a function may come from.
RELAYED = [f"{dll}.{function}" for function, (dlls, _) in FUNCTIONS.items() for dll in dlls]


class RecordedProgram(Program):
    """The program run with its calls of `functions` (dll.Function names)
    recorded: Wine's debug output and the driver's trace both go to one
    log, calls.log, opened for appending by every process that writes to
    it. Second starts write there too. Read it with recording() once the
    program has ended."""

    def __init__(self, session, name: str, functions: list[str] = RELAYED, channels: str = "",
                 env: dict | None = None, **kwargs):
        super().__init__(session, name, env=dict(env or {}, **relay_env(channels)), **kwargs)
        self.functions = functions
        self.log_path = self.dir / "calls.log"
        self.extra_env["FTSIM_TRACE"] = str(self.log_path)

    def output(self, second: bool):
        return open(self.log_path, "a")

    def start(self, wait_ready: bool = True, timeout: float = 120):
        # Each process reads the lists as it starts: set before the first.
        set_relay_lists(self.session.env, str(wine.WINE_RUN), self.functions, ["TAVRINEK.exe"])
        return super().start(wait_ready, timeout)

    def recording(self) -> Recording:
        return Recording.from_file(self.log_path, SIGNATURES)
