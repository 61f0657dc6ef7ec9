#!/usr/bin/env python3
"""The OSC windows of the editor through `auhost edit` on an X display (run
under xvfb-run, a 1600 x 1000 screen), with the server on 127.0.0.1.

VORBEL_SHOW_WINDOWS opens the monitor and the server window beside the
editor. A real click ticks "Enable Monitoring"; then `oscsend` sends one
message that reaches a method and one that reaches none: the screenshot
(read back from the X server) shows text in the incoming and the
non-processed panes and none in the outgoing one. The screenshots stay in
--work for people to look at.
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_e2e import steady, wait_for  # noqa: E402
from screen import capture  # noqa: E402

# Client rectangles of the monitor's panes (x0, y0, x1, y1) in its 500 x 600
# window and of its check box, as the window lays them out.
PANES = {"incoming": (14, 30, 488, 176), "outgoing": (14, 220, 488, 366), "non-processed": (14, 410, 488, 556)}
CHECK_BOX = (17, 583)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def screenshot(path):
    return capture(path)


def window_geometry(title, deadline):
    while time.time() < deadline:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                           capture_output=True, text=True)
        for wid in r.stdout.split():
            g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True)
            values = dict(line.split("=", 1) for line in g.stdout.split() if "=" in line)
            if int(values.get("WIDTH", "0")) > 100:
                return {k: int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")}
        time.sleep(0.2)
    return None


def dark(image, geometry, rect):
    x0, y0, x1, y1 = rect
    area = image[geometry["Y"] + y0:geometry["Y"] + y1, geometry["X"] + x0:geometry["X"] + x1]
    return int((area.max(axis=2) < 100).sum())


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--auhost", required=True)
    p.add_argument("--bundle", required=True)
    p.add_argument("--layout", required=True)
    p.add_argument("--work", required=True)
    args = p.parse_args()
    if not os.environ.get("DISPLAY"):
        print("needs a display: run under xvfb-run")
        return 1
    for tool in ("oscsend", "xdotool", "import"):
        if not shutil.which(tool):
            print(f"missing {tool}")
            return 1
    os.makedirs(args.work, exist_ok=True)
    home = tempfile.mkdtemp(prefix="osc-windows-")
    port = free_port()
    config = os.path.join(home, "config")
    os.makedirs(config)
    with open(os.path.join(config, "com.kestro.vorbel.conf"), "w") as f:
        f.write(f"OSC.server=i:1\nOSC.serverPortPlugin=i:{port}\n")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, "data"),
               LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11", NO_AT_BRIDGE="1",
               VORBEL_SHOW_WINDOWS="OSCMonitorGUI,OSCGUI")
    host = subprocess.Popen([args.auhost, "edit", args.bundle, "--flavour", "effect", "--layout", args.layout,
                             "--quit-after", "240"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    failures = []

    def check(cond, message):
        if not cond:
            failures.append(message)
            print("FAIL:", message)

    try:
        deadline = time.time() + 60
        monitor = window_geometry("OSC Monitor", deadline)
        server = window_geometry("OSC Server", deadline)
        check(monitor is not None, "the monitor window is on the display")
        check(server is not None, "the server window is on the display")
        if monitor is None:
            return 1
        # The monitor once drawn and still.
        before = steady(lambda: (lambda img: img if dark(img, monitor, (0, 0, monitor["WIDTH"], 20)) < 2000 else None)(
            screenshot(os.path.join(args.work, "osc-windows-before.png"))), 60, 0.5)
        if before is None:
            before = screenshot(os.path.join(args.work, "osc-windows-before.png"))
        for name, rect in PANES.items():
            check(dark(before, monitor, rect) < 40, f"the {name} pane starts empty")

        # Monitoring is off at start: this line must not show. Nothing shows
        # when it has been taken, so it gets a while.
        subprocess.run(["oscsend", "127.0.0.1", str(port), "/Early", "i", "1"], check=True)
        time.sleep(1.0)
        box = (CHECK_BOX[0] - 8, CHECK_BOX[1] - 8, CHECK_BOX[0] + 8, CHECK_BOX[1] + 8)
        subprocess.run(["xdotool", "mousemove", "--sync", str(monitor["X"] + CHECK_BOX[0]),
                        str(monitor["Y"] + CHECK_BOX[1]), "click", "1"], check=True)
        def area(img):
            return img[monitor["Y"] + box[1]:monitor["Y"] + box[3], monitor["X"] + box[0]:monitor["X"] + box[2]]
        ticked = wait_for(lambda: not np.array_equal(area(screenshot(os.path.join(args.work, "osc-windows-ticked.png"))),
                                                     area(before)), 60)
        check(ticked, "Enable Monitoring shows its tick")
        subprocess.run(["oscsend", "127.0.0.1", str(port), "/Gain/Value", "f", "0.25"], check=True)
        subprocess.run(["oscsend", "127.0.0.1", str(port), "/Nowhere", "i", "3"], check=True)
        after = wait_for(lambda: (lambda img: img if dark(img, monitor, PANES["incoming"]) > 150 and
                                  dark(img, monitor, PANES["non-processed"]) > 150 else None)(
            screenshot(os.path.join(args.work, "osc-windows-after.png"))), 60)
        if after is None:
            after = screenshot(os.path.join(args.work, "osc-windows-after.png"))
        check(dark(after, monitor, PANES["incoming"]) > 150, "the incoming pane shows the /Gain/Value line")
        check(dark(after, monitor, PANES["non-processed"]) > 150, "the non-processed pane shows the /Nowhere line")
        check(dark(after, monitor, PANES["outgoing"]) < 40, "nothing was sent")
        # One line each: the early message stayed out.
        for name in ("incoming", "non-processed"):
            x0, y0, x1, y1 = PANES[name]
            rows = np.where((after[monitor["Y"] + y0:monitor["Y"] + y1, monitor["X"] + x0:monitor["X"] + x1]
                             .max(axis=2) < 100).any(axis=1))[0]
            check(len(rows) > 0 and rows.max() - rows.min() < 20, f"the {name} pane shows one line")
    finally:
        host.terminate()
        try:
            out, err = host.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            host.kill()
            out, err = host.communicate()
    check(host.returncode == 0, f"auhost edit ended cleanly ({host.returncode}): {err.strip()[-300:]}")
    shutil.rmtree(home, ignore_errors=True)
    print("1 passed, 0 failed" if not failures else f"0 passed, 1 failed")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
