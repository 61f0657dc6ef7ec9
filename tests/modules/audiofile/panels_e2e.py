#!/usr/bin/env python3
"""The panels of the Audio File Player and the Looper through `auhost edit`
on an X display (run under xvfb-run with a 1600 x 1000 screen).

    panels_e2e.py --auhost AUHOST --bundle BUNDLE --case player|looper

sox makes the files in a private folder; the layout opens the module's
window at a known place. Controls are found on screenshots (the player's
green play triangle) or at their place in the window, and clicked or typed
into with xdotool, as a person would. Afterwards the sound (auhost --out)
and the layout saved with --save-state are read back.

- player: before Play the left output is silent; Play clicked, the output
  is the file, s / 32768 sample for sample; "Loop Mode" ticked before the
  end, it goes on with frame 0 right after the last frame; the time display
  moves while it plays; the saved layout holds Play and Loop Mode on.
- looper: "Orig.BPM" typed; "Edit loop points" opens a wave window
  titled "Looper / loop.wav" whose play marker moves; its start edge
  dragged to the middle sets "In Point" to the frame drawn there (32 frames
  a pixel from x = 5); the saved layout holds both (and the file's loop
  record).
Screenshots are left in the work folder for people to look at.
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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))
from reference import read_wav  # noqa: E402
from module_window_e2e import Run, find_window, geometry, grab, stable_grab, xdotool  # noqa: E402
from editor_e2e import steady, wait_for  # noqa: E402
from screen import run_case, work_dir  # noqa: E402

RATE = 44100

LAYOUT = """<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
\t<MediaPool>
\t\t<MediaEntry filename="{loop}" />
\t</MediaPool>
\t<VorbelGroup id="UID_100" displayName="Audio file panels" processingMode="process">
\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process">
\t\t\t<Geometry x="40" y="40" w="120" h="50"/>
\t\t</Vorbel>
\t\t<Vorbel id="UID_102" type="com.kestro.AudioFileInput_2" displayName="Player" processingMode="process">
\t\t\t<Geometry x="40" y="160" w="160" h="60"/>
{player_gui}\t\t\t<Parameter id="0">{player}</Parameter>
\t\t</Vorbel>
\t\t<Vorbel id="UID_103" type="com.kestro.AudioFileLooper2" displayName="Looper" processingMode="process">
\t\t\t<Geometry x="240" y="160" w="160" h="60"/>
{looper_gui}\t\t\t<Parameter id="0">loop.wav</Parameter>
\t\t</Vorbel>
\t\t<Link producerId="UID_102" producerChannel="0" listenerId="UID_101" listenerChannel="0"/>
\t\t<Link producerId="UID_103" producerChannel="0" listenerId="UID_101" listenerChannel="1"/>
\t</VorbelGroup>
\t<Automation id="Automation"/>
</BoardLayout>
"""
GUI = """\t\t\t<Gui state="normal" hidden="false" generic="false">
\t\t\t\t<Geometry x="{x}" y="{y}" w="0" h="0"/>
\t\t\t</Gui>
"""
PLAY_GREEN = np.array([32, 128, 48])


def check(condition, message, failures):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


def make_files(work):
    player, loop = os.path.join(work, "player.wav"), os.path.join(work, "loop.wav")
    subprocess.run(["sox", "-R", "-r", str(RATE), "-n", "-b", "16", "-c", "2", player, "synth", "1.5", "sine", "440",
                    "sine", "660", "gain", "-6"], check=True)
    subprocess.run(["sox", "-R", "-r", str(RATE), "-n", "-b", "16", "-c", "1", loop, "synth", "2", "sine", "200",
                    "gain", "-3"], check=True)
    return player, loop


def samples16(path):
    """The file's 16-bit samples as sox decodes them, over 32768."""
    raw = subprocess.run(["sox", path, "-t", "s16", "-"], check=True, capture_output=True).stdout
    channels = int(subprocess.run(["soxi", "-c", path], check=True, capture_output=True, text=True).stdout)
    return np.frombuffer(raw, dtype="<i2").reshape(-1, channels).astype(np.float64) / 32768.0


def write_layout(work, player, loop, which, x, y):
    gui = GUI.format(x=x, y=y)
    layout = os.path.join(work, "panels.vorbel")
    with open(layout, "w", encoding="latin-1") as f:
        f.write(LAYOUT.format(player=player, loop=loop, player_gui=gui if which == "player" else "",
                              looper_gui=gui if which == "looper" else ""))
    return layout


