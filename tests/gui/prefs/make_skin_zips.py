#!/usr/bin/env python3
"""Writes the skin archives of the skin installation tests into the folder
given as the only argument. Entry order matters: the first top-level folder
in entry order is the skin."""

import os
import sys
import zipfile

RED = b"background.color = 200,30,30,255\n"


def archive(folder, name, entries):
    with zipfile.ZipFile(os.path.join(folder, name), "w") as z:
        for entry, data in entries:
            z.writestr(entry, data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    # The folder's name, not the archive's; its sub-folder and the second
    # folder are left out.
    archive(out, "other.zip", [("Blue/skin", RED), ("Blue/a.png", b"\x89PNG-a"), ("Blue/sub/x.png", b"x"),
                               ("Second/skin", b"second")])
    archive(out, "upper.zip", [("Upper/SKIN", RED), ("Upper/b.txt", b"b")])
    # No folder: named after the archive.
    archive(out, "flat.zip", [("skin", RED), ("img.png", b"img")])
    archive(out, "same1.zip", [("Same/skin", b"one"), ("Same/only1.txt", b"1")])
    archive(out, "same2.zip", [("Same/skin", b"two")])
    # A large entry, copied in pieces.
    archive(out, "big.zip", [("Big/skin", RED), ("Big/large.bin", bytes(range(256)) * 4096 * 3)])
    archive(out, "skinless.zip", [("Nothing/readme.txt", b"none")])
    with open(os.path.join(out, "notzip.zip"), "wb") as f:
        f.write(b"this is not an archive\n")
    # Names that would leave the skin's folder.
    archive(out, "dotdot.zip", [("../Evil/skin", RED), ("../Evil/evil.txt", b"evil")])
    archive(out, "dotdir.zip", [("../skin", RED)])
    archive(out, "dotfile.zip", [("Good/skin", RED), ("Good/..", b"evil")])


if __name__ == "__main__":
    main()
