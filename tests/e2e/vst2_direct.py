#!/usr/bin/env python3
"""A VST2 plug-in called directly through ctypes, as the reference for
layouts that run the same plug-in inside the Vorbel bundle.

The plug-in library is opened here with its own small host (the published
AEffect layout and opcodes written out below), fed the same input in the
same block size, and its output compared with what auhost rendered:

    vst2_direct.py compare --plugin LIB --layout L.vorbel --in in.wav \
        --rendered out.wav --variant p2|p1 [--block 512]

The parameters the layout gives the plug-in module (<Parameter id="k"> with
k >= 0) are set before processing, as the module does. In the 64-bit
variant the plug-in runs in double precision when it accepts it; in the
32-bit variant in single precision. Both outputs are compared as 32-bit
floats (the rendered WAV's precision), sample for sample.

    vst2_direct.py midi-timing --rendered out.wav --notes F1,F2,...

checks an instrument's render: silent before the first note's frame and
sounding at and after each note's frame (its sound is random).

Exit codes: 0 match, 1 mismatch, 2 bad arguments or a plug-in that does not
load.
"""

import argparse
import ctypes as C
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reference import read_wav, WavError  # noqa: E402

try:
    import numpy as np
except ImportError:
    sys.exit("vst2_direct: needs numpy (Debian: python3-numpy)")

# ------------------------------------------------------------- the VST2 ABI

intptr = C.c_ssize_t
HOSTCB = C.CFUNCTYPE(intptr, C.c_void_p, C.c_int32, C.c_int32, intptr, C.c_void_p, C.c_float)


class AEffect(C.Structure):
    pass


DISPATCH = C.CFUNCTYPE(intptr, C.POINTER(AEffect), C.c_int32, C.c_int32, intptr, C.c_void_p, C.c_float)
PROCESS = C.CFUNCTYPE(None, C.POINTER(AEffect), C.POINTER(C.POINTER(C.c_float)),
                      C.POINTER(C.POINTER(C.c_float)), C.c_int32)
PROCESS_D = C.CFUNCTYPE(None, C.POINTER(AEffect), C.POINTER(C.POINTER(C.c_double)),
                        C.POINTER(C.POINTER(C.c_double)), C.c_int32)
SETPARAM = C.CFUNCTYPE(None, C.POINTER(AEffect), C.c_int32, C.c_float)
GETPARAM = C.CFUNCTYPE(C.c_float, C.POINTER(AEffect), C.c_int32)

AEffect._fields_ = [
    ("magic", C.c_int32), ("dispatcher", DISPATCH), ("process", C.c_void_p),
    ("setParameter", SETPARAM), ("getParameter", GETPARAM),
    ("numPrograms", C.c_int32), ("numParams", C.c_int32), ("numInputs", C.c_int32),
    ("numOutputs", C.c_int32), ("flags", C.c_int32), ("resvd1", intptr), ("resvd2", intptr),
    ("initialDelay", C.c_int32), ("realQualities", C.c_int32), ("offQualities", C.c_int32),
    ("ioRatio", C.c_float), ("object", C.c_void_p), ("user", C.c_void_p),
    ("uniqueID", C.c_int32), ("version", C.c_int32),
    ("processReplacing", PROCESS), ("processDoubleReplacing", PROCESS_D), ("future", C.c_char * 56),
]
assert C.sizeof(AEffect) == 192


class VstTimeInfo(C.Structure):
    _fields_ = [(n, C.c_double) for n in ("samplePos", "sampleRate", "nanoSeconds", "ppqPos", "tempo",
                                          "barStartPos", "cycleStartPos", "cycleEndPos")] + \
               [(n, C.c_int32) for n in ("num", "den", "smpteOffset", "smpteFrameRate", "clock", "flags")]


EFF_OPEN, EFF_SET_SAMPLE_RATE, EFF_SET_BLOCK_SIZE, EFF_MAINS_CHANGED = 0, 10, 11, 12
EFF_SET_PROCESS_PRECISION = 77
FLAG_CAN_REPLACING, FLAG_CAN_DOUBLE = 1 << 4, 1 << 12
MAGIC = 0x56737450

