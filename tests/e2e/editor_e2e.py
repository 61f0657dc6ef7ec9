#!/usr/bin/env python3
"""The plug-in's editor through `auhost edit` on an X display (run under
xvfb-run, a 1600 x 1000 screen).

Cases, each a run of its own in a private home folder:
- size: the editor's window is 800 x 600, or 1000 x 700 with the two
  MainWindow.pluginMode keys; the screenshot (read back from the X server)
  shows the patchbay's background there and the bare root window beside it;
- reenter: taking the view out of its window and in again builds a new
  editor; the process ends cleanly once (the plug-in's log);
- output: what edit renders with --out starts with what render gives for
  the same layout and input (edit loops the input); a save that fails
  keeps the WAV written before;
- close: the window manager's close request (WM_DELETE_WINDOW, sent here
  as a window manager would) reaches the host, which takes the editor down
  and ends cleanly;
- timed: a parameter set some time after the editor opened is in the
  state saved at the end;
- no display: a clear error and exit status 1;
- media: the tool bar's "Media" button shows the media pool window, its
  "Add file(s)" dialog loads a sound file made by sox into the Audio table
  (screenshot media-pool-edit.png beside the work folder's log), and a
  second press hides the window.
"""

import argparse
import ctypes
import glob
import os
import re
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reference import read_wav, write_wav_float32  # noqa: E402
from screen import capture, pixels, run_case, work_dir  # noqa: E402,F401  (pixels: for the other scripts too)

RATE = 44100
# The centre of the "Media" button in the editor's tool bar (File, Edit,
# Tools, Help, Delete, New, Open, Save, Undo, Redo, Parent, Parameters,
# Media, ...) with the default skin's fonts.
MEDIA_X = 617
# "background.color" of the default skin.
PATCHBAY_BACKGROUND = (48, 50, 56)
WINDOW = re.compile(r"^editor window 0x([0-9a-f]+) (\d+)x(\d+)\+(-?\d+)\+(-?\d+)$")


class Run:
    def __init__(self, args, work):
        self.args = args
        self.work = work

    def env(self, display=True):
        env = dict(os.environ)
        env.update(HOME=self.work, XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                   XDG_DATA_HOME=os.path.join(self.work, "data"),
                   LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        if not display:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
        return env

    def auhost(self, *extra, display=True):
        cmd = [self.args.auhost, extra[0], self.args.bundle, "--flavour", "effect", *extra[1:]]
        return subprocess.run(cmd, env=self.env(display), capture_output=True, text=True, timeout=120)

    def log_lines(self):
        logs = glob.glob(os.path.join(self.work, "data", "**", "*.log"), recursive=True)
        lines = []
        for path in logs:
            with open(path, errors="replace") as f:
                lines += f.read().splitlines()
        return lines


def windows(stdout):
    found = []
    for line in stdout.splitlines():
        m = WINDOW.match(line.strip())
        if m:
            found.append((int(m.group(1), 16), int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5))))
    return found


def check(cond, message, failures):
    if not cond:
        failures.append(message)
        print("FAIL:", message)


