#!/usr/bin/env python3
"""The step sequencer's Save tool through `auhost edit` on an X display.

A layout whose "sequences" and "seqsPlaying" attributes this script builds
itself (stepseq_reference.py: a grid written cell by cell, Python's zlib
and base64) opens with the sequencer's window at (50, 50). A real click on
the Save picture button (the second of the row, 50 x 82 pixels from the
window's corner) opens the file dialog; the path typed into it and Return
make the sequencer write its .vmsd file, which must equal byte for byte the
262208 bytes this script writes: the 64 sequences, then the 16 channel
choices as little-endian 32-bit integers.

  step_file_e2e.py --auhost PATH --bundle PATH --work DIR
"""

import argparse
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stepseq_reference as ref  # noqa: E402

SAVE_BUTTON = (50, 82)  # the Save button's centre from the window's corner


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.strip()


def wait_for(probe, timeout):
    end = time.time() + timeout
    while time.time() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.25)
    return None


def window(name, timeout=60):
    return wait_for(lambda: (xdotool("search", "--onlyvisible", "--name", "^%s$" % name).split() or [None])[0],
                    timeout)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args(argv)
    work = args.work
    os.makedirs(os.path.join(work, "config"), exist_ok=True)
    with open(os.path.join(work, "config", "com.kestro.vorbel.conf"), "w") as f:
        f.write("Palette.shown=i:0\n")
    grid = ref.Grid().note(0, 60, 0, 100, 3).note(5, 0, 31, 1).note(63, 127, 2, 77, 30).note(40, 64, 9, 127, 4)
    playing = [(7 * k + 3) % 64 for k in range(16)]
    text = ref.layout_text([("UID_102", ref.SEQUENCER, {}, ref.sequencer_attributes(grid, seqs_playing=playing))])
    head = 'displayName="UID_102" processingMode="process">\n'
    text = text.replace(head, head + '\t\t\t<Gui state="normal" hidden="false" generic="true">\n'
                        '\t\t\t\t<Geometry x="50" y="50" w="0" h="0"/>\n\t\t\t</Gui>\n', 1)
    layout = os.path.join(work, "sequencer.vorbel")
    with open(layout, "w") as f:
        f.write(text)
    want = grid.bytes() + struct.pack("<16i", *playing)
    assert len(want) == 262208
    saved = os.path.join(work, "saved.vmsd")
    if os.path.exists(saved):
        os.remove(saved)

    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"), LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11",
               NO_AT_BRIDGE="1")
    proc = subprocess.Popen([args.auhost, "edit", args.bundle, "--flavour", "midi-effect", "--layout", layout,
                             "--quit-after", "90"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    problems = []
    try:
        xid = window("UID_102")
        if not xid:
            problems.append("no sequencer window")
        else:
            geometry = xdotool("getwindowgeometry", xid)
            x, y = (int(v) for v in geometry.split("Position: ")[1].split(" ")[0].split(","))
            time.sleep(1.0)
            xdotool("mousemove", str(x + SAVE_BUTTON[0]), str(y + SAVE_BUTTON[1]))
            time.sleep(0.3)
            xdotool("click", "1")
            dialog = window("Select a file", 20)
            if not dialog:
                problems.append("the Save button opened no file dialog")
            else:
                xdotool("windowfocus", "--sync", dialog)
                time.sleep(0.5)
                xdotool("type", "--delay", "20", saved)
                time.sleep(0.3)
                xdotool("key", "Return")
                if not wait_for(lambda: os.path.exists(saved) and os.path.getsize(saved) >= len(want), 20):
                    problems.append("no file written at " + saved)
                else:
                    with open(saved, "rb") as f:
                        got = f.read()
                    if got != want:
                        first = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
                        problems.append("%d bytes, first difference at byte %d" % (len(got), first))
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
    print("FAIL" if problems else "ok   saved .vmsd equals the script's bytes")
    for p in problems:
        print("  " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
