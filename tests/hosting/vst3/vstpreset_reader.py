#!/usr/bin/env python3
"""An independent reader of .vstpreset files for the preset tests.

    vstpreset_reader.py FILE CLASSHEX COMPSIZE [DOUBLES...]

Checks the published layout: "VST3", version 1, the class id as 32 hex
characters, the chunk list at the offset the header gives, every chunk
inside the file; then that "Comp" has COMPSIZE bytes and, when DOUBLES are
given, holds those little-endian doubles. Exit 0 when all hold.
"""

import struct
import sys


def main():
    path, class_hex, comp_size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    expected = [float(v) for v in sys.argv[4:]]
    data = open(path, "rb").read()
    assert data[:4] == b"VST3", "magic"
    version, = struct.unpack_from("<i", data, 4)
    assert version == 1, f"version {version}"
    assert data[8:40].decode("ascii") == class_hex, f"class {data[8:40]!r}"
    list_offset, = struct.unpack_from("<q", data, 40)
    assert data[list_offset:list_offset + 4] == b"List", "chunk list"
    count, = struct.unpack_from("<i", data, list_offset + 4)
    chunks = {}
    for i in range(count):
        cid, offset, size = struct.unpack_from("<4sqq", data, list_offset + 8 + 20 * i)
        assert 48 <= offset and offset + size <= list_offset, f"chunk {cid!r} outside the data"
        chunks[cid.decode("ascii")] = data[offset:offset + size]
    assert list_offset + 8 + 20 * count == len(data), "trailing bytes"
    comp = chunks["Comp"]
    assert len(comp) == comp_size, f"Comp has {len(comp)} bytes"
    if expected:
        got = list(struct.unpack_from(f"<{len(expected)}d", comp, 0))
        assert got == expected, f"Comp holds {got}"
    print("ok", sorted(chunks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
