#!/usr/bin/env python3
"""Hosted Audio Units (tests/bundles/VorbelHostTestAU) scanned and rendered
through the Vorbel bundle.

In a private HOME whose component folder holds the test bundle, vorbelctl
plugins au --rescan lists every unit but the one that aborts (its probe
brings down only the helper; it stays in the blacklist), and an update right
after lists the same. auhost then renders layouts with a VorbelAU module:

  - the gain unit at 48 kHz: its output is float32(float32(x) * 0.7), bit for
    bit, and its latency output, cabled to the host, carries 480 (10 ms);
  - the synth in the MIDI effect: what it hears comes back on its second MIDI
    output at the same frames, and a note-on marks its frame with velocity/127;
  - the transport reporter synced to the host at beat 3.5, 120 BPM, 44.1 kHz:
    11025 samples to the next beat and the tempo;
  - the Vorbel bundle inside itself (its effect, in a home of its own): its
    five flavours are listed, and the inner unit renders inside the outer
    pull, float32(x) out; the log has one exit line, after the inner
    instance went inside the outer one's destruction; the inner layout's
    UIDs that the outer layout holds are renamed, its links with them;
    save, reload, save keeps the inner unit's class info (its host-device
    module's number aside); a rescan leaves auhost's log as it was.

    au_render_e2e.py --auhost A --vorbelctl V --bundle B --units U --work DIR

Exit 1 when a check fails.
"""

import argparse
import base64
import difflib
import os
import plistlib
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import reference  # noqa: E402

import numpy as np  # noqa: E402

KTST = 1265922932
AUFX = 1635083896


def four(text):
    return int.from_bytes(text.encode("ascii"), "big")


def run(cmd, env):
    result = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    if result.returncode != 0:
        print(f"FAILED: {' '.join(cmd)}\n{result.stdout}\n{result.stderr}", file=sys.stderr)
    return result


def layout(path, type_id, name, links, params=(), sync=False, uids=("UID_100", "UID_101", "UID_102")):
    lines = ['<?xml version="1.0" encoding="ISO-8859-1"?>',
             '<BoardLayout scaleFactor="-1">',
             f'\t<VorbelGroup id="{uids[0]}" displayName="AU" processingMode="process">',
             f'\t\t<Vorbel id="{uids[1]}" type="SlaveDuplex_0" displayName="Host" processingMode="process">',
             '\t\t\t<Geometry x="260" y="-70" w="120" h="50"/>',
             '\t\t\t<Geometry x="-385" y="50" w="120" h="50"/>',
             '\t\t</Vorbel>',
             f'\t\t<Vorbel id="{uids[2]}" type="{type_id}" displayName="{name}" processingMode="process">',
             '\t\t\t<Geometry x="-62" y="-10" w="120" h="50"/>']
    lines += [f'\t\t\t<Parameter id="{i}">{v}</Parameter>' for i, v in params]
    lines += ['\t\t</Vorbel>']
    lines += [f'\t\t<Link producerId="{a}" producerChannel="{b}" listenerId="{c}" listenerChannel="{d}"/>'
              for a, b, c, d in links]
    lines += ['\t</VorbelGroup>']
    if sync:
        lines += [f'\t<SyncLink source="{uids[1]}" destination="{uids[2]}"/>']
    lines += ['\t<Automation id="Automation"/>', '</BoardLayout>', '']
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines))


def check(ok, text):
    print(("ok " if ok else "FAIL ") + text, file=sys.stdout if ok else sys.stderr)
    return 0 if ok else 1