def saved_layout(state):
    """The layout inside the saved state: "CroV", the size, then zlib."""
    with open(state, "rb") as f:
        chunk = plistlib.load(f)["VorbelData"]
    if chunk[:4] != b"CroV":
        return ""
    return zlib.decompress(chunk[8:]).decode("latin-1")


def module_parameters(layout, uid):
    """{id: text} of the module's saved parameters, and its text."""
    block = re.search(r'<Vorbel id="%s".*?</Vorbel>' % uid, layout, re.S)
    text = block.group(0) if block else ""
    return {int(k): v for k, v in re.findall(r'<Parameter id="(-?\d+)"[^>]*>([^<]*)</Parameter>', text)}, text


def click(x, y):
    xdotool("mousemove", "--sync", str(x), str(y))
    time.sleep(0.1)
    xdotool("click", "1")
    time.sleep(0.3)


def end_session(proc, not_before):
    """Ends the session by a signal once the steps are done and the clock
    (time.monotonic()) has passed not_before: steps a loaded machine makes
    slowly are never cut off by the clock (--quit-after only stops a hung
    run)."""
    time.sleep(max(0.0, not_before - time.monotonic()))
    if proc.poll() is None:
        proc.send_signal(signal.SIGINT)
    proc.wait(timeout=60)


