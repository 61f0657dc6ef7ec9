#!/usr/bin/env python3
"""The Audio File Player through the plug-in against files made by sox.

    player_e2e.py --auhost AUHOST --bundle BUNDLE --work FOLDER [--variant p2|p1]

sox makes the files in FOLDER; for each case a layout plays one of them
through a player wired to the host's outputs ("Play" reached through a link
from the host's parameter 0, set with --param 0=1), rendered offline by
auhost into a float WAV (one case paced in real time). The file's own samples come from sox as 32-bit
integers, and the expected output is worked out here: the samples at speed
1 and the file's rate, a Catmull-Rom interpolation otherwise, the loop and
the rounded end as the player defines them. Exits 0 when all match, 1 on a
mismatch, 2 when a step cannot run.
"""

import argparse
import importlib.util
import os
import shutil
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(f"player_e2e: needs numpy for {sys.executable} (Debian: python3-numpy)")

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("reference", os.path.join(HERE, "..", "..", "e2e", "reference.py"))
reference = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(reference)

RATE = 44100
BLOCK = 512
# sox gives every file as 32-bit integers: s / 32768 of a 16-bit file is (s << 16) / 2^31.
FULL = float(1 << 31)

LAYOUT = """<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
\t<VorbelGroup id="UID_100" displayName="Player" processingMode="process">
\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>
\t\t<Vorbel id="UID_102" type="com.kestro.AudioFileInput_{outputs}" displayName="Player" processingMode="process">
\t\t\t<Parameter id="0">{path}</Parameter>
\t\t\t<Parameter id="3">{loop}</Parameter>
\t\t\t<Parameter id="4">{speed!r}</Parameter>
\t\t</Vorbel>
\t\t<Link producerId="UID_102" producerChannel="0" listenerId="UID_101" listenerChannel="0"/>
\t\t<Link producerId="UID_102" producerChannel="1" listenerId="UID_101" listenerChannel="1"/>
\t</VorbelGroup>
\t<ParameterLink producerId="UID_101" producerParamId="0" listenerId="UID_102" listenerParamId="1"/>
</BoardLayout>
"""


def run(command, cwd=None, env=None):
    done = subprocess.run(command, capture_output=True, text=True, cwd=cwd, env=env)
    if done.returncode != 0:
        print(f"player_e2e: {' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}", file=sys.stderr)
        sys.exit(2)
    return done.stdout


def sox_samples(path, channels):
    """The file's samples as sox reads them, [frames, channels] int32."""
    raw = subprocess.run(["sox", path, "-t", "raw", "-e", "signed", "-b", "32", "-"], capture_output=True, check=True)
    return np.frombuffer(raw.stdout, dtype="<i4").reshape(-1, channels).astype(np.int64)


def hermite(s, x):
    """Catmull-Rom on s at positions x (s padded by the caller)."""
    i = np.floor(x).astype(np.int64)
    f = x - i
    a, b, c, d = s[i - 1], s[i], s[i + 1], s[i + 2]
    c1 = 0.5 * (c - a)
    c2 = a - 2.5 * b + 2.0 * c - 0.5 * d
    c3 = 0.5 * (d - a) + 1.5 * (b - c)
    return ((c3 * f + c2) * f + c1) * f + b


