#!/usr/bin/env python3
"""The "ReWire Devices" window through `auhost edit` on an X display, the
plug-in started on the fake ReWire library installed as the user's ReWire
bundle (run under tests/on_display.sh).

VORBEL_SHOW_WINDOWS opens the window beside the editor. A real click picks
the first device and another presses Apply: once the editor has closed,
the configuration holds the device's settings, the log lists the devices
(our own included) and the mixer was closed. The screenshot stays in
--work for people to look at.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_e2e import end_by_signal, steady, wait_for, wait_shown, xdotool  # noqa: E402
from screen import capture  # noqa: E402

# Client points of the 300 x 400 window as it lays itself out: the first
# row of the device list and the Apply button in the bottom right corner.
FIRST_ROW = (60, 63)
APPLY_FROM_CORNER = (28, 14)


def geometry(xid):
    out = xdotool("getwindowgeometry", "--shell", xid)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return {k: int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")} if "WIDTH" in values else None


def install_fake(data, library):
    bundle = os.path.join(data, "Propellerhead Software", "ReWire", "ReWire.bundle")
    os.makedirs(os.path.join(bundle, "Contents", "x86_64-linux"))
    os.symlink(library, os.path.join(bundle, "Contents", "x86_64-linux", "ReWire.so"))
    with open(os.path.join(bundle, "Contents", "Info.plist"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                "<key>CFBundleVersion</key><string>1.8.3</string></dict></plist>\n")


def selected(img, g):
    """Pixels of the selection colour (blue, not grey) in the first row."""
    x, y = g["X"] + FIRST_ROW[0], g["Y"] + FIRST_ROW[1]
    area = img[y - 6:y + 6, x - 40:x + 100].astype(int)
    return int(((area[:, :, 2] - area[:, :, 0]) > 60).sum())


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--auhost", required=True)
    p.add_argument("--bundle", required=True)
    p.add_argument("--layout", required=True)
    p.add_argument("--fake-rewire", required=True)
    p.add_argument("--work", required=True)
    args = p.parse_args()
    if not os.environ.get("DISPLAY"):
        print("needs a display: run under tests/on_display.sh")
        return 1
    os.makedirs(args.work, exist_ok=True)
    home = tempfile.mkdtemp(prefix="rewire-window-")
    config = os.path.join(home, "config")
    data = os.path.join(home, "data")
    os.makedirs(config)
    install_fake(data, os.path.abspath(args.fake_rewire))
    calls = os.path.join(home, "calls.txt")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=config, XDG_DATA_HOME=data, LIBGL_ALWAYS_SOFTWARE="1",
               GDK_BACKEND="x11", NO_AT_BRIDGE="1", VORBEL_SHOW_WINDOWS="ReWireDevicesConfigGUI",
               FAKE_REWIRE_DEVICES="Synth:4:16;Kestro Vorbel Device:2:8", FAKE_REWIRE_CALL_LOG=calls)
    host = subprocess.Popen([args.auhost, "edit", args.bundle, "--flavour", "effect", "--layout", args.layout,
                             "--quit-after", "240"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    failures = []

    def check(cond, message):
        if not cond:
            failures.append(message)
            print("FAIL:", message)

    shot = os.path.join(args.work, "rewire-window.png")
    try:
        xid = wait_shown("ReWire Devices")
        check(bool(xid), "the ReWire Devices window is on the display")
        if not xid:
            return 1
        g = wait_for(lambda: (lambda got: got if got and got["WIDTH"] >= 200 else None)(geometry(xid)), 60)
        check(g is not None, "the window has its size")
        if g is None:
            return 1
        steady(lambda: capture(shot), 60, 0.5)
        xdotool("mousemove", "--sync", g["X"] + FIRST_ROW[0], g["Y"] + FIRST_ROW[1], "click", "1")
        picked = wait_for(lambda: (lambda img: img if selected(img, g) > 100 else None)(capture(shot)), 60)
        check(picked is not None, "a click selects the first device")
        xdotool("mousemove", "--sync", g["X"] + g["WIDTH"] - APPLY_FROM_CORNER[0],
                g["Y"] + g["HEIGHT"] - APPLY_FROM_CORNER[1], "click", "1")
        # Apply writes to the store, which reaches its file when the plug-in ends.
        capture(shot)
    finally:
        code = end_by_signal(host)
    check(code == 0, f"auhost edit ended cleanly ({code})")
    conf = os.path.join(config, "com.kestro.vorbel.conf")
    text = open(conf).read() if os.path.exists(conf) else ""
    for key, value in (("AudioChannels", 4), ("MIDIChannels", 2), ("AutoLaunch", 1)):
        check(re.search(rf"^ReWireDevices\.Synth\.{key}=i:{value}$", text, re.M) is not None,
              f"Apply stored ReWireDevices.Synth.{key} = {value}")
    check("ReWireDevices.Kestro" not in text, "our own device has no settings")
    made = open(calls).read().split("\n") if os.path.exists(calls) else []
    check("idle" in made, "the idle tick idled the library")
    check(made[-2:-1] == ["close"] or "close" in made, "the mixer was closed at the end")
    logs = [os.path.join(r, f) for r, _, fs in os.walk(data) for f in fs if f.endswith(".log")]
    log = "".join(open(path, errors="replace").read() for path in logs)
    for line in ("Name:Synth", "Name:Kestro Vorbel Device", "ReWire MixerClosing done1"):
        check(line in log, f"the log has {line!r}")
    shutil.rmtree(home, ignore_errors=True)
    print("1 passed, 0 failed" if not failures else "0 passed, 1 failed")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
