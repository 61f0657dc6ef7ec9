#!/usr/bin/env python3
"""The particle arpeggiator's window through `auhost edit` on an X display.

A layout holds the arpeggiator (40 particles, flow 20: a particle falls to
the floor from its emitter in about 0.9 s, before the ring of 40 recycles
it after 2 s) with its window saved open, its MIDI output into the host.
While the window is open the simulation runs and the MIDI the unit sends
(--midi-out) holds note ons (0x90, velocity 127) and note offs (0x80,
velocity 0) on channel 1 only, for notes below "Num Particles", each note
off after a note on of its note and never two ons in a row for one note;
a screenshot of the window is kept for a look.

  particle_window_e2e.py --auhost PATH --bundle PATH --work DIR
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stepseq_reference as ref  # noqa: E402  (layout text)

PARTICLES = 40


def layout():
    text = ref.layout_text([("UID_102", "com.kestro.MidiParticleArpegiator", {0: PARTICLES, 1: 20}, [])],
                           [("UID_102", 0, "UID_101", 2)])
    window = ('\t\t\t<Gui state="normal" hidden="false" generic="true">\n'
              '\t\t\t\t<Geometry x="50" y="50" w="0" h="0"/>\n\t\t\t</Gui>\n')
    head = 'displayName="UID_102" processingMode="process">\n'
    return text.replace(head, head + window, 1)


def check(lines):
    problems, sounding, ons = [], set(), 0
    for frame, data in lines:
        status, note, velocity = data
        if status == 0x90 and velocity == 127:
            if note in sounding:
                problems.append("frame %d: note %d on twice" % (frame, note))
            sounding.add(note)
            ons += 1
        elif status == 0x80 and velocity == 0:
            if note not in sounding:
                problems.append("frame %d: note %d off without an on" % (frame, note))
            sounding.discard(note)
        else:
            problems.append("frame %d: unexpected %s" % (frame, data))
        if note >= PARTICLES:
            problems.append("frame %d: note %d is not below %d" % (frame, note, PARTICLES))
    if ons < 5:
        problems.append("only %d note ons in the window's seconds" % ons)
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args(argv)
    os.makedirs(os.path.join(args.work, "config"), exist_ok=True)
    # The palette beside the editor would cover the module window.
    with open(os.path.join(args.work, "config", "com.kestro.vorbel.conf"), "w") as f:
        f.write("Palette.shown=i:0\n")
    path = os.path.join(args.work, "arpeggiator.vorbel")
    with open(path, "w") as f:
        f.write(layout())
    midi_out = os.path.join(args.work, "out.txt")
    env = dict(os.environ, HOME=args.work, XDG_CONFIG_HOME=os.path.join(args.work, "config"),
               XDG_DATA_HOME=os.path.join(args.work, "data"), LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11",
               NO_AT_BRIDGE="1")
    command = [args.auhost, "edit", args.bundle, "--flavour", "midi-effect", "--layout", path, "--midi-out",
               midi_out, "--screenshot", os.path.join(args.work, "window.png"), "--after", "8"]
    done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        print("FAIL auhost: " + done.stdout + done.stderr)
        return 1
    problems = check(ref.read_midi_out(midi_out))
    print("FAIL" if problems else "ok   particle window")
    for p in problems:
        print("  " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
