#!/usr/bin/env python3
"""Plug-ins of our own C interface (tests/fixtures/sdk) through the Vorbel
bundle, driven by auhost in a private HOME whose "Application.baseDir" is
the fixtures' folder.

    sdk_e2e.py --auhost A --vorbelctl V --bundle B --fixtures DIR --work DIR

Checks: vorbelctl lists the bundles' types; the gain gives input x gain
bit for bit (numpy's float32 products), also from calls shorter than the
block, which run padded blocks; a layout's "pluginData" (base64 of
zlib's compress of the chunk) reaches the plug-in, and is written back as
exactly that; 600 events in one block arrive as 512 with every note-off;
the follower sees the source's tempo from the block after it was written,
and a muted source (a sink) never runs; the liar's lies end in log lines.
Exit 0 when every check passes, 1 otherwise.
"""

import argparse
import base64
import os
import re
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import reference  # noqa: E402

import numpy as np  # noqa: E402

RATE = 44100
BLOCK = 512

HEAD = ('<?xml version="1.0" encoding="ISO-8859-1"?>\n'
        '<BoardLayout xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
        "xsi:noNamespaceSchemaLocation='Vorbel.xsd' scaleFactor=\"-1\">\n"
        '\t<VorbelGroup id="UID_100" displayName="SDK" processingMode="process">\n'
        '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n')
TAIL = '\t</VorbelGroup>\n%s\t<Automation id="Automation"/>\n</BoardLayout>\n'


def module(uid, type_id, name, mode="process", parameters=(), data=()):
    lines = ['\t\t<Vorbel id="%s" type="%s" displayName="%s" processingMode="%s">\n' % (uid, type_id, name, mode),
             '\t\t\t<Geometry x="0" y="0" w="120" h="50"/>\n']
    lines += ['\t\t\t<Parameter id="%d">%s</Parameter>\n' % p for p in parameters]
    lines += ['\t\t\t<CustomData name="%s">%s</CustomData>\n' % d for d in data]
    return "".join(lines) + "\t\t</Vorbel>\n"


def link(producer, out, listener, into):
    return '\t\t<Link producerId="%s" producerChannel="%d" listenerId="%s" listenerChannel="%d"/>\n' % (
        producer, out, listener, into)


def gain_chunk(trim):
    """The gain fixture's state: "trim=<value>\\n", then letters to 4096 bytes."""
    head = ("trim=%s\n" % trim).encode()
    return head + bytes(ord("a") + (i * 7) % 26 for i in range(len(head), 4096))


class Run:
    def __init__(self, args):
        self.args = args
        self.failures = 0
        home = os.path.join(args.work, "home")
        os.makedirs(os.path.join(home, "config"), exist_ok=True)
        with open(os.path.join(home, "config", "com.kestro.vorbel.conf"), "w") as f:
            f.write("Application.baseDir=s:%s\n" % os.path.abspath(args.fixtures))
        self.data = os.path.join(home, "data")
        self.env = dict(os.environ, HOME=home, XDG_DATA_HOME=self.data, XDG_CONFIG_HOME=os.path.join(home, "config"))
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)

    def check(self, ok, text):
        print(("ok   " if ok else "FAIL ") + text)
        self.failures += 0 if ok else 1
        return ok

    def layout(self, name, body, after=""):
        path = os.path.join(self.args.work, name + ".vorbel")
        with open(path, "w") as f:
            f.write(HEAD + body + TAIL % after)
        return path

    def run(self, command):
        result = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=300)
        if result.returncode != 0:
            print("FAIL %s\n%s%s" % (" ".join(command), result.stdout, result.stderr))
            self.failures += 1
        return result

    def render(self, name, flavour, layout, options):
        out = os.path.join(self.args.work, name + ".wav")
        command = [self.args.auhost, "render", self.args.bundle, "--flavour", flavour, "--layout", layout,
                   "--rate", str(RATE), "--max-frames", str(BLOCK), "--out", out] + options
        if "--blocks" not in options:
            command += ["--block", str(BLOCK)]
        if self.run(command).returncode != 0:
            return None
        return reference.read_wav(out)[1]

    def log_text(self):
        folder = os.path.join(self.data, "Kestro", "Vorbel")
        text = ""
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.endswith(".log"):
                with open(os.path.join(folder, name), errors="replace") as f:
                    text += f.read()
        return text


