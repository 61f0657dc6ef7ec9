#!/usr/bin/env python3
"""Outside input the programs must refuse or take without harm, each run
under a 1 GB address-space limit (prlimit --as) with a hang guard:

    untrusted_input_e2e.py --auhost AUHOST --bundle BUNDLE --vorbelctl VORBELCTL --work FOLDER

- FLAC files of unknown length (STREAMINFO total samples 0) and ones that
  claim far more samples than their size holds, made by sox and patched
  here: `vorbelctl media-info` loads them with sox's frames and samples and
  a RAM figure of what is held; `auhost render` plays one through the
  Audio File Player.
- Empty, header-only and truncated MIDI files: refused with the reason.
- Whole-file reads: /dev/zero, a FIFO and a folder given as a layout, and a
  layout starting with a UTF-8 byte-order mark and an element name of 0xFF
  bytes, are refused at once.

Exits 0 when all hold, 1 otherwise.
"""

import argparse
import os
import struct
import subprocess
import sys

LIMIT = ["prlimit", f"--as={1 << 30}", "--"]
GUARD_SECONDS = 120
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", file=sys.stderr)


def run(command, cwd=None):
    try:
        return subprocess.run(LIMIT + command, capture_output=True, text=True, errors="replace", cwd=cwd,
                              timeout=GUARD_SECONDS)
    except subprocess.TimeoutExpired:
        failures.append(f"hangs: {' '.join(command)}")
        return subprocess.CompletedProcess(command, -1, "", "hang")


def sox_frames(path, channels):
    raw = subprocess.run(["sox", path, "-t", "raw", "-e", "floating-point", "-b", "64", "-"], capture_output=True,
                         check=True).stdout
    values = struct.unpack(f"<{len(raw) // 8}d", raw)
    return [values[i:i + channels] for i in range(0, len(values), channels)]


def flac_with_total(source, target, total):
    with open(source, "rb") as f:
        data = bytearray(f.read())
    assert data[:4] == b"fLaC"
    data[21] = (data[21] & 0xF0) | ((total >> 32) & 0x0F)
    data[22:26] = struct.pack(">I", total & 0xFFFFFFFF)
    with open(target, "wb") as f:
        f.write(data)


def media_rows(stdout):
    return {line.split("\t")[1]: line.split("\t") for line in stdout.splitlines() if line[:1].isdigit()}


def check_flac(args):
    cases = [("unknown-mono", 1, 0), ("unknown-stereo", 2, 0), ("huge-stereo", 2, 300_000_000),
             ("largest-mono", 1, (1 << 36) - 1)]
    for name, channels, total in cases:
        made = os.path.join(args.work, f"made-{name}.flac")
        subprocess.run(["sox", "-R", "-r", "8000", "-n", "-b", "16", "-c", str(channels), made, "synth", "1000s",
                        "sine", "300", "sine", "500"], check=True)
        path = os.path.join(args.work, f"{name}.flac")
        flac_with_total(made, path, total)
        expected = sox_frames(made, channels)
        done = run([args.vorbelctl, "media-info", path, "--frames", "0:1000"])
        check(done.returncode == 0 and f"{path}\tresult 0" in done.stdout,
              f"media-info {name}: {done.returncode} {done.stderr[-300:]}")
        if done.returncode != 0:
            continue
        rows = media_rows(done.stdout)
        check(rows["Frames"][2] == "1000", f"{name}: frames {rows['Frames']}")
        got = [[float(v) for v in line.split("\t")[1:]] for line in done.stdout.splitlines()
               if line.startswith("frame ")]
        check(len(got) == 1000, f"{name}: {len(got)} frames printed")
        check(all(abs(a - b) < 2e-7 for g, e in zip(got, expected) for a, b in zip(g, e)), f"{name}: samples")
        # What the pool holds is what the same file with a true count takes.
        true = media_rows(run([args.vorbelctl, "media-info", made]).stdout)
        check(rows["RAM Usage"][2] == true["RAM Usage"][2], f"{name}: RAM {rows['RAM Usage']} {true['RAM Usage']}")


