"""The poke tool (robust_poke.exe) from Python: in serve mode, one request
and one JSON answer, for messages no user input makes and for what the
program holds; in watch mode, the most main windows seen at once. It runs
on the session's Wine desktop, beside the program."""

from __future__ import annotations

import json
import selectors
import subprocess
from pathlib import Path

from session import WINE_RUN, Session
from waiting import HarnessError


def poke_command(session: Session, exe: Path, *args: str) -> list[str]:
    """robust_poke on the desktop the session runs the program on, if it
    keeps one of its own."""
    desktop = getattr(session, "desktop", None)
    return [str(WINE_RUN), str(exe), *(["--desktop", desktop] if desktop else []), *args]


class Poke:
    """robust_poke.exe in serve mode: one request, one JSON answer."""

    def __init__(self, session: Session, exe: Path):
        self.proc = subprocess.Popen(poke_command(session, exe, "serve"), env=session.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.proc.stdout, selectors.EVENT_READ)
        self.requests = 0
        self._answer(60)

    def _answer(self, timeout: float) -> dict:
        if not self.selector.select(timeout):
            raise HarnessError(f"robust_poke gave no answer within {timeout:.0f} s")
        line = self.proc.stdout.readline()
        if not line:
            raise HarnessError(f"robust_poke ended (exit {self.proc.poll()})")
        return json.loads(line)

    def ask(self, request: str, timeout: float = 150) -> dict:
        self.proc.stdin.write(request + "\n")
        self.proc.stdin.flush()
        self.requests += 1
        answer = self._answer(timeout)
        if not answer.get("ok"):
            raise HarnessError(f"robust_poke {request}: {answer}")
        return answer

    def send(self, target: str, message: int, wparam: int = 0, lparam: int = 0) -> dict:
        return self.ask(f"send {target} {message} {wparam} {lparam}")

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.close()
                self.proc.wait(30)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()


class InstanceWatch:
    """robust_poke watch-instances in the background: the most main windows
    that were ever on the desktop at once while it ran."""

    def __init__(self, session: Session, exe: Path, longest_s: float = 120):
        self.proc = subprocess.Popen(poke_command(session, exe, "watch-instances", str(int(longest_s * 1000))),
                                     env=session.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        first = self.proc.stdout.readline()
        if "watching" not in first:
            raise HarnessError(f"robust_poke watch-instances did not start: {first!r}")

    def stop(self) -> dict:
        out, _ = self.proc.communicate("stop\n", timeout=60)
        return json.loads(out.strip().splitlines()[-1])
