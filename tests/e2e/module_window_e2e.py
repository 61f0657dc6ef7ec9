#!/usr/bin/env python3
"""A module's window through `auhost edit` on an X display (run under
xvfb-run with a 1600 x 1000 screen).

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
- edit: typed into the slider's text box (the first focus), the value
  reaches the sound (0.25: 1/3); Shift+Tab and one Right arrow move the
  slider one step from 63 to 64 (64/255: 64/191); a host parameter set
  later moves the coefficient (0.75: 3), and the slider and the text show
  it (screenshot of the slider row against a fresh window at 0.75).
- grid: beside the editor, the matrix's grid takes real clicks (input 2
  to output 1, input 1 to output 2: the host hears 0.5 on the left and
  0.25 on the right), a double-click on input 1's label renames it
  "Bass", and the comment's box takes "hello", Enter, "world"; the saved
  state holds the routes, the name and the note, and renders the same
  routes through the plug-in.
- buffer: the same layout's multichannel buffer shows its waveform panel;
  a real drag over the middle half of the waveform sets "In Point" and
  "Out Point" to a quarter and three quarters of the buffer's frames: the
  loop shading, drawn from those two parameters, narrows to the dragged
  columns. (The buffer sets its loop to the whole buffer whenever it is
  sized, so a saved loop does not outlive a reload.)
"""

import argparse
import os
import plistlib
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reference import read_wav  # noqa: E402
from editor_e2e import send_close_request  # noqa: E402
from reference import write_wav_float32  # noqa: E402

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


def find_window(title, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        found = xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split()
        if found:
            return int(found[0])
        time.sleep(0.1)
    return None


def geometry(xid):
    out = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True).stdout
    get = lambda key: int(re.search(r"%s:\s+(-?\d+)" % key, out).group(1))  # noqa: E731
    return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")


def grab(xid, path):
    subprocess.run(["import", "-window", str(xid), path], check=True, timeout=20)
    out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    w, h = geometry(xid)[2:]
    return np.frombuffer(out, dtype=np.uint8)[: w * h * 3].reshape(h, w, 3)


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
    work = tempfile.mkdtemp(prefix="modwin-open-")
    proc, editor = Run(args, work).start(args.layout, "--quit-after", "8")
    try:
        check(editor, "open: no editor window line", failures)
        xid = find_window(TITLE)
        check(xid is not None, "open: no visible window titled %r" % TITLE, failures)
        if xid is not None:
            x, y, w, h = geometry(xid)
            check((x, y) == (200, 200), "open: window at (%d, %d), not (200, 200)" % (x, y), failures)
            check(w > 200 and h > 80, "open: window of %d x %d" % (w, h), failures)
            shot = os.path.join(work, "root.png")

            def colours():
                subprocess.run(["import", "-window", "root", shot], check=True, timeout=20)
                out = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8",
                                      "rgb:-"], capture_output=True, check=True).stdout
                region = np.frombuffer(out, dtype=np.uint8).reshape(h, w, 3)
                return len(np.unique(region.reshape(-1, 3), axis=0))

            # The editor behind it is plain: the window's tool bars and
            # panel show more than one colour there. A busy machine may
            # map the window a while before it paints.
            end = time.time() + 4
            found = colours()
            while found <= 8 and time.time() < end:
                time.sleep(0.2)
                found = colours()
            check(found > 8, "open: the window is not on screen", failures)
            # The close box hides the window; the session goes on.
            check(send_close_request(xid), "open: no display for the close request", failures)
            time.sleep(0.8)
            shown = xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE).split()
            check(not shown, "open: the window is still shown after its close box", failures)
            check(proc.poll() is None, "open: closing the module's window ended the session", failures)
    finally:
        proc.wait(timeout=30)
    check(proc.returncode == 0, "open: exit %s" % proc.returncode, failures)


