#!/usr/bin/env python3
"""The clock module's window as a person sees it, through `auhost edit` on
an X display (run under xvfb-run or tests/on_display.sh).

The layout: a Clock linked to the host device as its sync source, its
window saved shown at (200, 200), 520 x 280 (both labels in view). The host transport stands (not playing)
at a position given with --beat and --time-sig, so the musical time stays
put while the processed time runs. Its two texts are also linked to the
"Values" of two value lists, which layouts keep, so the state saved at the
end shows what the labels were given.

Cases (each a session of its own in a private home folder):
- 4/4 at 5.5 quarter notes reads 2.02.060, 6/8 at 4.25 reads 2.03.030
  (bar = trunc(p / L) + 1 with L = 4 n / d, beat and tick from the rest at
  480 / d ticks a beat); "Time" has counted whole seconds of processed
  audio (HH:MM:SS, at least 2 seconds after more than two);
- the window is shown titled "Clock"; its labels differ between the two
  sessions while its bar does not; the screenshots stay in the work folder
  (clock-*.png).

  clock_window_e2e.py --auhost PATH --bundle PATH --vorbelctl PATH --work DIR
"""

import argparse
import math
import os
import plistlib
import re
import shutil
import subprocess
import sys
import time
from fractions import Fraction

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from editor_e2e import end_by_signal, steady, wait_for, wait_shown, window_geometry  # noqa: E402

TITLE = "Clock"