def listing(r):
    result = r.run([r.args.vorbelctl, "plugins", "sdk"])
    lines = result.stdout.splitlines()
    for line in ("com.kestro.test.SDKGain\tSDK Gain\tSDK Tests / SDK Gain\t",
                 "com.kestro.test.SDKFollower\tSDK Follower\tSDK Tests / Sync / SDK Follower\t",
                 "com.kestro.test.Fail2\tFail 2\tSDK Tests\t"):
        r.check(line in lines, "listed: %r" % line)
    r.check(not any(line.startswith("com.kestro.test.Fail1\t") for line in lines), "a failing index is not listed")
    for option in ("--update", "--rescan"):
        again = r.run([r.args.vorbelctl, "plugins", "sdk", option])
        r.check(again.stdout == result.stdout, "plugins sdk %s lists the same" % option)


def gain(r):
    frames = 4 * BLOCK
    t = np.arange(frames)
    source = np.stack([np.sin(t * 0.01) * 0.9, np.cos(t * 0.013) * 0.7 + 1e-3], axis=1).astype(np.float32)
    wav = os.path.join(r.args.work, "in.wav")
    reference.write_wav_float32(wav, RATE, source)
    body = (module("UID_102", "com.kestro.test.SDKGain", "SDK Gain_0", parameters=[(0, "0.75")]) +
            link("UID_101", 0, "UID_102", 0) + link("UID_101", 1, "UID_102", 1) +
            link("UID_102", 0, "UID_101", 0) + link("UID_102", 1, "UID_101", 1))
    plain = r.layout("gain", body)
    want = source * np.float32(0.75)
    got = r.render("gain", "effect", plain, ["--in", wav])
    if got is not None:
        r.check(np.array_equal(got[:frames].astype(np.float32), want), "gain: input x 0.75 bit for bit")
    # Calls shorter than the block: the plug-in, told a block size, gets
    # whole blocks padded, and the frames still come through.
    got = r.render("gain-short", "effect", plain, ["--in", wav, "--blocks", "512,256,512,128"])
    if got is not None:
        r.check(np.array_equal(got[:frames].astype(np.float32), want), "gain: short calls carry every frame")
        r.check('calls shorter than the block run a padded block: "SDK Gain" (com.kestro.test.SDKGain) has a '
                'hosted plug-in' in r.log_text(), "gain: short calls run padded blocks")

    # The layout's state reaches the plug-in: a trim of 0.5 on top.
    chunk = gain_chunk("0.5")
    packed = zlib.compress(chunk)
    data = [("pluginData", base64.b64encode(packed).decode()), ("pluginDataSize", str(len(chunk))),
            ("pluginDataSizeCompressed", str(len(packed)))]
    body = (module("UID_102", "com.kestro.test.SDKGain", "SDK Gain_0", parameters=[(0, "0.75")], data=data) +
            link("UID_101", 0, "UID_102", 0) + link("UID_101", 1, "UID_102", 1) +
            link("UID_102", 0, "UID_101", 0) + link("UID_102", 1, "UID_101", 1))
    stated = r.layout("gain-state", body)
    got = r.render("gain-state", "effect", stated, ["--in", wav])
    if got is not None:
        want = (source * np.float32(0.75)) * np.float32(0.5)
        r.check(np.array_equal(got[:frames].astype(np.float32), want), "gain: the stored chunk's trim 0.5 applies")
    saved = os.path.join(r.args.work, "gain-saved.vorbel")
    if r.run([r.args.vorbelctl, "roundtrip", stated, saved]).returncode == 0:
        with open(saved, encoding="latin-1") as f:
            text = f.read()
        found = dict(re.findall(r'<CustomData name="(pluginData[A-Za-z]*)">([^<]*)</CustomData>', text))
        r.check(found.get("pluginData") == base64.b64encode(zlib.compress(chunk)).decode(),
                "pluginData is base64 of zlib's compress of the chunk")
        r.check(found.get("pluginDataSize") == "4096" and found.get("pluginDataSizeCompressed") == str(len(packed)),
                "pluginDataSize and pluginDataSizeCompressed")


