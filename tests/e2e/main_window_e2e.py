#!/usr/bin/env python3
"""The editor's main window through `auhost edit` on an X display (run under
xvfb-run, a 1600 x 1000 screen), driven with XTest input through xdotool.

Cases, each in a private home folder:
- save: a click on the canvas, then Return on the palette's Sanitizer leaf
  twice adds two modules there, the second 20 pixels right and down; a
  drag of the leaf onto the canvas adds one at the drop point, a click on
  the canvas and a double-click on the leaf one more there, and the
  patchbay draws the boxes where they were added; Ctrl+S
  writes the untitled layout to the file typed into the file dialog; read
  back, it holds the modules with their places and the zoom. The toolkit's
  configuration lists the file first among the recent files and counts the
  type in the palette's history. A second editor opens the file from
  File > Recent files, and Ctrl+S then writes it again without a dialog.
- menus: a right-click on empty canvas opens the background menu, whose
  first category's first type is added where the click was, twice; a
  right-click on the first box opens the module menu, whose Delete takes
  it away; saved, the layout holds the second only; Ctrl+Z brings the
  first back and the next save holds both.
- version: Help > Latest version check against a loopback server that
  answers a newer version shows the message in the plug-in's modal box,
  found by its caption and closed with Return (an information message
  writes nothing to the log); against a silent one the check gives up
  after its time-out, shows nothing, and the editor answers again.
- save_fails: a layout saved once, its file then replaced by a folder:
  Ctrl+S shows the copy's failure and then the failed save, each in the
  plug-in's box, closed in turn with Return; the editor answers again.
The screenshots stay in the work folders (main-window-*.png).
"""

import argparse
import http.server
import os
import re
import socket
import subprocess
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_e2e import (end_by_signal, shown_window, steady, until_seen, visible_windows,  # noqa: E402
                        wait_file, wait_for, window_geometry, xdotool)
from screen import capture, run_case, work_dir  # noqa: E402

TYPE_ID = "com.kestro.Sanitizer"
TYPE_NAME = "Sanitizer"
# "background.color" of the default skin: the patchbay's empty space.
PATCHBAY_BACKGROUND = (48, 50, 56)
WINDOW = re.compile(r"^editor window 0x([0-9a-f]+) (\d+)x(\d+)\+(-?\d+)\+(-?\d+)$")


def screenshot(path):
    return capture(path)


def settle(seconds=0.4):
    time.sleep(seconds)