def case_player(args, failures):
    work = work_dir("panels-player-")
    player, loop = make_files(work)
    layout = write_layout(work, player, loop, "player", 200, 200)
    out, state = os.path.join(work, "out.wav"), os.path.join(work, "state.plist")
    proc, editor = Run(args, work).start(layout, "--out", out, "--save-state", state, "--quit-after", "240")
    # At least 8 s in all, and three passes of the file after Play with a
    # second to spare.
    not_before = time.monotonic() + 8.0
    try:
        check(editor, "player: no editor window line", failures)
        xid = find_window("Player", 60)
        check(xid is not None, "player: no window titled Player", failures)
        if xid is None:
            return
        x, y, w, h = geometry(xid)
        # The panel once drawn: its green play triangle.
        shot = os.path.join(work, "player-stopped.png")

        def play_button():
            image = stable_grab(xid, shot)
            found = np.argwhere(np.all(np.abs(image.astype(int) - PLAY_GREEN) < 24, axis=2))
            return (image, found) if len(found) > 20 else None

        drawn = wait_for(play_button, 60)
        check(drawn is not None, "player: no play button on the panel", failures)
        if drawn is None:
            return
        before, green = drawn
        play_y, play_x = green.mean(axis=0).astype(int)
        # "Loop Mode" (below and right of the transport row) is ticked
        # first and seen ticked, so the loop never depends on how soon a
        # click after Play is taken.
        loop_box = (slice(play_y + 35, play_y + 56), slice(play_x + 28, play_x + 49))
        click(x + play_x + 38, y + play_y + 45)
        ticked = wait_for(lambda: not np.array_equal(grab(xid, os.path.join(work, "player-loop.png"))[loop_box],
                                                     before[loop_box]), 60)
        check(ticked, "player: Loop Mode shows no tick", failures)
        ticked_image = grab(xid, os.path.join(work, "player-loop.png"))
        click(x + play_x, y + play_y)
        not_before = max(not_before, time.monotonic() + 3 * 1.5 + 1.0)
        # The time display (above the slider) moves on.
        rows = slice(max(0, play_y - 90), max(0, play_y - 45))
        moved = wait_for(lambda: not np.array_equal(
            ticked_image[rows], grab(xid, os.path.join(work, "player-playing.png"))[rows]), 60)
        check(moved, "player: the time display did not move", failures)
    finally:
        end_session(proc, not_before)
    check(proc.returncode == 0, "player: exit %s" % proc.returncode, failures)
    if failures:
        return
    _, data, _, _ = read_wav(out)
    left = np.asarray(data)[:, 0].astype(np.float64)
    want = samples16(player)[:, 0]
    nonzero = np.flatnonzero(left)
    check(len(nonzero) > 0, "player: silent output", failures)
    if not len(nonzero):
        return
    onset = int(nonzero[0])
    check(onset > RATE // 2, "player: sound before Play was clicked (frame %d)" % onset, failures)
    # The file's first frame may be 0: the onset is at most one frame late.
    if want[0] == 0.0:
        onset -= 1
    looped = np.tile(want, 3)
    n = min(len(looped), len(left) - onset)
    got = left[onset:onset + n]
    bad = np.flatnonzero(got != looped[:n])
    check(n > 2 * len(want), "player: only %d frames after the onset" % n, failures)
    check(len(bad) == 0, "player: output differs from the looped file at frame %s of %d" %
          (bad[0] if len(bad) else "-", n), failures)
    saved, _ = module_parameters(saved_layout(state), "UID_102")
    check(saved.get(1) == "1" and saved.get(3) == "1", "player: saved Play/Loop Mode %r" % saved, failures)


# Where the Looper panel's controls sit in its window (its own layout, the
# default skin and fonts).
BPM_BOX = (390, 107)
EDIT_LOOP = (284, 251)


def case_looper(args, failures):
    work = work_dir("panels-looper-")
    player, loop = make_files(work)
    layout = write_layout(work, player, loop, "looper", 200, 200)
    out, state = os.path.join(work, "out.wav"), os.path.join(work, "state.plist")
    proc, editor = Run(args, work).start(layout, "--out", out, "--save-state", state, "--quit-after", "240")
    not_before = time.monotonic() + 20.0
    dragged = None
    try:
        check(editor, "looper: no editor window line", failures)
        xid = find_window("Looper", 60)
        check(xid is not None, "looper: no window titled Looper", failures)
        if xid is None:
            return
        # Clicks reach the panel once it is laid out and drawn (a window
        # not painted yet is black).
        x, y, w, h = steady(lambda: geometry(xid), 60)
        wait_for(lambda: np.mean(np.all(grab(xid, os.path.join(work, "looper-panel.png")) < 8, axis=2)) < 0.5, 60)
        click(x + BPM_BOX[0], y + BPM_BOX[1])
        xdotool("key", "--clearmodifiers", "ctrl+a")
        xdotool("type", "--delay", "30", "60")
        xdotool("key", "Return")
        time.sleep(0.5)
        click(x + EDIT_LOOP[0], y + EDIT_LOOP[1])
        wave = find_window("Looper / loop.wav", 60)
        check(wave is not None, "looper: Edit loop points opened no wave window", failures)
        if wave is None:
            return
        count = len(xdotool("search", "--onlyvisible", "--name", "^Looper / loop.wav$").split())
        check(count == 1, "looper: %d wave windows" % count, failures)
        wx, wy, ww, wh = steady(lambda: geometry(wave), 60)
        first = grab(wave, os.path.join(work, "wave-1.png"))
        moves = wait_for(lambda: not np.array_equal(first, grab(wave, os.path.join(work, "wave-2.png"))), 60)
        check(moves, "looper: the play marker does not move", failures)
        # The start marker at the left edge, dragged to the middle.
        xdotool("mousemove", "--sync", str(wx + 1), str(wy + wh // 2))
        xdotool("mousedown", "1")
        for step in range(1, 11):
            xdotool("mousemove", str(wx + 1 + (ww // 2 - 1) * step // 10), str(wy + wh // 2))
            time.sleep(0.03)
        xdotool("mouseup", "1")
        # The edge moved from x = 5 by the pointer's travel, at 32 frames a pixel.
        dragged_frames = (ww // 2 - 5) * 32
        time.sleep(0.8)
        grab(wave, os.path.join(work, "wave-dragged.png"))
    finally:
        end_session(proc, not_before)
    check(proc.returncode == 0, "looper: exit %s" % proc.returncode, failures)
    if failures:
        return
    frames = int(subprocess.run(["soxi", "-s", loop], check=True, capture_output=True, text=True).stdout)
    saved, text = module_parameters(saved_layout(state), "UID_103")
    check(float(saved.get(8, "nan")) == 60.0, "looper: saved Orig.BPM %r" % saved.get(8), failures)
    in_point = int(saved.get(9, "-1"))
    check(frames > 32 * ww, "looper: the file (%d frames) is narrower than the window" % frames, failures)
    check(abs(in_point - dragged_frames) <= 64,
          "looper: In Point %d, dragged to %d" % (in_point, dragged_frames), failures)
    check(("loop.wav;" in text) and (";%d;" % in_point) in text, "looper: no loop record with In %d" % in_point,
          failures)
    _, data, _, _ = read_wav(out)
    right = np.asarray(data)[:, 1].astype(np.float64)
    check(np.max(np.abs(right)) > 0.3, "looper: the Looper is silent", failures)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--auhost", required=True)
    p.add_argument("--bundle", required=True)
    p.add_argument("--case", choices=["player", "looper"], required=True)
    args = p.parse_args()
    if run_case({"player": case_player, "looper": case_looper}[args.case], args):
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
