#!/usr/bin/env python3
"""The windows of hosted VST2 plug-ins through `auhost edit` on an X display
(run under xvfb-run, a 1600 x 1000 screen). A layout whose module window was
open when saved opens it again with the editor.

Cases, each a run of its own in a private home folder:
- editor: 3BandEQ's own view is a child X window of our window's panel, the
  screenshot shows it, a real drag on its Low fader changes parameter 0 in
  the state saved at the end, and a close request to our window takes the
  plug-in's view down (effEditClose) while the session goes on;
- generic: MaFreeverb, which has no view of its own, gets the generic
  window with one row per parameter, shown in the screenshot.
"""

import argparse
import ctypes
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
from editor_e2e import steady, viewable, wait_for  # noqa: E402
from screen import capture, run_case, work_dir  # noqa: E402

TREE_LINE = re.compile(r'^(\s*)(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)):\s*\(([^)]*)\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)')


def check(cond, message, failures):
    print(("ok   " if cond else "FAIL ") + message)
    if not cond:
        failures.append(message)


class Session:
    def __init__(self, args, work):
        self.args, self.work = args, work
        os.makedirs(os.path.join(work, "config"), exist_ok=True)
        # Only the installed plug-ins, not whatever a user folder holds; the
        # editor's palette drawer stays closed, as it would stand over the
        # plug-in's window right of the editor.
        with open(os.path.join(work, "config", "com.kestro.vorbel.conf"), "w") as f:
            f.write("VST.path=s:/usr/lib/lxvst\nPalette.shown=i:0\n")
        self.env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                        XDG_DATA_HOME=os.path.join(work, "data"), LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11",
                        NO_AT_BRIDGE="1")
        headless = dict(self.env)
        headless.pop("DISPLAY", None)
        subprocess.run([args.vorbelctl, "plugins", "vst2", "--rescan"], env=headless, capture_output=True,
                       timeout=300, check=True)

    def layout(self, example, uid):
        """The example with the module's window open, as a layout saved so."""
        with open(os.path.join(self.args.examples, example), encoding="latin-1") as f:
            text = f.read()
        text, n = re.subn(r'(<Vorbel id="%s"[^>]*>\s*<Geometry[^>]*/>)' % uid,
                          r'\1<GUI hidden="false"><Geometry x="900" y="100" w="0" h="0"/></GUI>', text)
        assert n == 1, example
        path = os.path.join(self.work, example)
        with open(path, "w", encoding="latin-1") as f:
            f.write(text)
        return path

    def start(self, layout, seconds, *extra):
        cmd = [self.args.auhost, "edit", self.args.bundle, "--flavour", "effect", "--layout", layout,
               "--quit-after", str(seconds), *extra]
        return subprocess.Popen(cmd, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def tree():
    """Every X window: (xid, name, class, w, h, absolute x, y, parent xid)."""
    # A window that goes while xwininfo walks the tree fails the walk: again.
    for _ in range(20):
        r = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True)
        if r.returncode == 0:
            break
        time.sleep(0.1)
    out = r.stdout
    found, stack = [], []
    for line in out.splitlines():
        m = TREE_LINE.match(line)
        if not m:
            continue
        depth = len(m.group(1))
        while stack and stack[-1][0] >= depth:
            stack.pop()
        parent = stack[-1][1] if stack else 0
        xid = int(m.group(2), 16)
        found.append(dict(xid=xid, name=m.group(3) or "", cls=m.group(4), w=int(m.group(5)), h=int(m.group(6)),
                          x=int(m.group(9)), y=int(m.group(10)), parent=parent))
        stack.append((depth, xid))
    return found


def plugin_views(windows):
    """3BandEQ's editor view: unnamed (its About box is a named window of
    its own)."""
    return [w for w in windows if "DISTRHO-3 Band EQ" in w["cls"] and not w["name"] and w["w"] > 100]


def screenshot(path):
    return capture(path)


def send_close_request(xid):
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = xid
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, xid, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def saved_parameters(state, uid):
    with open(state, "rb") as f:
        chunk = plistlib.load(f)["VorbelData"]
    text = zlib.decompress(chunk[8:]).decode("latin-1")
    start = text.index('<Vorbel id="%s"' % uid)
    module = text[start:text.index("</Vorbel>", start)]
    return {int(i): float(v) for i, v in re.findall(r'<Parameter id="(-?\d+)"[^>]*>([^<]*)<', module)}


