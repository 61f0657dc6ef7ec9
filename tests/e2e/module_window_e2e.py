#!/usr/bin/env python3
"""A module's window through `auhost edit` on an X display (one of its own,
tests/on_display.sh, with a 1600 x 1000 screen).

The layout: a constant 1 into both inputs of an allpass filter (signal, and
a delay of 1 ms), its output to both host outputs; the allpass window was
saved shown at (200, 200), and host parameter 1 is linked to its
coefficient g. For a constant input the output settles at g / (1 - g).

Cases, each a run of its own in a private home folder:
- open: the window reopens with the editor, titled with the module's
  name, at (200, 200), and the screenshot shows it above the editor; its
  close box hides it and the session goes on;
- panels: modules with panels of their own open them: the mixer shows its
  strips and meters (the meters' dark columns in the screenshot), the
  envelope its "Edit Envelope" button, which a real click answers with
  the curve editor's window; a module without one keeps the generic panel;
- clip: Clip's panel takes "0.5" into Higher Bound (Tab from the first
  focus) and a constant 0.8 comes out clipped to 0.5; "5" into Lower Bound
  is refused and the sound stays; the host device's window takes "441"
  into its latency field and the host hears of a new latency (property 12
  in --events);
- steps: the step panels: a shift register of length 8 shows 24 black
  boxes; clicks toggle taps by their column (x 0 box 0, below the boxes
  box 1, 612 box 31 while black, 613 and 640 nothing, 594 box 31 and 593
  box 30 at their edges); End in the length choice (the first focus)
  makes it 32, Tab and Down the direction "Left". The sequencer, clocked
  by a second register, outlines one box green and the outline moves;
  clicks toggle steps 2 and 5, Down sets the start point to 2. The state
  saved at the end holds all of it;
- edit: typed into the slider's text box (the first focus), the value
  reaches the sound (0.25: 1/3); Shift+Tab and one Right arrow move the
  slider one step from 63 to 64 (64/255: 64/191); a host parameter set
  then (auhost sets it on SIGUSR1) moves the coefficient (0.75: 3), and
  the slider and the text show
  it (screenshot of the slider row against a fresh window at 0.75). Each
  step waits until the window shows what it changed, and the sessions
  end by a signal once everything is seen, not on the clock.
- grid: beside the editor, the matrix's grid takes real clicks (input 2
  to output 1, input 1 to output 2: the host hears 0.5 on the left and
  0.25 on the right), a double-click on input 1's label renames it
  "Bass", and the comment's box takes "hello", Enter, "world"; the saved
  state holds the routes, the name and the note, and renders the same
  routes through the plug-in.
- buffer: the same layout's multichannel buffer shows its waveform panel;
  a real Shift drag over the middle half of the waveform sets "In Point"
  and "Out Point": the loop shading narrows to the dragged columns (drawn
  5 pixels in, where the layer's content starts). (The buffer sets its loop to the whole buffer whenever it is
  sized, so a saved loop does not outlive a reload.)
- fit: a clock and a Clip whose windows were saved shown with no size
  (w="0" h="0") open showing all of their panels: the clock's two
  40-point labels and its "Reset clock" row, Clip's two fields. The
  reference is the same layout with sizes stored larger than the panels
  need, which the windows keep as stored: the lowest row the panel draws
  (above the empty rows over the status line) lies at the same height in
  both, drawn the same, and no drawn column lies beyond the fitted width.
"""

import argparse
import os
import plistlib
import re
import signal
import subprocess
import sys
import time
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reference import read_wav  # noqa: E402
from editor_e2e import (end_by_signal, send_close_request, steady, until_seen, viewable, visible_windows,  # noqa: E402
                        wait_for)
from reference import write_wav_float32  # noqa: E402
from screen import capture, run_case, work_dir  # noqa: E402

TITLE = "Allpass"
EDITOR = re.compile(r"^editor window 0x([0-9a-f]+) ")


def check(condition, message, failures):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


