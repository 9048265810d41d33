"""Runs the real TAVRINEK.exe under Wine on a virtual X display and works it
as a user would: mouse clicks and keys through xdotool, screenshots with
ImageMagick's import. What the program did is read from outside only: the
window tree through our inspector (another Wine process on the same desktop)
and the simulated driver's trace. Nothing here calls into the program.

Python 3 standard library only. Used by the UI tests, the UI benchmark and
the run command's demonstration.
"""

from __future__ import annotations

import contextlib
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
import ftsim_trace  # noqa: E402  (the simulated driver's own trace reader)

WINE_RUN = ROOT / "scripts" / "wine-run.sh"

# Layout of the main window, in its client coordinates.
GRID_VIEW_X, GRID_VIEW_Y, GRID_VIEW_SIZE = 10, 100, 400
ROW_PITCH = 20
ROWS, COLUMNS = 300, 16
GRID_CHILDREN = 1 + ROWS + ROWS * COLUMNS
VISIBLE_ROWS = 20
LAST_TOP_ROW = ROWS - VISIBLE_ROWS  # 280
SEND = (473, 45)  # centre of Send, 423..523 x 20..70
RESET = (473, 105)  # centre of Reset, 423..523 x 80..130
# A spot of the background panel, away from every control: where the
# pointer rests while keys are typed (the X server sends keys to the window
# under the pointer; there is no window manager to give the focus).
RESTING_SPOT = (470, 300)
# Left of the live buttons, on the background panel.
BACKGROUND_SPOT = (30, 80)


def live_button_x(column: int) -> int:
    return (52 if column < 8 else 62) + 20 * column


def cell_x(column: int) -> int:
    """Left edge of a check box inside the grid view."""
    return (45 if column < 8 else 55) + 20 * column


def child_row(index: int) -> int:
    """The row a child of the grid view belongs to, by its place in creation
    order: 0 the background panel, 1..300 the row labels, then the check
    boxes row by row (the panel counts as row 0: it starts at the top)."""
    if index == 0:
        return 0
    if index <= ROWS:
        return index - 1
    return (index - 1 - ROWS) // COLUMNS


def cell_index(row: int, column: int) -> int:
    """Place of a check box among the grid view's children."""
    return 1 + ROWS + row * COLUMNS + column


class HarnessError(AssertionError):
    pass


def wait_for(predicate, timeout: float, interval: float = 0.05, what: str = "condition"):
    """Polls until predicate() gives something true, and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def wine_server_running(prefix: Path) -> bool:
    """Whether a Wine server serves this prefix: it works in a folder named
    after the prefix folder's device and inode."""
    st = os.stat(prefix)
    name = f"server-{st.st_dev:x}-{st.st_ino:x}"
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if not (entry / "comm").read_text().strip().startswith("wineserver"):
                continue
            if os.readlink(entry / "cwd").rstrip("/").endswith(name):
                return True
        except OSError:
            continue
    return False