AM_VERSION, AM_GET_TIME, AM_SAMPLE_RATE, AM_BLOCK_SIZE = 1, 7, 16, 17


class Host:
    def __init__(self, rate, block):
        self.rate, self.block = rate, block
        self.time = VstTimeInfo(sampleRate=rate, tempo=120.0, num=4, den=4, flags=0x2500)
        self.callback = HOSTCB(self._answer)

    def _answer(self, effect, opcode, index, value, ptr, opt):
        if opcode == AM_VERSION:
            return 2400
        if opcode == AM_GET_TIME:
            return C.addressof(self.time)
        if opcode == AM_SAMPLE_RATE:
            return int(self.rate)
        if opcode == AM_BLOCK_SIZE:
            return self.block
        return 0


def open_plugin(path, host):
    lib = C.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
    entry = getattr(lib, "VSTPluginMain", None) or getattr(lib, "main")
    entry.restype = C.POINTER(AEffect)
    entry.argtypes = [HOSTCB]
    effect = entry(host.callback)
    if not effect or effect.contents.magic != MAGIC:
        raise RuntimeError(f"{path}: not a VST2 plug-in")
    return lib, effect


def layout_parameters(layout):
    """(index, value) of the plug-in module's own parameters in the layout."""
    params = []
    for module in ET.parse(layout).getroot().iter("Vorbel"):
        if not module.get("type", "").split("_")[0].isdigit():
            continue
        for p in module.findall("Parameter"):
            index = int(p.get("id"))
            if index >= 0:
                params.append((index, float(p.text)))
    return params


def flush_denormals():
    """The engine renders with denormals flushed (MXCSR FTZ and DAZ): so does
    the reference. Python has no call for it, so four bytes of machine code
    do it: ldmxcsr [rdi]; ret."""
    import mmap
    code = bytes([0x0F, 0xAE, 0x17, 0xC3])
    page = mmap.mmap(-1, mmap.PAGESIZE, prot=mmap.PROT_READ | mmap.PROT_WRITE | mmap.PROT_EXEC)
    page.write(code)
    address = C.addressof(C.c_char.from_buffer(page))
    setcsr = C.CFUNCTYPE(None, C.POINTER(C.c_uint32))(address)
    word = C.c_uint32(0x1F80 | 0x8000 | 0x0040)
    setcsr(C.byref(word))
    flush_denormals.page = page  # keep the code mapped


def run_direct(path, samples, rate, block, want_double, params):
    flush_denormals()
    host = Host(rate, block)
    lib, effect = open_plugin(path, host)
    e = effect.contents
    d = e.dispatcher
    d(effect, EFF_OPEN, 0, 0, None, 0.0)
    d(effect, EFF_SET_SAMPLE_RATE, 0, 0, None, float(rate))
    d(effect, EFF_SET_BLOCK_SIZE, 0, block, None, 0.0)
    use_double = False
    if want_double and d(effect, EFF_SET_PROCESS_PRECISION, 0, 1, None, 0.0) == 1 and e.flags & FLAG_CAN_DOUBLE:
        use_double = True
    d(effect, EFF_MAINS_CHANGED, 0, 1, None, 0.0)
    d(effect, EFF_MAINS_CHANGED, 0, 0, None, 0.0)
    for index, value in params:
        e.setParameter(effect, index, C.c_float(value))
    d(effect, EFF_MAINS_CHANGED, 0, 1, None, 0.0)
    ins, outs = e.numInputs, e.numOutputs
    frames = samples.shape[0]
    ctype = C.c_double if use_double else C.c_float
    dtype = np.float64 if use_double else np.float32
    in_bufs = [np.zeros(block, dtype=dtype) for _ in range(max(ins, 2 if ins == 1 else ins))]
    out_bufs = [np.zeros(block, dtype=dtype) for _ in range(max(outs, 2))]
    in_ptrs = (C.POINTER(ctype) * max(len(in_bufs), 1))(*[b.ctypes.data_as(C.POINTER(ctype)) for b in in_bufs])
    out_list = [b.ctypes.data_as(C.POINTER(ctype)) for b in out_bufs]
    if outs == 1:
        out_list[1] = out_list[0]
    out_ptrs = (C.POINTER(ctype) * len(out_list))(*out_list)
    result = np.zeros((frames, outs), dtype=np.float64)
    for start in range(0, frames, block):
        n = min(block, frames - start)
        for k in range(ins):
            in_bufs[k][:] = 0
            if k < samples.shape[1]:
                in_bufs[k][:n] = samples[start:start + n, k]
        if use_double:
            e.processDoubleReplacing(effect, in_ptrs, out_ptrs, block)
        else:
            e.processReplacing(effect, in_ptrs, out_ptrs, block)
        for k in range(outs):
            result[start:start + n, k] = out_bufs[k][:n]
    return result, use_double


