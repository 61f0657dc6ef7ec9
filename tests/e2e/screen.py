"""Screenshots as pixel arrays (rows x columns x RGB), one ImageMagick
process a shot: import writes a PPM to the pipe (no PNG to encode, decode
and measure again), and the PNG kept for people to look at is written here.
Also the work folders those PNGs and the runs' logs go to."""

import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np


def from_ppm(data):
    """The pixels of a binary PPM (P6) with 8-bit samples."""
    if data[:2] != b"P6":
        raise ValueError("not a binary PPM")
    fields = []
    i = 2
    while len(fields) < 3:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            i = data.index(b"\n", i) + 1
            continue
        start = i
        while data[i:i + 1].isdigit():
            i += 1
        fields.append(int(data[start:i]))
    w, h, maxval = fields
    if maxval != 255:
        raise ValueError("PPM samples of maxval %d, not 8 bits" % maxval)
    # One whitespace byte ends the header.
    return np.frombuffer(data, dtype=np.uint8, count=w * h * 3, offset=i + 1).reshape(h, w, 3)


def save_png(path, img):
    """img as an 8-bit RGB PNG (rows unfiltered, light compression)."""
    h, w, _ = img.shape
    raw = np.zeros((h, w * 3 + 1), dtype=np.uint8)
    raw[:, 1:] = img.reshape(h, w * 3)

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw.tobytes(), 1)) + chunk(b"IEND", b""))


def capture(path, window="root", crop=None, timeout=30):
    """What import sees of the window (or of crop, (w, h, x, y), of it),
    saved as a PNG at path."""
    cmd = ["import", "-window", str(window)]
    if crop:
        cmd += ["-crop", "%dx%d+%d+%d" % tuple(crop), "+repage"]
    out = subprocess.run(cmd + ["-depth", "8", "ppm:-"], capture_output=True, check=True, timeout=timeout).stdout
    img = from_ppm(out)
    save_png(path, img)
    return img


def pixels(path):
    """An image file's pixels."""
    out = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    return from_ppm(out)


# The work folders of the case being run (see run_case).
_work_dirs = []


def work_dir(prefix):
    """A new folder in $TMPDIR for a case's files."""
    _work_dirs.append(tempfile.mkdtemp(prefix=prefix))
    return _work_dirs[-1]


def run_case(case, args):
    """The failures case(args, failures) finds. The work folders it made are
    removed when it passes; when it fails or raises they are kept for a look
    and named on stderr."""
    failures = []
    try:
        case(args, failures)
    except BaseException:
        _keep_work_dirs()
        raise
    if failures:
        _keep_work_dirs()
    else:
        for path in _work_dirs:
            shutil.rmtree(path, ignore_errors=True)
    del _work_dirs[:]
    return failures


def _keep_work_dirs():
    if _work_dirs:
        print("work folders kept: %s" % " ".join(_work_dirs), file=sys.stderr)