def musical_text(position, numerator, denominator):
    """bar.beat.tick of a position in quarter notes, worked out by hand."""
    p = Fraction(position)
    bar_length = Fraction(numerator * 4, denominator)
    bar = math.trunc(p / bar_length)
    x = (p - bar * bar_length) * numerator / bar_length
    beat = math.trunc(x)
    tick = math.trunc((x - beat) * (480 // denominator))
    return "%d.%02d.%03d" % (bar + 1, beat + 1, tick)


def layout_text():
    values = "".join(
        '\t\t<Vorbel id="UID_%d" type="com.kestro.ValueList2" displayName="Shown %d" processingMode="process">\n'
        '\t\t\t<Parameter id="0">none</Parameter>\n\t\t</Vorbel>\n' % (uid, uid) for uid in (103, 104))
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
            '\t<VorbelGroup id="UID_100" displayName="Clock window" processingMode="process">\n'
            '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process">\n'
            '\t\t\t<Geometry x="40" y="40" w="120" h="50"/>\n\t\t</Vorbel>\n'
            '\t\t<Vorbel id="UID_102" type="com.kestro.Clock" displayName="%s" processingMode="process">\n'
            '\t\t\t<Geometry x="200" y="100" w="90" h="40"/>\n'
            '\t\t\t<Gui state="normal" hidden="false" generic="true">\n'
            '\t\t\t\t<Geometry x="200" y="200" w="520" h="280"/>\n\t\t\t</Gui>\n\t\t</Vorbel>\n'
            '%s\t</VorbelGroup>\n'
            '\t<ParameterLink producerId="UID_102" producerParamId="0" listenerId="UID_103" listenerParamId="0"/>\n'
            '\t<ParameterLink producerId="UID_102" producerParamId="1" listenerId="UID_104" listenerParamId="0"/>\n'
            '\t<SyncLink source="UID_101" destination="UID_102"/>\n'
            '</BoardLayout>\n' % (TITLE, values))


def env_for(work):
    env = dict(os.environ)
    env.update(HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data"),
               LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11", NO_AT_BRIDGE="1")
    return env


def grab(xid, path):
    subprocess.run(["import", "-window", str(xid), path], check=True, timeout=20)
    out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    w, h = window_geometry(xid)[2:]
    return np.frombuffer(out, dtype=np.uint8)[: w * h * 3].reshape(h, w, 3)


def saved_values(args, state, work):
    """uid -> the "Values" text of each value list in the saved state."""
    with open(state, "rb") as f:
        chunk = plistlib.load(f)["VorbelData"]
    packed, out = os.path.join(work, "state.chunk"), os.path.join(work, "saved.vorbel")
    with open(packed, "wb") as f:
        f.write(chunk)
    subprocess.run([args.vorbelctl, "chunk-unpack", packed, out], check=True, capture_output=True, timeout=60)
    with open(out, encoding="latin-1") as f:
        text = f.read()
    found = {}
    for uid in ("UID_103", "UID_104"):
        module = re.search(r'<Vorbel id="%s".*?</Vorbel>' % uid, text, re.S)
        value = re.search(r'<Parameter id="0"[^>]*>([^<]*)<', module.group(0)) if module else None
        found[uid] = value.group(1) if value else None
    return found


def session(args, name, beat, signature, failures):
    """One editor session; (window image, saved texts) or None."""
    work = os.path.join(args.work, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "config"))
    with open(os.path.join(work, "config", "com.kestro.vorbel.conf"), "w") as f:
        f.write("Palette.shown=i:0\n")  # the palette would cover the module window
    layout, state = os.path.join(work, "clock.vorbel"), os.path.join(work, "state.plist")
    with open(layout, "w") as f:
        f.write(layout_text())
    cmd = [args.auhost, "edit", args.bundle, "--flavour", "effect", "--layout", layout, "--beat", str(beat),
           "--time-sig", "%d/%d" % signature, "--save-state", state, "--quit-after", "240"]
    proc = subprocess.Popen(cmd, env=env_for(work), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    image = None
    try:
        xid = wait_shown(TITLE)
        if not xid:
            failures.append("%s: no window titled %r" % (name, TITLE))
            return None
        started = time.monotonic()
        steady(lambda: window_geometry(xid), 30.0)
        # More than two seconds of audio, then the window as painted.
        time.sleep(max(0.0, 2.5 - (time.monotonic() - started)))
        shot = os.path.join(args.work, "clock-%s.png" % name)

        def painted():
            # Mapped windows of a busy display stay black a while, and a grab
            # of a window the server is still mapping fails: both are tried again.
            try:
                got = grab(xid, shot)
            except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
                return None
            return got if len(np.unique(got.reshape(-1, 3), axis=0)) > 8 else None

        wait_for(painted, 60.0)
        # The bar and the labels' rows settle; the time label goes on ticking.
        image = steady(lambda: (lambda g: g[:, :60] if g is not None else None)(painted()), 30.0, 0.5)
        image = wait_for(painted, 60.0)
        if image is None:
            failures.append("%s: the window could not be grabbed painted" % name)
            return None
        subprocess.run(["import", "-window", "root", os.path.join(args.work, "clock-%s-screen.png" % name)],
                       timeout=20)
    finally:
        status = end_by_signal(proc)
    if status != 0:
        failures.append("%s: auhost edit ended with %s: %s" % (name, status, proc.stderr.read()[-2000:]))
        return None
    if not wait_for(lambda: os.path.exists(state), 30):
        failures.append("%s: no saved state" % name)
        return None
    return image, saved_values(args, state, work)


def label_rows(a, b):
    """Rows where two window images differ."""
    if a.shape != b.shape:
        return None
    return np.nonzero(np.any(a != b, axis=(1, 2)))[0]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--vorbelctl", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args(argv)
    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    failures = []
    cases = [("four-four", Fraction(11, 2), (4, 4), "2.02.060"), ("six-eight", Fraction(17, 4), (6, 8), "2.03.030")]
    images = {}
    for name, beat, signature, text in cases:
        want = musical_text(beat, *signature)
        if want != text:
            failures.append("reference: %s gives %s, not %s" % (name, want, text))
        got = session(args, name, float(beat), signature, failures)
        if got is None:
            continue
        image, values = got
        images[name] = image
        if values.get("UID_104") != want:
            failures.append("%s: Musical Time %r, want %r" % (name, values.get("UID_104"), want))
        shown = values.get("UID_103") or ""
        seconds = re.fullmatch(r"(\d\d):(\d\d):(\d\d)", shown)
        total = int(seconds.group(1)) * 3600 + int(seconds.group(2)) * 60 + int(seconds.group(3)) if seconds else 0
        if not seconds or total < 2 or int(seconds.group(2)) > 59 or int(seconds.group(3)) > 59:
            failures.append("%s: Time %r, want HH:MM:SS of at least 2 seconds" % (name, shown))
    if len(images) == 2:
        # The same window with other texts: the labels' rows differ, the
        # rows of the bars above them do not.
        rows = label_rows(images["four-four"], images["six-eight"])
        if rows is None:
            failures.append("the two windows differ in size")
        elif len(rows) == 0:
            failures.append("the window shows the same in both sessions")
        elif rows.min() < 40:
            failures.append("rows from %d differ, the window's bar among them" % rows.min())
    for f in failures:
        print("FAIL: " + f)
    print("ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