def case_edit(args, failures):
    work = tempfile.mkdtemp(prefix="modwin-edit-")
    out = os.path.join(work, "out.wav")
    proc, editor = Run(args, work).start(args.layout, "--out", out, "--set-param", "1=0.75@4.5",
                                         "--quit-after", "6.5")
    rows = {}
    try:
        check(editor, "edit: no editor window line", failures)
        xid = find_window(TITLE)
        check(xid is not None, "edit: no window titled %r" % TITLE, failures)
        if xid is None:
            return
        time.sleep(0.8)
        xdotool("windowfocus", "--sync", str(xid))
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", "ctrl+a")
        xdotool("type", "--delay", "30", "0.25")
        xdotool("key", "Return")
        time.sleep(1.2)
        xdotool("key", "shift+Tab")
        time.sleep(0.2)
        xdotool("key", "Right")
        time.sleep(1.0)
        rows["before"] = grab(xid, os.path.join(work, "before.png"))
        time.sleep(max(0.0, 5.6 - 3.5))
        rows["after"] = grab(xid, os.path.join(work, "after.png"))
    finally:
        proc.wait(timeout=30)
    check(proc.returncode == 0, "edit: exit %s" % proc.returncode, failures)
    if failures:
        return
    seen = plateaus(out)
    expected = [round(0.5 / 0.5, 4), round(1 / 3, 4), round(64 / 191, 4), round(0.75 / 0.25, 4)]
    check(seen == expected, "edit: output plateaus %r, expected %r" % (seen, expected), failures)
    check(not np.array_equal(rows["before"], rows["after"]), "edit: the host's change did not show", failures)

    # The slider's filled part grows about three times (0.25 to 0.75; the
    # handle's width adds to both).
    def filled(image):
        band = image[-100:-25].astype(int)
        return int(np.sum(band[:, :, 2] > band[:, :, 0] + 80))
    ratio = filled(rows["after"]) / max(1, filled(rows["before"]))
    check(ratio > 2.5, "edit: slider fill grew by %.2f only" % ratio, failures)

    # A window opened at 0.75 draws the same slider row and text.
    fresh_layout = os.path.join(work, "fresh.vorbel")
    with open(args.layout) as f:
        text = f.read()
    with open(fresh_layout, "w") as f:
        f.write(text.replace('<Parameter id="0">0.5</Parameter>', '<Parameter id="0">0.75</Parameter>'))
    proc, _ = Run(args, tempfile.mkdtemp(prefix="modwin-fresh-")).start(fresh_layout, "--quit-after", "3")
    try:
        xid = find_window(TITLE)
        if xid is not None:
            # The same focus as in the edited window: on the slider.
            time.sleep(0.8)
            xdotool("windowfocus", "--sync", str(xid))
            time.sleep(0.2)
            xdotool("key", "End")
            xdotool("key", "shift+Tab")
            time.sleep(0.5)
            fresh = grab(xid, os.path.join(work, "fresh.png"))
    finally:
        proc.wait(timeout=30)
    check(xid is not None, "edit: fresh window missing", failures)
    if xid is not None:
        after = rows["after"]
        # The panel below the tool bars: the slider row and its text box.
        h = min(after.shape[0], fresh.shape[0])
        top = h - 100
        check(after.shape == fresh.shape and np.array_equal(after[top:h - 25], fresh[top:h - 25]),
              "edit: slider and text after the host's change differ from a window opened at 0.75", failures)


def visible_windows():
    return set(xdotool("search", "--onlyvisible", "--name", ".*").split())