def case_size(args, failures):
    for config, want in ((None, (800, 600)), ((1000, 700), (1000, 700))):
        work = work_dir("editor-size-")
        run = Run(args, work)
        if config:
            os.makedirs(os.path.join(work, "config"), exist_ok=True)
            with open(os.path.join(work, "config", "com.kestro.vorbel.conf"), "w") as f:
                f.write("MainWindow.pluginModeWidth=i:%d\nMainWindow.pluginModeHeight=i:%d\n" % config)
        shot = os.path.join(work, "shot.png")
        r = run.auhost("edit", "--layout", args.layout, "--screenshot", shot, "--after", "1.5")
        check(r.returncode == 0, "size %s: exit %d: %s" % (want, r.returncode, r.stderr), failures)
        found = windows(r.stdout)
        check(len(found) == 1, "size %s: one window line in %r" % (want, r.stdout), failures)
        if not found:
            continue
        xid, w, h, x, y = found[0]
        check(xid != 0 and (w, h) == want, "size: window %s, wanted %s" % (found[0], want), failures)
        check("screenshot " + shot in r.stdout, "size: no screenshot line", failures)
        img = pixels(shot)
        check(img.shape[:2] == (1000, 1600), "screenshot of the 1600 x 1000 display: %s" % (img.shape,), failures)
        inside = img[y + h // 2, x + w // 2]
        beside = img[min(y + h + 20, 999), min(x + w + 20, 1599)]
        # The patchbay fills the editor: the default skin's background.
        check(tuple(inside) == PATCHBAY_BACKGROUND, "patchbay background shows in the window: %s" % inside,
              failures)
        check(beside.sum() == 0, "the bare root window beside it: %s" % beside, failures)
        # The window's own edge: the last column and row are the editor's
        # (its status row).
        check(img[y + h - 1, x + w - 1].sum() > 3 * 100 and img[y + h - 1, x + w].sum() == 0,
              "the window ends at %dx%d" % (w, h), failures)


def case_reenter(args, failures):
    work = work_dir("editor-reenter-")
    run = Run(args, work)
    r = run.auhost("edit", "--layout", args.layout, "--reenter-after", "0.5", "--quit-after", "1.5")
    check(r.returncode == 0, "reenter: exit %d: %s" % (r.returncode, r.stderr), failures)
    found = windows(r.stdout)
    check(len(found) == 2 and all(f[1:3] == (800, 600) for f in found),
          "reenter: two editors of 800 x 600: %r" % r.stdout, failures)
    lines = run.log_lines()
    exits = [line for line in lines if line.endswith("Vadadedidadu successful exit")]
    check(len(exits) == 1, "reenter: one clean exit in the log, found %d" % len(exits), failures)


def case_output(args, failures):
    work = work_dir("editor-out-")
    run = Run(args, work)
    t = np.arange(RATE // 2) / RATE
    signal = np.stack([0.5 * np.sin(2 * np.pi * 440 * t), 0.25 * np.sin(2 * np.pi * 220 * t)], axis=1)
    dry = os.path.join(work, "in.wav")
    write_wav_float32(dry, RATE, signal)
    rendered, edited = os.path.join(work, "render.wav"), os.path.join(work, "edit.wav")
    r = run.auhost("render", "--layout", args.layout, "--in", dry, "--out", rendered)
    check(r.returncode == 0, "output: render failed: %s" % r.stderr, failures)
    r = run.auhost("edit", "--layout", args.layout, "--in", dry, "--out", edited, "--quit-after", "1.2")
    check(r.returncode == 0, "output: edit failed: %s" % r.stderr, failures)
    if failures:
        return
    _, a, _, _ = read_wav(rendered)
    _, b, _, _ = read_wav(edited)
    check(len(b) > len(a), "output: edit ran past one pass of the input (%d, %d)" % (len(b), len(a)), failures)
    n = min(len(a), len(b))
    check(np.array_equal(a[:n], b[:n]), "output: edit's first pass equals render's", failures)
    # A state that cannot be saved fails the run, and the WAV of the run
    # before stays as it was.
    with open(edited, "rb") as f:
        before = f.read()
    lost = os.path.join(work, "no folder", "state.plist")
    r = run.auhost("edit", "--layout", args.layout, "--in", dry, "--out", edited, "--save-state", lost,
                   "--quit-after", "0.3")
    check(r.returncode == 1 and r.stderr.endswith("cannot write %s\n" % lost),
          "output: a failed save fails edit: %d %s" % (r.returncode, r.stderr), failures)
    with open(edited, "rb") as f:
        check(f.read() == before, "output: a failed edit keeps the WAV there before", failures)
    check(not [n for n in os.listdir(work) if n.endswith(".saving")], "output: nothing left beside", failures)


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


def send_close_request(xid):
    """WM_DELETE_WINDOW to the window, as a window manager's close box sends it."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        return False
    event = XEvent()
    event.client.type = 33  # ClientMessage
    event.client.window = xid
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, xid, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    return True


def case_close(args, failures):
    work = work_dir("editor-close-")
    run = Run(args, work)
    cmd = [args.auhost, "edit", args.bundle, "--flavour", "effect", "--layout", args.layout, "--quit-after", "60"]
    proc = subprocess.Popen(cmd, env=run.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        first = proc.stdout.readline()
        found = windows(first)
        check(len(found) == 1, "close: window line %r" % first, failures)
        if found:
            # The request is heeded once the window is on the screen.
            wait_for(lambda: viewable(found[0][0]), 60)
            check(send_close_request(found[0][0]), "close: no display for the request", failures)
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        failures.append("close: the close request did not end the session")
        return
    check(proc.returncode == 0, "close: exit %s: %s" % (proc.returncode, proc.stderr.read()), failures)
    exits = [line for line in run.log_lines() if line.endswith("Vadadedidadu successful exit")]
    check(len(exits) == 1, "close: one clean exit in the log", failures)


def case_timed(args, failures):
    work = work_dir("editor-timed-")
    run = Run(args, work)
    state = os.path.join(work, "state.plist")
    r = run.auhost("edit", "--layout", args.layout, "--set-param", "3=0.25@0.4", "--quit-after", "1.2",
                   "--save-state", state)
    check(r.returncode == 0, "timed: exit %d: %s" % (r.returncode, r.stderr), failures)
    r = run.auhost("load-state", "--in", state, display=False)
    check(r.returncode == 0, "timed: load-state: %s" % r.stderr, failures)
    line = [x for x in r.stdout.splitlines() if x.startswith("3 ")]
    check(bool(line) and float(line[0].split()[-1]) == 0.25, "timed: parameter 3 after load: %r" % line, failures)
    r = run.auhost("edit", "--layout", args.layout, "--set-param", "3=x@1", "--quit-after", "1")
    check(r.returncode == 2 and "--set-param" in r.stderr, "timed: a bad value is a usage error", failures)


def case_no_display(args, failures):
    run = Run(args, work_dir("editor-nodisplay-"))
    r = run.auhost("edit", "--layout", args.layout, "--quit-after", "1", display=False)
    check(r.returncode == 1 and "display" in r.stderr, "no display: exit %d, %r" % (r.returncode, r.stderr),
          failures)


def xdotool(*words):
    r = subprocess.run(["xdotool", *[str(w) for w in words]], capture_output=True, text=True, timeout=30)
    return r.stdout.strip() if r.returncode == 0 else ""


# Waiting on a display. A loaded machine may take many seconds over a step
# an idle one does at once, so every step waits for what it changes to show,
# and a timeout only stops a hung run: it is generous, never a measure.

def _found(value):
    # An image counts once it is there; anything else by its truth.
    return value is not None if isinstance(value, np.ndarray) else bool(value)


def wait_for(probe, timeout=30.0, every=0.2):
    """probe() until it gives something, or what it gave last once timeout
    seconds have passed."""
    end = time.monotonic() + timeout
    while True:
        got = probe()
        if _found(got) or time.monotonic() >= end:
            return got
        time.sleep(every)


def steady(probe, timeout=30.0, every=0.3):
    """probe()'s value once two calls in a row, every seconds apart, give the
    same one (a window painted and laid out for good), or the last one."""
    seen = [probe()]

    def again():
        time.sleep(every)
        now = probe()
        same = _found(now) and (np.array_equal(now, seen[-1]) if isinstance(now, np.ndarray) else now == seen[-1])
        seen.append(now)
        return same

    wait_for(again, timeout, 0)
    return seen[-1]


def until_seen(act, seen, tries=3, timeout=20.0):
    """act() and wait for seen(); again while it is not seen. Only for input
    that does no harm when repeated (a key or click lost while a window was
    not ready yet)."""
    for _ in range(tries):
        act()
        got = wait_for(seen, timeout)
        if _found(got):
            return got
    return got


def shown_window(name):
    """The X window of a shown top-level window with this title, or ''."""
    pattern = "^%s$" % re.sub(r"([()\[\].*+?])", r"\\\1", name)
    found = xdotool("search", "--onlyvisible", "--name", pattern)
    return found.split()[0] if found else ""


def wait_shown(name, shown=True, seconds=60.0):
    """The window once it is shown, or '' once it is gone."""
    if shown:
        return wait_for(lambda: shown_window(name), seconds)
    return "" if wait_for(lambda: not shown_window(name), seconds) else shown_window(name)


def viewable(xid):
    """True when the window and its parents are mapped."""
    out = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in out


def visible_windows():
    """The X windows shown now (menus and dialogs among them)."""
    return set(xdotool("search", "--onlyvisible", "--name", ".*").split())


def wait_file(path, timeout=60.0, newer_than=None):
    """True once the file exists (modified after newer_than when given) and
    its size stays the same for a moment: written and complete."""
    def size():
        try:
            info = os.stat(path)
        except OSError:
            return None
        if newer_than is not None and info.st_mtime <= newer_than:
            return None
        return (info.st_size, info.st_mtime)
    return steady(size, timeout) is not None and size() is not None


def end_by_signal(proc, timeout=60.0, number=2):
    """Ends a session by a signal (SIGINT unless told) and waits for it;
    its exit status, or None when it did not end and was killed."""
    if proc.poll() is None:
        proc.send_signal(number)
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=30)
        return None


def press_until_shown(x, y, name, tries=3):
    """Clicks until the window shows: a click that came before the editor
    was ready to take it is lost, so it is made again."""
    return until_seen(lambda: click(x, y), lambda: shown_window(name), tries, 30.0) or ""


def window_geometry(xid):
    out = xdotool("getwindowgeometry", "--shell", xid)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def click(x, y):
    xdotool("mousemove", "--sync", x, y)
    xdotool("click", 1)


def case_media(args, failures):
    work = work_dir("editor-media-")
    run = Run(args, work)
    sound = os.path.join(work, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "8000", "-b", "16", sound, "synth", "0.5", "sine", "440"], check=True)
    # Each step waits for what it changes to show; the session ends by a
    # signal (the limit only stops a hung run).
    cmd = [args.auhost, "edit", args.bundle, "--flavour", "effect", "--layout", args.layout, "--quit-after", "240"]
    proc = subprocess.Popen(cmd, env=run.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        found = windows(proc.stdout.readline())
        check(len(found) == 1, "media: no editor window line", failures)
        if not found:
            return
        _, w, h, x, y = found[0]
        time.sleep(1.0)
        check(shown_window("Media Pool") == "", "media: the pool window is hidden at first", failures)
        pool = press_until_shown(x + MEDIA_X, y + 14, "Media Pool")  # the tool bar's "Media" button
        check(pool != "", "media: the Media button shows the pool window", failures)
        if pool:
            px, py, pw, ph = window_geometry(pool)
            # "Add file(s)" is the first of the three centred buttons.
            dialog = press_until_shown(px + pw // 2 - 111, py + ph - 64, "Choose media file(s)")
            check(dialog != "", "media: Add file(s) opens the file dialog", failures)
            if dialog:
                xdotool("windowfocus", "--sync", dialog)
                xdotool("type", "--delay", "20", sound)
                time.sleep(0.5)
                xdotool("key", "Return")
            check(wait_shown("Choose media file(s)", False) == "", "media: the dialog closed", failures)
            shot = os.path.join(work, "media-pool-edit.png")

            def table_shows_file():
                try:
                    img = capture(shot, crop=(pw, ph, px, py))
                except subprocess.SubprocessError:
                    return False
                # The first table line (below the tabs and the header) holds text.
                line = img[68:84, 10:400]
                return bool((line.sum(axis=2) < 200).any())

            shows = wait_for(table_shows_file, 60)
            print("screenshot", shot)
            check(shows, "media: the Audio table shows the loaded file", failures)
            xdotool("windowmove", "--sync", pool, 900, 600)  # off the Media button
            click(x + MEDIA_X, y + 14)
            check(wait_shown("Media Pool", False) == "", "media: a second press hides the pool window", failures)
        if end_by_signal(proc) is None:
            failures.append("media: the session did not end")
            return
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    check(proc.returncode == 0, "media: exit %s: %s" % (proc.returncode, proc.stderr.read()), failures)
    conf = os.path.join(work, "config", "com.kestro.vorbel.conf")
    text = open(conf).read() if os.path.exists(conf) else ""
    check("Application.mediaDir=s:" in text, "media: the dialog's folder is remembered: %r" % text, failures)
    check("MediaPool.w=i:" in text and "MediaPool.x=i:-1" not in text,
          "media: the pool window's place is stored: %r" % text, failures)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--auhost", required=True)
    p.add_argument("--bundle", required=True)
    p.add_argument("--layout", required=True)
    p.add_argument("--case", choices=["size", "reenter", "output", "close", "timed", "no-display", "media"], required=True)
    args = p.parse_args()
    cases = {"size": case_size, "reenter": case_reenter, "output": case_output, "close": case_close,
             "timed": case_timed, "no-display": case_no_display, "media": case_media}
    if run_case(cases[args.case], args):
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
