#!/usr/bin/env python3
"""Hosted VST2 plug-ins rendered through the Vorbel bundle, checked against
vst2_direct.py.

In a private HOME the plug-in folders are scanned (vorbelctl plugins vst2
--rescan, with VST.path naming /usr/lib/lxvst for the Dragonfly reverbs),
every examples/vst2-*.vorbel layout is rendered by auhost, and the output is
compared with the plug-in called directly. Kars (an instrument drawing
from rand()) is checked for its MIDI timing only. Dragonfly Room draws from
the process's random generator too, which the host process seeds: it is
checked up to the first frame where that can show, and to sound after it.

    vst2_render_e2e.py --auhost A --vorbelctl V --bundle B --examples DIR
                       --work DIR --variant p2|p1

Plug-ins that are not installed are skipped with a line; exit 0 when every
check passes, 1 otherwise.
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import reference  # noqa: E402
import vst2_direct  # noqa: E402

import numpy as np  # noqa: E402

CASES = [
    ("mafreeverb", "/usr/lib/vst/MaFreeverb-vst.so", None),
    ("mapitchshift", "/usr/lib/vst/MaPitchshift-vst.so", None),
    ("3bandeq", "/usr/lib/vst/3BandEQ-vst.so", None),
    ("dragonfly-room", "/usr/lib/lxvst/DragonflyRoomReverb-vst.so", 300),
]
KARS = "/usr/lib/vst/Kars-vst.so"
KARS_NOTES = [4410, 22050, 40000]


def run(cmd, env):
    result = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    if result.returncode != 0:
        print(f"FAILED: {' '.join(cmd)}\n{result.stdout}\n{result.stderr}", file=sys.stderr)
    return result


def main():
    p = argparse.ArgumentParser()
    for name in ("auhost", "vorbelctl", "bundle", "examples", "work"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--variant", choices=("p1", "p2"), default="p2")
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    home = os.path.join(args.work, "home")
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    with open(os.path.join(home, "config", "com.kestro.vorbel.conf"), "w") as f:
        f.write("VST.path=s:/usr/lib/lxvst\n")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    scan = run([args.vorbelctl, "plugins", "vst2", "--rescan"], env)
    if scan.returncode != 0:
        return 1
    listed = scan.stdout
    failures = 0
    expected_lines = []
    if os.path.exists("/usr/lib/vst/MaFreeverb-vst.so"):
        expected_lines.append("1145923190\tMaFreeverb\tVST / DISTRHO / MaFreeverb\tDISTRHO")
    if os.path.exists(KARS):
        expected_lines.append("1145795187\tKars\tVST Instruments / falkTX / Kars\tfalkTX")
    for line in expected_lines:
        ok = line in listed.splitlines()
        print(("ok" if ok else "FAIL") + f" listed: {line!r}")
        failures += 0 if ok else 1
    # An update right after the rescan finds nothing new and lists the same.
    update = run([args.vorbelctl, "plugins", "vst2", "--update"], env)
    if update.returncode != 0 or update.stdout != listed:
        print("FAIL the update after a rescan changed the list", file=sys.stderr)
        failures += 1
    source = os.path.join(args.work, "in.wav")
    reference.write_wav_float32(source, 44100, make_input())
    rate, samples, _, _ = reference.read_wav(source)
    for name, library, checked_frames in CASES:
        if not os.path.exists(library):
            print(f"skip {name}: {library} is not installed")
            continue
        layout = os.path.join(args.examples, f"vst2-{name}.vorbel")
        out = os.path.join(args.work, f"vst2-{name}.wav")
        if run([args.auhost, "render", args.bundle, "--flavour", "effect", "--layout", layout, "--in", source,
                "--out", out], env).returncode != 0:
            failures += 1
            continue
        expected, used_double = vst2_direct.run_direct(library, samples, rate, 512, args.variant == "p2",
                                                       vst2_direct.layout_parameters(layout))
        _, got, _, _ = reference.read_wav(out)
        channels = min(expected.shape[1], got.shape[1])
        frames = checked_frames or min(expected.shape[0], got.shape[0])
        want = expected[:frames, :channels].astype(np.float32)
        have = got[:frames, :channels].astype(np.float32)
        differ = np.argwhere(want != have)
        if len(differ) or float(np.abs(want).max()) == 0.0:
            print(f"FAIL {name}: {len(differ)} samples differ (first {differ[:1].tolist()})", file=sys.stderr)
            failures += 1
        elif checked_frames and float(np.abs(got[checked_frames:]).max()) == 0.0:
            print(f"FAIL {name}: silent after frame {checked_frames}", file=sys.stderr)
            failures += 1
        else:
            print(f"ok {name}: {frames} frames x {channels} equal ({'double' if used_double else 'single'})")
    if os.path.exists(KARS) and "\tKars\t" in listed:
        midi = os.path.join(args.work, "kars.txt")
        with open(midi, "w") as f:
            for frame in KARS_NOTES:
                f.write(f"{frame} 90 3c 64\n{frame + 2000} 80 3c 00\n")
        out = os.path.join(args.work, "vst2-kars.wav")
        layout = os.path.join(args.examples, "vst2-kars.vorbel")
        if run([args.auhost, "render", args.bundle, "--flavour", "instrument", "--layout", layout, "--midi", midi,
                "--frames", "50000", "--out", out], env).returncode != 0:
            failures += 1
        else:
            _, got, _, _ = reference.read_wav(out)
            level = np.abs(got).max(axis=1)
            ok = level[:KARS_NOTES[0]].max() == 0.0 and all(level[f] != 0.0 or level[f + 1] != 0.0
                                                              for f in KARS_NOTES)
            print(("ok" if ok else "FAIL") + " kars: silent before the first note, sounding from each note's frame")
            failures += 0 if ok else 1
    return 1 if failures else 0


def make_input():
    t = np.arange(int(44100 * 1.5)) / 44100.0
    left = 0.5 * np.sin(2 * np.pi * 440.0 * t) * np.exp(-t)
    right = 0.4 * np.sin(2 * np.pi * 660.0 * t + 0.3)
    right[::2205] += 0.3
    return np.stack([left, right], axis=1)


if __name__ == "__main__":
    sys.exit(main())