class Run:
    def __init__(self, args, work):
        self.args = args
        self.work = work

    def env(self):
        env = dict(os.environ)
        env.update(HOME=self.work, XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                   XDG_DATA_HOME=os.path.join(self.work, "data"),
                   LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        return env

    def start(self, layout, *extra):
        # The palette beside the editor would cover the module windows.
        conf = os.path.join(self.work, "config", "com.kestro.vorbel.conf")
        if not os.path.exists(conf):
            os.makedirs(os.path.dirname(conf), exist_ok=True)
            with open(conf, "w") as f:
                f.write("Palette.shown=i:0\n")
        cmd = [self.args.auhost, "edit", self.args.bundle, "--flavour", "effect", "--layout", layout, *extra]
        proc = subprocess.Popen(cmd, env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = proc.stdout.readline()
        self.first = first.strip()
        return proc, EDITOR.match(first.strip()) is not None


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout.strip()


def find_window(title, timeout=60.0):
    """The shown window whose title matches, or None."""
    def probe():
        found = xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split()
        return int(found[0]) if found else None
    return wait_for(probe, timeout)


def geometry(xid):
    out = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True).stdout
    get = lambda key: int(re.search(r"%s:\s+(-?\d+)" % key, out).group(1))  # noqa: E731
    return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")


def grab(xid, path):
    img = capture(path, window=xid, timeout=20)
    w, h = geometry(xid)[2:]
    return img.reshape(-1)[: w * h * 3].reshape(h, w, 3)


def plateaus(wav):
    """The values the left output held for at least 50 ms, in order."""
    rate, data, _, _ = read_wav(wav)
    left = np.round(np.asarray(data)[:, 0].astype(np.float64), 4)
    out, start = [], 0
    for i in range(1, len(left) + 1):
        if i == len(left) or left[i] != left[start]:
            if i - start >= rate // 20 and (not out or out[-1] != left[start]):
                out.append(float(left[start]))
            start = i
    return out


def case_open(args, failures):
    work = work_dir("modwin-open-")
    proc, editor = Run(args, work).start(args.layout, "--quit-after", "240")
    try:
        check(editor, "open: no editor window line", failures)
        xid = find_window(TITLE, 60)
        check(xid is not None, "open: no visible window titled %r" % TITLE, failures)
        if xid is not None:
            x, y, w, h = geometry(xid)
            check((x, y) == (200, 200), "open: window at (%d, %d), not (200, 200)" % (x, y), failures)
            check(w > 200 and h > 80, "open: window of %d x %d" % (w, h), failures)
            shot = os.path.join(work, "root.png")

            def colours():
                region = capture(shot, timeout=20)[y:y + h, x:x + w]
                return len(np.unique(region.reshape(-1, 3), axis=0))

            # The editor behind it is plain: the window's tool bars and
            # panel show more than one colour there. A busy machine may
            # map the window a while before it paints.
            found = wait_for(lambda: (lambda n: n if n > 8 else 0)(colours()), 60)
            check(found > 8, "open: the window is not on screen", failures)
            # The close box hides the window; the session goes on.
            check(send_close_request(xid), "open: no display for the close request", failures)
            hidden = wait_for(lambda: not xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE).split(), 30)
            check(hidden, "open: the window is still shown after its close box", failures)
            time.sleep(0.5)
            check(proc.poll() is None, "open: closing the module's window ended the session", failures)
    finally:
        end_session(proc, "open", failures)
    check(proc.returncode == 0, "open: exit %s" % proc.returncode, failures)


def stable_grab(xid, path, timeout=30.0):
    """The window's image once two grabs 0.3 s apart agree."""
    return steady(lambda: grab(xid, path), timeout)


def slider_fill(image):
    """Pixels of the slider's filled (blue) part in the panel's rows."""
    band = image[-100:-25].astype(int)
    return int(np.sum(band[:, :, 2] > band[:, :, 0] + 80))


def end_session(proc, name, failures):
    if end_by_signal(proc) is None:
        failures.append("%s: the session did not end" % name)


def case_edit(args, failures):
    work = work_dir("modwin-edit-")
    out = os.path.join(work, "out.wav")
    # Each step waits for what it changes to show; the session ends by a
    # signal when all is seen (the limit only stops a hung run).
    # The host sets its parameter 1 when told (SIGUSR1), after the typed and
    # keyed steps, however long they take.
    proc, editor = Run(args, work).start(args.layout, "--out", out, "--set-param", "1=0.75@usr1",
                                         "--quit-after", "240")
    rows = {}
    try:
        check(editor, "edit: no editor window line", failures)
        xid = find_window(TITLE, 60)
        check(xid is not None, "edit: no window titled %r" % TITLE, failures)
        if xid is None:
            return
        raise_window(xid)
        path = lambda name: os.path.join(work, name + ".png")  # noqa: E731
        start = wait_for(lambda: slider_fill(stable_grab(xid, path("start"))), 60)
        check(start > 0, "edit: no slider drawn", failures)
        # Each value is held a second in the sound (its plateau needs 50 ms).
        time.sleep(1.0)
        xdotool("windowfocus", "--sync", str(xid))
        xdotool("key", "--clearmodifiers", "ctrl+a")
        xdotool("type", "--delay", "30", "0.25")
        xdotool("key", "Return")
        typed = wait_for(lambda: slider_fill(grab(xid, path("typed"))) < start * 0.75, 30)
        check(typed, "edit: the typed 0.25 did not move the slider", failures)
        time.sleep(1.0)
        xdotool("key", "shift+Tab")
        focused = stable_grab(xid, path("focused"))
        xdotool("key", "Right")
        stepped = wait_for(lambda: not np.array_equal(grab(xid, path("stepped")), focused), 30)
        check(stepped, "edit: the Right arrow did not move the slider", failures)
        time.sleep(1.0)
        rows["before"] = stable_grab(xid, path("before"))
        before = slider_fill(rows["before"])
        # The host's change: the slider fills about three times as far.
        proc.send_signal(signal.SIGUSR1)
        wait_for(lambda: slider_fill(grab(xid, path("after"))) > before * 2, 60)
        rows["after"] = stable_grab(xid, path("after"))
        time.sleep(1.0)
    finally:
        end_session(proc, "edit", failures)
    check(proc.returncode == 0, "edit: exit %s" % proc.returncode, failures)
    if failures:
        return
    seen = plateaus(out)
    expected = [round(0.5 / 0.5, 4), round(1 / 3, 4), round(64 / 191, 4), round(0.75 / 0.25, 4)]
    check(seen == expected, "edit: output plateaus %r, expected %r" % (seen, expected), failures)
    check(not np.array_equal(rows["before"], rows["after"]), "edit: the host's change did not show", failures)

    # The slider's filled part grows about three times (0.25 to 0.75; the
    # handle's width adds to both).
    ratio = slider_fill(rows["after"]) / max(1, slider_fill(rows["before"]))
    check(ratio > 2.5, "edit: slider fill grew by %.2f only" % ratio, failures)

    # A window opened at 0.75 draws the same slider row and text.
    fresh_layout = os.path.join(work, "fresh.vorbel")
    with open(args.layout) as f:
        text = f.read()
    with open(fresh_layout, "w") as f:
        f.write(text.replace('<Parameter id="0">0.5</Parameter>', '<Parameter id="0">0.75</Parameter>'))
    proc, _ = Run(args, work_dir("modwin-fresh-")).start(fresh_layout, "--quit-after", "240")
    fresh = None
    try:
        xid = find_window(TITLE, 60)
        if xid is not None:
            raise_window(xid)
            wait_for(lambda: slider_fill(stable_grab(xid, os.path.join(work, "fresh.png"))), 60)
            # The same focus as in the edited window: on the slider.
            xdotool("windowfocus", "--sync", str(xid))
            xdotool("key", "End")
            xdotool("key", "shift+Tab")
            fresh = stable_grab(xid, os.path.join(work, "fresh.png"))
    finally:
        end_session(proc, "edit: fresh", failures)
    check(fresh is not None, "edit: fresh window missing", failures)
    if fresh is not None:
        after = rows["after"]
        # The panel below the tool bars: the slider row and its text box.
        h = min(after.shape[0], fresh.shape[0])
        top = h - 100
        check(after.shape == fresh.shape and np.array_equal(after[top:h - 25], fresh[top:h - 25]),
              "edit: slider and text after the host's change differ from a window opened at 0.75", failures)


