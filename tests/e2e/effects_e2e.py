#!/usr/bin/env python3
"""The effect modules through the plug-in bundle, checked with numpy.

    effects_e2e.py --auhost AUHOST --bundle BUNDLE --layouts DIR --work DIR [--variant p2|p1]

Renders the layouts under DIR (tests/e2e/effects) with auhost's effect
flavour from generated inputs and compares every output with a computation
made here from the modules' published behaviour:

- mixer-convolver: a mono mixer of two strips (strip 2 at pan 0.3 and
  volume 0.5) whose first 256 samples rise as (n/256)^3, beside the
  time-domain convolver: numpy.convolve of each block's first halves;
- multitap: a 2-point linear tap at 100.5 samples and a tap at 0, the
  buffer cleared at once (the idle tick runs on wall-clock time);
- synced-envelope: a curve from (0, 0) to (4, 1) in quarter notes with a
  SyncLink to the host device: at 120 BPM it reaches 1 after 2 s, and it is
  silent while the host transport is stopped;
- pool files: a layout whose media pool lists two sox-made files; the FIR
  table takes its impulse from one (y = 0.5 x[n] + 0.25 x[n-1], latency 1),
  the audio file granulator plays the other (a constant 0.25, no silent
  grains), so both outputs hold 0.25 after the first block.

Exits 0 when everything matches, 1 on a mismatch, 2 when a render fails.
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402  (the WAV helpers)

np = reference.np
RATE = 44100
BLOCK = 512
TOLERANCE = 2.0 ** -22  # the files hold 32-bit floats


def render(args, layout, wav_in, wav_out, *extra):
    command = [args.auhost, "render", args.bundle, "--flavour", "effect", "--layout",
               os.path.join(args.layouts, layout), "--in", wav_in, "--out", wav_out,
               "--block", str(BLOCK), *extra]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        print(done.stdout + done.stderr, file=sys.stderr)
        sys.exit(2)
    return reference.read_wav(wav_out)[1]


def compare(name, got, want, tolerance=TOLERANCE):
    want = want.astype(np.float32).astype(np.float64)
    error = np.abs(got - want) / np.maximum(1.0, np.abs(want))
    worst = float(error.max())
    if worst > tolerance:
        at = int(np.argmax(error))
        print(f"{name}: mismatch at frame {at}: rendered {got[at]!r}, expected {want[at]!r}")
        return False
    print(f"{name}: {len(got)} frames match (worst {worst:.3g})")
    return True


def f32(v):
    return float(np.float32(v))


def mixer_convolver(args):
    n = 8192
    rng = np.random.default_rng(3)
    a = 0.5 * np.sin(2 * np.pi * 330 * np.arange(n) / RATE)
    b = rng.uniform(-0.5, 0.5, n)
    path = os.path.join(args.work, "mix-in.wav")
    reference.write_wav_float32(path, RATE, np.stack([a, b], axis=1))
    a, b = [np.float32(c).astype(np.float64) for c in (a, b)]
    y = render(args, "mixer-convolver.vorbel", path, os.path.join(args.work, "mix-out.wav"))
    # Gains go through the mixer's float cache; every gain ramps from 0 over
    # 256 samples, so the first block rises as the cube.
    t = np.minimum(np.arange(n) / 256.0, 1.0)
    mix = t ** 3 * (np.cos(f32(np.pi / 4)) * a + f32(0.5) * np.cos(f32(0.3)) * b)
    conv = np.zeros(n)
    half = BLOCK // 2
    for s in range(0, n, BLOCK):
        c = np.convolve(a[s:s + half], b[s:s + half])
        conv[s:s + len(c)] = c
    # 32-bit samples sum the 256 products of a half block in single precision.
    sums = TOLERANCE if args.variant == "p2" else 1e-5
    return compare("mixer", y[:, 0], mix, 1e-6) & compare("convolver", y[:, 1], conv, sums)


def multitap(args):
    n = 8192
    x = np.random.default_rng(5).uniform(-0.5, 0.5, n)
    path = os.path.join(args.work, "tap-in.wav")
    reference.write_wav_float32(path, RATE, np.stack([x, np.full(n, 100.5)], axis=1))
    x = np.float32(x).astype(np.float64)
    y = render(args, "multitap.vorbel", path, os.path.join(args.work, "tap-out.wav"))
    past = np.concatenate([np.zeros(101), x])
    linear = 0.5 * past[1:n + 1] + 0.5 * past[0:n]
    return compare("tap 100.5", y[:, 0], linear) & compare("tap 0", y[:, 1], x)


def synced_envelope(args):
    n = 3 * RATE
    trigger = np.zeros((n, 2))
    trigger[0, 0] = 1.0
    path = os.path.join(args.work, "env-in.wav")
    reference.write_wav_float32(path, RATE, trigger)
    stopped = render(args, "synced-envelope.vorbel", path, os.path.join(args.work, "env-stopped.wav"))
    ok = compare("stopped", stopped[:, 0], np.zeros(n)) & compare("stopped gate", stopped[:, 1], np.zeros(n))
    y = render(args, "synced-envelope.vorbel", path, os.path.join(args.work, "env-out.wav"), "--tempo", "120",
               "--playing")
    # x = 4 quarter notes at 120 BPM: 2 s; the ramp stops short by the
    # fraction of a step it cannot take.
    end = 2 * RATE
    ramp = np.minimum(np.arange(n) / end, 1.0)
    gate = (np.arange(n) < end).astype(float)
    ok &= compare("envelope", y[:, 0], ramp, 1e-4)
    ok &= compare("gate", y[1:end - 1, 1], gate[1:end - 1]) & compare("gate after", y[end + 1:, 1], np.zeros(n - end - 1))
    return ok


POOL_LAYOUT = """<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
\t<MediaPool>
\t\t<MediaEntry filename="{ir}" />
\t\t<MediaEntry filename="{dc}" />
\t</MediaPool>
\t<VorbelGroup id="UID_100" displayName="Pool files" processingMode="process">
\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>
\t\t<Vorbel id="UID_102" type="com.kestro.FIRTable" displayName="FIR" processingMode="process">
\t\t\t<Parameter id="1560000">ir.wav</Parameter>
\t\t\t<Parameter id="1560002">2</Parameter>
\t\t</Vorbel>
\t\t<Vorbel id="UID_103" type="com.kestro.AudioFileGranulator" displayName="Gran" processingMode="process">
\t\t\t<Parameter id="0">dc.wav</Parameter>
\t\t\t<Parameter id="4">1</Parameter>
\t\t</Vorbel>
\t\t<Link producerId="UID_101" producerChannel="0" listenerId="UID_102" listenerChannel="0"/>
\t\t<Link producerId="UID_102" producerChannel="0" listenerId="UID_101" listenerChannel="0"/>
\t\t<Link producerId="UID_103" producerChannel="0" listenerId="UID_101" listenerChannel="1"/>
\t</VorbelGroup>
\t<Automation id="Automation"/>
</BoardLayout>
"""


def sox_file(path, values):
    """A 32-bit float WAV made by sox from raw samples."""
    raw = path + ".f32"
    np.asarray(values, dtype="<f4").tofile(raw)
    subprocess.run(["sox", "-t", "f32", "-r", str(RATE), "-c", "1", raw, "-e", "floating-point", "-b", "32", path],
                   check=True)


def pool_files(args):
    ir, dc = os.path.join(args.work, "ir.wav"), os.path.join(args.work, "dc.wav")
    sox_file(ir, [0.5, 0.25])
    sox_file(dc, np.full(4000, 0.25))
    layout = os.path.join(args.work, "pool-files.vorbel")
    with open(layout, "w", encoding="latin-1") as out:
        out.write(POOL_LAYOUT.format(ir=ir, dc=dc))
    n = 4096
    x = np.random.default_rng(7).uniform(-0.5, 0.5, n)
    path = os.path.join(args.work, "pool-in.wav")
    reference.write_wav_float32(path, RATE, np.stack([x, np.zeros(n)], axis=1))
    x = np.float32(x).astype(np.float64)
    y = render(args, layout, path, os.path.join(args.work, "pool-out.wav"))
    fir = np.convolve(x, [0.5, 0.25])[:n]
    return compare("FIR table from a pool file", y[:, 0], fir) & \
        compare("granulator on a pool file", y[BLOCK:, 1], np.full(n - BLOCK, 0.25))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--layouts", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--variant", choices=("p2", "p1"), default="p2")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    ok = mixer_convolver(args)
    ok &= multitap(args)
    ok &= synced_envelope(args)
    ok &= pool_files(args)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