class Session:
    """A virtual display and the Wine environment on it, for one test file.

    The Wine prefix comes from WINEPREFIX (CTest passes the build's), else
    build/wineprefix, as scripts/wine-run.sh has it. The program's single
    instance guard is per prefix, so sessions on one prefix run one after
    another (the CTest tests share a resource lock).

    The program and the inspector run on a Wine desktop of the session's
    own. Wine binds each desktop to the X display of the first program that
    opens it; the prefix's default desktop may already be bound to another
    display, or to none when the server was started without one, and then
    no window of the program would ever show on ours.
    """

    def __init__(self, work: Path, exe: Path, dll: Path, inspector: Path, display: str | None = None,
                 verbose: bool = True):
        self.work = Path(work)
        self.exe, self.dll, self.inspector = Path(exe), Path(dll), Path(inspector)
        self.display = display
        self.verbose = verbose
        self.prefix = Path(os.environ.get("WINEPREFIX", ROOT / "build" / "wineprefix"))
        self._xvfb: subprocess.Popen | None = None
        self.desktop: str | None = None
        self._holder: subprocess.Popen | None = None
        self.started_server = False
        self.programs: list[Program] = []

    # -- set-up -------------------------------------------------------------

    def log(self, text: str):
        if self.verbose:
            print(f"[ui] {text}", flush=True)

    @property
    def env(self) -> dict[str, str]:
        env = dict(os.environ)
        env.update(WINEPREFIX=str(self.prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                   LANG="ja_JP.UTF-8", LANG_FOR_WINE="ja_JP.UTF-8", DISPLAY=self.display)
        for key in [k for k in env if k.startswith("FTSIM_")]:
            del env[key]
        return env

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()  # whatever was started before the failure
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        for path in (self.exe, self.dll, self.inspector):
            if not path.is_file():
                raise HarnessError(f"missing {path}")
        if not (self.prefix / "system.reg").exists():
            raise HarnessError(f"no Wine prefix in {self.prefix} (run scripts/setup.sh)")
        self.work.mkdir(parents=True, exist_ok=True)
        if self.display is None:
            self._start_xvfb()
        self.desktop = f"tavrinek-ui-{self.display.lstrip(':').replace('.', '-')}-{os.getpid()}"
        self._start_wine()

    def _start_xvfb(self):
        for number in range(90, 121):
            if Path(f"/tmp/.X{number}-lock").exists() or Path(f"/tmp/.X11-unix/X{number}").exists():
                continue
            log = open(self.work / f"xvfb-{number}.log", "w")
            proc = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                     "-noreset"], stdin=subprocess.DEVNULL, stdout=log, stderr=log)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and proc.poll() is None:
                if Path(f"/tmp/.X11-unix/X{number}").exists():
                    self._xvfb = proc
                    self.display = f":{number}"
                    self.log(f"virtual display {self.display}")
                    return
                time.sleep(0.05)
            if proc.poll() is None:
                proc.terminate()
                proc.wait()
        raise HarnessError("no free X display among :90 to :120")

    def _start_wine(self):
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wine_server_running(self.prefix):
            # Persistent, and before anything else, so that no Wine helper
            # process ends up holding a pipe that a test reads.
            subprocess.run(["wineserver", "-p"], env=self.env, **quiet, check=False)
            self.started_server = True
        subprocess.run([str(WINE_RUN), "cmd", "/c", "exit"], env=self.env, **quiet, timeout=180, check=False)
        if self.inspect("boxes", on_desktop=False)[0].get("mutex"):
            raise HarnessError(f"another TAVRINEK holds its single-instance mutex in the Wine prefix {self.prefix}")
        # The desktop's explorer starts from this process and inherits its
        # output: a file, never a pipe that anything waits to see closed.
        holder_log = self.work / "desktop.log"
        with open(holder_log, "w") as log:
            self._holder = subprocess.Popen(self.inspector_command("hold"), env=self.env, stdin=subprocess.PIPE,
                                            stdout=log, stderr=subprocess.DEVNULL, text=True)
        wait_for(lambda: holder_log.read_text() or self._holder.poll() is not None, 120,
                 what=f"the Wine desktop {self.desktop}")
        if '"desktop"' not in holder_log.read_text():
            raise HarnessError(f"could not set up the Wine desktop {self.desktop}: {holder_log.read_text()}")
        self.log(f"Wine desktop {self.desktop}")

    def stop(self):
        for program in self.programs:
            program.kill()
        if self._holder is not None:
            self._holder.stdin.close()
            try:
                self._holder.wait(30)
            except subprocess.TimeoutExpired:
                self._holder.kill()
            self._holder = None
        if self.started_server:
            # Ours to end: it was not running before this session.
            subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            subprocess.run(["wineserver", "-w"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, timeout=60)
        if self._xvfb is not None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
            self._xvfb = None

    # -- tools --------------------------------------------------------------

    def inspector_command(self, *args: str, on_desktop: bool = True) -> list[str]:
        desktop = ["--desktop", self.desktop] if on_desktop else []
        return [str(WINE_RUN), str(self.inspector), *desktop, *args]

    def inspect(self, *args: str, timeout: float = 120, on_desktop: bool = True) -> list[dict]:
        """Runs the inspector once and gives its JSON lines."""
        result = subprocess.run(self.inspector_command(*args, on_desktop=on_desktop), env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout,
                                check=False)
        lines = []
        for line in result.stdout.splitlines():
            line = line.strip()
            if line.startswith("{"):
                lines.append(json.loads(line))
        if not lines:
            raise HarnessError(f"inspector {' '.join(args)} printed nothing (exit {result.returncode}): "
                               f"{result.stderr[-500:]}")
        return lines

    def start_inspector_background(self, *args: str) -> subprocess.Popen:
        """The inspector running beside the test, e.g. playing another
        application that comes forward for a while."""
        return subprocess.Popen(self.inspector_command(*args), env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def launch_command(self, program: Path) -> list[str]:
        """Starts a Windows program on the session's desktop (the inspector
        launches it and passes its exit code on)."""
        if not (self.prefix / "dosdevices" / "z:").exists():
            raise HarnessError(f"the Wine prefix {self.prefix} has no drive Z: for the root folder")
        return self.inspector_command("run", "Z:" + str(Path(program).resolve()).replace("/", "\\"))

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, timeout=60,
                       stdin=subprocess.DEVNULL)

    def screenshot(self, path: Path):
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, check=True, timeout=60,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def program(self, name: str, **kwargs) -> "Program":
        program = Program(self, name, **kwargs)
        self.programs.append(program)
        return program


class Program:
    """One run of TAVRINEK.exe in a folder of its own, with the simulated
    driver beside it."""

    def __init__(self, session: Session, name: str, present: str | None = None, env: dict | None = None,
                 vcd: bool = False):
        self.session = session
        self.name = name
        self.dir = session.work / name
        shutil.rmtree(self.dir, ignore_errors=True)
        self.dir.mkdir(parents=True)
        shutil.copy(session.exe, self.dir / "TAVRINEK.exe")
        shutil.copy(session.dll, self.dir / "FTD2XX.dll")
        self.trace_path = self.dir / "trace.txt"
        self.vcd_path = self.dir / "lines.vcd" if vcd else None
        self.extra_env = {"FTSIM_TRACE": str(self.trace_path)}
        if present is not None:
            self.extra_env["FTSIM_PRESENT"] = present
        if self.vcd_path:
            self.extra_env["FTSIM_VCD"] = str(self.vcd_path)
        self.extra_env.update(env or {})
        self.proc: subprocess.Popen | None = None
        self.origin: tuple[int, int] | None = None
        self.pid: int | None = None
        self.started_at: float | None = None

    def log(self, text):
        self.session.log(f"{self.name}: {text}")

    # -- life ---------------------------------------------------------------

    def start(self, wait_ready: bool = True, timeout: float = 120):
        env = dict(self.session.env, **self.extra_env)
        self._log_file = open(self.dir / "wine.log", "w")
        self.started_at = time.monotonic()
        self.proc = subprocess.Popen(self.session.launch_command(self.dir / "TAVRINEK.exe"), cwd=self.dir,
                                     env=env, stdin=subprocess.DEVNULL, stdout=self._log_file,
                                     stderr=self._log_file)
        if wait_ready:
            self.wait_ready(timeout)
        return self

    def start_second(self, timeout: float = 60) -> int:
        """Starts the program once more, as a user double-clicking it again,
        and gives its exit code."""
        env = dict(self.session.env, **self.extra_env)
        with open(self.dir / "wine-second.log", "a") as log:
            code = subprocess.run(self.session.launch_command(self.dir / "TAVRINEK.exe"), cwd=self.dir, env=env,
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log, timeout=timeout).returncode
        return code - 256 if code > 127 else code

    def wait_ready(self, timeout: float = 120) -> float:
        """Until every window exists and the message loop runs; gives the
        seconds since the start."""
        ready = self.session.inspect("wait-ready", str(int(timeout * 1000)), timeout=timeout + 30)[0]
        elapsed = time.monotonic() - self.started_at
        if not ready.get("ok"):
            raise HarnessError(f"{self.name}: start-up did not complete: {ready}")
        self.find_origin()
        self.log(f"ready after {elapsed:.2f} s, client origin {self.origin}")
        return elapsed

    def find_origin(self):
        main = self.main_state()
        if not main.get("found"):
            raise HarnessError(f"{self.name}: no main window")
        self.origin = tuple(main["client_origin"])
        self.pid = main["pid"]
        return main

    def main_state(self) -> dict:
        return self.session.inspect("boxes")[0]

    def boxes(self) -> list[dict]:
        """The program's message boxes, each with its children."""
        lines = self.session.inspect("boxes")
        boxes = []
        for line in lines:
            if line["kind"] == "msgbox":
                boxes.append(dict(line, children=[]))
            elif line["kind"] == "msgbox_child" and boxes:
                boxes[-1]["children"].append(line)
        return boxes

    def close(self, timeout: float = 60) -> int:
        """Alt+F4 over the window, as a user closes it; gives the exit code."""
        self.key("alt+F4")
        return self.wait_exit(timeout)

    def wait_exit(self, timeout: float = 60) -> int:
        code = self.proc.wait(timeout)
        self._log_file.close()
        # Wine passes the exit code on as the low byte: -1 arrives as 255.
        return code - 256 if code > 127 else code

    def kill(self):
        """Ends the program if it still runs: a test failed half-way."""
        if self.proc is not None and self.proc.poll() is None:
            with contextlib.suppress(Exception):
                self.session.inspect("end-program", timeout=30)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    # -- input --------------------------------------------------------------

    def screen(self, x: int, y: int) -> tuple[int, int]:
        return self.origin[0] + x, self.origin[1] + y

    def move(self, x: int, y: int):
        self.session.xdotool("mousemove", *self.screen(x, y), "sleep", "0.05")

    def press(self, x: int, y: int, button: int = 1):
        self.session.xdotool("mousemove", *self.screen(x, y), "sleep", "0.05", "mousedown", button, "sleep", "0.05")

    def release(self, button: int = 1):
        self.session.xdotool("mouseup", button, "sleep", "0.05")

    def click(self, x: int, y: int, button: int = 1):
        self.session.xdotool("mousemove", *self.screen(x, y), "sleep", "0.05", "mousedown", button, "sleep", "0.05",
                             "mouseup", button, "sleep", "0.05")

    def key(self, *keys: str):
        """Types keys with the pointer resting on the window's background;
        the keys go to whichever of the program's windows has the focus."""
        self.move(*RESTING_SPOT)
        self.session.xdotool("key", "--delay", "60", *keys)
        time.sleep(0.05)

    def key_here(self, *keys: str):
        """Types keys wherever the pointer is."""
        self.session.xdotool("key", "--delay", "60", *keys)
        time.sleep(0.05)

    def click_cell(self, row: int, column: int, top: int = 0):
        self.click(*self.cell_centre(row, column, top))

    def cell_centre(self, row: int, column: int, top: int = 0) -> tuple[int, int]:
        if not top <= row < top + VISIBLE_ROWS:
            raise HarnessError(f"row {row} is not on screen with row {top} on top")
        return GRID_VIEW_X + cell_x(column) + 10, GRID_VIEW_Y + ROW_PITCH * (row - top) + 10

    def live_centre(self, column: int) -> tuple[int, int]:
        return live_button_x(column) + 10, 80

    # -- the grid view's scroll bar (the platform's own, drawn in the view's
    # non-client area at its right edge) --------------------------------

    def scroll_bar(self) -> "ScrollBarGeometry":
        if getattr(self, "_scroll_bar", None) is None:
            metrics = self.main_state()["metrics"]
            self._scroll_bar = ScrollBarGeometry(metrics["cxvscroll"])
        return self._scroll_bar

    def click_arrow(self, down: bool):
        bar = self.scroll_bar()
        self.click(bar.x, GRID_VIEW_Y + (bar.down_arrow_y if down else bar.up_arrow_y))

    def click_track(self, below_thumb: bool, top: int):
        """A click on the track below (page down) or above (page up) the thumb."""
        bar = self.scroll_bar()
        thumb = bar.thumb_top(top)
        y = (thumb + bar.thumb + GRID_VIEW_SIZE - bar.arrow) // 2 if below_thumb else (bar.arrow + thumb) // 2
        self.click(bar.x, GRID_VIEW_Y + y)

    def drag_thumb(self, top: int, target: int):
        """Drags the thumb from where position `top` puts it to where the
        scroll bar reports position `target`, in one pointer movement."""
        bar = self.scroll_bar()
        grab = bar.thumb_top(top) + bar.thumb // 2
        y = grab + bar.travel_offset_for(target) - (bar.thumb_top(top) - bar.arrow)
        self.press(bar.x, GRID_VIEW_Y + grab)
        self.session.xdotool("mousemove", *self.screen(bar.x, GRID_VIEW_Y + y), "sleep", "0.1")
        self.release()

    def screenshot(self, label: str) -> Path:
        path = self.session.screenshot(self.dir / f"{label}.png")
        self.log(f"screenshot {path}")
        return path

    # -- what the program did -----------------------------------------------

    def calls(self) -> list[ftsim_trace.Call]:
        """Every complete line of the trace so far."""
        if not self.trace_path.exists():
            return []
        with open(self.trace_path, encoding="latin-1", newline="") as f:
            text = f.read()
        return [ftsim_trace.parse_line(line) for line in text.splitlines(keepends=True) if line.endswith("\n")]

    def wait_calls(self, count: int, timeout: float = 20, settle: float = 0.3) -> list[ftsim_trace.Call]:
        """Waits until the trace holds at least count calls, then a little
        longer so that a call too many shows too."""
        wait_for(lambda: len(self.calls()) >= count, timeout, what=f"{count} driver calls in {self.trace_path}")
        time.sleep(settle)
        return self.calls()

    def grid(self, checks: bool = False) -> list[dict]:
        lines = self.session.inspect("grid", *(["--checks"] if checks else []))
        if lines[0]["kind"] != "grid":
            raise HarnessError(f"no grid view: {lines[0]}")
        return [line for line in lines if line["kind"] == "cell"]

    def checked_cells(self) -> list[tuple[int, int]]:
        cells = self.grid(checks=True)
        ticked = []
        for cell in cells[1 + ROWS:]:
            if cell.get("check", 0) != 0:
                k = cell["index"] - 1 - ROWS
                ticked.append((k // COLUMNS, k % COLUMNS))
        return ticked

    def top_row(self, cells: list[dict] | None = None) -> int:
        """The scroll position, read from where the windows stand: every
        child of the grid view must be offset by the same -20 x position."""
        offsets = grid_offsets(cells if cells is not None else self.grid())
        if len(offsets) != 1:
            raise HarnessError(f"the grid view's children stand at {len(offsets)} different offsets: "
                               f"{describe_offsets(offsets)}")
        (offset,) = offsets
        if offset % ROW_PITCH or not -LAST_TOP_ROW * ROW_PITCH <= offset <= 0:
            raise HarnessError(f"all children are offset by {offset} px, not a whole row position")
        return -offset // ROW_PITCH

    def wait_top_row(self, top: int, timeout: float = 30) -> dict:
        """Waits (inside the inspector) until every child of the grid view
        stands where row `top` on top puts it."""
        result = self.session.inspect("wait-grid", str(top), str(int(timeout * 1000)), timeout=timeout + 30)[-1]
        if result.get("state") != "done":
            raise HarnessError(f"the grid did not settle with row {top} on top within {timeout:.0f} s: "
                               f"children stand at offsets {result.get('offsets')}")
        return result


def mul_div(a: int, b: int, c: int) -> int:
    """The platform's MulDiv: a x b / c rounded half away from zero."""
    q, r = divmod(abs(a * b), abs(c))
    if 2 * r >= abs(c):
        q += 1
    return q if (a * b >= 0) == (c > 0) else -q


class ScrollBarGeometry:
    """Where the parts of the grid view's vertical scroll bar lie, in the
    grid view's coordinates, as the platform's scroll bar lays them out for
    range 0 to 299 and a page of 20: two square arrows of the system's
    scroll bar width, and a thumb of page / range of the track between them.
    """

    RANGE = 300  # nMax - nMin + 1
    POSITIONS = 280  # nMax - nMin - nPage + 1: the thumb's positions 0..280 less one

    def __init__(self, width: int):
        self.arrow = width
        self.x = GRID_VIEW_X + GRID_VIEW_SIZE - width // 2 - 1
        self.up_arrow_y = width // 2
        self.down_arrow_y = GRID_VIEW_SIZE - width // 2 - 1
        self.pixels = GRID_VIEW_SIZE - 2 * width
        self.thumb = max(mul_div(self.pixels, VISIBLE_ROWS, self.RANGE), 6)
        self.travel = self.pixels - self.thumb

    def thumb_top(self, top: int) -> int:
        return self.arrow + mul_div(self.travel, top, self.POSITIONS)

    def travel_offset_for(self, target: int) -> int:
        """The thumb offset along the track that reads as `target`: the
        middle of the offsets that give it; past the end of the track for
        the first and last positions (the platform clips the thumb there)."""
        if target == 0:
            return -20
        if target == self.POSITIONS:
            return self.travel + 20
        offsets = [t for t in range(self.travel + 1) if mul_div(t, self.POSITIONS, self.travel) == target]
        if not offsets:
            raise HarnessError(f"no thumb offset gives position {target}")
        return offsets[len(offsets) // 2]


def grid_offsets(cells: list[dict]) -> dict[int, list[int]]:
    """Offset of each child from its place at scroll position 0, grouped:
    offset -> indices of the children standing there."""
    groups: dict[int, list[int]] = {}
    for cell in cells:
        offset = cell["rect"][1] - ROW_PITCH * child_row(cell["index"])
        groups.setdefault(offset, []).append(cell["index"])
    return groups


def describe_offsets(groups: dict[int, list[int]]) -> str:
    parts = []
    for offset, indices in sorted(groups.items()):
        parts.append(f"{offset} px: {len(indices)} children (first {indices[0]}, last {indices[-1]})")
    return "; ".join(parts)


def write_steps(calls) -> list[tuple]:
    """The calls as short tuples for comparing: (device, function, byte or
    other argument, status)."""
    out = []
    for call in calls:
        if call.function == "FT_Write":
            out.append((call.device, "W", call.args.get("byte"), call.status))
        elif call.function == "FT_ResetDevice":
            out.append((call.device, "Reset", None, call.status))
        elif call.function == "FT_Close":
            out.append((call.device, "Close", None, call.status))
        elif call.function == "FT_OpenEx":
            out.append((call.device, "Open", call.args.get("serial"), call.status))
        elif call.function == "FT_SetBitMode":
            out.append((call.device, "BitMode", f"{call.args.get('mask')},{call.args.get('mode')}", call.status))
        elif call.function == "FT_SetBaudRate":
            out.append((call.device, "Baud", call.args.get("baud"), call.status))
        else:
            out.append((call.device, call.function, None, call.status))
    return out


D1, D2 = "FT000001", "FT000002"


def pair(first: str, second: str, devices=(D1, D2), status=0) -> list[tuple]:
    """write_pair as the trace shows it: device 1's byte, then device 2's."""
    return [(devices[0], "W", first, status), (devices[1], "W", second, status)]


def idle_pair(devices=(D1, D2), status=0) -> list[tuple]:
    return pair("0xFF", "0xFF", devices, status)


def resets(devices=(D1, D2), status=0) -> list[tuple]:
    return [(devices[0], "Reset", None, status), (devices[1], "Reset", None, status)]


class Checker:
    """Collects failures of one test file, each named by its case, so that
    one run shows every fault; prints them and gives the exit code."""

    def __init__(self):
        self.failures: list[str] = []
        self.current = ""

    @contextlib.contextmanager
    def case(self, name: str):
        self.current = name
        print(f"--- {name}", flush=True)
        began = time.monotonic()
        try:
            yield
        except HarnessError as error:
            self.fail(str(error))
        except AssertionError as error:
            self.fail(str(error) or "assertion failed")
        finally:
            self.current = ""
            print(f"    ({time.monotonic() - began:.1f} s)", flush=True)

    def fail(self, text: str):
        line = f"{self.current}: {text}" if self.current else text
        self.failures.append(line)
        print(f"FAIL {line}", flush=True)

    def check(self, condition: bool, text: str) -> bool:
        if not condition:
            self.fail(text)
        return condition

    def equal(self, actual, expected, what: str) -> bool:
        if actual != expected:
            self.fail(f"{what}: got {actual!r}, expected {expected!r}")
            return False
        return True

    def steps(self, actual: list[tuple], expected: list[tuple], what: str) -> bool:
        """Compares driver calls step by step and names the first that differs."""
        if actual == expected:
            return True
        for i, (a, e) in enumerate(zip(actual, expected)):
            if a != e:
                self.fail(f"{what}: call {i} is {a}, expected {e} (got {len(actual)} calls, expected "
                          f"{len(expected)})")
                return False
        if len(actual) > len(expected):
            self.fail(f"{what}: {len(actual) - len(expected)} calls too many, first {actual[len(expected)]}")
        else:
            self.fail(f"{what}: {len(expected) - len(actual)} calls missing, first {expected[len(actual)]}")
        return False

    def finish(self) -> int:
        if self.failures:
            print(f"\n{len(self.failures)} failure(s):")
            for line in self.failures:
                print(f"  {line}")
            return 1
        print("\nall cases passed")
        return 0


def standard_arguments(description: str):
    import argparse

    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--exe", required=True, type=Path, help="TAVRINEK.exe as built")
    parser.add_argument("--dll", required=True, type=Path, help="the simulated FTD2XX.dll")
    parser.add_argument("--inspector", required=True, type=Path, help="ui_inspector.exe")
    parser.add_argument("--work", required=True, type=Path, help="folder for run folders and screenshots")
    parser.add_argument("--display", help="use this X display instead of starting a virtual one")
    return parser.parse_args()