def case_panels(args, failures):
    work = work_dir("modwin-panels-")
    proc, editor = Run(args, work).start(args.panels, "--quit-after", "240")
    try:
        check(editor, "panels: no editor window line", failures)
        mixer, envelope, generic = find_window("Mixer", 60), find_window("Envelope", 60), find_window(TITLE, 60)
        check(None not in (mixer, envelope, generic), "panels: windows %r" % ((mixer, envelope, generic),), failures)
        if None in (mixer, envelope, generic):
            return
        # The mixer's meters: tall, nearly black columns that no generic
        # panel draws. A window not painted yet is all black: the meters
        # count once the rest of the panel is drawn.
        def meter_columns(image):
            dark = np.all(image < 40, axis=2)
            if dark.mean() > 0.5:
                return 0
            return int(np.sum(dark.sum(axis=0) > image.shape[0] // 3))

        meters = wait_for(lambda: (lambda n: n if n >= 6 else 0)(meter_columns(grab(mixer, os.path.join(
            work, "mixer.png")))), 60)
        check(meters >= 6, "panels: no meter columns in the mixer", failures)

        # Nor in the generic panel once it draws itself.
        def generic_without_dark_columns():
            shot = grab(generic, os.path.join(work, "generic.png"))
            return not np.any(np.all(shot < 40, axis=2).sum(axis=0) > shot.shape[0] // 3)
        check(wait_for(generic_without_dark_columns, 60), "panels: dark columns in the generic panel", failures)
        # "Edit Envelope" is the panel's first control, left below the bars.
        # A click before the panel is drawn and laid out is lost.
        stable_grab(envelope, os.path.join(work, "envelope.png"), 60)
        before = visible_windows()
        x, y, w, h = geometry(envelope)
        xdotool("mousemove", "--sync", str(x + 40), str(y + h - 34))
        xdotool("click", "1")
        opened = wait_for(lambda: visible_windows() - before, 60)
        check(bool(opened), "panels: clicking Edit Envelope opened no window", failures)
    finally:
        end_session(proc, "panels", failures)
    check(proc.returncode == 0, "panels: exit %s" % proc.returncode, failures)


def case_clip(args, failures):
    work = work_dir("modwin-clip-")
    out, events = os.path.join(work, "out.wav"), os.path.join(work, "events.txt")
    proc, editor = Run(args, work).start(args.clip, "--out", out, "--events", events, "--quit-after", "240")
    try:
        check(editor, "clip: no editor window line", failures)
        # The device names itself after the plug-in.
        clip, host = find_window("Clip", 60), find_window("Vorbel Plugin_[0-9]+", 60)
        check(None not in (clip, host), "clip: windows %r" % ((clip, host),), failures)
        if None in (clip, host):
            return
        # Typed keys reach a panel only once it is up: wait until both
        # windows are drawn (a window not painted yet is black) and
        # settled, however long that takes.
        for xid, name in ((clip, "clip.png"), (host, "host.png")):
            # Read at the size the image has: the window may still be
            # laid out meanwhile.
            seen = lambda: grab_now(xid, os.path.join(work, name))  # noqa: E731
            wait_for(lambda: (lambda i: i is not None and np.mean(np.all(i < 8, axis=2)) < 0.5)(seen()), 60)
            steady(lambda: (lambda i: i if i is not None else 0)(seen()), 30)
        xdotool("windowfocus", "--sync", str(clip))
        time.sleep(0.3)
        xdotool("key", "Tab")
        xdotool("key", "--clearmodifiers", "ctrl+a")
        xdotool("type", "--delay", "30", "0.5")
        xdotool("key", "Return")
        time.sleep(1.0)
        xdotool("key", "shift+Tab")
        xdotool("key", "--clearmodifiers", "ctrl+a")
        xdotool("type", "--delay", "30", "5")
        xdotool("key", "Return")
        time.sleep(0.5)
        xdotool("windowfocus", "--sync", str(host))
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", "ctrl+a")
        xdotool("type", "--delay", "30", "441")
        xdotool("key", "Return")
        time.sleep(0.5)
    finally:
        end_session(proc, "clip", failures)
    check(proc.returncode == 0, "clip: exit %s" % proc.returncode, failures)
    if failures:
        return
    seen = plateaus(out)
    check(seen == [0.8, 0.5], "clip: output plateaus %r, expected [0.8, 0.5]" % seen, failures)
    with open(events) as f:
        told = [line.strip() for line in f if line.startswith("property 12 ")]
    check(bool(told), "clip: the host was told no latency", failures)


def saved_parameters(state, uid):
    with open(state, "rb") as f:
        chunk = plistlib.load(f)["VorbelData"]
    text = zlib.decompress(chunk[8:]).decode("latin-1")
    start = text.index('<Vorbel id="%s"' % uid)
    module = text[start:text.index("</Vorbel>", start)]
    return {int(i): float(v) for i, v in re.findall(r'<Parameter id="(-?\d+)"[^>]*>([^<]*)<', module)}


# Step boxes: box i from x = 5 + 19 i, y = 5 of its canvas, 19 pixels on.
BOX_LEFT, BOX_TOP, PITCH = 5, 5, 19


def ink(image):
    """Black or green pixels: the boxes' outlines and fills."""
    im = image.astype(int)
    black = np.all(im < 60, axis=2)
    green = (im[:, :, 1] > 150) & (im[:, :, 0] < 90) & (im[:, :, 2] < 90)
    return black | green


def step_canvas(image):
    """(left, top) of the row of 32 boxes in the window image, or None:
    the first pixel row inked over 600 pixels wide, below a row that is
    not, is the boxes' top edge. A window not painted yet is black."""
    rows = ink(image)
    if rows.mean() > 0.5:
        return None
    for y in range(1, rows.shape[0]):
        xs = np.flatnonzero(rows[y])
        if len(xs) >= 560 and xs[-1] - xs[0] >= 600 and rows[y - 1].sum() < 100:
            return int(xs[0]) - BOX_LEFT, y - BOX_TOP
    return None


def raise_window(xid):
    """Above the editor: without a window manager the stacking is the order
    in which windows were mapped, and screenshots show what is on top."""
    xdotool("windowraise", str(xid))


def box_centre(canvas, i):
    return canvas[0] + BOX_LEFT + PITCH * i + 10, canvas[1] + BOX_TOP + 10


def box_state(image, canvas, i):
    """'black' (filled), 'crossed' (diagonals) or 'empty'."""
    x, y = box_centre(canvas, i)
    centre = np.all(image[y - 1:y + 2, x - 1:x + 2].astype(int) < 60, axis=2)
    if centre.all() and np.all(image[y - 6, x + 4].astype(int) < 60):
        return "black"
    return "crossed" if centre.any() else "empty"


def green_boxes(image, canvas):
    """The boxes whose top edge is green."""
    im = image.astype(int)
    found = []
    for i in range(32):
        x = canvas[0] + BOX_LEFT + PITCH * i
        edge = im[canvas[1] + BOX_TOP, x + 3:x + PITCH - 2]
        if np.all((edge[:, 1] > 150) & (edge[:, 0] < 90)):
            found.append(i)
    return found


def key_shows(xid, key, path, failures):
    """Presses key in the window once it is still, and waits until the
    window shows a change (its image in path)."""
    still = stable_grab(xid, path)
    xdotool("key", "--clearmodifiers", key)
    changed = wait_for(lambda: not np.array_equal(grab(xid, path), still), 30)
    check(changed, "steps: %s showed no change after %s" % (os.path.basename(path), key), failures)


def click_at(xid, canvas, x, y):
    wx, wy = geometry(xid)[:2]
    xdotool("mousemove", "--sync", str(wx + canvas[0] + x), str(wy + canvas[1] + y))
    xdotool("click", "1")


def case_steps(args, failures):
    work = work_dir("modwin-steps-")
    state = os.path.join(work, "state.plist")
    # Ended by a signal once the steps are done; the limit only stops a hung run.
    proc, editor = Run(args, work).start(args.steps, "--save-state", state, "--quit-after", "240")
    try:
        check(editor, "steps: no editor window line", failures)
        taps, seq = find_window("Taps", 60), find_window("Steps", 60)
        check(None not in (taps, seq), "steps: windows %r" % ((taps, seq),), failures)
        if None in (taps, seq):
            return
        raise_window(taps)
        raise_window(seq)
        shot = lambda xid, name: grab(xid, os.path.join(work, name + ".png"))  # noqa: E731
        taps_canvas = wait_for(lambda: step_canvas(shot(taps, "taps")), 60)
        seq_canvas = wait_for(lambda: step_canvas(shot(seq, "seq")), 60)
        check(None not in (taps_canvas, seq_canvas), "steps: no row of boxes drawn", failures)
        if None in (taps_canvas, seq_canvas):
            return

        # The register's length is 8: boxes 8 to 31 are black.
        image = shot(taps, "taps-start")
        states = [box_state(image, taps_canvas, i) for i in range(32)]
        check(states == ["empty"] * 8 + ["black"] * 24, "steps: taps drawn %r" % states, failures)
        # Box 0 at its left edge, box 1 below the boxes (the height plays no
        # part), box 31 while black, and right of the boxes, nothing.
        for x, y in ((0, 14), (24, 45), (612, 30), (613, 14), (640, 14)):
            click_at(taps, taps_canvas, x, y)
            time.sleep(0.5)  # longer apart than a double click
        def crossed(xid, canvas, name, count):
            image = shot(xid, name)
            return [i for i in range(count) if box_state(image, canvas, i) == "crossed"]
        taps_crossed = lambda: crossed(taps, taps_canvas, "taps-clicked", 8)  # noqa: E731
        check(wait_for(lambda: taps_crossed() == [0, 1], 30),
              "steps: crossed taps %r, expected [0, 1]" % taps_crossed(), failures)
        # The length choice has the first focus: End picks 32, and box 31's
        # tap shows; Tab and Down turn the direction to "Left".
        xdotool("windowfocus", "--sync", str(taps))
        xdotool("key", "--clearmodifiers", "End")
        grown = wait_for(lambda: box_state(shot(taps, "taps-long"), taps_canvas, 31) == "crossed", 30)
        check(grown, "steps: box 31 not crossed after the length grew", failures)
        # Box 31's left edge, then box 30's right one, a pixel apart: the
        # second click waits for the first to show, or the two would make
        # a double click.
        ends = lambda: [box_state(shot(taps, "taps-ends"), taps_canvas, i) for i in (30, 31)]  # noqa: E731
        click_at(taps, taps_canvas, 594, 14)
        check(wait_for(lambda: ends() == ["empty", "empty"], 30), "steps: boxes 30 and 31 %r" % ends(), failures)
        time.sleep(0.5)
        click_at(taps, taps_canvas, 593, 14)
        check(wait_for(lambda: ends() == ["crossed", "empty"], 30), "steps: boxes 30 and 31 %r" % ends(), failures)
        xdotool("key", "--clearmodifiers", "Tab")
        key_shows(taps, "Down", os.path.join(work, "taps-left.png"), failures)

        # The sequencer outlines one box, the running step, and follows it.
        first = wait_for(lambda: green_boxes(shot(seq, "seq-run"), seq_canvas), 30)
        check(len(first) == 1, "steps: green boxes %r, expected one" % first, failures)
        moved = wait_for(lambda: (lambda g: g if g and g != first else None)(green_boxes(shot(seq, "seq-run2"),
                                                                                         seq_canvas)), 30)
        check(bool(moved) and len(moved) == 1, "steps: the green outline did not move to one other box: %r" % moved,
              failures)
        for i in (2, 5):
            click_at(seq, seq_canvas, BOX_LEFT + PITCH * i + 10, 14)
            time.sleep(0.3)
        on = lambda: crossed(seq, seq_canvas, "seq-clicked", 32)  # noqa: E731
        check(wait_for(lambda: on() == [2, 5], 30), "steps: crossed steps %r, expected [2, 5]" % on(), failures)
        # The start choice has the first focus: Down picks 2.
        xdotool("windowfocus", "--sync", str(seq))
        key_shows(seq, "Down", os.path.join(work, "seq-start.png"), failures)
    finally:
        end_session(proc, "steps", failures)
    check(proc.returncode == 0, "steps: exit %s" % proc.returncode, failures)
    if failures or not os.path.exists(state):
        check(os.path.exists(state), "steps: no saved state", failures)
        return
    register, sequencer = saved_parameters(state, "UID_104"), saved_parameters(state, "UID_105")
    taps_on = [i for i in range(32) if register.get(i) == 1]
    check(taps_on == [0, 1, 30], "steps: saved taps %r, expected [0, 1, 30]" % taps_on, failures)
    check((register.get(32), register.get(33)) == (32, 1),
          "steps: saved length and direction %r" % ((register.get(32), register.get(33)),), failures)
    steps_on = [i for i in range(32) if sequencer.get(i) == 1]
    check(steps_on == [2, 5], "steps: saved steps %r, expected [2, 5]" % steps_on, failures)
    check((sequencer.get(32), sequencer.get(33)) == (2, 32),
          "steps: saved start and end %r" % ((sequencer.get(32), sequencer.get(33)),), failures)


def grab_now(xid, path):
    """The window's pixels as import saw them (its size from the image, so
    a window that resizes meanwhile does not matter), or None."""
    try:
        return capture(path, window=xid, timeout=20)
    except (subprocess.SubprocessError, ValueError, OSError):
        return None


def grid_origin(image, n):
    """The grid's top left in the window's image: its first horizontal line
    is (n + 1) x 20 pixels of black, 20 below the grid's top."""
    if image is None:
        return None
    dark = np.all(image < 60, axis=2)
    length = (n + 1) * 20
    for y in range(dark.shape[0]):
        row = dark[y]
        x = 0
        while x < len(row):
            if row[x]:
                end = x
                while end < len(row) and row[end]:
                    end += 1
                if end - x >= length - 2:
                    return x, y - 20
                x = end
            x += 1
    return None


def cell_ink(image, origin, column, row):
    # A window not mapped or not painted reads black all over.
    if image is None or np.mean(np.all(image < 60, axis=2)) > 0.5:
        return 0
    x0, y0 = origin[0] + column * 20 + 2, origin[1] + row * 20 + 2
    return int(np.sum(np.all(image[y0:y0 + 16, x0:x0 + 16] < 60, axis=2)))


def saved_layout(args, state, work):
    with open(state, "rb") as f:
        chunk = plistlib.load(f)["VorbelData"]
    packed = os.path.join(work, "state.chunk")
    with open(packed, "wb") as f:
        f.write(chunk)
    out = os.path.join(work, "saved.vorbel")
    subprocess.run([args.vorbelctl, "chunk-unpack", packed, out], check=True, capture_output=True, timeout=60)
    with open(out, encoding="latin-1") as f:
        return f.read()


def module_xml(text, uid):
    found = re.search(r'<Vorbel id="%s".*?</Vorbel>' % uid, text, re.S)
    return found.group(0) if found else ""


# The waveform layer's selection, (0, 0, 0.75) at 0.3 over white.
LOOP_COLOUR = (179, 179, 236)


def case_grid(args, failures):
    work = work_dir("modwin-grid-")
    out, state = os.path.join(work, "out.wav"), os.path.join(work, "state.plist")
    run = Run(args, work)
    # The session ends when the test closes the editor; the time-out is a
    # last resort.
    proc = run.start(args.grid, "--out", out, "--save-state", state, "--quit-after", "240")[0]
    editor = EDITOR.match(run.first)
    try:
        check(editor is not None, "grid: no editor window line", failures)
        grid, note = find_window("Grid"), find_window("Note")
        check(None not in (grid, note), "grid: windows %r" % ((grid, note),), failures)
        if editor is None or None in (grid, note):
            return
        shot = os.path.join(work, "grid.png")
        # Beside the editor, raised, and laid out for good: the same grid
        # place in two grabs in a row.
        xdotool("windowraise", str(grid))
        xdotool("windowraise", str(note))
        seen = []

        def settled():
            # Mapped, drawn, and in the same place in three grabs a
            # while apart.
            image = grab_now(grid, shot) if viewable(grid) else None
            if image is not None and np.mean(np.all(image < 60, axis=2)) > 0.5:
                image = None
            seen.append((geometry(grid), grid_origin(image, 8)))
            return seen[-1][1] if len(seen) > 2 and seen[-1] == seen[-2] == seen[-3] and seen[-1][1] else None

        origin = wait_for(settled, 60, 0.5)
        check(origin is not None, "grid: no grid drawn in the matrix window", failures)
        if origin is None:
            return
        def click_at(x, y, repeat=1):
            gx, gy = geometry(grid)[:2]
            xdotool("mousemove", "--sync", str(gx + origin[0] + x), str(gy + origin[1] + y))
            time.sleep(0.2)
            xdotool("click", "--repeat", str(repeat), "--delay", "40", "1")

        # Input 2 to output 1, then input 1 to output 2: an X in each cell.
        click_at(50, 30)
        check(wait_for(lambda: cell_ink(grab_now(grid, shot), origin, 2, 1) > 5),
              "grid: no X at input 2, output 1", failures)
        if failures:
            subprocess.run(["import", "-window", "root", os.path.join(work, "root.png")], timeout=20)
            print("grid: window %r, origin %r, seen %r" % (geometry(grid), origin, seen[-2:]), file=sys.stderr)
        time.sleep(0.5)
        click_at(30, 50)
        check(wait_for(lambda: cell_ink(grab_now(grid, shot), origin, 1, 2) > 5),
              "grid: no X at input 1, output 2", failures)
        # Input 1's label, double-clicked: the rename dialog.
        click_at(30, 10, 2)
        dialog = find_window("Rename")
        check(dialog is not None, "grid: no rename dialog", failures)
        if dialog is not None:
            xdotool("windowfocus", "--sync", str(dialog))
            time.sleep(0.3)
            xdotool("key", "--clearmodifiers", "ctrl+a")
            xdotool("type", "--delay", "30", "Bass")
            xdotool("key", "Return")
            check(wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Rename$") == "", 60),
                  "grid: Return did not close the rename dialog", failures)
        grab_now(grid, os.path.join(work, "grid-done.png"))

        # The note: typed into the comment's box, Enter between the words;
        # the session ends once the words are drawn there.
        x, y, w, h = geometry(note)
        note_shot = os.path.join(work, "note.png")
        xdotool("windowfocus", "--sync", str(note))
        empty = steady(lambda: grab_now(note, note_shot), 60)
        xdotool("mousemove", "--sync", str(x + w // 2), str(y + h - 60))
        xdotool("click", "1")
        time.sleep(0.3)
        xdotool("type", "--delay", "40", "hello")
        xdotool("key", "Return")
        xdotool("type", "--delay", "40", "world")

        def words_drawn():
            now = steady(lambda: grab_now(note, note_shot), 20, 1.0)
            return now is not None and empty is not None and (now.shape != empty.shape or
                                                              int(np.sum(np.any(now != empty, axis=2))) > 40)
        check(wait_for(words_drawn, 60), "grid: the typed note does not show", failures)
    finally:
        if editor is not None and proc.poll() is None:
            send_close_request(int(editor.group(1), 16))
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    check(proc.returncode == 0, "grid: exit %s" % proc.returncode, failures)
    if failures:
        return
    rate, data, _, _ = read_wav(out)
    data = np.asarray(data, dtype=np.float64)
    check(abs(data[-1, 0] - 0.5) < 1e-6 and abs(data[-1, 1] - 0.25) < 1e-6,
          "grid: the host heard %r at the end" % (data[-1].tolist(),), failures)
    check(np.all(np.abs(data[: rate // 100]) < 1e-9), "grid: sound before the first click", failures)

    text = saved_layout(args, state, work)
    matrix, comment = module_xml(text, "UID_104"), module_xml(text, "UID_105")
    params = dict(re.findall(r'<Parameter id="(\d+)"[^>]*>([^<]*)</Parameter>', matrix))
    routes = sorted(k for k, v in params.items() if int(k) < 64 and v.strip() not in ("0", "false"))
    check(routes == ["1", "8"], "grid: saved routes %r" % routes, failures)
    check('<CustomData name="InputIOName0">Bass</CustomData>' in matrix, "grid: the name is not saved", failures)
    note_text = re.search(r'<Parameter id="0"[^>]*>([^<]*)</Parameter>', comment)
    saved_note = note_text.group(1).replace("&#10;", "\n").replace("&#xA;", "\n") if note_text else None
    check(saved_note == "hello\nworld", "grid: saved note %r" % saved_note, failures)

    # The saved state renders the same routes through the plug-in.
    silence, rendered = os.path.join(work, "in.wav"), os.path.join(work, "rendered.wav")
    write_wav_float32(silence, 44100, np.zeros((4410, 2)))
    r = subprocess.run([args.auhost, "render", args.bundle, "--flavour", "effect", "--state", state, "--in", silence,
                        "--out", rendered], env=run.env(), capture_output=True, text=True, timeout=120)
    check(r.returncode == 0, "grid: render: %s" % r.stderr, failures)
    if r.returncode == 0:
        _, data, _, _ = read_wav(rendered)
        last = np.asarray(data, dtype=np.float64)[-1]
        check(abs(last[0] - 0.5) < 1e-6 and abs(last[1] - 0.25) < 1e-6, "grid: rendered %r" % last.tolist(),
              failures)


def shaded_area(image, colour, min_width):
    """Left, top, width and height of the area painted in colour (rows with
    at least min_width such pixels)."""
    if image is None:
        return None
    mask = np.all(image == np.array(colour, dtype=np.uint8), axis=2)
    rows = np.where(mask.sum(axis=1) >= min_width)[0]
    if len(rows) == 0:
        return None
    columns = np.where(mask[rows[0]])[0]
    return int(columns[0]), int(rows[0]), int(columns[-1] - columns[0] + 1), int(rows[-1] - rows[0] + 1)


def case_buffer(args, failures):
    work = work_dir("modwin-buffer-")
    run = Run(args, work)
    proc = run.start(args.grid, "--quit-after", "240")[0]
    editor = EDITOR.match(run.first)
    try:
        check(editor is not None, "buffer: no editor window line", failures)
        loop = find_window("Loop")
        check(loop is not None, "buffer: no window titled Loop", failures)
        if editor is None or loop is None:
            return
        xdotool("windowraise", str(loop))
        shot = os.path.join(work, "loop.png")
        # The loop covers the whole buffer at first: the waveform is all
        # loop colour.
        seen = []

        def settled():
            seen.append((geometry(loop), shaded_area(grab_now(loop, shot), LOOP_COLOUR, 300)))
            return seen[-1][1] if len(seen) > 1 and seen[-1] == seen[-2] and seen[-1][1] else None

        area = wait_for(settled)
        check(area is not None, "buffer: no waveform in the window", failures)
        if area is None:
            return
        x, y, w, h = area
        lx, ly = geometry(loop)[:2]
        a, b, middle = x + w // 4, x + 3 * w // 4, y + h // 2
        xdotool("mousemove", "--sync", str(lx + a), str(ly + middle))
        time.sleep(0.2)
        xdotool("keydown", "shift")
        xdotool("mousedown", "1")
        for step in range(1, 11):
            xdotool("mousemove", "--sync", str(lx + a + (b - a) * step // 10), str(ly + middle))
            time.sleep(0.05)
        xdotool("mouseup", "1")
        xdotool("keyup", "shift")
        # The loop shading now covers the middle half only.
        narrowed = wait_for(lambda: (lambda s: s if s and s[2] < w * 3 // 4 else None)(
            shaded_area(grab_now(loop, shot), LOOP_COLOUR, 100)))
        check(narrowed is not None and abs(narrowed[0] - (a + 5)) <= 2 and abs(narrowed[2] - (b - a)) <= 3,
              "buffer: loop shading %r after dragging %d..%d" % (narrowed, a, b), failures)
    finally:
        if editor is not None and proc.poll() is None:
            send_close_request(int(editor.group(1), 16))
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    check(proc.returncode == 0, "buffer: exit %s" % proc.returncode, failures)


# Title, type, x, the size stored for the reference, and whether its panel
# keeps its drawn width in a wider window (Clip's fields stretch).
FIT_WINDOWS = (("Clock", "com.kestro.Clock", 100, (640, 420), True),
               ("Clip", "com.kestro.Clip", 900, (520, 300), False))


def fit_layout(sized):
    modules = ""
    for uid, (name, type_id, x, size, _) in enumerate(FIT_WINDOWS, 101):
        w, h = size if sized else (0, 0)
        modules += ('\t\t<Vorbel id="UID_%d" type="%s" displayName="%s" processingMode="process">\n'
                    '\t\t\t<Geometry x="200" y="%d" w="90" h="40"/>\n'
                    '\t\t\t<Gui state="normal" hidden="false" generic="true">\n'
                    '\t\t\t\t<Geometry x="%d" y="150" w="%d" h="%d"/>\n\t\t\t</Gui>\n\t\t</Vorbel>\n'
                    % (uid, type_id, name, uid, x, w, h))
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
            '\t<VorbelGroup id="UID_100" displayName="Window sizes" processingMode="process">\n'
            '%s\t</VorbelGroup>\n</BoardLayout>\n' % modules)


def fit_session(args, work, sized, failures):
    """{title: (geometry, image)} of the windows once drawn and settled."""
    tag = "sized" if sized else "nosize"
    layout = os.path.join(work, tag + ".vorbel")
    with open(layout, "w") as f:
        f.write(fit_layout(sized))
    proc, editor = Run(args, os.path.join(work, tag)).start(layout, "--quit-after", "240")
    seen = {}
    try:
        check(editor, "fit %s: no editor window line" % tag, failures)
        for title, *_ in FIT_WINDOWS:
            xid = find_window(title, 60)
            check(xid is not None, "fit %s: no %s window" % (tag, title), failures)
            if xid is None:
                continue
            shot = os.path.join(work, "%s-%s.png" % (tag, title))
            # Drawn (not black) and settled: own panels are measured again
            # once drawn, which may grow their window.
            wait_for(lambda: (lambda i: i is not None and np.mean(np.all(i < 8, axis=2)) < 0.5)(
                grab_now(xid, shot)), 60)
            image = steady(lambda: (lambda i: i if i is not None else 0)(grab_now(xid, shot)), 30, 0.5)
            seen[title] = (geometry(xid), image)
    finally:
        end_session(proc, "fit " + tag, failures)
    check(proc.returncode == 0, "fit %s: exit %s" % (tag, proc.returncode), failures)
    return seen


def panel_rows(image, background):
    """The first empty row under the tool bars and the lowest row the panel
    draws (over the empty rows above the status line); None for either
    when there is no such empty row. The right edge (scroll bar, grip)
    is left out."""
    plain = np.all(np.all(image[:, :-30] == background, axis=2), axis=1)
    empty = np.nonzero(plain)[0]
    if len(empty) == 0:
        return None, None
    y = len(plain) - 1
    while not plain[y]:
        y -= 1
    while y >= 0 and plain[y]:
        y -= 1
    return int(empty[0]), (y if y >= 0 else None)


def case_fit(args, failures):
    work = work_dir("modwin-fit-")
    fitted, sized = fit_session(args, work, False, failures), fit_session(args, work, True, failures)
    for title, _, _, size, fixed_width in FIT_WINDOWS:
        if title not in fitted or title not in sized:
            continue
        (_, _, fw, fh), fit_image = fitted[title]
        (_, _, sw, sh), sized_image = sized[title]
        check((sw, sh) == size, "fit: %s stored at %r opened at %r" % (title, size, (sw, sh)), failures)
        colours, counts = np.unique(sized_image.reshape(-1, 3), axis=0, return_counts=True)
        background = colours[np.argmax(counts)]
        top, bottom = panel_rows(sized_image, background)
        if bottom is None:
            check(False, "fit: %s's panel not found in the stored-size window" % title, failures)
            continue
        _, fit_bottom = panel_rows(fit_image, background)
        check(fit_bottom == bottom, "fit: %s's panel ends at row %s with no size stored, at %d with room (%d x %d)"
              % (title, fit_bottom, bottom, fw, fh), failures)
        rows, width = slice(max(0, bottom - 40), bottom + 1), min(fw, sw) - 30
        check(fit_image.shape[0] > bottom and np.array_equal(fit_image[rows, :width], sized_image[rows, :width]),
              "fit: %s's lowest panel rows drawn otherwise with no size stored" % title, failures)
        if not fixed_width:
            continue
        drawn = np.nonzero(np.any(np.any(sized_image[top:bottom + 1] != background, axis=2), axis=0))[0]
        check(len(drawn) > 0 and drawn[-1] < fw, "fit: %s's panel is drawn to column %s, the window is %d wide"
              % (title, drawn[-1] if len(drawn) else None, fw), failures)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--auhost", required=True)
    p.add_argument("--bundle", required=True)
    p.add_argument("--layout", required=True)
    p.add_argument("--panels", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "modwin",
                                                    "own-panels.vorbel"))
    p.add_argument("--clip", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "modwin",
                                                  "clip-device.vorbel"))
    p.add_argument("--steps", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "modwin",
                                                   "steps.vorbel"))
    p.add_argument("--grid", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "modwin",
                                                  "grid-comment-buffer.vorbel"))
    p.add_argument("--vorbelctl")
    cases = {"open": case_open, "edit": case_edit, "panels": case_panels, "clip": case_clip, "steps": case_steps,
             "grid": case_grid, "buffer": case_buffer, "fit": case_fit}
    p.add_argument("--case", choices=sorted(cases), required=True)
    args = p.parse_args()
    if run_case(cases[args.case], args):
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
