#!/usr/bin/env python3
"""Checks the program's icon in the form Windows needs it: one 32 x 32
image at 24 bits per pixel with its transparency mask. With --draw it runs
the icon script and checks the .ico it writes; with --exe it reads the
built program's resources and checks the group icon "TAVRINEK_ICON" in
Japanese (1041) and the image it names. Standard library only."""

import argparse
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

RT_ICON = 3
RT_GROUP_ICON = 14
LANG_JAPANESE_DEFAULT = 1041
SIZE = 32
IMAGE_BYTES = 40 + SIZE * SIZE * 3 + SIZE * 4  # header, colour rows, AND mask rows


class IconError(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise IconError(what)


def check_image(image):
    """A DIB as an icon holds it: the height counts the colour rows and the mask rows."""
    expect(len(image) == IMAGE_BYTES, f"image is {len(image)} bytes, not {IMAGE_BYTES}")
    size, width, height, planes, bits = struct.unpack_from("<IiiHH", image)
    expect((size, width, height, planes, bits) == (40, SIZE, 2 * SIZE, 1, 24),
           f"image header {size}, {width}x{height}, {planes} plane(s), {bits} bits")
    colours = image[40:40 + SIZE * SIZE * 3]
    mask = image[40 + SIZE * SIZE * 3:]
    transparent = sum(bin(byte).count("1") for byte in mask)
    expect(0 < transparent < SIZE * SIZE * 3 // 4, f"{transparent} transparent pixels: no picture or no shape")
    # Row 0 of the mask is the bottom row; its first bit the left corner.
    expect(mask[0] & 0x80 and mask[-4] & 0x80, "the corners are not transparent")
    distinct = {colours[i:i + 3] for i in range(0, len(colours), 3)}
    expect(len(distinct) >= 4, f"only {len(distinct)} colours")


def check_ico(data):
    reserved, kind, count = struct.unpack_from("<HHH", data)
    expect((reserved, kind, count) == (0, 1, 1), f"icon directory {reserved}, {kind}, {count} image(s)")
    width, height, colours, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6)
    expect((width, height, colours, planes, bits) == (SIZE, SIZE, 0, 1, 24),
           f"directory entry {width}x{height}, {colours} colours, {planes} plane(s), {bits} bits")
    expect(offset == 22 and offset + size == len(data), f"image at {offset}, {size} bytes, file {len(data)}")
    check_image(data[offset:])


class PeResources:
    """The resource tree of a PE file: type -> name or id -> language -> bytes."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        expect(data[pe:pe + 4] == b"PE\0\0", "not a PE file")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.root_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        expect(self.root_rva != 0, "no resources")
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            virtual_size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw))
        self.root = self.offset(self.root_rva)

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise IconError(f"address {rva:#x} lies in no section")

    def entries(self, directory):
        """(name or id, offset, is a directory) of one resource directory."""
        named, ids = struct.unpack_from("<HH", self.data, self.root + directory + 12)
        for i in range(named + ids):
            key, target = struct.unpack_from("<II", self.data, self.root + directory + 16 + 8 * i)
            if key & 0x80000000:
                at = self.root + (key & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                key = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield key, target & 0x7FFFFFFF, bool(target & 0x80000000)

    def tree(self, resource_type):
        """{name: {language: bytes}} of one resource type."""
        result = {}
        for key, target, is_dir in self.entries(0):
            if key != resource_type:
                continue
            expect(is_dir, "resource type without names")
            for name, names_target, _ in self.entries(target):
                languages = result.setdefault(name, {})
                for language, leaf, _ in self.entries(names_target):
                    rva, size = struct.unpack_from("<II", self.data, self.root + leaf)
                    start = self.offset(rva)
                    languages[language] = self.data[start:start + size]
        return result


def check_exe(data):
    resources = PeResources(data)
    groups = resources.tree(RT_GROUP_ICON)
    expect(list(groups) == ["TAVRINEK_ICON"], f"group icons: {list(groups)}")
    languages = groups["TAVRINEK_ICON"]
    expect(list(languages) == [LANG_JAPANESE_DEFAULT], f"TAVRINEK_ICON in languages {list(languages)}")
    group = languages[LANG_JAPANESE_DEFAULT]
    reserved, kind, count = struct.unpack_from("<HHH", group)
    expect((reserved, kind, count) == (0, 1, 1), f"group {reserved}, {kind}, {count} image(s)")
    width, height, colours, _, planes, bits, size, image_id = struct.unpack_from("<BBBBHHIH", group, 6)
    expect((width, height, colours, planes, bits) == (SIZE, SIZE, 0, 1, 24),
           f"group entry {width}x{height}, {colours} colours, {planes} plane(s), {bits} bits")
    images = resources.tree(RT_ICON)
    expect(image_id in images, f"image {image_id} named by the group is missing")
    expect(list(images[image_id]) == [LANG_JAPANESE_DEFAULT], f"image in languages {list(images[image_id])}")
    image = images[image_id][LANG_JAPANESE_DEFAULT]
    expect(len(image) == size, f"image is {len(image)} bytes, the group says {size}")
    check_image(image)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--draw", type=Path, help="the icon script, run here")
    source.add_argument("--exe", type=Path, help="the built program")
    args = parser.parse_args()
    try:
        if args.draw:
            with tempfile.TemporaryDirectory() as folder:
                out = Path(folder) / "icon.ico"
                subprocess.run([sys.executable, str(args.draw), str(out)], check=True)
                check_ico(out.read_bytes())
        else:
            check_exe(args.exe.read_bytes())
    except IconError as error:
        print(f"icon: {error}")
        print("0 passed, 1 failed")
        return 1
    print("icon: one 32 x 32 image at 24 bits per pixel")
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