def case_editor(args, failures):
    work = work_dir("vst2win-editor-")
    session = Session(args, work)
    state = os.path.join(work, "state.plist")
    # The session ends by a signal once every step is seen (the limit only
    # stops a hung run): a loaded machine may take long over each.
    proc = session.start(session.layout("vst2-3bandeq.vorbel", "UID_102"), 240, "--save-state", state)
    try:
        view = wait_for(lambda: plugin_views(tree()), 60)
        check(bool(view), "editor: the plug-in's view window exists", failures)
        if not view:
            return

        def placed():
            # The view is put into its parent after it appears, in our
            # window made before it is shown at its place (xwininfo lists
            # windows not mapped yet).
            listed = tree()
            windows = {w["xid"]: w for w in listed}
            views = plugin_views(listed)
            panel = windows.get(views[0]["parent"]) if views else None
            frame = windows.get(panel["parent"]) if panel else None
            return (views[0], panel, frame) if frame and frame["name"] == "3BandEQ_0" and viewable(frame["xid"]) \
                else None

        wait_for(placed, 60)
        view, panel, frame = steady(placed, 60, 0.5) or (view[0], None, None)
        if not (panel and frame):
            print(subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout)
        check(bool(panel) and bool(frame) and panel["y"] - frame["y"] >= 50 and frame["name"] == "3BandEQ_0",
              "editor: its parent is the panel of our window 3BandEQ_0: %s / %s" % (panel, frame), failures)
        if not (panel and frame):
            return
        check(view["x"] == panel["x"] and view["y"] == panel["y"] and (view["w"], view["h"]) == (panel["w"], panel["h"]),
              "editor: the panel is sized to the view %dx%d" % (view["w"], view["h"]), failures)
        shot = {}

        def view_drawn():
            shot["img"] = img = screenshot(os.path.join(work, "editor.png"))
            region = img[view["y"]:view["y"] + view["h"], view["x"]:view["x"] + view["w"]].astype(int)
            return region.std() > 10 and region.sum() > 0

        check(bool(wait_for(view_drawn, 60)), "editor: the screenshot shows the plug-in's view", failures)
        img = shot["img"]
        check(img[view["y"] + view["h"] + 20, view["x"] + view["w"] + 20].sum() == 0,
              "editor: bare root window beside it", failures)
        drawn = steady(lambda: screenshot(os.path.join(work, "editor.png"))[
            view["y"]:view["y"] + view["h"], view["x"]:view["x"] + view["w"]], 30)
        # The Low fader's knob (the layout sets 0.25) dragged upwards.
        x, y = view["x"] + 81, view["y"] + 180
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1", "sleep", "0.2", "mousemove",
                        str(x), str(y - 20), "sleep", "0.2", "mousemove", str(x), str(y - 50), "sleep", "0.2",
                        "mouseup", "1"], check=True, timeout=20)
        # The view draws the fader where the drag left it.
        wait_for(lambda: not np.array_equal(screenshot(os.path.join(work, "editor-dragged.png"))[
            view["y"]:view["y"] + view["h"], view["x"]:view["x"] + view["w"]], drawn), 30)
        send_close_request(frame["xid"])
        gone = wait_for(lambda: not plugin_views(tree()), 60)
        check(bool(gone), "editor: closing our window takes the plug-in's view down", failures)
        check(proc.poll() is None, "editor: the session goes on after the window closed", failures)
        proc.send_signal(signal.SIGINT)
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
    check(proc.returncode == 0, "editor: exit %s: %s" % (proc.returncode, proc.stderr.read()[-2000:]), failures)
    values = saved_parameters(state, "UID_102")
    check(values.get(0, 0.25) > 0.3 and abs(values.get(1, 0) - 0.75) < 1e-6,
          "editor: the drag set parameter 0 only: %s" % values, failures)


def case_generic(args, failures):
    work = work_dir("vst2win-generic-")
    session = Session(args, work)
    # The session ends by a signal once the window is seen drawn, however
    # long a loaded machine takes (the limit only stops a hung run).
    proc = session.start(session.layout("vst2-mafreeverb.vorbel", "UID_102"), 240)
    try:
        # Shown at its place (xwininfo lists windows not mapped yet).
        shown = lambda: [w for w in tree() if w["name"].startswith("MaFreeverb") and w["w"] > 100  # noqa: E731
                         and viewable(w["xid"])]
        frame = wait_for(shown, 60) and steady(shown, 60, 0.5)
        check(bool(frame), "generic: our window of MaFreeverb exists", failures)
        if frame:
            frame = frame[0]

            def drawn():
                img = screenshot(os.path.join(work, "generic.png"))
                region = img[frame["y"]:frame["y"] + frame["h"], frame["x"]:frame["x"] + frame["w"]].astype(int)
                # Bars, then four rows of controls: no flat colour.
                return region.std() > 10

            check(frame["h"] > 150 and wait_for(drawn, 60), "generic: the window shows %dx%d" % (frame["w"], frame["h"]),
                  failures)
        proc.send_signal(signal.SIGINT)
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
    check(proc.returncode == 0, "generic: exit %s" % proc.returncode, failures)
    log = "\n".join(open(p, errors="replace").read() for p in
                    subprocess.run(["find", work, "-name", "*.log"], capture_output=True, text=True).stdout.split())
    check("generic window rows: 4" in log, "generic: four rows (log)", failures)


def main():
    p = argparse.ArgumentParser()
    for name in ("auhost", "vorbelctl", "bundle", "examples"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--case", choices=["editor", "generic"], required=True)
    args = p.parse_args()
    libraries = {"editor": "/usr/lib/vst/3BandEQ-vst.so", "generic": "/usr/lib/vst/MaFreeverb-vst.so"}
    if not os.path.exists(libraries[args.case]):
        print("skip: %s is not installed" % libraries[args.case])
        return 0
    return 1 if run_case({"editor": case_editor, "generic": case_generic}[args.case], args) else 0


if __name__ == "__main__":
    sys.exit(main())
