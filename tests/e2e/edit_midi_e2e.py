#!/usr/bin/env python3
"""`auhost edit` plays a MIDI list into the unit and writes what it sends.

The layout sends the host's MIDI straight back (host device MIDI output ->
device MIDI input 1), so with the editor open the list must come back
unchanged: same frames, same bytes, same order.

  edit_midi_e2e.py --auhost PATH --bundle PATH --work DIR
"""

import argparse
import os
import subprocess
import sys

RATE = 48000
EVENTS = [(0, "90 3c 64"), (4800, "b0 07 7f"), (4800, "80 3c 00"), (47999, "e0 00 40"), (48000, "90 40 01")]

LAYOUT = ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
          '\t<VorbelGroup id="UID_100" displayName="MIDI" processingMode="process">\n'
          '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n'
          '\t\t<Link producerId="UID_101" producerChannel="2" listenerId="UID_101" listenerChannel="2"/>\n'
          '\t</VorbelGroup>\n</BoardLayout>\n')


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--auhost", required=True)
    p.add_argument("--bundle", required=True)
    p.add_argument("--work", required=True)
    args = p.parse_args(argv)
    os.makedirs(args.work, exist_ok=True)
    home = os.path.join(args.work, "home")
    os.makedirs(home, exist_ok=True)
    layout = os.path.join(args.work, "through.vorbel")
    with open(layout, "w") as f:
        f.write(LAYOUT)
    midi_in = os.path.join(args.work, "in.txt")
    with open(midi_in, "w") as f:
        f.writelines("%d %s\n" % e for e in EVENTS)
    midi_out = os.path.join(args.work, "out.txt")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    # Two seconds of real time cover the last event (one second in) with room.
    run = subprocess.run([args.auhost, "edit", args.bundle, "--flavour", "midi-effect", "--layout", layout,
                          "--rate", str(RATE), "--midi", midi_in, "--midi-out", midi_out, "--quit-after", "2"],
                         capture_output=True, text=True, env=env, timeout=120)
    if run.returncode != 0:
        print("FAIL auhost edit: %s%s" % (run.stdout, run.stderr))
        return 1
    with open(midi_out) as f:
        got = [line.split(None, 1) for line in f if line.strip()]
    got = [(int(frame), rest.split(" port=")[0].strip()) for frame, rest in got]
    want = [(frame, data) for frame, data in EVENTS]
    if got != want:
        print("FAIL the list did not come back unchanged:\n  got  %s\n  want %s" % (got, want))
        return 1
    print("ok   %d events back at their frames" % len(want))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
