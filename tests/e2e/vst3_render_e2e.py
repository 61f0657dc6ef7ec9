#!/usr/bin/env python3
"""Hosted VST3 plug-ins (Debian's zam-plugins) scanned and rendered through
the Vorbel bundle.

In a private HOME the plug-in folders are scanned (vorbelctl plugins vst3
--rescan) and the 17 zam classes must be listed; an update right after
finds nothing new. Every examples/vst3-*.vorbel layout is rendered by
auhost and compared with the plug-in called by our own reference host
(vst3_direct, sample for sample) and, for ZamAutoSat, with its closed form
y = 2x(1 - |x|/2) computed in double on the single-precision input.

    vst3_render_e2e.py --auhost A --vorbelctl V --bundle B --direct D
                       --examples DIR --work DIR --variant p2|p1

Skipped (exit 0 with a line) when zam-plugins is not installed; exit 1 when
a check fails.
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import reference  # noqa: E402

import numpy as np  # noqa: E402
import xml.etree.ElementTree as ET  # noqa: E402

ZAM = ["ZaMaximX2", "ZaMultiComp", "ZaMultiCompX2", "ZamAutoSat", "ZamComp", "ZamCompX2", "ZamDelay",
       "ZamDynamicEQ", "ZamEQ2", "ZamGEQ31", "ZamGate", "ZamGateX2", "ZamGrains", "ZamHeadX2", "ZamPhono",
       "ZamTube", "ZamVerb"]
CASES = [("zamautosat", "ZamAutoSat"), ("zameq2", "ZamEQ2"), ("zamcompx2", "ZamCompX2")]
BLOCK = 512


def run(cmd, env):
    result = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    if result.returncode != 0:
        print(f"FAILED: {' '.join(cmd)}\n{result.stdout}\n{result.stderr}", file=sys.stderr)
    return result


def layout_module(layout):
    """(class id, [(id, value)]) of the layout's plug-in module."""
    for module in ET.parse(layout).getroot().iter("Vorbel"):
        if module.get("type", "").startswith("{"):
            return module.get("type"), [(int(p.get("id")), float(p.text)) for p in module.findall("Parameter")]
    return None, []


def make_input():
    t = np.arange(int(44100 * 1.2)) / 44100.0
    left = 0.9 * np.sin(2 * np.pi * 220.0 * t) * np.exp(-0.5 * t)
    right = 0.6 * np.sin(2 * np.pi * 330.0 * t + 0.3)
    right[::2205] += 0.35
    # A full-scale ramp: the saturation's whole curve.
    left[:4410] = np.linspace(-1.0, 1.0, 4410)
    return np.stack([left, right], axis=1)


def main():
    p = argparse.ArgumentParser()
    for name in ("auhost", "vorbelctl", "bundle", "direct", "examples", "work"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--variant", choices=("p1", "p2"), default="p2")
    args = p.parse_args()
    if not os.path.isdir("/usr/lib/vst3/ZamAutoSat.vst3"):
        print("skip: zam-plugins is not installed")
        return 0
    os.makedirs(args.work, exist_ok=True)
    home = os.path.join(args.work, "home")
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    failures = 0
    scan = run([args.vorbelctl, "plugins", "vst3", "--rescan"], env)
    if scan.returncode != 0:
        return 1
    listed = scan.stdout.splitlines()
    paths = {line.split("\t")[2] for line in listed if line.count("\t") == 3}
    for name in ZAM:
        ok = f"VST3 / Damien Zammit / {name}" in paths
        failures += 0 if ok else 1
        print(("ok" if ok else "FAIL") + f" listed: {name}")
    ids_braced = all(line.split("\t")[0].startswith("{") and len(line.split("\t")[0]) == 38 for line in listed)
    ok = ids_braced and len(listed) == len(ZAM)
    failures += 0 if ok else 1
    print(("ok" if ok else "FAIL") + f" {len(listed)} entries typed by braced class ids")
    update = run([args.vorbelctl, "plugins", "vst3", "--update"], env)
    if update.returncode != 0 or update.stdout != scan.stdout:
        print("FAIL the update after a rescan changed the list", file=sys.stderr)
        failures += 1
    source = os.path.join(args.work, "in.wav")
    reference.write_wav_float32(source, 44100, make_input())
    rate, samples, _, _ = reference.read_wav(source)
    raw_in = os.path.join(args.work, "in.f64")
    np.ascontiguousarray(samples, dtype="<f8").tofile(raw_in)
    for name, plugin in CASES:
        layout = os.path.join(args.examples, f"vst3-{name}.vorbel")
        out = os.path.join(args.work, f"vst3-{name}.wav")
        if run([args.auhost, "render", args.bundle, "--flavour", "effect", "--layout", layout, "--in", source,
                "--out", out], env).returncode != 0:
            failures += 1
            continue
        _, got, _, _ = reference.read_wav(out)
        class_id, params = layout_module(layout)
        raw_out = os.path.join(args.work, f"direct-{name}.f64")
        direct = run([args.direct, f"/usr/lib/vst3/{plugin}.vst3", class_id, raw_in, str(samples.shape[1]), raw_out,
                      str(BLOCK), str(rate), "64" if args.variant == "p2" else "32"]
                     + [f"{i}={v!r}" for i, v in params], env)
        if direct.returncode != 0:
            failures += 1
            continue
        ins, outs, _ = direct.stdout.split()
        expected = np.fromfile(raw_out, dtype="<f8").reshape(-1, int(outs))
        frames = min(expected.shape[0], got.shape[0])
        want = expected[:frames].astype(np.float32)
        have = got[:frames, :int(outs)].astype(np.float32)
        differ = np.argwhere(want != have)
        if len(differ) or float(np.abs(want).max()) == 0.0:
            print(f"FAIL {name}: {len(differ)} samples differ from vst3_direct (first {differ[:1].tolist()})",
                  file=sys.stderr)
            failures += 1
        else:
            print(f"ok {name}: {frames} frames x {outs} equal to vst3_direct")
        if plugin == "ZamAutoSat":
            x = samples[:frames, 0].astype(np.float32).astype(np.float64)
            closed = (2.0 * x * (1.0 - np.abs(x) / 2.0)).astype(np.float32)
            bad = np.argwhere(closed != got[:frames, 0].astype(np.float32))
            ok = len(bad) == 0
            failures += 0 if ok else 1
            print(("ok" if ok else "FAIL") + f" zamautosat: closed form 2x(1-|x|/2), {len(bad)} samples differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