def stereo_input(work):
    """A quarter second of two tones at 48 kHz written as float32 to
    work/in48.wav; its path and the samples as the file holds them."""
    rate = 48000
    t = np.arange(rate // 4) / rate
    x = np.stack([0.8 * np.sin(2 * np.pi * 441.0 * t), 0.5 * np.cos(2 * np.pi * 97.0 * t)], axis=1)
    source = os.path.join(work, "in48.wav")
    reference.write_wav_float32(source, rate, x)
    _, xin, _, _ = reference.read_wav(source)
    return source, xin


def passes_input(out, xin, what):
    """The render at out gives back float32(x) on its first two channels, bit
    for bit and not silent; a failure count."""
    _, got, _, _ = reference.read_wav(out)
    frames = min(len(got), len(xin))
    want = xin[:frames].astype(np.float32)
    bad = np.argwhere(got[:frames, :2].astype(np.float32) != want)
    return check(frames > 0 and len(bad) == 0 and float(np.abs(got).max()) > 0.5,
                 f"{what} gives float32(x), {len(bad)} samples differ")


def effect_entries(vorbelctl, stem, env):
    """A rescan and the catalogue ids of the bundle's stereo effect."""
    scan = run([vorbelctl, "plugins", "au", "--rescan"], env)
    ids = [line.split("\t")[0] for line in scan.stdout.splitlines()
           if line.split("\t")[1:2] == [f"{stem} Effect  2 ins  2 outs"]]
    return scan, ids


def main():
    p = argparse.ArgumentParser()
    for name in ("auhost", "vorbelctl", "bundle", "units", "work"):
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    home = os.path.join(args.work, "home")
    components = os.path.join(home, "data", "Audio", "Plug-Ins", "Components")
    os.makedirs(components, exist_ok=True)
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    link = os.path.join(components, "VorbelHostTestAU.component")
    if not os.path.islink(link):
        os.symlink(os.path.abspath(args.units), link)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    failures = 0

    scan = run([args.vorbelctl, "plugins", "au", "--rescan"], env)
    if scan.returncode != 0:
        return 1
    listed = [line.split("\t") for line in scan.stdout.splitlines() if line]
    names = sorted({row[1] for row in listed})
    # Nine test units (the gain in two configurations, no aborter) and the
    # speech unit built into the host.
    failures += check(len(listed) == 10 and not any("Aborter" in n for n in names) and "Speech Synthesis" in names,
                      f"rescan lists {len(listed)} entries without the aborter: {names}")
    blacklist = os.path.join(home, "data", "Kestro", "Vorbel", "au_x64_blacklist.cache")
    with open(blacklist, encoding="ascii") as f:
        black = f.read()
    failures += check(black == f"{KTST};{AUFX};{four('habt')};65536;Kestro Tests\n", "the aborter stays blacklisted")
    update = run([args.vorbelctl, "plugins", "au", "--update"], env)
    failures += check(update.returncode == 0 and update.stdout == scan.stdout, "an update after it lists the same")

    # The gain unit at 48 kHz.
    source, xin = stereo_input(args.work)
    gain_id = f"{KTST}_{AUFX}_{four('hgan')}_2_2"
    gain_layout = os.path.join(args.work, "gain.vorbel")
    layout(gain_layout, gain_id, "Hosted Gain_0",
           [("UID_101", 0, "UID_102", 0), ("UID_101", 1, "UID_102", 1), ("UID_102", 0, "UID_101", 0),
            ("UID_102", 2, "UID_101", 1)], params=[(0, 0.7)])
    out = os.path.join(args.work, "gain.wav")
    if run([args.auhost, "render", args.bundle, "--flavour", "effect", "--layout", gain_layout, "--in", source,
            "--out", out], env).returncode != 0:
        failures += 1
    else:
        _, got, _, _ = reference.read_wav(out)
        frames = min(len(got), len(xin))
        want = (xin[:frames, 0].astype(np.float32) * np.float32(0.7)).astype(np.float32)
        have = got[:frames, 0].astype(np.float32)
        bad = np.argwhere(want != have)
        failures += check(frames > 0 and len(bad) == 0 and float(np.abs(have).max()) > 0.5,
                          f"gain: {frames} frames are float32(x) * 0.7 bit for bit ({len(bad)} differ)")
        latency = got[:frames, 1]
        failures += check(bool(np.all(latency == 480.0)), f"latency output carries 480 (saw {latency[:1]})")

    # The synth: host MIDI to its input, its "Echo Out" (MIDI output 1,
    # channel 3 after two audio outputs) back to the host.
    synth_layout = os.path.join(args.work, "synth.vorbel")
    layout(synth_layout, f"{KTST}_{four('aumu')}_{four('hsyn')}_0_2", "Hosted Synth_0",
           [("UID_101", 2, "UID_102", 0), ("UID_102", 3, "UID_101", 2), ("UID_102", 0, "UID_101", 0)])
    notes = os.path.join(args.work, "notes.txt")
    with open(notes, "w", encoding="ascii") as f:
        f.write("100 90 3c 64\n700 80 3c 00\n")
    midi_out = os.path.join(args.work, "synth-midi.txt")
    out = os.path.join(args.work, "synth.wav")
    if run([args.auhost, "render", args.bundle, "--flavour", "midi-effect", "--layout", synth_layout, "--frames",
            "2048", "--block", "512", "--midi", notes, "--midi-out", midi_out, "--out", out], env).returncode != 0:
        failures += 1
    else:
        with open(midi_out, encoding="ascii") as f:
            echoed = f.read()
        failures += check(echoed == "100 90 3c 64\n700 80 3c 00\n", f"synth: its MIDI output echoes {echoed!r}")
        _, got, _, _ = reference.read_wav(out)
        marked = np.nonzero(got[:, 0])[0].tolist()
        failures += check(marked == [100] and np.float32(got[100, 0]) == np.float32(100 / 127),
                          f"synth: the note-on marks frame {marked}")

    # The transport reporter synced to the host.
    rate = 44100
    silent = os.path.join(args.work, "in44.wav")
    reference.write_wav_float32(silent, rate, np.zeros((512, 2)))
    reporter = f"{KTST}_{AUFX}_{four('htrp')}_2_2"
    transport_layout = os.path.join(args.work, "transport.vorbel")
    layout(transport_layout, reporter, "Hosted Transport_0",
           [("UID_102", 0, "UID_101", 0), ("UID_102", 1, "UID_101", 1)], sync=True)
    out = os.path.join(args.work, "transport.wav")
    if run([args.auhost, "render", args.bundle, "--flavour", "effect", "--layout", transport_layout, "--in", silent,
            "--out", out, "--tempo", "120", "--beat", "3.5", "--playing", "--block", "512"], env).returncode != 0:
        failures += 1
    else:
        _, got, _, _ = reference.read_wav(out)
        failures += check(got[0, 0] == 11025.0 and got[0, 1] == 120.0,
                          f"transport: {got[0, 0]:.0f} samples to the next beat at {got[0, 1]:.0f} BPM")
    failures += self_hosting(args, xin, rate=48000)
    return 1 if failures else 0


def self_hosting(args, xin, rate):
    home = os.path.join(args.work, "self")
    components = os.path.join(home, "data", "Audio", "Plug-Ins", "Components")
    os.makedirs(components, exist_ok=True)
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    stem = os.path.splitext(os.path.basename(os.path.normpath(args.bundle)))[0]
    link = os.path.join(components, stem + ".component")
    if not os.path.islink(link):
        os.symlink(os.path.abspath(args.bundle), link)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    scan, ids = effect_entries(args.vorbelctl, stem, env)
    if scan.returncode != 0 or not ids:
        return check(False, f"self hosting: no entry of {stem} Effect 2 ins 2 outs")
    units = sorted({line.split("\t")[2].split(" / ")[2] for line in scan.stdout.splitlines()
                    if line.count("\t") >= 2 and line.split("\t")[2].split(" / ")[2].startswith(stem + " ")})
    flavours = [f"{stem} {kind}" for kind in ("Effect", "Instrument", "MIDI Effect", "MIDI Instrument",
                                              "Side-chain Effect")]
    failures = check(units == flavours, f"self hosting: the five flavours are listed: {units}")
    # The outer layout takes the UIDs of the bundle's default layout, which
    # the inner instance loads when it starts.
    outer_uids = ("UID_1", "UID_2", "UID_3")
    inner = os.path.join(args.work, "self.vorbel")
    layout(inner, ids[0], f"{stem} Effect_0",
           [("UID_2", 0, "UID_3", 0), ("UID_2", 1, "UID_3", 1), ("UID_3", 0, "UID_2", 0), ("UID_3", 1, "UID_2", 1)],
           uids=outer_uids)
    source = os.path.join(args.work, "in48.wav")
    out = os.path.join(args.work, "self.wav")
    log_path = os.path.join(home, "data", "Kestro", "Vorbel", "vadadedidaduAUauhost.log")
    if os.path.exists(log_path):
        os.remove(log_path)
    first_state = os.path.join(args.work, "self-1.plist")
    if run([args.auhost, "render", args.bundle, "--flavour", "effect", "--layout", inner, "--in", source, "--out",
            out, "--save-state", first_state], env).returncode != 0:
        return 1
    failures += passes_input(out, xin, f"self hosting: {stem} inside itself")
    failures += self_hosting_log(log_path)

    outer, class_info = saved_layouts(first_state, ids[0])
    failures += check(class_info is not None, "self hosting: the hosted unit's class info is saved")
    if class_info is None:
        return failures
    inner_layout = ET.fromstring(inner_chunk(class_info))
    outer_ids = {e.get("id") for e in outer.iter() if e.tag in ("VorbelGroup", "Vorbel")}
    inner_ids = {e.get("id") for e in inner_layout.iter() if e.tag in ("VorbelGroup", "Vorbel")}
    inner_links = {(e.get("producerId"), e.get("listenerId")) for e in inner_layout.iter("Link")}
    failures += check(outer_ids == set(outer_uids) and len(inner_ids) == 2 and not inner_ids & outer_ids,
                      f"self hosting: the inner layout's clashing UIDs are renamed: outer {sorted(outer_ids)}, "
                      f"inner {sorted(inner_ids)}")
    failures += check(bool(inner_links) and all(a in inner_ids and b in inner_ids for a, b in inner_links),
                      f"self hosting: the inner links follow the renames: {sorted(inner_links)}")

    # Reloaded and saved again, the hosted unit's class info is the same but
    # for the name of its host-device module, numbered by a count the whole
    # process shares: on a reload the inner default layout's one comes first.
    second_state = os.path.join(args.work, "self-2.plist")
    if run([args.auhost, "render", args.bundle, "--flavour", "effect", "--state-in", first_state, "--in", source,
            "--out", out, "--save-state", second_state], env).returncode != 0:
        return failures + 1
    _, again = saved_layouts(second_state, ids[0])
    first, second = (host_names_masked(c) for c in (class_info, again))
    changed = [] if first == second or second is None else [
        f"keys {sorted(k for k in first[0].keys() | second[0].keys() if first[0].get(k) != second[0].get(k))}, "
        f"size {first[1]} -> {second[1]}"] + list(
        difflib.unified_diff(first[2].splitlines(), second[2].splitlines(), lineterm="", n=0))[:12]
    failures += check(again is not None and first == second,
                      "self hosting: save, reload, save keeps the hosted unit's class info" +
                      "".join("\n  " + line for line in changed))

    # A probe of the bundle writes its own log, not the host's.
    with open(log_path, "rb") as f:
        before = f.read()
    rescan = run([args.vorbelctl, "plugins", "au", "--rescan"], env)
    with open(log_path, "rb") as f:
        after = f.read()
    failures += check(rescan.returncode == 0 and rescan.stdout == scan.stdout and after == before,
                      f"self hosting: a rescan leaves the host's log alone ({len(before)} bytes, then {len(after)})")
    return failures


def self_hosting_log(path):
    """One exit line, after both instances have gone, the inner one inside
    the outer one's destruction."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = [line.split(":", 3)[3] if line.count(":") >= 3 else "" for line in f.read().splitlines()]
    exits = [i for i, m in enumerate(lines) if m == "Vadadedidadu successful exit"]
    dtor = [(i, m.split()[1], m.split()[2]) for i, m in enumerate(lines) if m.startswith("VorbelInstance::dtor() ")]
    order = [(address, phase) for _, address, phase in dtor]
    nested = (len(order) == 4 and order[0][0] == order[3][0] != order[1][0] == order[2][0] and
              [phase for _, phase in order] == ["in", "in", "out", "out"])
    return check(len(exits) == 1 and nested and exits[0] > dtor[-1][0],
                 f"self hosting: one exit line {exits}, after the instances' destruction {dtor}")


def saved_layouts(state_path, type_id):
    """The outer layout of a saved state and its hosted unit's class info
    (ClassInfo, ClassInfoSum, ClassInfoSize)."""
    with open(state_path, "rb") as f:
        chunk = plistlib.load(f)["VorbelData"]
    outer = ET.fromstring(zlib.decompress(chunk[8:]))
    for module in outer.iter("Vorbel"):
        if module.get("type") == type_id:
            data = {c.get("name"): c.text for c in module.iter("CustomData")}
            if "ClassInfo" in data:
                return outer, (data["ClassInfo"], data.get("ClassInfoSum"), data.get("ClassInfoSize"))
    return outer, None


def host_names_masked(class_info):
    """A class info's property list and layout, the numbers of its
    host-device modules' names taken out."""
    if class_info is None:
        return None
    state = plistlib.loads(zlib.decompress(base64.b64decode(class_info[0])))
    state.pop("VorbelData")
    text = inner_chunk(class_info).decode("latin-1")
    return state, class_info[2], re.sub(r'(type="SlaveDuplex_\d+" displayName="Vorbel Plugin)_\d+"', r'\1_N"', text)


def inner_chunk(class_info):
    """The layout inside a class info: base64 of zlib of a property list
    whose VorbelData holds the layout."""
    text, _, size = class_info
    xml = zlib.decompress(base64.b64decode(text))
    if str(len(xml)) != size:
        raise ValueError(f"class info of {len(xml)} bytes, {size} stored")
    return zlib.decompress(plistlib.loads(xml)["VorbelData"][8:])


if __name__ == "__main__":
    sys.exit(main())
