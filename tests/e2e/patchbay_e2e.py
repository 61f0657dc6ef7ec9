#!/usr/bin/env python3
"""The patchbay of `auhost edit` on an X display (run under xvfb-run, a
1600 x 1000 screen with GLX), drawn with a skin of flat distinct colours,
straight cables and no line smoothing, and driven with xdotool.

One run, on a layout with the host device (one stored box), a Constant
"Value" (0.375) and a Constant "Mover":
- drawn: every box shows its colour with its lower left corner at canvas
  pixel (W/2 + z(x + pan x), H/2 - z(y + pan y)), ports above and below it,
  the host device as two boxes 50 apart, the radar 40 pixels square 10
  inside the bottom right corner with its content rectangle inside;
- link: a drag from Value's output to the host's first input draws a
  straight cable; the state saved on close holds the Link, and rendering
  that state gives 0.375 on the first output;
- move: dragging Mover by (+40, +30) pixels moves its Geometry by (+40, -30),
  width and height kept;
- pan: a middle drag moves the view 1:1; a click in the radar re-centres it
  by the radar's rule;
- zoom: one wheel notch zooms to 1.1 about the canvas centre (the boxes are
  drawn there) and the group saves it as "zoom";
- select: a click and a Shift-click select two boxes, a right press on a
  third makes it the only selection.
Screenshots are kept in the work folder.
"""

import argparse
import os
import plistlib
import re
import shutil
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_e2e import send_close_request, visible_windows  # noqa: E402
from editor_e2e import wait_for as wait_until  # noqa: E402
from reference import read_wav, write_wav_float32  # noqa: E402
from screen import capture  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EDITOR = re.compile(r"^editor window 0x([0-9a-f]+) (\d+)x(\d+)\+(-?\d+)\+(-?\d+)$")
BACKGROUND = (0, 0, 64)
BODY = (200, 0, 0)
SELECTED = (200, 0, 200)
PORT = (0, 200, 0)
CABLE = (255, 255, 0)
RADAR = (255, 255, 255)
CONTENT = (0, 255, 255)
BOX_HEIGHT = 20
SPACING = 10
BOXES = {"Host in": (0, -150), "Host out": (0, -100), "Value": (-200, 100), "Mover": (150, 150)}


def check(condition, message, failures):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


def xdotool(*words):
    subprocess.run(["xdotool", *[str(w) for w in words]], capture_output=True, text=True, timeout=30)


class Canvas:
    """The patchbay's rectangle on the screen and its view."""

    def __init__(self, left, top, width, height):
        self.left, self.top, self.width, self.height = left, top, width, height
        self.zoom, self.pan = 1.0, (0.0, 0.0)

    def at(self, x, y):
        """Screen pixel (column, row) of scene point (x, y)."""
        return (int(round(self.left + self.width / 2 + self.zoom * (x + self.pan[0]))),
                int(round(self.top + self.height / 2 - self.zoom * (y + self.pan[1]))))


def colour_near(img, col, row, colour, radius=1):
    patch = img[max(row - radius, 0):row + radius + 1, max(col - radius, 0):col + radius + 1]
    return bool(np.any(np.all(patch == np.array(colour, dtype=np.uint8), axis=2)))


def shoot(work, name):
    return capture(os.path.join(work, name + ".png"))


def wait_for(work, name, condition, timeout=30.0):
    """Screenshots until condition(img) holds; the last one is kept."""
    end = time.time() + timeout
    img = shoot(work, name)
    while not condition(img) and time.time() < end:
        time.sleep(0.2)
        img = shoot(work, name)
    return img, condition(img)


def find_canvas(img, left, top, width, height):
    """The patchbay fills the editor between its tool bar and its status row,
    in the background colour."""
    column = img[top:top + height, left + 2]
    rows = np.nonzero(np.all(column == np.array(BACKGROUND, dtype=np.uint8), axis=1))[0]
    if len(rows) == 0:
        return None
    # The first run of background rows.
    breaks = np.nonzero(np.diff(rows) != 1)[0]
    last = rows[breaks[0]] if len(breaks) else rows[-1]
    first = top + int(rows[0])
    return Canvas(left, first, width, int(last) - int(rows[0]) + 1)


def body_shown(img, canvas, x, y, colours=(BODY, SELECTED)):
    """A box's colour just inside its lower left corner, the background just outside."""
    col, row = canvas.at(x, y)
    return (any(colour_near(img, col + 3, row - 3, c, 0) for c in colours) and
            colour_near(img, col - 3, row + 3, BACKGROUND, 0))