def case_panels(args, failures):
    work = tempfile.mkdtemp(prefix="modwin-panels-")
    proc, editor = Run(args, work).start(args.panels, "--quit-after", "8")
    try:
        check(editor, "panels: no editor window line", failures)
        mixer, envelope, generic = find_window("Mixer"), find_window("Envelope"), find_window(TITLE)
        check(None not in (mixer, envelope, generic), "panels: windows %r" % ((mixer, envelope, generic),), failures)
        if None in (mixer, envelope, generic):
            return
        time.sleep(0.8)
        # The mixer's meters: two tall, nearly black columns that no
        # generic panel draws.
        image = grab(mixer, os.path.join(work, "mixer.png"))
        dark = np.all(image < 40, axis=2)
        check(int(np.sum(dark.sum(axis=0) > image.shape[0] // 3)) >= 6, "panels: no meter columns in the mixer", failures)
        check(not np.any(np.all(grab(generic, os.path.join(work, "generic.png")) < 40, axis=2).sum(axis=0)
                         > image.shape[0] // 3), "panels: dark columns in the generic panel", failures)
        # "Edit Envelope" is the panel's first control, left below the bars.
        before = visible_windows()
        x, y, w, h = geometry(envelope)
        xdotool("mousemove", "--sync", str(x + 40), str(y + h - 34))
        xdotool("click", "1")
        end, opened = time.time() + 10, set()
        while time.time() < end and not opened:
            opened = visible_windows() - before
            time.sleep(0.2)
        check(bool(opened), "panels: clicking Edit Envelope opened no window", failures)
    finally:
        proc.wait(timeout=30)
    check(proc.returncode == 0, "panels: exit %s" % proc.returncode, failures)


def case_clip(args, failures):
    work = tempfile.mkdtemp(prefix="modwin-clip-")
    out, events = os.path.join(work, "out.wav"), os.path.join(work, "events.txt")
    proc, editor = Run(args, work).start(args.clip, "--out", out, "--events", events, "--quit-after", "7")
    try:
        check(editor, "clip: no editor window line", failures)
        # The device names itself after the plug-in.
        clip, host = find_window("Clip"), find_window("Vorbel Plugin_[0-9]+")
        check(None not in (clip, host), "clip: windows %r" % ((clip, host),), failures)
        if None in (clip, host):
            return
        time.sleep(0.8)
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
        proc.wait(timeout=30)
    check(proc.returncode == 0, "clip: exit %s" % proc.returncode, failures)
    if failures:
        return
    seen = plateaus(out)
    check(seen == [0.8, 0.5], "clip: output plateaus %r, expected [0.8, 0.5]" % seen, failures)
    with open(events) as f:
        told = [line.strip() for line in f if line.startswith("property 12 ")]
    check(bool(told), "clip: the host was told no latency", failures)


def grab_now(xid, path):
    """The window's pixels as import saw them (its size from the image, so
    a window that resizes meanwhile does not matter), or None."""
    try:
        subprocess.run(["import", "-window", str(xid), path], check=True, timeout=20, capture_output=True)
        with open(path, "rb") as f:
            header = f.read(24)
        w, h = int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
        out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        return np.frombuffer(out, dtype=np.uint8)[: w * h * 3].reshape(h, w, 3)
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
    if image is None:
        return 0
    x0, y0 = origin[0] + column * 20 + 2, origin[1] + row * 20 + 2
    return int(np.sum(np.all(image[y0:y0 + 16, x0:x0 + 16] < 60, axis=2)))


def wait_for(predicate, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return None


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


LOOP_COLOUR = (200, 220, 255)


def case_grid(args, failures):
    work = tempfile.mkdtemp(prefix="modwin-grid-")
    out, state = os.path.join(work, "out.wav"), os.path.join(work, "state.plist")
    run = Run(args, work)
    # The session ends when the test closes the editor; the time-out is a
    # last resort.
    proc = run.start(args.grid, "--out", out, "--save-state", state, "--quit-after", "240")[0]
    editor = EDITOR.match(run.first)
    try:
        check(editor is not None, "grid: no editor window line", failures)
        grid, note = find_window("Grid", 20), find_window("Note", 20)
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
            seen.append((geometry(grid), grid_origin(grab_now(grid, shot), 8)))
            return seen[-1][1] if len(seen) > 1 and seen[-1] == seen[-2] and seen[-1][1] else None

        origin = wait_for(settled)
        check(origin is not None, "grid: no grid drawn in the matrix window", failures)
        if origin is None:
            return
        gx, gy = geometry(grid)[:2]

        def click_at(x, y, repeat=1):
            xdotool("mousemove", "--sync", str(gx + origin[0] + x), str(gy + origin[1] + y))
            time.sleep(0.2)
            xdotool("click", "--repeat", str(repeat), "--delay", "40", "1")

        # Input 2 to output 1, then input 1 to output 2: an X in each cell.
        click_at(50, 30)
        check(wait_for(lambda: cell_ink(grab_now(grid, shot), origin, 2, 1) > 5) is not None,
              "grid: no X at input 2, output 1", failures)
        if failures:
            subprocess.run(["import", "-window", "root", os.path.join(work, "root.png")], timeout=20)
            print("grid: window %r, origin %r, seen %r" % (geometry(grid), origin, seen[-2:]), file=sys.stderr)
        time.sleep(0.5)
        click_at(30, 50)
        check(wait_for(lambda: cell_ink(grab_now(grid, shot), origin, 1, 2) > 5) is not None,
              "grid: no X at input 1, output 2", failures)
        # Input 1's label, double-clicked: the rename dialog.
        click_at(30, 10, 2)
        dialog = find_window("Rename", 20)
        check(dialog is not None, "grid: no rename dialog", failures)
        if dialog is not None:
            xdotool("windowfocus", "--sync", str(dialog))
            time.sleep(0.3)
            xdotool("key", "--clearmodifiers", "ctrl+a")
            xdotool("type", "--delay", "30", "Bass")
            xdotool("key", "Return")
            wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Rename$") == "", 20)
        time.sleep(0.5)
        grab_now(grid, os.path.join(work, "grid-done.png"))

        # The note: typed into the comment's box, Enter between the words.
        x, y, w, h = geometry(note)
        xdotool("mousemove", "--sync", str(x + w // 2), str(y + h - 60))
        xdotool("click", "1")
        time.sleep(0.3)
        xdotool("type", "--delay", "40", "hello")
        xdotool("key", "Return")
        xdotool("type", "--delay", "40", "world")
        time.sleep(0.5)
        grab_now(note, os.path.join(work, "note.png"))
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
    work = tempfile.mkdtemp(prefix="modwin-buffer-")
    run = Run(args, work)
    proc = run.start(args.grid, "--quit-after", "240")[0]
    editor = EDITOR.match(run.first)
    try:
        check(editor is not None, "buffer: no editor window line", failures)
        loop = find_window("Loop", 20)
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
        xdotool("mousedown", "1")
        for step in range(1, 11):
            xdotool("mousemove", "--sync", str(lx + a + (b - a) * step // 10), str(ly + middle))
            time.sleep(0.05)
        xdotool("mouseup", "1")
        # The loop shading now covers the middle half only.
        narrowed = wait_for(lambda: (lambda s: s if s and s[2] < w * 3 // 4 else None)(
            shaded_area(grab_now(loop, shot), LOOP_COLOUR, 100)))
        check(narrowed is not None and abs(narrowed[0] - a) <= 2 and abs(narrowed[2] - (b - a)) <= 3,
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

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--auhost", required=True)
    p.add_argument("--bundle", required=True)
    p.add_argument("--layout", required=True)
    p.add_argument("--panels", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "modwin",
                                                    "own-panels.vorbel"))
    p.add_argument("--clip", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "modwin",
                                                  "clip-device.vorbel"))
    p.add_argument("--grid", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "modwin",
                                                  "grid-comment-buffer.vorbel"))
    p.add_argument("--vorbelctl")
    p.add_argument("--case", choices=["open", "edit", "panels", "clip", "grid", "buffer"], required=True)
    args = p.parse_args()
    failures = []
    {"open": case_open, "edit": case_edit, "panels": case_panels, "clip": case_clip,
     "grid": case_grid, "buffer": case_buffer}[args.case](args, failures)
    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
