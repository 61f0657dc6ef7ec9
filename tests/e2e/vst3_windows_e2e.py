#!/usr/bin/env python3
"""The editor window of a hosted VST3 plug-in (Debian's ZamEQ2) through
`auhost edit` on an X display (run under xvfb-run, a 1600 x 1000 screen).
A layout whose module window was open when saved opens it again.

Checks: the plug-in's view is a child X window of our window's panel, the
window is the view's height plus 70 for the bars, the view registered a
timer on our run loop and the screenshot shows it; a real drag on its
Master slider reaches the module's parameter (performEdit) and the saved
state; a close request to our window takes the view down (removed and
release) while the session goes on.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from editor_e2e import steady, viewable, wait_for  # noqa: E402
from vst2_windows_e2e import check, saved_parameters, screenshot, send_close_request, tree  # noqa: E402


def zam_views(windows):
    return [w for w in windows if "ZamEQ2" in w["cls"] and w["w"] > 100]


def main():
    p = argparse.ArgumentParser()
    for name in ("auhost", "vorbelctl", "bundle", "examples"):
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    if not os.path.isdir("/usr/lib/vst3/ZamEQ2.vst3"):
        print("skip: zam-plugins is not installed")
        return 0
    failures = []
    work = tempfile.mkdtemp(prefix="vst3win-")
    os.makedirs(os.path.join(work, "config"), exist_ok=True)
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"), LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11",
               NO_AT_BRIDGE="1")
    headless = dict(env)
    headless.pop("DISPLAY", None)
    subprocess.run([args.vorbelctl, "plugins", "vst3", "--rescan"], env=headless, capture_output=True, timeout=300,
                   check=True)
    with open(os.path.join(args.examples, "vst3-zameq2.vorbel"), encoding="latin-1") as f:
        text = f.read()
    text, n = re.subn(r'(<Vorbel id="UID_102"[^>]*>\s*<Geometry[^>]*/>)',
                      r'\1<GUI hidden="false"><Geometry x="900" y="100" w="0" h="0"/></GUI>', text)
    assert n == 1
    layout = os.path.join(work, "zameq2.vorbel")
    with open(layout, "w", encoding="latin-1") as f:
        f.write(text)
    state = os.path.join(work, "state.plist")
    # The session ends by a signal once every step is seen (the limit only
    # stops a hung run): a loaded machine may take long over each.
    proc = subprocess.Popen([args.auhost, "edit", args.bundle, "--flavour", "effect", "--layout", layout,
                             "--quit-after", "240", "--save-state", state], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        view = wait_for(lambda: zam_views(tree()), 60)
        check(bool(view), "the plug-in's view window exists", failures)
        if not view:
            return 1

        def placed():
            # The view is put into its parent after it appears, in our
            # window made (at 0, 0) before it is shown at its place.
            listed = tree()
            windows = {w["xid"]: w for w in listed}
            views = zam_views(listed)
            panel = windows.get(views[0]["parent"]) if views else None
            frame = windows.get(panel["parent"]) if panel else None
            # xwininfo lists windows not mapped yet.
            return (views[0], panel, frame) if frame and frame["name"] == "ZamEQ2_0" and viewable(frame["xid"]) \
                else None

        wait_for(placed, 60)
        view, panel, frame = steady(placed, 60, 0.5) or (view[0], None, None)
        check(bool(panel) and bool(frame) and frame["name"] == "ZamEQ2_0" and panel["y"] - frame["y"] >= 50,
              "its parent is the panel of our window ZamEQ2_0: %s / %s" % (panel, frame), failures)
        if not (view and panel and frame):
            return 1
        check(frame["h"] == view["h"] + 70, "the window is the view's height + 70: %d / %d" % (frame["h"], view["h"]),
              failures)

        def view_image():
            img = screenshot(os.path.join(work, "editor.png"))
            return img[view["y"]:view["y"] + view["h"], view["x"]:view["x"] + view["w"]].astype(int)

        region = wait_for(lambda: (lambda r: r if r.std() > 10 else None)(view_image()), 60)
        check(region is not None, "the screenshot shows the plug-in's view", failures)
        drawn = steady(view_image, 30)
        # The Master slider's knob (0 dB at first) dragged to the right.
        x, y = view["x"] + 263, view["y"] + 209
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1", "sleep", "0.2", "mousemove",
                        str(x + 15), str(y), "sleep", "0.2", "mousemove", str(x + 30), str(y), "sleep", "0.2",
                        "mouseup", "1"], check=True, timeout=20)
        # The view draws the knob where the drag left it.
        wait_for(lambda: not np.array_equal(view_image(), drawn), 30)
        send_close_request(frame["xid"])
        gone = wait_for(lambda: not zam_views(tree()), 60)
        check(bool(gone), "closing our window takes the plug-in's view down", failures)
        check(proc.poll() is None, "the session goes on after the window closed", failures)
        proc.send_signal(signal.SIGINT)
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    check(proc.returncode == 0, "exit %s: %s" % (proc.returncode, proc.stderr.read()[-2000:]), failures)
    log = "\n".join(open(path, errors="replace").read() for path in
                    subprocess.run(["find", work, "-name", "*.log"], capture_output=True, text=True).stdout.split())
    check("VST3 run loop: timer every" in log, "the view registered a timer on our run loop", failures)
    ticks = [int(t) for t in re.findall(r"view closed after (\d+) run loop timer ticks", log)]
    check(bool(ticks) and ticks[0] > 0, "its timer ticked on our run loop: %s" % ticks, failures)
    values = saved_parameters(state, "UID_102")
    check(abs(values.get(13, 0.6) - 0.6) > 1e-3 and abs(values.get(3, 0) - 0.8) < 1e-6,
          "the drag reached Master Gain (13) only: %s" % values, failures)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)  # kept for a look when something failed
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
