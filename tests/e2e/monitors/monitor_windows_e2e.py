#!/usr/bin/env python3
"""The MIDI monitors' windows through `auhost edit --midi` on an X display
of its own (tests/on_display.sh).

The layout feeds the host's MIDI into a MIDI Monitor ("Raw", window at
50, 50) and a MIDI Monitor2 ("Described", at 800, 50), both shown. The
texts are read as a person copies them: a click into the log, Ctrl+A,
Ctrl+C, `xclip -o`.

- the first events: a velocity-0 Note On on channel 10 reads as a Note Off
  ("0A" in the raw channel column), pitch bend 00 40 as 0, 7F 7F as 8191;
- Freeze on "Raw": the next event reaches "Described" only; "Send command"
  while frozen clears nothing; unfrozen, the event after follows the first
  ones; "Send command" then leaves the header.

The later events wait for SIGUSR1 (`--midi-usr1`), sent once the window
has taken the click before them: a slow machine only makes the test
slower.

  monitor_windows_e2e.py --auhost PATH --bundle PATH
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from editor_e2e import end_by_signal, wait_for  # noqa: E402
from module_window_e2e import find_window, geometry, xdotool  # noqa: E402

RATE = 44100
LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "monitor-windows.vorbel")
FIRST = ["0 99 3c 00", "10 90 3c 64", "20 e0 00 40", "30 e0 7f 7f"]
# Times in the signal list count SIGUSR1s.
FROZEN = ["1 b0 07 11"]
LATER = ["2 c0 05"]

HEADER = "Tick     BO  ST D1 D2 CH Event"
RAW_FIRST = ["99 3C 00 0A Note Off(C5)", "90 3C 64 01 Note On (C5)", "E0 00 40 01 Pitch Bend", "E0 7F 7F 01 Pitch Bend"]
RAW_LATER = ["C0 05 00 01 Program(5)"]
DESCRIBED_FIRST = ["Chn: 10 Note Off( 60 -   C5):   0", "Chn:  1 Note On ( 60 -   C5): 100",
                   "Chn:  1 Pitch Bend:    0", "Chn:  1 Pitch Bend: 8191"]
DESCRIBED_FROZEN = ["Chn:  1 CC(  7):  17"]

# Places in a monitor window, from its top left corner: the log, the
# Freeze check box, the "Send command" button (from the bottom).
LOG = (250, 170)
FREEZE = (97, 51)
CLEAR_FROM_BOTTOM = (138, 39)


def copied_text(xid):
    """The log's text as Ctrl+A, Ctrl+C copy it."""
    x, y, _, _ = geometry(xid)
    xdotool("mousemove", "--sync", str(x + LOG[0]), str(y + LOG[1]))
    xdotool("click", "1")
    xdotool("key", "--clearmodifiers", "ctrl+a")
    xdotool("key", "--clearmodifiers", "ctrl+c")
    time.sleep(0.2)
    run = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
    return run.stdout


def raw_rows(text):
    """The raw monitor's lines without their time and offset columns."""
    lines = text.split("\n")
    return lines[:1] + [" ".join(line.split()[2:]) for line in lines[1:] if line]


def click(xid, x, y=None, from_bottom=None):
    wx, wy, _, h = geometry(xid)
    xdotool("mousemove", "--sync", str(wx + x), str(wy + (h - from_bottom if from_bottom is not None else y)))
    xdotool("click", "1")


def check(condition, message, failures):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    args = parser.parse_args(argv)
    work = tempfile.mkdtemp(prefix="monitor-windows-")
    os.makedirs(os.path.join(work, "config"))
    # The palette beside the editor would cover the module windows.
    with open(os.path.join(work, "config", "com.kestro.vorbel.conf"), "w") as f:
        f.write("Palette.shown=i:0\n")
    midi = os.path.join(work, "midi.txt")
    with open(midi, "w") as f:
        f.write("\n".join(FIRST) + "\n")
    stepped = os.path.join(work, "midi-usr1.txt")
    with open(stepped, "w") as f:
        f.write("\n".join(FROZEN + LATER) + "\n")
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"), LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11",
               NO_AT_BRIDGE="1")
    proc = subprocess.Popen([args.auhost, "edit", args.bundle, "--flavour", "midi-effect", "--layout", LAYOUT,
                             "--rate", str(RATE), "--midi", midi, "--midi-usr1", stepped, "--quit-after", "240"],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    failures = []
    try:
        raw, described = find_window("Raw", 60), find_window("Described", 60)
        check(None not in (raw, described), "windows: %r" % ((raw, described),), failures)
        if None in (raw, described):
            return 1
        got = wait_for(lambda: (lambda t: t if raw_rows(t) == [HEADER] + RAW_FIRST else None)(copied_text(raw)), 30)
        check(got is not None, "raw monitor's first lines", failures)
        got = wait_for(lambda: (lambda t: t if t.split("\n") == DESCRIBED_FIRST else None)(copied_text(described)), 30)
        check(got is not None, "descriptive monitor's first lines", failures)

        click(raw, *FREEZE)
        # A copy comes after the click in the window's event queue: once it
        # arrives, the click has been handled.
        copied_text(raw)
        proc.send_signal(signal.SIGUSR1)
        want = DESCRIBED_FIRST + DESCRIBED_FROZEN
        got = wait_for(lambda: copied_text(described).split("\n")[:len(want)] == want or None, 40)
        check(got is not None, "descriptive monitor's lines after the first signal", failures)
        check(raw_rows(copied_text(raw)) == [HEADER] + RAW_FIRST, "frozen raw monitor took new lines", failures)
        click(raw, CLEAR_FROM_BOTTOM[0], from_bottom=CLEAR_FROM_BOTTOM[1])
        time.sleep(1.0)
        check(raw_rows(copied_text(raw)) == [HEADER] + RAW_FIRST, "a clear while frozen changed the text", failures)
        click(raw, *FREEZE)
        copied_text(raw)
        proc.send_signal(signal.SIGUSR1)
        got = wait_for(lambda: raw_rows(copied_text(raw)) == [HEADER] + RAW_FIRST + RAW_LATER or None, 40)
        check(got is not None, "raw monitor's lines after the second signal: %r" % raw_rows(copied_text(raw)), failures)
        click(raw, CLEAR_FROM_BOTTOM[0], from_bottom=CLEAR_FROM_BOTTOM[1])
        got = wait_for(lambda: copied_text(raw).rstrip("\n") == HEADER or None, 20)
        check(got is not None, "cleared raw monitor: %r" % copied_text(raw), failures)
    finally:
        status = end_by_signal(proc)
        check(status == 0, "auhost exit %s" % status, failures)
        if failures:
            print(proc.stderr.read()[-3000:], file=sys.stderr)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
        print("ok   monitor windows")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
