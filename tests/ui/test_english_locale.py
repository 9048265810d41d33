#!/usr/bin/env python3
"""The program on a system that is not Japanese: the whole session under
LANG=en_US.UTF-8, where a program without a manifest of its own gets code
page 1252. The program hands its texts to the ANSI functions in code page
932 and its manifest asks for that code page, so each text, read back as
the platform stores it (Unicode), must still be the Japanese one: both
message boxes of absent chips, then the two captions, the 16 glyph labels,
Send and Reset.
"""

import sys

from support.checks import ProgramTest, main
from support.message_boxes import click_ok, press_enter, wait_box
from support.message_boxes import BOX_1, BOX_2
from support.session import Session, standard_arguments
from support.window_tables import CAPTIONS, GLYPHS, RESET_LABEL, SEND_LABEL

ENGLISH = "en_US.UTF-8"
# What a program without a manifest is given under that locale: the proof
# that the session is not a Japanese one, where every text would pass anyway.
ENGLISH_ANSI_CODE_PAGE = 1252

# (caption, message) of each box, as a user reads them.
BOXES = [BOX_1, BOX_2]
# The main window's controls that carry a text, by creation order: the two
# captions, the 16 glyph labels, Send and Reset.
TEXTS = {1: CAPTIONS[0], 2: CAPTIONS[1], **{3 + c: GLYPHS[c % 8] for c in range(16)}, 35: SEND_LABEL,
         36: RESET_LABEL}


class EnglishSession(Session):
    """A session whose every process, the program's included, runs under
    the English locale."""

    @property
    def env(self):
        return dict(super().env, LANG=ENGLISH, LANG_FOR_WINE=ENGLISH)


def read(hexed: str) -> str:
    """A text as the inspector gives it (UTF-8, in hex), readable; bytes
    that are not UTF-8 shown escaped."""
    return bytes.fromhex(hexed).decode("utf-8", errors="backslashreplace")


class EnglishLocale(ProgramTest):
    def box_texts(self, boxes, what):
        """The one box showing, and its caption and message as read."""
        self.assertEqual(len(boxes), 1, f"{what}: message boxes showing")
        return boxes[0], (read(boxes[0]["caption_utf8"]), read(boxes[0]["text_utf8"]))

    def test_english_locale(self):
        args = self.args
        with EnglishSession(args.work, args.exe, args.dll, args.inspector, args.display) as session:
            with self.case("the session runs under the English locale"):
                code_page = session.inspect("code-page")[0]
                self.assertEqual(code_page["ansi"], ENGLISH_ANSI_CODE_PAGE,
                                 f"ANSI code page of a program without a manifest under {ENGLISH}")

            program = session.program("english", present="")
            program.start(wait_ready=False)

            # Each box is dismissed before its texts are compared, so that a
            # wrong text does not keep the program from going on.
            box1 = None
            with self.case("device 1's message box"):
                boxes = wait_box(program, BOXES[0][0])
                program.screenshot("box-1")
                box1, texts = self.box_texts(boxes, "first box")
                click_ok(program, box1)
                self.assertEqual(texts, BOXES[0], "first box: caption and message")

            with self.case("device 2's message box"):
                if box1 is None:
                    self.skipTest("device 1's box was not found and dismissed, so device 2's cannot come")
                boxes = wait_box(program, BOXES[1][0], seen={box1["hwnd"]})
                program.screenshot("box-2")
                box2, texts = self.box_texts(boxes, "second box")
                press_enter(program, box2)
                self.assertEqual(texts, BOXES[1], "second box: caption and message")

            with self.case("captions, glyph labels, Send and Reset"):
                program.wait_ready()
                program.screenshot("window")
                lines = session.inspect("tree")
                self.assertEqual(read(lines[0]["text_utf8"]), "TAVRINEK", "the main window's caption")
                controls = [line for line in lines if line["kind"] == "child" and line["depth"] == 1]
                self.assertEqual(len(controls), 38, "controls of the main window")
                read_back = {index: read(controls[index]["text_utf8"]) for index in TEXTS}
                wrong = {index: (read_back[index], TEXTS[index]) for index in TEXTS if read_back[index] != TEXTS[index]}
                self.assertEqual(wrong, {}, "controls whose text reads wrong: {index: (read back, expected)}")

            with self.case("closing"):
                self.assertEqual(program.close(), 0, "exit code")


if __name__ == "__main__":
    sys.exit(main(EnglishLocale, standard_arguments(__doc__)))
