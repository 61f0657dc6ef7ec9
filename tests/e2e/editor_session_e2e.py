#!/usr/bin/env python3
"""The editor as a new user meets it, through `auhost edit` on an X display
(xvfb-run, a 1600 x 1000 screen with GLX), driven with xdotool; every run
in a private home folder, its screenshots kept there.

Cases:
- groups: a group's box entered by Shift-double-click, left by Tab,
  entered by Ctrl-double-click, left by the Parent button, entered again;
  each change shows the other group's boxes (flat skin, straight cables)
  and the session lives on; the state saved at the close still holds the
  group and its module;
- windows: module windows saved shown reopen; the Oscillator's wave choice
  shows its item as the window opens (the window looks the same after the
  item is picked again with the keys); the Note Filter's list scrolls by
  the wheel; the host device's latency box takes a click, Ctrl+A, "441",
  Return; the Note Filter's window closed by its close box; the state
  saved at the close holds latency 441, the shown windows hidden="false"
  and the closed one hidden="true";
- examples: each example layout opens with all its boxes in the canvas.

Every case fails on a Gtk-CRITICAL or toolkit assertion on stderr, on an
image of the default skin that does not load, and on any error line of
the session's log.
"""

import argparse
import glob
import os
import plistlib
import re
import shutil
import subprocess
import sys
import time
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_e2e import send_close_request, steady, viewable, visible_windows  # noqa: E402
from patchbay_e2e import BACKGROUND, Canvas, body_shown, find_canvas  # noqa: E402
from screen import capture, run_case, work_dir  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SESSION = os.path.join(HERE, "session")
EDITOR = re.compile(r"^editor window 0x([0-9a-f]+) (\d+)x(\d+)\+(-?\d+)\+(-?\d+)$")
TOOLKIT_FAULTS = re.compile(r"Gtk-CRITICAL|Gtk-WARNING|GLib-CRITICAL|GLib-GObject-CRITICAL|Gdk-CRITICAL|"
                            r"wxWidgets Debug Alert|assert .* failed in ")
SKIN_FAULTS = re.compile(r"loading through stream|Unable to load|doesn't exist\?")


def check(condition, message, failures):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


def xdotool(*words):
    return subprocess.run(["xdotool", *[str(w) for w in words]], capture_output=True, text=True,
                          timeout=30).stdout.strip()


def wait_for(probe, timeout=30.0):
    end = time.time() + timeout
    while True:
        found = probe()
        # An image counts as found; anything else by its truth.
        if (found is not None if isinstance(found, np.ndarray) else bool(found)) or time.time() >= end:
            return found
        time.sleep(0.2)


def shoot(work, name):
    return capture(os.path.join(work, name + ".png"))


def find_window(title, timeout=30.0):
    def probe():
        found = xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split()
        return int(found[0]) if found else None
    return wait_for(probe, timeout)


def window_box(xid):
    out = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True).stdout
    get = lambda key: int(re.search(r"%s:\s+(-?\d+)" % key, out).group(1))  # noqa: E731
    return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")


def log_text(work):
    text = ""
    for root, _, files in os.walk(os.path.join(work, "data")):
        for name in files:
            if name.endswith(".log"):
                with open(os.path.join(root, name), errors="replace") as f:
                    text += f.read()
    return text


