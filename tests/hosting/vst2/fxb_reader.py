#!/usr/bin/env python3
"""Reads the FXB bank and FXP program that VSTFxBankTest writes, with the
published layout (big-endian, 'CcnK' records), and checks what the test put
in them. Exit 0 when both read as expected."""

import struct
import sys


def program(data, at):
    magic, size, fx, version, fxid, fxversion, nparams = struct.unpack(">4sI4sIIII", data[at:at + 28])
    assert magic == b"CcnK" and fx == b"FxCk" and version == 1, (magic, fx, version)
    assert size == 48 + 4 * nparams, size
    name = data[at + 28:at + 56].split(b"\0")[0].decode()
    values = struct.unpack(">%df" % nparams, data[at + 56:at + 56 + 4 * nparams])
    return fxid, name, values, at + 56 + 4 * nparams


def main(fxb, fxp):
    data = open(fxb, "rb").read()
    magic, size, fx, version, fxid, fxversion, count = struct.unpack(">4sI4sIIII", data[:28])
    assert magic == b"CcnK" and fx == b"FxBk" and size == len(data) - 8 and count == 3, (magic, fx, size, count)
    assert len(data) == 348, len(data)
    at = 156
    programs = []
    for _ in range(count):
        pid, name, values, at = program(data, at)
        assert pid == fxid == 0x56467831
        programs.append((name, values))
    assert programs[1][0] == "Second" and programs[2][1] == (0.0, 0.75), programs
    data = open(fxp, "rb").read()
    pid, name, values, end = program(data, 0)
    assert end == len(data) == 64 and name == "Solo" and values == (0.5, 0.0), (end, name, values)
    print("fxb_reader: bank of 3 programs and one program read")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