def compare(args):
    rate, samples, _, _ = read_wav(args.input)
    _, rendered, _, _ = read_wav(args.rendered)
    params = layout_parameters(args.layout) if args.layout else []
    for text in args.param or []:
        i, v = text.split("=")
        params.append((int(i), float(v)))
    try:
        expected, used_double = run_direct(args.plugin, samples.astype(np.float32).astype(np.float64), rate,
                                           args.block, args.variant == "p2", params)
    except (OSError, RuntimeError, AttributeError) as error:
        print(f"vst2_direct: {error}", file=sys.stderr)
        return 2
    channels = min(expected.shape[1], rendered.shape[1])
    frames = min(expected.shape[0], rendered.shape[0])
    want = expected[:frames, :channels].astype(np.float32)
    got = rendered[:frames, :channels].astype(np.float32)
    bad = np.argwhere(want != got)
    print(f"vst2_direct: {os.path.basename(args.plugin)} {frames} frames x {channels} channels, "
          f"{'double' if used_double else 'single'} precision, peak {float(np.abs(want).max()):.6g}")
    if float(np.abs(want).max()) == 0.0:
        print("vst2_direct: the reference is silent", file=sys.stderr)
        return 1
    if len(bad):
        f, c = bad[0]
        print(f"vst2_direct: {len(bad)} samples differ, first at frame {f} channel {c}: "
              f"{got[f, c]!r} != {want[f, c]!r}", file=sys.stderr)
        return 1
    print("vst2_direct: equal sample for sample")
    return 0


def midi_timing(args):
    _, rendered, _, _ = read_wav(args.rendered)
    notes = [int(x) for x in args.notes.split(",")]
    level = np.abs(rendered).max(axis=1)
    if notes[0] > 0 and level[:notes[0]].max() != 0.0:
        print(f"vst2_direct: sound before the first note at frame {notes[0]}", file=sys.stderr)
        return 1
    for frame in notes:
        window = level[frame:frame + args.window]
        if window.size == 0 or window[0] == 0.0 and window.max() == 0.0:
            print(f"vst2_direct: no sound from the note at frame {frame}", file=sys.stderr)
            return 1
        if level[frame] == 0.0 and frame > 0 and level[frame - 1] == 0.0:
            print(f"vst2_direct: the note at frame {frame} starts late", file=sys.stderr)
            return 1
    print(f"vst2_direct: {len(notes)} notes sound from their frames")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("compare")
    c.add_argument("--plugin", required=True)
    c.add_argument("--layout")
    c.add_argument("--in", dest="input", required=True)
    c.add_argument("--rendered", required=True)
    c.add_argument("--variant", choices=("p1", "p2"), default="p2")
    c.add_argument("--block", type=int, default=512)
    c.add_argument("--param", action="append")
    m = sub.add_parser("midi-timing")
    m.add_argument("--rendered", required=True)
    m.add_argument("--notes", required=True)
    m.add_argument("--window", type=int, default=64)
    args = parser.parse_args()
    try:
        return compare(args) if args.command == "compare" else midi_timing(args)
    except WavError as error:
        print(f"vst2_direct: {error}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
