#!/usr/bin/env python3
"""MIDI learn through the plug-in: `auhost edit --midi-usr1` on an X display
of its own (tests/on_display.sh), driven with xdotool.

The layout feeds the host's MIDI into a CC To Params module ("CC"); a
Constant ("Target", Value in 0..1) has its window open. A right press on
Target's box opens the module menu; once it is up, its accelerator letters
pick "&Control from MIDI" ("c" twice: "&Copy" comes first, and a letter two
items share only moves the highlight), Right opens that submenu and the keys
pick "Value". The learn dialog ("Learning parameter...") then waits:

- controller 7 on channel 1 (the first SIGUSR1) links CC's parameter 7 to
  Target's Value and ends the dialog with the learn message, answered;
- controller 7 at 100 (the second SIGUSR1) moves Value to 100/127: Target's
  window changes, and the state saved at the close holds the
  `ParameterLink` and the value.

The MIDI waits for each step's window, so a slow machine only makes the
test slower. Screenshots are kept in the work folder when it fails.

  midi_learn_e2e.py --auhost PATH --bundle PATH
"""

import argparse
import os
import re
import shutil
import signal
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_e2e import steady, visible_windows, wait_for, wait_shown  # noqa: E402
from editor_session_e2e import Session, check, parameters_of, window_box, xdotool  # noqa: E402
from screen import capture  # noqa: E402

TARGET_BOX = (100, 100)
TARGET_WINDOW = (1000, 120)
LAYOUT = """<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
	<VorbelGroup id="UID_100" displayName="Learn" processingMode="process">
		<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process">
			<Geometry x="0" y="-150" w="120" h="50"/>
		</Vorbel>
		<Vorbel id="UID_102" type="com.kestro.MIDICCToParams" displayName="CC" processingMode="process">
			<Geometry x="-250" y="100" w="90" h="40"/>
		</Vorbel>
		<Vorbel id="UID_103" type="com.kestro.Constant" displayName="Target" processingMode="process">
			<Geometry x="%d" y="%d" w="90" h="40"/>
			<Gui state="normal" hidden="false" generic="true">
				<Geometry x="%d" y="%d" w="0" h="0"/>
			</Gui>
			<Parameter id="0">0</Parameter>
			<Parameter id="1" userMin="0" userMax="1">0</Parameter>
		</Vorbel>
		<Link producerId="UID_101" producerChannel="2" listenerId="UID_102" listenerChannel="0"/>
		<Link producerId="UID_103" producerChannel="0" listenerId="UID_101" listenerChannel="0"/>
	</VorbelGroup>
</BoardLayout>
""" % (TARGET_BOX + TARGET_WINDOW)
# A MIDI effect (the flavour after Session's own wins). Times count SIGUSR1s: the learnt controller, then a later value of it.
STEPS = ["1 b0 07 0a", "2 b0 07 64"]
LINK = '<ParameterLink producerId="UID_102" producerParamId="7" listenerId="UID_103" listenerParamId="1"/>'
LEARNING = "Learning parameter..."
MESSAGE = "Kestro Vorbel Plugin"


def new_window(before, timeout=30.0):
    """A window shown since before (a menu, a submenu), or None."""
    got = wait_for(lambda: visible_windows() - before, timeout)
    return sorted(got)[0] if got else None


def shot(work, name, window="root"):
    return capture(os.path.join(work, name + ".png"), window=window)


def open_learn_dialog(s, canvas, failures):
    """The learn dialog for Target's Value through the module menu's keys."""
    xdotool("mousemove", *canvas.at(TARGET_BOX[0] + 10, TARGET_BOX[1] + 10))
    time.sleep(0.3)
    before = visible_windows()
    xdotool("click", "3")
    menu = new_window(before, 60)
    check(menu is not None, "the right press on Target opened no menu", failures)
    if menu is None:
        return ""
    steady(lambda: window_box(menu), 30)
    shot(s.work, "menu")
    # The first "c" highlights "&Copy", the second "&Control from MIDI".
    xdotool("key", "--delay", "100", "c", "c")
    shown = visible_windows()
    xdotool("key", "Right")
    submenu = new_window(shown, 30)
    check(submenu is not None, "\"c\", \"c\", Right opened no submenu in the module menu", failures)
    if submenu is None:
        xdotool("key", "Escape", "Escape")
        return ""
    steady(lambda: window_box(submenu), 30)
    shot(s.work, "control-from-midi")
    # Right highlights the submenu's first item ("Open UI"); the module's own
    # parameters follow the five common ones, "Value" last of the two.
    xdotool("key", "--delay", "100", *(["Down"] * 6), "Return")
    dialog = wait_shown(LEARNING, seconds=60)
    check(dialog, "no learn dialog after choosing Control from MIDI, Value", failures)
    if not dialog:
        xdotool("key", "Escape", "Escape")
    return dialog


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    args = parser.parse_args(argv)
    failures = []
    scratch = tempfile.mkdtemp(prefix="midi-learn-layout-")
    layout, steps = os.path.join(scratch, "learn.vorbel"), os.path.join(scratch, "steps.txt")
    with open(layout, "w") as f:
        f.write(LAYOUT)
    with open(steps, "w") as f:
        f.write("\n".join(STEPS) + "\n")
    s = Session(args, "learn", layout, flat_skin=True, extra=("--flavour", "midi-effect", "--midi-usr1", steps))
    try:
        canvas = s.canvas() if s.xid else None
        check(canvas is not None, "no patchbay drawn", failures)
        target = wait_shown("Target", seconds=60) if canvas else ""
        check(target, "Target's window not shown", failures)
        dialog = open_learn_dialog(s, canvas, failures) if target else ""
        if dialog:
            shot(s.work, "learning")
            s.proc.send_signal(signal.SIGUSR1)
            message = wait_shown(MESSAGE, seconds=60)
            check(message, "no learn message after controller 7", failures)
            if message:
                shot(s.work, "learnt")
                xdotool("windowfocus", "--sync", message)
                xdotool("key", "Return")
                check(not wait_shown(MESSAGE, shown=False), "the learn message did not close", failures)
            # The dialog ends once its message is answered.
            check(not wait_shown(LEARNING, shown=False), "the learn dialog stayed up", failures)
            target_window = int(target)
            before = steady(lambda: shot(s.work, "target-before", target_window), 30)
            s.proc.send_signal(signal.SIGUSR1)
            moved = wait_for(lambda: (lambda i: i if i.shape != before.shape or np.any(i != before) else None)(
                shot(s.work, "target-moved", target_window)), 30)
            check(moved is not None, "Target's window shows no change after controller 7 at 100", failures)
    finally:
        s.close(failures)
    if os.path.exists(s.state):
        text = s.saved_layout()
        links = re.findall(r"<ParameterLink [^>]*/>", text)
        check(links == [LINK], "saved parameter links %r" % links, failures)
        value = parameters_of(text, "UID_103").get(1)
        check(value is not None and abs(float(value) - 100 / 127) < 1e-5, "saved Target value %r" % value, failures)
    else:
        check(False, "no state saved", failures)
    if failures:
        print("screenshots in " + s.work, file=sys.stderr)
        print(s.stderr[-3000:], file=sys.stderr)
        return 1
    shutil.rmtree(s.work, ignore_errors=True)
    shutil.rmtree(scratch, ignore_errors=True)
    print("ok   MIDI learn links controller 7 and moves the target")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