class Editor:
    def __init__(self, args, work, extra_env=None):
        self.args = args
        self.work = work
        env = dict(os.environ)
        env.update(HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data"),
                   LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        env.update(extra_env or {})
        cmd = [args.auhost, "edit", args.bundle, "--flavour", "effect", "--quit-after", "240"]
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = WINDOW.match(line.strip())
        if not m:
            raise RuntimeError("no editor window line: %r" % line)
        self.x, self.y, self.w, self.h = int(m.group(4)), int(m.group(5)), int(m.group(2)), int(m.group(3))
        self.palette = wait_for(lambda: shown_window("Palette"), 60)

    def click(self, x, y, button=1):
        xdotool("mousemove", self.x + x, self.y + y)
        settle(0.2)
        xdotool("click", button)
        settle()

    def key(self, *keys):
        for k in keys:
            xdotool("key", "--clearmodifiers", k)
            settle(0.15)

    def canvas_drawn(self, path):
        """Waits until the patchbay shows its background and its boxes, the
        same in two screenshots: a click before is lost."""
        area = (slice(self.y + 40, self.y + self.h - 40), slice(self.x + 10, self.x + self.w - 10))

        def drawn():
            shot = screenshot(path)[area]
            background = np.all(shot == np.array(PATCHBAY_BACKGROUND, dtype=np.uint8), axis=2)
            return shot if 0.5 < background.mean() < 1.0 else None
        wait_for(drawn, 60)
        return steady(drawn, 30, 0.5)

    def menu(self, x, y, button):
        """Clicks and waits for the menu it opens: keys sent before the menu
        is up would go to the canvas. The menu's window, or None."""
        before = visible_windows()
        self.click(x, y, button)
        return wait_for(lambda: visible_windows() - before, 60) or None

    def submenu(self, *keys):
        """Keys that open a submenu, then waits for it."""
        before = visible_windows()
        self.key(*keys)
        return wait_for(lambda: visible_windows() - before, 60) or None

    def end(self):
        code = end_by_signal(self.proc)
        return -1 if code is None else code


def check(cond, message, failures):
    if not cond:
        failures.append(message)
        print("FAIL:", message)


def select_leaf(editor, work):
    """Selects the Sanitizer leaf by typing its name into the palette's
    tree (a name no other item starts with); the highlighted row once it
    has left the root and stays, or None."""
    path = os.path.join(work, "main-window-typed.png")
    xdotool("windowfocus", "--sync", editor.palette)
    px, py, pw, ph = window_geometry(editor.palette)
    # The first row below the tabs: the root, highlighted once clicked.
    xdotool("mousemove", "--sync", px + 60, py + 58)
    xdotool("click", 1)
    root = wait_for(lambda: selected_row(screenshot(path), editor.palette), 30)
    editor.key("Home")
    xdotool("type", "--delay", "60", TYPE_NAME)

    def off_root():
        row = selected_row(screenshot(path), editor.palette)
        return row if row and root and abs(row[1] - root[1]) > 8 else None
    return wait_for(off_root, 10) and steady(off_root, 10, 0.5)


def save_into(editor, dialog, target):
    """Types the path into the file dialog and presses Return; again while
    the dialog stays and nothing is written (keys sent before the dialog
    took the focus are lost, and typed again they replace what is there).
    True once the file is written whole."""
    for _ in range(3):
        xdotool("windowfocus", "--sync", dialog)
        settle()
        editor.key("ctrl+a")
        xdotool("type", "--delay", "20", target)
        settle()
        editor.key("Return")
        if wait_for(lambda: os.path.exists(target) or shown_window("Select a file") != dialog, 30):
            break
    return wait_file(target)


def selected_row(shot, palette):
    """The centre of the palette's highlighted row, on the screen."""
    px, py, pw, ph = window_geometry(palette)
    area = shot[py:py + ph, px:px + pw].astype(int)
    blue = (area[:, :, 2] > 160) & (area[:, :, 0] < 120)
    rows = np.where(blue.sum(axis=1) > 20)[0]
    # The tallest run of such rows is the highlight (the tab's underline
    # is a thin one).
    runs, start = [], None
    for i, r in enumerate(rows):
        if start is None:
            start = i
        if i + 1 == len(rows) or rows[i + 1] != r + 1:
            runs.append(rows[start:i + 1])
            start = None
    runs = [run for run in runs if len(run) >= 8]
    if not runs:
        return None
    run = max(runs, key=len)
    cols = np.where(blue[run[len(run) // 2]])[0]
    return px + int(cols.mean()), py + int(run.mean())


def box_drawn(shot, editor, x, y):
    """A box drawn by the patchbay with its lower left corner at window point
    (x, y): inside it hardly any background, left of it only background."""
    rows = slice(editor.y + y - 16, editor.y + y - 3)
    inside = shot[rows, editor.x + x + 3:editor.x + x + 60]
    beside = shot[rows, editor.x + x - 30:editor.x + x - 5]
    background = np.array(PATCHBAY_BACKGROUND, dtype=np.uint8)
    return (np.mean(np.all(inside == background, axis=2)) < 0.2 and
            bool(np.all(np.all(beside == background, axis=2))))


def case_save(args, failures):
    work = work_dir("main-window-save-")
    target = os.path.join(work, "made-by-keys.vorbel")
    editor = Editor(args, work)
    try:
        check(editor.palette, "save: the palette drawer is open", failures)
        if not editor.palette:
            return
        # The click point: taken once the patchbay is drawn and still.
        editor.canvas_drawn(os.path.join(work, "main-window-start.png"))
        editor.click(300, 200)
        # The tree's type-ahead drops keys typed before its search field is
        # up (a loaded machine): type again until the leaf is highlighted,
        # and again when Return adds nothing (it went to the search field).
        added = None
        for _ in range(3):
            if not select_leaf(editor, work):
                continue
            editor.key("Return")
            added = wait_for(lambda: box_drawn(screenshot(os.path.join(work, "main-window-adding.png")), editor, 300,
                                               200), 30)
            if added:
                break
        check(added, "save: Return on the leaf adds a module at the click point", failures)
        before_second = screenshot(os.path.join(work, "main-window-adding.png"))
        editor.key("Return")
        second = (slice(editor.y + 200, editor.y + 240), slice(editor.x + 310, editor.x + 400))
        check(wait_for(lambda: not np.array_equal(screenshot(os.path.join(work, "main-window-adding.png"))[second],
                                                  before_second[second]), 60),
              "save: a second Return adds another module", failures)
        shot = screenshot(os.path.join(work, "main-window-added.png"))
        row = selected_row(shot, editor.palette)
        check(row is not None, "save: the Constant leaf is selected", failures)
        if row:
            # Dragged onto the canvas: the drop shows there.
            drop = (slice(editor.y + 380, editor.y + 460), slice(editor.x + 460, editor.x + 580))
            undropped = shot[drop].copy()
            xdotool("mousemove", row[0], row[1])
            settle(0.2)
            xdotool("mousedown", 1)
            for step in range(1, 21):
                xdotool("mousemove", row[0] + (editor.x + 500 - row[0]) * step // 20,
                        row[1] + (editor.y + 420 - row[1]) * step // 20)
                time.sleep(0.05)
            settle(0.3)
            xdotool("mouseup", 1)
            wait_for(lambda: not np.array_equal(screenshot(os.path.join(work, "main-window-dropped.png"))[drop],
                                                undropped), 60)
            # A double-click on the leaf adds one at a new click point.
            editor.click(150, 450)
            xdotool("mousemove", row[0], row[1])
            settle(0.2)
            xdotool("click", "--repeat", "2", "--delay", "80", 1)
            shot = wait_for(lambda: (lambda i: i if all(box_drawn(i, editor, *at) for at in ((300, 200), (150, 450)))
                                     else None)(screenshot(os.path.join(work, "main-window-double-clicked.png"))), 60)
            if shot is None:
                shot = screenshot(os.path.join(work, "main-window-double-clicked.png"))
            for at, how in (((300, 200), "Return"), ((150, 450), "a double-click")):
                check(box_drawn(shot, editor, *at), "save: the patchbay shows the box added by %s at %s" % (how, at),
                      failures)
        editor.click(700, 500)
        editor.key("ctrl+s")
        dialog = wait_for(lambda: shown_window("Select a file"), 60)
        check(dialog, "save: Ctrl+S asks for the file of the untitled layout", failures)
        if dialog:
            check(save_into(editor, dialog, target), "save: the file chosen was written", failures)
        screenshot(os.path.join(work, "main-window-saved.png"))
    finally:
        code = editor.end()
    check(code == 0, "save: exit %s: %s" % (code, editor.proc.stderr.read()[-2000:]), failures)
    if not os.path.exists(target):
        return
    text = open(target, encoding="latin-1").read()
    count = text.count('"%s"' % TYPE_ID)
    check(count == 4, "save: four modules of the type in the file, not %d" % count, failures)
    places = [(float(a), float(b)) for a, b in re.findall(r'<Geometry[^>]*\bx="(-?[\d.]+)"[^>]*\by="(-?[\d.]+)"', text)]
    check(any(abs(places[i][0] + 20 - places[j][0]) < 0.01 and abs(places[i][1] - 20 - places[j][1]) < 0.01
              for i in range(len(places)) for j in range(len(places))),
          "save: the second module 20 right and down of the first: %s" % places, failures)
    check(any(abs(px - 100.0) < 0.01 for px, _ in places),
          "save: the dragged module at the drop point, x 500 - 800 / 2: %s" % places, failures)
    check(any(abs(px + 250.0) < 0.01 for px, _ in places),
          "save: the double-clicked module at the click point, x 150 - 800 / 2: %s" % places, failures)
    check('zoom="' in text or "zoom=" in text, "save: the zoom is saved", failures)
    conf = os.path.join(work, "config", "com.kestro.vorbel.toolkit.conf")
    conf_text = open(conf).read() if os.path.exists(conf) else ""
    check(re.search(r"file1=%s\s" % re.escape(target), conf_text), "save: recent file 1: %r" % conf_text, failures)
    m = re.search(r"\[History\][^\[]*%s=(\d+)" % re.escape(TYPE_ID), conf_text)
    check(m and int(m.group(1)) >= 3, "save: the history counts the type: %r" % conf_text, failures)

    # A rebuilt editor opens it from File > Recent files.
    before = os.path.getmtime(target)
    time.sleep(1.1)
    editor = Editor(args, work)
    try:
        check(editor.menu(16, 14, 1), "save: File opens its menu", failures)
        check(editor.submenu("Down", "Down", "Down", "Down", "Right"), "save: Recent files opens", failures)
        editor.key("Return")
        # Saved before it is open, the untitled layout would ask for a file.
        check(wait_for(lambda: box_drawn(screenshot(os.path.join(work, "main-window-reopening.png")), editor, 300,
                                         200), 60), "save: the recent file shows its boxes", failures)
        editor.click(700, 500)
        editor.key("ctrl+s")
        check(wait_for(lambda: os.path.getmtime(target) > before, 60),
              "save: the recent file was opened and saved again without a dialog", failures)
        check(not shown_window("Select a file"), "save: no file dialog for a titled layout", failures)
        screenshot(os.path.join(work, "main-window-reopened.png"))
    finally:
        code = editor.end()
    check(code == 0, "save: second run exit %s" % code, failures)
    print("work folder", work)


def saved_places(path):
    text = open(path, encoding="latin-1").read()
    return [(float(a), float(b)) for a, b in re.findall(r'<Geometry[^>]*\bx="(-?[\d.]+)"[^>]*\by="(-?[\d.]+)"', text)]


def case_menus(args, failures):
    work = work_dir("main-window-menus-")
    target = os.path.join(work, "made-by-menus.vorbel")
    editor = Editor(args, work)
    points = ((300, 200), (150, 420))
    try:
        editor.canvas_drawn(os.path.join(work, "main-window-menus-start.png"))
        for at in points:
            check(editor.menu(at[0], at[1], 3), "menus: a right-click at %s opens the background menu" % (at,),
                  failures)
            # First category, its first type.
            check(editor.submenu("Down", "Right"), "menus: the first category opens", failures)
            editor.key("Return")
            wait_for(lambda: box_drawn(screenshot(os.path.join(work, "main-window-menus-adding.png")), editor, *at),
                     60)
        shot = screenshot(os.path.join(work, "main-window-menus-added.png"))
        for at in points:
            check(box_drawn(shot, editor, *at), "menus: the background menu added a box at %s" % (at,), failures)
        check(editor.menu(points[0][0] + 10, points[0][1] - 8, 3), "menus: a right-click on the box opens its menu",
              failures)
        screenshot(os.path.join(work, "main-window-module-menu.png"))
        editor.key("d")  # "&Delete"
        wait_for(lambda: not box_drawn(screenshot(os.path.join(work, "main-window-menus-deleting.png")), editor,
                                       *points[0]), 60)
        shot = screenshot(os.path.join(work, "main-window-menus-deleted.png"))
        check(not box_drawn(shot, editor, *points[0]), "menus: Delete took the box away", failures)
        check(box_drawn(shot, editor, *points[1]), "menus: the other box stays", failures)
        editor.click(700, 480)
        editor.key("ctrl+s")
        dialog = wait_for(lambda: shown_window("Select a file"), 60)
        check(dialog, "menus: Ctrl+S asks for a file", failures)
        if dialog:
            check(save_into(editor, dialog, target), "menus: the file was written", failures)
        if os.path.exists(target):
            xs = [x for x, _ in saved_places(target)]
            check(any(abs(x + 250.0) < 0.01 for x in xs) and not any(abs(x + 100.0) < 0.01 for x in xs),
                  "menus: only the second module is saved: %s" % xs, failures)
            before = os.path.getmtime(target)
            time.sleep(1.1)
            editor.click(700, 480)
            editor.key("ctrl+z")
            settle(0.5)
            editor.key("ctrl+s")
            check(wait_for(lambda: os.path.getmtime(target) > before, 60), "menus: saved again", failures)
            xs = [x for x, _ in saved_places(target)]
            check(any(abs(x + 250.0) < 0.01 for x in xs) and any(abs(x + 100.0) < 0.01 for x in xs),
                  "menus: undo brought the deleted module back: %s" % xs, failures)
    finally:
        code = editor.end()
    check(code == 0, "menus: exit %s: %s" % (code, editor.proc.stderr.read()[-2000:]), failures)
    print("work folder", work)


class VersionHandler(http.server.BaseHTTPRequestHandler):
    reply = b"9.0001"
    silent = False

    def do_GET(self):  # noqa: N802
        if self.silent:
            time.sleep(25)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(self.reply)))
        self.end_headers()
        self.wfile.write(self.reply)

    def log_message(self, *a):
        pass


def serve(silent):
    handler = type("Handler", (VersionHandler,), {"silent": silent})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def log_text(work):
    text = ""
    for root, _, files in os.walk(os.path.join(work, "data")):
        for name in files:
            if name.endswith(".log"):
                with open(os.path.join(root, name), errors="replace") as f:
                    text += f.read()
    return text


MESSAGE_CAPTION = "Kestro Vorbel Plugin"


def close_message_box(failures, what):
    """Waits for the plug-in's message box, checks it, closes it with
    Return; True when it was there and went."""
    box = wait_for(lambda: shown_window(MESSAGE_CAPTION), 60)
    check(box, "%s: the message box is shown" % what, failures)
    if not box:
        return False

    def press_return():
        # The box takes keys once it has the focus; a Return it missed is
        # pressed again while the same box is shown.
        xdotool("windowfocus", "--sync", box)
        xdotool("key", "--clearmodifiers", "Return")

    gone = until_seen(press_return, lambda: shown_window(MESSAGE_CAPTION) != box, 3, 20)
    check(gone, "%s: Return closes the message box" % what, failures)
    return bool(gone)


def case_version(args, failures):
    for silent in (False, True):
        server = serve(silent)
        work = work_dir("main-window-version-")
        url = "http://127.0.0.1:%d/versions/vorbelosxau" % server.server_address[1]
        editor = Editor(args, work, {"VORBEL_VERSION_URL": url})
        try:
            editor.click(120, 14)  # "Help"
            editor.key("Down", "Down", "Return")
            if not silent:
                box = wait_for(lambda: shown_window(MESSAGE_CAPTION), 25)
                screenshot(os.path.join(work, "main-window-version-box.png"))
                if box:
                    close_message_box(failures, "version")
                else:
                    check(False, "version: the newer version is announced in a message box", failures)
                check("New version available" not in log_text(work), "version: the information is not logged",
                      failures)
            else:
                gave_up = wait_for(lambda: "VersionCheck - CURLCode: 28" in log_text(work), 40)
                check(gave_up, "version: the check gives up on a silent server", failures)
                check(not shown_window(MESSAGE_CAPTION), "version: a silent server shows nothing", failures)
                # The editor answers again: the palette command closes the drawer.
                editor.click(700, 500)
                editor.key("ctrl+b")
                check(wait_for(lambda: not shown_window("Palette"), 10), "version: the editor answers afterwards",
                      failures)
            screenshot(os.path.join(work, "main-window-version.png"))
        finally:
            code = editor.end()
            server.shutdown()
        check(code == 0, "version: exit %s" % code, failures)


def case_save_fails(args, failures):
    work = work_dir("main-window-save-fails-")
    target = os.path.join(work, "saved-once.vorbel")
    editor = Editor(args, work)
    try:
        # A module from the background menu: the layout has something to
        # save.
        editor.canvas_drawn(os.path.join(work, "main-window-save-fails-start.png"))
        check(editor.menu(300, 200, 3), "save_fails: a right-click opens the background menu", failures)
        check(editor.submenu("Down", "Right"), "save_fails: the first category opens", failures)
        editor.key("Return")
        wait_for(lambda: box_drawn(screenshot(os.path.join(work, "main-window-save-fails-added.png")), editor, 300,
                                   200), 60)
        editor.click(700, 480)
        editor.key("ctrl+s")
        dialog = wait_for(lambda: shown_window("Select a file"), 60)
        check(dialog, "save_fails: Ctrl+S asks for a file", failures)
        if not dialog:
            return
        check(save_into(editor, dialog, target), "save_fails: the first save was written", failures)
        if not os.path.exists(target):
            return
        # The destination becomes a folder: the next save cannot land.
        os.remove(target)
        os.mkdir(target)
        editor.click(700, 480)
        editor.key("ctrl+s")
        shown = 0
        while shown < 3 and wait_for(lambda: shown_window(MESSAGE_CAPTION), 60 if shown == 0 else 30):
            screenshot(os.path.join(work, "main-window-save-fails-%d.png" % shown))
            if not close_message_box(failures, "save_fails"):
                break
            shown += 1
        check(shown == 2, "save_fails: two message boxes in turn, not %d" % shown, failures)
        log = log_text(work)
        check("Saving of layout failed, destination is read-only?" in log,
              "save_fails: the failed save is logged as an error", failures)
        # The editor answers again: the palette command closes the drawer.
        editor.click(700, 480)
        editor.key("ctrl+b")
        check(wait_for(lambda: not shown_window("Palette"), 10), "save_fails: the editor answers afterwards",
              failures)
    finally:
        code = editor.end()
    check(code == 0, "save_fails: exit %s: %s" % (code, editor.proc.stderr.read()[-2000:]), failures)
    print("work folder", work)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--case", required=True, choices=["save", "menus", "version", "save_fails"])
    args = parser.parse_args()
    for tool in ("xdotool", "import", "convert"):
        if subprocess.run(["which", tool], capture_output=True).returncode != 0:
            print("FAIL: %s is missing" % tool)
            return 1
    failures = run_case({"save": case_save, "menus": case_menus, "version": case_version,
                         "save_fails": case_save_fails}[args.case], args)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