class Session:
    """One `auhost edit` run in a home folder of its own."""

    def __init__(self, args, name, layout, flat_skin=False, extra=(), curves=False, files=()):
        self.work = work_dir("editor-session-%s-" % name)
        # Files a layout names relative to the working folder, made by sox
        # there: a missing one would (rightly) stop the editor with a box.
        for file_name, sox_args in files:
            subprocess.run(["sox", "-n", *sox_args[0], os.path.join(self.work, file_name), *sox_args[1]],
                           check=True)
        self.name = name
        config = os.path.join(self.work, "config")
        os.makedirs(config)
        settings = "Palette.shown=i:0\n"
        if flat_skin:
            skins = os.path.join(self.work, "data", "Kestro", "Vorbel", "Skins", "flat")
            os.makedirs(skins)
            shutil.copy(os.path.join(HERE, "patchbay", "skin"), os.path.join(skins, "skin"))
            settings += "Application.skinName=s:flat\nGL.antialiasedlines=i:0\n"
            settings += "GL.cableSteps=i:30\n" if curves else "GL.cableSteps=i:1\n"
        with open(os.path.join(config, "com.kestro.vorbel.conf"), "w") as f:
            f.write(settings)
        self.env = dict(os.environ, HOME=self.work, XDG_CONFIG_HOME=config,
                        XDG_DATA_HOME=os.path.join(self.work, "data"), LIBGL_ALWAYS_SOFTWARE="1",
                        GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        self.state = os.path.join(self.work, "state.plist")
        cmd = [args.auhost, "edit", args.bundle, "--flavour", "effect", "--layout", layout,
               "--save-state", self.state, "--quit-after", "240", *extra]
        self.proc = subprocess.Popen(cmd, env=self.env, cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        m = EDITOR.match(self.proc.stdout.readline().strip())
        self.xid = int(m.group(1), 16) if m else None
        self.left, self.top, self.width, self.height = (
            (int(m.group(4)), int(m.group(5)), int(m.group(2)), int(m.group(3))) if m else (0, 0, 0, 0))
        self.stderr = ""

    def alive(self):
        return self.proc.poll() is None

    def canvas(self):
        """The patchbay's rectangle once drawn (flat skin), else None."""
        # A first paint may be partial: the same rectangle in two shots,
        # most of the editor's height.
        seen = []

        def probe():
            # Read down a column near the right edge, right of any box of
            # the examples and of the radar, where no name is written.
            c = find_canvas(shoot(self.work, "canvas"), self.left + self.width - 9, self.top, self.width, self.height)
            c = Canvas(self.left, c.top, self.width, c.height) if c else None
            here = (c.left, c.top, c.width, c.height) if c else None
            steady = c is not None and c.height > self.height // 2 and seen and seen[-1] == here
            seen.append(here)
            return c if steady else None
        return wait_for(probe, 60)

    def close(self, failures, log_errors=True):
        """The editor's close box; the state is saved as the session ends."""
        if self.alive() and self.xid:
            send_close_request(self.xid)
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=30)
            failures.append("%s: the session did not end" % self.name)
        self.stderr = self.proc.stderr.read()
        check(self.proc.returncode == 0, "%s: exit %s: %s" % (self.name, self.proc.returncode, self.stderr[-3000:]),
              failures)
        faults = [line for line in self.stderr.splitlines() if TOOLKIT_FAULTS.search(line)]
        check(not faults, "%s: %d toolkit fault lines on stderr, first %r" % (self.name, len(faults), faults[:3]),
              failures)
        log = log_text(self.work) + self.stderr
        skin = [line for line in log.splitlines() if SKIN_FAULTS.search(line)]
        check(not skin, "%s: skin images not loaded: %r" % (self.name, skin[:4]), failures)
        errors = [line for line in log.splitlines() if re.search(r"\berror\b", line, re.I)]
        check(not errors or not log_errors, "%s: error lines in the log: %r" % (self.name, errors[:4]), failures)

    def saved_layout(self):
        with open(self.state, "rb") as f:
            chunk = plistlib.load(f)["VorbelData"]
        return zlib.decompress(chunk[8:]).decode("latin-1")


def double_click(at, modifier):
    xdotool("mousemove", at[0], at[1])
    time.sleep(0.3)
    xdotool("keydown", modifier)
    xdotool("click", "--repeat", "2", "--delay", "60", "1")
    xdotool("keyup", modifier)


def case_groups(args, failures):
    s = Session(args, "groups", os.path.join(SESSION, "groups.vorbel"), flat_skin=True)
    try:
        check(s.xid is not None, "groups: no editor window line", failures)
        if s.xid is None:
            return
        canvas = s.canvas()
        check(canvas is not None, "groups: no patchbay drawn", failures)
        if canvas is None:
            return
        inner, deep = (-200, 100), (150, 150)

        def shows(name, outer):
            """Waits until the top group (outer) or the group's inside shows."""
            want, gone = (inner, deep) if outer else (deep, inner)
            img = wait_for(lambda: (lambda i: i if body_shown(i, canvas, *want) and not
                                    body_shown(i, canvas, *gone) else None)(shoot(s.work, name)), 30)
            check(img is not None, "groups: %s: %s not shown" % (name, "the top group" if outer else "the group"),
                  failures)
            check(s.alive(), "groups: %s: the editor died (%s)" % (name, s.proc.returncode), failures)
            return img

        if shows("opened", True) is None:
            return
        box = canvas.at(inner[0] + 20, inner[1] + 20)
        empty = canvas.at(300, -250)
        double_click(box, "shift")
        if shows("entered-by-shift", False) is None:
            return
        xdotool("mousemove", *empty)
        xdotool("click", "1")
        xdotool("key", "Tab")
        top_shot = shows("left-by-tab", True)
        if top_shot is None:
            return
        double_click(box, "ctrl")
        inside_shot = shows("entered-by-ctrl", False)
        if inside_shot is None:
            return
        # The Parent button is the one control of the tool bar that changes
        # between the two (Undo is enabled in both).
        band = slice(s.top, canvas.top)
        cols = slice(s.left, s.left + s.width)
        changed = np.any(top_shot[band, cols] != inside_shot[band, cols], axis=2)
        rows, columns = np.nonzero(changed)
        check(len(rows) > 0, "groups: the Parent button does not change with the group shown", failures)
        if len(rows) == 0:
            return
        button = (s.left + int(columns.mean()), s.top + int(rows.mean()))
        xdotool("mousemove", *button)
        time.sleep(0.3)
        xdotool("click", "1")
        if shows("left-by-parent", True) is None:
            return
        double_click(box, "shift")
        if shows("entered-again", False) is None:
            return
    finally:
        s.close(failures)
    if os.path.exists(s.state):
        text = s.saved_layout()
        check(re.search(r'<VorbelGroup id="UID_110"', text) and 'id="UID_111"' in text,
              "groups: the saved state lost the group or its module", failures)
    else:
        check(False, "groups: no state saved", failures)


def curve_point(out_box, in_box, t):
    """The point at t of the cable from the first output of a box at
    out_box (x, y) to the first input of one at in_box, as drawn: ports 10
    square, boxes 20 high, handles of min(120, the ports' distance)."""
    p0 = (out_box[0] + 5, out_box[1] - 10)
    p3 = (in_box[0] + 5, in_box[1] + 20 + 10)
    m = min(120, abs(int((out_box[1] - 10) - (in_box[1] + 20))))
    p1, p2 = (p0[0], p0[1] - m), (p3[0], p3[1] + m)
    u = 1 - t
    w = (u ** 3, 3 * u * u * t, 3 * u * t * t, t ** 3)
    return (sum(k * q[0] for k, q in zip(w, (p0, p1, p2, p3))), sum(k * q[1] for k, q in zip(w, (p0, p1, p2, p3))))


def case_cables(args, failures):
    """Curved cables 140 apart, each falling 270 over 24 across: a click on
    the steep middle of one and Delete remove that one; a right press on
    the other selects it for the menu (Escape closes it) and Delete removes
    it too."""
    s = Session(args, "cables", os.path.join(SESSION, "cables.vorbel"), flat_skin=True, curves=True)
    try:
        canvas = s.canvas() if s.xid else None
        check(canvas is not None, "cables: no patchbay drawn", failures)
        if canvas is None:
            return
        first, second = curve_point((-200, 150), (-176, -150), 0.42), curve_point((-60, 150), (-36, -150), 0.58)
        yellow = np.array((255, 255, 0), dtype=np.uint8)

        def cable_at(img, point):
            col, row = canvas.at(*point)
            patch = img[row - 2:row + 3, col - 2:col + 3]
            return bool(np.any(np.all(patch == yellow, axis=2)))

        img = wait_for(lambda: (lambda i: i if cable_at(i, first) and cable_at(i, second) else None)(
            shoot(s.work, "cables")), 30)
        check(img is not None, "cables: the two cables are not drawn where expected", failures)
        if img is None:
            return
        xdotool("mousemove", *canvas.at(*first))
        time.sleep(0.3)
        xdotool("click", "1")
        time.sleep(0.3)
        xdotool("key", "Delete")
        img = wait_for(lambda: (lambda i: i if not cable_at(i, first) else None)(shoot(s.work, "first-deleted")), 20)
        check(img is not None, "cables: a click on the middle of the first cable and Delete left it", failures)
        check(img is None or cable_at(img, second), "cables: the neighbouring cable went too", failures)
        xdotool("mousemove", *canvas.at(*second))
        time.sleep(0.3)
        before = visible_windows()
        xdotool("click", "3")
        # Escape once the menu is up: sent before, it would close nothing.
        check(wait_for(lambda: visible_windows() - before, 60), "cables: the right press opened no menu", failures)
        xdotool("key", "Escape")
        time.sleep(0.3)
        xdotool("key", "Delete")
        img = wait_for(lambda: (lambda i: i if not cable_at(i, second) else None)(shoot(s.work, "second-deleted")), 20)
        check(img is not None, "cables: a right press on the second cable did not select it", failures)
    finally:
        s.close(failures)
    if os.path.exists(s.state):
        check("<Link " not in s.saved_layout(), "cables: links left in the saved state", failures)


def gui_of(text, uid):
    start = text.index('<Vorbel id="%s"' % uid)
    m = re.search(r'<Gui [^>]*hidden="(\w+)"', text[start:text.index("</Vorbel>", start)])
    return m.group(1) if m else None


def parameters_of(text, uid):
    start = text.index('<Vorbel id="%s"' % uid)
    module = text[start:text.index("</Vorbel>", start)]
    return {int(i): v for i, v in re.findall(r'<Parameter id="(-?\d+)"[^>]*>([^<]*)<', module)}


def grab(xid, path):
    return capture(path, window=xid)


def case_windows(args, failures):
    s = Session(args, "windows", os.path.join(SESSION, "windows.vorbel"))
    try:
        check(s.xid is not None, "windows: no editor window line", failures)
        if s.xid is None:
            return
        tone, notes, level = find_window("Tone", 60), find_window("Notes", 60), find_window("Level", 60)
        host = find_window("Vorbel Plugin_[0-9]+", 60)
        check(None not in (tone, notes, level, host), "windows: not reopened %r" % ((tone, notes, level, host),),
              failures)
        if None in (tone, notes, level, host):
            return
        for xid in (tone, level, host, notes):
            wait_for(lambda: viewable(xid), 60)
            steady(lambda: window_box(xid), 30, 0.5)
            xdotool("windowraise", xid)

        # The choices show their item as opened: picking the next item and
        # the one before again with the keys comes back to the same look.
        for name, xid in (("tone", tone), ("level", level)):
            xdotool("windowfocus", "--sync", xid)
            opened = steady(lambda: grab(xid, os.path.join(s.work, name + "-opened.png")), 30, 0.5)
            x, y, w, h = window_box(xid)
            choice = find_choice(opened)
            check(choice is not None, "windows: %s: no choice found" % name, failures)
            if choice is None:
                continue
            xdotool("mousemove", x + choice[0], y + choice[1])
            time.sleep(0.2)
            xdotool("click", "5")
            time.sleep(0.5)
            xdotool("click", "4")
            time.sleep(0.5)
            xdotool("mousemove", x + w - 5, y + h - 5)
            rows = slice(max(choice[1] - 15, 0), choice[1] + 15)

            def differ():
                again = grab(xid, os.path.join(s.work, name + "-picked-again.png"))
                return np.any(opened[rows] != again[rows], axis=2) if opened.shape == again.shape else None
            # The wheel's two steps, taken in turn, come back to the look.
            wait_for(lambda: (lambda d: d is not None and not d.any())(differ()), 30)
            differ = differ()
            check(differ is not None and not differ.any(),
                  "windows: %s: the choice as opened differs from the same item picked (%s pixels)" %
                  (name, "all" if differ is None else int(differ.sum())), failures)

        # The Note Filter's list scrolled down and up by the wheel.
        x, y, w, h = window_box(notes)
        xdotool("mousemove", x + w // 2, y + h // 2)
        for button in ["5"] * 30 + ["4"] * 30:
            xdotool("click", button)
            time.sleep(0.02)
        time.sleep(0.5)

        # The host device's latency: a click into its box, Ctrl+A, typing.
        x, y, w, h = window_box(host)
        shot = grab(host, os.path.join(s.work, "host-opened.png"))
        box = find_text_box(shot)
        check(box is not None, "windows: no latency box found in the host device's window", failures)
        if box is not None:
            xdotool("mousemove", x + box[0], y + box[1])
            time.sleep(0.2)
            xdotool("click", "1")
            time.sleep(0.3)
            xdotool("key", "--clearmodifiers", "ctrl+a")
            xdotool("type", "--delay", "40", "441")
            typed = wait_for(lambda: np.any(grab(host, os.path.join(s.work, "host-typed.png")) != shot), 30)
            check(typed, "windows: nothing typed shows in the latency box", failures)
            xdotool("key", "Return")
            time.sleep(0.5)

        # The Note Filter's window closed by its close box.
        send_close_request(notes)
        check(wait_for(lambda: not xdotool("search", "--onlyvisible", "--name", "^Notes$"), 60),
              "windows: the Note Filter's close box left it shown", failures)
    finally:
        s.close(failures)
    if not os.path.exists(s.state):
        check(False, "windows: no state saved", failures)
        return
    text = s.saved_layout()
    for uid, name, want in (("UID_101", "host device", "false"), ("UID_102", "Tone", "false"),
                            ("UID_104", "Level", "false"), ("UID_103", "Notes", "true")):
        check(gui_of(text, uid) == want, "windows: %s saved hidden=%r" % (name, gui_of(text, uid)), failures)
    latency = parameters_of(text, "UID_101").get(64000)
    check(latency is not None and float(latency) == 441.0, "windows: latency saved %r" % latency, failures)


def find_choice(image):
    """(x, y) inside the lowest choice of a window and the rows of its arrow:
    the choices are found by their arrows, small dark triangles pointing
    down (a run of 7 to 14 dark pixels, each of the next three rows
    narrower, nothing dark above)."""
    dark = np.all(image < 80, axis=2)
    h, w = dark.shape
    found = None
    for y in range(1, h - 4):
        runs = np.flatnonzero(np.diff(np.concatenate(([0], dark[y].astype(np.int8), [0]))))
        for s, e in zip(runs[::2], runs[1::2]):
            n = e - s
            if not 7 <= n <= 14 or dark[y - 1, s:e].any():
                continue
            widths = [int(dark[y + k, s:e].sum()) for k in (1, 2, 3)]
            if 0 < widths[0] < n and 0 < widths[1] < widths[0] and 0 < widths[2] < widths[1]:
                found = (int(s) - 40, y + 2)
    return found


def find_text_box(image):
    """The middle of the first white field: a text box of the panel."""
    h, w, _ = image.shape
    white = np.all(image >= 250, axis=2)
    for row in range(h):
        cols = np.flatnonzero(white[row])
        if len(cols) >= 40:
            return int(cols[len(cols) // 2]), row + 6
    return None


def example_boxes(path):
    """Every box of an example: (name, x, y, w, h) with the host device's
    two boxes (its second place 50 above the first when it has one), and
    the links as (producer box, listener box)."""
    text = open(path, encoding="latin-1").read()
    boxes, host = {}, None
    for m in re.finditer(r'<Vorbel id="(UID_\d+)" type="([^"]+)" displayName="([^"]*)"[^>]*>(.*?)</Vorbel>', text, re.S):
        uid, kind, name, body = m.groups()
        places = [tuple(float(v) for v in g) for g in
                  re.findall(r'<Geometry x="([-\d.]+)" y="([-\d.]+)" w="([\d.]+)" h="([\d.]+)"', body)]
        if "Duplex" in kind:
            host = uid
            if len(places) == 1:
                x, y, w, h = places[0]
                places = [(x, y - 50, w, h), places[0]]
            boxes[uid + ":in"], boxes[uid + ":out"] = places[0], places[1]
        else:
            boxes[uid] = places[0]
    links = []
    for a, b in re.findall(r'<Link producerId="(UID_\d+)" producerChannel="\d+" listenerId="(UID_\d+)"', text):
        links.append((a + ":out" if a == host else a, b + ":in" if b == host else b))
    return boxes, links


def case_examples(args, failures):
    # One example a run (and so a display of its own), or every one of a folder.
    if os.path.isfile(args.examples):
        layouts = [args.examples]
    else:
        layouts = sorted(glob.glob(os.path.join(args.examples, "*.vorbel")) +
                         glob.glob(os.path.join(args.examples, "*", "*.vorbel")))
        check(len(layouts) > 10, "examples: only %d layouts" % len(layouts), failures)
    for layout in layouts:
        name = os.path.basename(layout)
        boxes, links = example_boxes(layout)
        # Left to right: every cable leaves a box left of the one it enters.
        for a, b in links:
            check(boxes[a][0] < boxes[b][0], "examples: %s: %s is not left of %s" % (name, a, b), failures)
        # examples/README.md: the player's file, as its render makes it.
        files = [("player.wav", (["-r", "44100", "-c", "2", "-b", "16"], ["synth", "1.5", "sine", "440", "sine", "660"]))]
        s = Session(args, "example-" + name[:-7], layout, flat_skin=True, files=files if name == "player.vorbel" else ())
        try:
            canvas = s.canvas() if s.xid else None
            check(canvas is not None, "examples: %s: no patchbay drawn" % name, failures)
            if canvas is None:
                continue
            # Inside the canvas at zoom 1 with their ports (10 above and below).
            for uid, (x, y, w, h) in boxes.items():
                left, bottom = canvas.at(x, y - 10)
                right, top = canvas.at(x + w, y + h + 10)
                check(left >= canvas.left and right < canvas.left + canvas.width and top >= canvas.top and
                      bottom < canvas.top + canvas.height, "examples: %s: box %s outside the canvas" % (name, uid),
                      failures)
            def drawn(img, x, y):
                """Something of a box's own (its colour, or grey for a missing
                plug-in) just inside its lower left corner."""
                col, row = canvas.at(x + 3, y + 3)
                return not np.array_equal(img[row, col], np.array(BACKGROUND, dtype=np.uint8))

            img = wait_for(lambda: (lambda i: i if all(drawn(i, x, y) for x, y, _, _ in boxes.values())
                                    else None)(shoot(s.work, "example")), 60)
            if img is None:
                img = shoot(s.work, "example")
                missing = [uid for uid, (x, y, _, _) in boxes.items() if not drawn(img, x, y)]
                check(False, "examples: %s: boxes not drawn where the file puts them: %s" % (name, missing), failures)
        finally:
            s.close(failures, log_errors=False)


CASES = {"groups": case_groups, "windows": case_windows, "cables": case_cables, "examples": case_examples}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--auhost", required=True)
    p.add_argument("--bundle", required=True)
    p.add_argument("--examples")
    p.add_argument("--case", required=True, choices=sorted(CASES))
    args = p.parse_args()
    if run_case(CASES[args.case], args):
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