def check_render(args):
    """A FLAC of unknown length and one claiming 300 M samples in a layout's
    media pool, the first also given to a streaming player (which refuses
    what it cannot seek in): the render runs, and a roundtrip keeps the
    pool's entries."""
    paths = []
    for name, total in (("pool-unknown", 0), ("pool-huge", 300_000_000)):
        made = os.path.join(args.work, f"made-{name}.flac")
        subprocess.run(["sox", "-R", "-r", "44100", "-n", "-b", "16", "-c", "2", made, "synth", "4000s", "sine", "300",
                        "sine", "500"], check=True)
        path = os.path.join(args.work, f"{name}.flac")
        flac_with_total(made, path, total)
        paths.append(path)
    entries = "".join(f'\t\t<MediaEntry filename ="{p}" />\n' for p in paths)
    layout = os.path.join(args.work, "pool.vorbel")
    with open(layout, "w", encoding="latin-1") as f:
        f.write(f"""<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
\t<MediaPool>
{entries}\t</MediaPool>
\t<VorbelGroup id="UID_100" displayName="Player" processingMode="process">
\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>
\t\t<Vorbel id="UID_102" type="com.kestro.AudioFileInput_2" displayName="Player" processingMode="process">
\t\t\t<Parameter id="0">{paths[0]}</Parameter>
\t\t\t<Parameter id="3">0</Parameter>
\t\t\t<Parameter id="4">1.0</Parameter>
\t\t</Vorbel>
\t\t<Link producerId="UID_102" producerChannel="0" listenerId="UID_101" listenerChannel="0"/>
\t\t<Link producerId="UID_102" producerChannel="1" listenerId="UID_101" listenerChannel="1"/>
\t</VorbelGroup>
\t<ParameterLink producerId="UID_101" producerParamId="0" listenerId="UID_102" listenerParamId="1"/>
</BoardLayout>
""")
    out = os.path.join(args.work, "pool.wav")
    done = run([args.auhost, "render", args.bundle, "--flavour", "effect", "--layout", layout, "--rate", "44100",
                "--frames", "8192", "--block", "512", "--out", out, "--offline", "--param", "0=1"], cwd=args.work)
    check(done.returncode == 0 and os.path.exists(out),
          f"auhost render with the FLACs in the pool: {done.returncode} {done.stderr[-300:]}")
    again = os.path.join(args.work, "pool-again.vorbel")
    done = run([args.vorbelctl, "roundtrip", layout, again])
    check(done.returncode == 0, f"roundtrip of the pool layout: {done.returncode} {done.stderr[-300:]}")
    if done.returncode == 0:
        with open(again, encoding="latin-1") as f:
            text = f.read()
        check(all(f'filename ="{p}"' in text for p in paths), "the pool's entries are kept")


def check_midi(args):
    whole = b"MThd" + struct.pack(">IHHH", 6, 1, 1, 96)
    track = b"\x00\x90\x3c\x40\x60\x80\x3c\x00\x00\xff\x2f\x00"
    whole += b"MTrk" + struct.pack(">I", len(track)) + track
    cases = [("empty", b"", "empty file"), ("header-only", whole[:14], "EOF while expecting MTrk"),
             ("truncated", whole[:-3], "premature EOF")]
    for name, data, reason in cases:
        path = os.path.join(args.work, f"{name}.mid")
        with open(path, "wb") as f:
            f.write(data)
        info = run([args.vorbelctl, "media-info", path])
        check(info.returncode != 0 and f"{path}\tresult 5" in info.stdout, f"media-info {name}.mid: {info.stdout}")
        dump = run([args.vorbelctl, "smf-dump", path])
        check(dump.returncode != 0 and f"refused, {reason}" in dump.stderr, f"smf-dump {name}.mid: {dump.stderr}")


def check_whole_files(args):
    fifo = os.path.join(args.work, "fifo.vorbel")
    os.mkfifo(fifo)
    folder = os.path.join(args.work, "folder.vorbel")
    os.mkdir(folder)
    bad = os.path.join(args.work, "bad-utf8.vorbel")
    with open(bad, "wb") as f:
        f.write(b"\xef\xbb\xbf<BoardLayout><VorbelGroup/><" + b"\xff" * 64 + b"/></BoardLayout>")
    out = os.path.join(args.work, "out.vorbel")
    for layout in ("/dev/zero", fifo, folder, bad):
        done = run([args.vorbelctl, "roundtrip", layout, out])
        check(done.returncode not in (0, -1) and done.returncode > 0 and "not a layout file" in done.stderr,
              f"roundtrip {layout}: {done.returncode} {done.stderr[-300:]}")
        check(not os.path.exists(out), f"roundtrip {layout} wrote a layout")
    zero = run([args.vorbelctl, "media-info", "/dev/zero", fifo])
    check(zero.returncode != 0 and "/dev/zero\tresult 4" in zero.stdout and f"{fifo}\tresult 4" in zero.stdout,
          f"media-info of a device and a FIFO: {zero.stdout}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--vorbelctl", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    for name in os.listdir(args.work):
        path = os.path.join(args.work, name)
        if os.path.isdir(path):
            os.rmdir(path)
        else:
            os.remove(path)
    check_flac(args)
    check_render(args)
    check_midi(args)
    check_whole_files(args)
    if failures:
        sys.exit(1)
    print("untrusted_input_e2e: all held")


if __name__ == "__main__":
    main()