def expected(samples, scale, ratio, loop, frames_out):
    """What the player renders, block by block, for one channel."""
    n = len(samples)
    s = samples / scale
    out = np.zeros(frames_out)
    pos = 0.0
    span = float(ratio) * BLOCK
    for start in range(0, frames_out, BLOCK):
        count = min(BLOCK, frames_out - start)
        if loop:
            pos = pos % n
        if pos + 2 + span < n or loop:
            x = pos + np.arange(BLOCK) * float(ratio)
            m = BLOCK
        else:
            remaining = max(n - (pos + 2), 0.0)
            m = int(min(remaining // ratio, BLOCK)) & ~3
            x = pos + np.arange(m) * float(ratio)
        if m:
            if ratio == 1.0:
                block = s[np.floor(x).astype(np.int64) % n]
            else:
                # Before frame 0 the player's first block holds the file's
                # last frames, looped or not.
                padded = np.concatenate([s[-1:], s, s[:3] if loop else np.zeros(3)])
                xi = x % n if loop else x
                block = hermite(padded, xi + 1)
            out[start:start + min(m, count)] = block[:min(m, count)]
        if not loop and not (pos + 2 + span < n):
            break
        pos += span
    return out


def plugin_log(data_home):
    """The plug-in's log under auhost with XDG_DATA_HOME at data_home."""
    text = ""
    for root, _, files in os.walk(data_home):
        for name in files:
            if name.endswith(".log"):
                with open(os.path.join(root, name), errors="replace") as f:
                    text += f.read()
    return text


def offline_kept(data_home):
    """0 when the plug-in ended offline and streamed nothing short; else 1
    with the reason. The layout names no offline mode, so loading it
    switches the instance to real time: the bounce must come after."""
    log = plugin_log(data_home)
    switches = [line.rsplit(" ", 1)[-1] for line in log.splitlines() if "VorbelInstance::setOffline()" in line]
    if not switches or switches[-1] != "on":
        print(f"offline mode not kept: setOffline calls {switches}")
        return 1
    if "StrmUnderFlow" in log:
        print("the streamed file ran short: " + next(line for line in log.splitlines() if "StrmUnderFlow" in line))
        return 1
    return 0


def case(args, name, sox_args, channels, scale, outputs=2, loop=0, speed=1.0, file_rate=RATE, seconds=None,
         mode="--offline", example=None, private_log=False):
    path = os.path.join(args.work, name)
    run(["sox", "-n", "-r", str(file_rate), "-c", str(channels)] + sox_args[0] + [path] + sox_args[1])
    layout = os.path.join(args.work, name + ".vorbel")
    if example:
        # The example names its file relative to the working folder.
        with open(example, encoding="latin-1") as f:
            text = f.read()
        with open(layout, "w", encoding="latin-1") as f:
            f.write(text)
    else:
        with open(layout, "w", encoding="latin-1") as f:
            f.write(LAYOUT.format(outputs=outputs, path=path, loop=loop, speed=speed))
    samples = sox_samples(path, channels)
    frames_out = int(seconds * RATE) if seconds else len(samples) * RATE // file_rate + 4 * BLOCK
    out_path = layout + ".out.wav"
    env = None
    data_home = os.path.join(args.work, name + ".data")
    if private_log:
        shutil.rmtree(data_home, ignore_errors=True)
        env = dict(os.environ, XDG_DATA_HOME=data_home)
    run([args.auhost, "render", args.bundle, "--flavour", "effect", "--layout", layout, "--rate", str(RATE),
         "--frames", str(frames_out), "--block", str(BLOCK), "--out", out_path, mode, "--param", "0=1"], cwd=args.work,
        env=env)
    _, rendered, _, _ = reference.read_wav(out_path)
    ratio = np.float32(1.0 / RATE * max(speed, 0.1) * file_rate)
    tolerance = 0.0 if ratio == 1.0 else (2e-6 if args.variant == "p2" else 2e-5)
    failures = 0
    for c in range(2):
        if c < min(channels, outputs):
            want = expected(samples[:, c].astype(np.float64), scale, ratio, loop, frames_out)
        else:
            want = np.zeros(frames_out)
        # The host carries 32-bit floats.
        want = want.astype(np.float32).astype(np.float64)
        got = rendered[:frames_out, c]
        error = np.max(np.abs(got - want))
        if error > tolerance:
            k = int(np.argmax(np.abs(got - want) > tolerance))
            print(f"{name} channel {c}: off by {error:g} (first at frame {k}: {got[k]!r} against {want[k]!r})")
            failures += 1
    if private_log:
        failures += offline_kept(data_home)
    print(f"{name}: {'ok' if failures == 0 else 'MISMATCH'}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--variant", default="p2")
    args = parser.parse_args()
    # auhost runs in the working folder: the examples name their files from there.
    args.auhost, args.bundle, args.work = (os.path.abspath(p) for p in (args.auhost, args.bundle, args.work))
    os.makedirs(args.work, exist_ok=True)
    tone = [["-b", "16"], ["synth", "1.5", "sine", "440", "sine", "660", "gain", "-3"]]
    noise = [["-b", "16"], ["synth", "0.7", "whitenoise", "gain", "-6"]]
    failures = 0
    # Speed 1 at the engine's rate: the file itself, then the rounded end.
    failures += case(args, "tone16.wav", tone, 2, FULL)
    # The example layout, as it stands.
    failures += case(args, "player.wav", tone, 2, FULL,
                     example=os.path.join(HERE, "..", "..", "..", "examples", "audiofile", "player.vorbel"))
    # A longer file in a bounce: read as the render asks, however fast it
    # runs, though the layout loaded names no offline mode.
    failures += case(args, "long16.wav", [["-b", "16"], ["synth", "3", "sine", "440", "sine", "660", "gain", "-3"]],
                     2, FULL, private_log=True)
    # The same paced in real time: streamed by the disk thread.
    failures += case(args, "tone16rt.wav", tone, 2, FULL, mode="--realtime")
    # 24-bit FLAC, one channel on two outputs: the second is silent.
    failures += case(args, "tone24.flac", [["-b", "24"], ["synth", "1.2", "sine", "1000", "gain", "-1"]], 1,
                     FULL, outputs=2)
    # Loop: frame 0 right after the last frame, also inside a block.
    failures += case(args, "loop16.wav", tone, 2, FULL, loop=1, seconds=4.0)
    # Other speeds and rates: the interpolation.
    failures += case(args, "slow16.wav", noise, 2, FULL, speed=0.75)
    failures += case(args, "rate48.wav", noise, 2, FULL, file_rate=48000)
    failures += case(args, "loopfast.wav", noise, 1, FULL, outputs=1, loop=1, speed=1.37, seconds=2.0)
    # Speed 0 plays at 0.1.
    failures += case(args, "crawl.wav", [["-b", "16"], ["synth", "0.1", "whitenoise"]], 1, FULL, outputs=1,
                     speed=0.0, seconds=0.5)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