def transposer(r):
    events = []
    for i in range(600):
        frame = i * BLOCK // 600
        events.append((frame, [0x80, i % 100, 0] if i % 2 else [0x90, i % 100, 100]))
    midi = os.path.join(r.args.work, "many.txt")
    reference.write_midi_list(midi, events)
    out = os.path.join(r.args.work, "many-out.txt")
    body = (module("UID_102", "com.kestro.test.SDKTransposer", "SDK Transposer_0", parameters=[(0, "2")]) +
            link("UID_101", 2, "UID_102", 0) + link("UID_102", 0, "UID_101", 2))
    if r.render("transposer", "midi-effect", r.layout("transposer", body),
                ["--midi", midi, "--midi-out", out, "--frames", str(4 * BLOCK)]) is None:
        return
    got = [(frame, data) for frame, data, _ in reference.read_midi_list(out)]
    # Every note-off, and the note-ons from the start while room is left.
    room = 512 - sum(1 for _, d in events if d[0] == 0x80)
    want = []
    for frame, d in events:
        if d[0] == 0x90:
            if room == 0:
                continue
            room -= 1
        want.append((frame, [d[0], d[1] + 2, d[2]]))
    r.check(len(got) == 512, "600 events in a block arrive as 512 (got %d)" % len(got))
    r.check(got == want, "every note-off kept, the earliest others, in order, transposed by 2")


def sync(r):
    for mode, tempi, positions in (("process", [120, 120, 120, 140, 140, 140], [0, 1, 2, 3, 4, 5]),
                                   ("mute", [120] * 6, [0] * 6)):
        body = (module("UID_102", "com.kestro.test.SDKSyncSource", "Source", mode=mode,
                       parameters=[(0, "140"), (1, "2")]) +
                module("UID_103", "com.kestro.test.SDKFollower", "Follower") +
                link("UID_103", 0, "UID_101", 0) + link("UID_103", 1, "UID_101", 1))
        path = r.layout("sync-" + mode, body, '\t<SyncLink source="UID_102" destination="UID_103"/>\n')
        got = r.render("sync-" + mode, "effect", path, ["--frames", str(6 * BLOCK)])
        if got is None:
            continue
        seen = [got[b * BLOCK, 0] for b in range(6)]
        at = [got[b * BLOCK + BLOCK - 1, 1] for b in range(6)]
        r.check(seen == tempi, "%s: the follower's tempo per block %s" % (mode, seen))
        r.check(at == positions, "%s: the source's blocks as the follower sees them %s" % (mode, at))


def liar(r):
    body = (module("UID_102", "com.kestro.test.Liar", "Liar") + link("UID_101", 0, "UID_102", 0) +
            link("UID_101", 2, "UID_102", 1) + link("UID_102", 0, "UID_101", 0))
    if r.render("liar", "midi-effect", r.layout("liar", body), ["--frames", str(8 * BLOCK)]) is None:
        return
    log = r.log_text()
    for line in ("plugin com.kestro.test.Liar filled 100000 parameters into room for 3: the rest is not read",
                 "plugin com.kestro.test.Liar declares 1073741824 items for parameter 1, more than 65536: refused",
                 "output event counts outside 0 to 512 were clamped",
                 "output event offsets outside the block were clamped",
                 "output events without a status byte were dropped"):
        r.check(line in log, "the liar's log: %r" % line)


def main():
    p = argparse.ArgumentParser()
    for name in ("auhost", "vorbelctl", "bundle", "fixtures", "work"):
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    r = Run(args)
    for step in (listing, gain, transposer, sync, liar):
        step(r)
    print("%d failed" % r.failures)
    return 1 if r.failures else 0


if __name__ == "__main__":
    sys.exit(main())