def drag(start, end, steps=12, button=1):
    xdotool("mousemove", start[0], start[1])
    time.sleep(0.1)
    xdotool("mousedown", button)
    for i in range(1, steps + 1):
        xdotool("mousemove", start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
        time.sleep(0.03)
    xdotool("mouseup", button)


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


def check_drawn(img, canvas, failures):
    for name, (x, y) in BOXES.items():
        check(body_shown(img, canvas, x, y), "drawn: box %s at %s" % (name, canvas.at(x, y)), failures)
    # Ports: Value's output below it, the host's first input above its input box.
    col, row = canvas.at(-200 + SPACING / 2, 100 - SPACING / 2)
    check(colour_near(img, col, row, PORT, 0), "drawn: Value's output port", failures)
    col, row = canvas.at(0 + SPACING / 2, -150 + BOX_HEIGHT + SPACING / 2)
    check(colour_near(img, col, row, PORT, 0), "drawn: the host's first input port", failures)
    # The radar: its outline 10 inside the bottom right corner, 40 square.
    right, bottom = canvas.left + canvas.width, canvas.top + canvas.height
    check(colour_near(img, right - 10, bottom - 30, RADAR) and colour_near(img, right - 50, bottom - 30, RADAR) and
          colour_near(img, right - 30, bottom - 10, RADAR) and colour_near(img, right - 30, bottom - 50, RADAR),
          "drawn: radar outline", failures)
    check(not colour_near(img, right - 30, bottom - 5, RADAR, 2), "drawn: nothing below the radar", failures)
    inside = img[bottom - 49:bottom - 10, right - 49:right - 10]
    check(bool(np.any(np.all(inside == np.array(CONTENT, dtype=np.uint8), axis=2))), "drawn: radar content",
          failures)


def main():
    p = argparse.ArgumentParser()
    for name in ("auhost", "vorbelctl", "bundle", "work"):
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "config"))
    skins = os.path.join(work, "data", "Kestro", "Vorbel", "Skins", "flat")
    os.makedirs(skins)
    shutil.copy(os.path.join(HERE, "patchbay", "skin"), os.path.join(skins, "skin"))
    with open(os.path.join(work, "config", "com.kestro.vorbel.conf"), "w") as f:
        f.write("Application.skinName=s:flat\nGL.antialiasedlines=i:0\nGL.cableSteps=i:1\n")
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"), LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11",
               NO_AT_BRIDGE="1")
    layout = os.path.join(HERE, "patchbay", "patch.vorbel")
    state = os.path.join(work, "state.plist")
    failures = []
    proc = subprocess.Popen([args.auhost, "edit", args.bundle, "--flavour", "effect", "--layout", layout,
                             "--save-state", state, "--quit-after", "240"],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        m = EDITOR.match(proc.stdout.readline().strip())
        check(m is not None, "edit: no editor window line", failures)
        if not m:
            return finish(failures)
        xid, width, height, left, top = int(m.group(1), 16), *(int(m.group(i)) for i in range(2, 6))
        img, ok = wait_for(work, "first", lambda i: find_canvas(i, left, top, width, height) is not None)
        canvas = find_canvas(img, left, top, width, height)
        check(canvas is not None, "edit: no patchbay in the editor", failures)
        if canvas is None:
            return finish(failures)
        img, ok = wait_for(work, "first", lambda i: body_shown(i, canvas, *BOXES["Value"]))
        check_drawn(img, canvas, failures)

        # Link: Value's output to the host's first input.
        out = canvas.at(-200 + SPACING / 2, 100 - SPACING / 2)
        into = canvas.at(0 + SPACING / 2, -150 + BOX_HEIGHT + SPACING / 2)
        drag(out, into)
        # Straight: from the output's bottom middle to the input's top middle.
        mid = canvas.at((-200 + 5 + 5) / 2, ((100 - SPACING) + (-150 + BOX_HEIGHT + SPACING)) / 2)
        img, ok = wait_for(work, "linked", lambda i: colour_near(i, mid[0], mid[1], CABLE))
        check(ok, "link: the cable is drawn at %s" % (mid,), failures)

        # Move: Mover by (+40, +30) pixels at zoom 1.
        grab = canvas.at(150 + 5, 150 + 10)
        drag(grab, (grab[0] + 40, grab[1] + 30))
        img, ok = wait_for(work, "moved", lambda i: body_shown(i, canvas, 190, 120))
        check(ok, "move: the box is drawn at its new place", failures)

        # Pan: a middle drag moves the view 1:1 at zoom 1.
        start = canvas.at(-300, -250)
        drag(start, (start[0] + 60, start[1] + 20), button=2)
        canvas.pan = (60.0, -20.0)
        img, ok = wait_for(work, "panned", lambda i: body_shown(i, canvas, *BOXES["Value"]))
        check(ok, "pan: Value drawn 60 right and 20 down", failures)

        # Radar: a click in it re-centres the view.
        W, H = canvas.width, canvas.height
        rx0, ry0 = (W - 50 - W / 2), (10 - H / 2)
        w = h = 40
        col, row = W - 20, H - 25
        cx, cy = col - W / 2, (H - row) - H / 2
        canvas.pan = (canvas.pan[0] + int(int(w // 2 + rx0) - cx) * (W / w),
                      canvas.pan[1] + int(int(h // 2 + ry0) - cy) * (H / h))
        xdotool("mousemove", canvas.left + col, canvas.top + row)
        xdotool("click", 1)
        img, ok = wait_for(work, "recentred", lambda i: body_shown(i, canvas, *BOXES["Value"]))
        check(ok, "radar: Value drawn at pan %s" % (canvas.pan,), failures)

        # Zoom: one wheel notch up over empty space.
        empty = (canvas.left + 20, canvas.top + 20)
        xdotool("mousemove", empty[0], empty[1])
        xdotool("click", 4)
        canvas.zoom = 1.1
        img, ok = wait_for(work, "zoomed", lambda i: body_shown(i, canvas, *BOXES["Value"]))
        check(ok, "zoom: Value drawn at zoom 1.1 about the centre", failures)

        # Right press: the box under the pointer becomes the only selection.
        for name, modifiers in (("Value", []), ("Mover", ["shift"])):
            x, y = BOXES[name] if name != "Mover" else (190, 120)
            col, row = canvas.at(x + 10, y + 10)
            xdotool("mousemove", col, row)
            for key in modifiers:
                xdotool("keydown", key)
            xdotool("click", 1)
            for key in modifiers:
                xdotool("keyup", key)
        xdotool("mousemove", *empty)
        img, ok = wait_for(work, "two-selected", lambda i: body_shown(i, canvas, *BOXES["Value"], (SELECTED,)) and
                           body_shown(i, canvas, 190, 120, (SELECTED,)))
        check(ok, "select: a click and a Shift-click select two boxes", failures)
        col, row = canvas.at(BOXES["Host out"][0] + 10, BOXES["Host out"][1] + 10)
        xdotool("mousemove", col, row)
        time.sleep(0.2)
        before = visible_windows()
        xdotool("click", 3)
        # The release opens the module menu; Escape closes it once it is up.
        check(wait_until(lambda: visible_windows() - before, 60), "select: the right press opened no menu", failures)
        xdotool("key", "Escape")
        wait_until(lambda: not (visible_windows() - before), 60)
        xdotool("mousemove", *empty)
        img, ok = wait_for(work, "right-pressed", lambda i: body_shown(i, canvas, *BOXES["Host out"], (SELECTED,)) and
                           body_shown(i, canvas, *BOXES["Value"], (BODY,)) and
                           body_shown(i, canvas, 190, 120, (BODY,)) and
                           body_shown(i, canvas, *BOXES["Host in"], (BODY,)))
        check(ok, "select: a right press selects only the box under the pointer", failures)

        check(send_close_request(xid), "close: no X display", failures)
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    check(proc.returncode == 0, "edit: exit %s: %s" % (proc.returncode, proc.stderr.read()), failures)
    if failures:
        return finish(failures)
    text = saved_layout(args, state, work)
    links = re.findall(r"<Link [^>]*>", text)
    check(len(links) == 1 and 'producerId="UID_102"' in links[0] and 'producerChannel="0"' in links[0] and
          'listenerId="UID_101"' in links[0] and 'listenerChannel="0"' in links[0], "saved: %r" % links, failures)
    mover = re.search(r'id="UID_103".*?<Geometry ([^>]*)/>', text, re.S)
    geometry = dict(re.findall(r'(\w+)="([^"]*)"', mover.group(1))) if mover else {}
    check(geometry and [float(geometry[k]) for k in "xywh"] == [190, 120, 90, 40], "saved: Mover %r" % geometry,
          failures)
    zoom = re.search(r'<VorbelGroup id="UID_100"[^>]*zoom="([^"]*)"', text)
    check(zoom is not None and abs(float(zoom.group(1)) - 1.1) < 1e-6, "saved: zoom %r" % (zoom and zoom.group(1)),
          failures)
    # The cable carries the value to the host's first output.
    silence = os.path.join(work, "in.wav")
    write_wav_float32(silence, 44100, np.zeros((4410, 2)))
    rendered = os.path.join(work, "out.wav")
    r = subprocess.run([args.auhost, "render", args.bundle, "--flavour", "effect", "--state", state, "--in", silence,
                        "--out", rendered], env=env, capture_output=True, text=True, timeout=120)
    check(r.returncode == 0, "render: %s" % r.stderr, failures)
    if r.returncode == 0:
        _, data, _, _ = read_wav(rendered)
        first = np.asarray(data)[len(data) // 2:, 0]
        check(np.allclose(first, 0.375, atol=1e-6), "render: first output %s" % first[:4], failures)
    return finish(failures)


def finish(failures):
    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
