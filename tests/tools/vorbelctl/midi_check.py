#!/usr/bin/env python3
"""vorbelctl midi: layouts of MIDI device modules run on the in-process backend.

Each case writes a layout and the lines its sources emit, runs vorbelctl and
compares what its destinations received with frames worked out here: block
k is processed at the time of frame (k + 1) * block, so a message sent at
offset o of block k arrives named frame (k + 1) * block + o; without jitter
reduction the records of a block take offsets 0, 1, 2, ... (at most the last
sample, at most max(64, ceil(1042 * block / rate)) a block); with it a record
stamped at frame f of block k lands at f - k * block.

usage: midi_check.py VORBELCTL WORK_FOLDER
"""
import math
import os
import subprocess
import sys

LAYOUT = """<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
\t<VorbelGroup id="UID_100" displayName="MIDI" processingMode="process">
\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process">
\t\t\t<Geometry x="0" y="0" w="120" h="50"/>
\t\t\t<Geometry x="0" y="100" w="120" h="50"/>
\t\t</Vorbel>
{modules}
\t</VorbelGroup>
{links}
</BoardLayout>
"""


def device(uid, kind, name, mode="process"):
    return (f'\t\t<Vorbel id="{uid}" type="{kind}_0" displayName="{name}" processingMode="{mode}">\n'
            f'\t\t\t<Geometry x="0" y="50" w="90" h="40"/>\n'
            f'\t\t\t<CustomData name="DeviceName">{name}</CustomData>\n\t\t</Vorbel>')


def cable(producer, listener):
    return (f'\t\t<Link producerId="{producer}" producerChannel="0" listenerId="{listener}" '
            f'listenerChannel="0"/>')


def through_layout(mode="process"):
    modules = device("UID_102", "MidiInput", "Keys") + "\n" + device("UID_103", "MidiOutput", "Synth", mode)
    return LAYOUT.format(modules=modules + "\n" + cable("UID_102", "UID_103"), links="")


# Controller 7 of Keys drives an allpass coefficient (0.5); feedback goes
# from Keys to Synth, with no cable between them.
def feedback_layout():
    allpass = ('\t\t<Vorbel id="UID_104" type="com.kestro.AllpassFilter" displayName="Allpass" '
               'processingMode="process">\n\t\t\t<Geometry x="0" y="90" w="90" h="40"/>\n'
               '\t\t\t<Parameter id="0">0.5</Parameter>\n\t\t</Vorbel>')
    modules = "\n".join([device("UID_102", "MidiInput", "Keys"), device("UID_103", "MidiOutput", "Synth"),
                         allpass])
    links = ('\t<ParameterLink producerId="UID_102" producerParamId="7" listenerId="UID_104" '
             'listenerParamId="0"/>\n\t<MIDIFeedback source="UID_102" destination="UID_103"/>')
    return LAYOUT.format(modules=modules, links=links)


def run(ctl, *args, check=True):
    result = subprocess.run([ctl, *args], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise SystemExit(f"vorbelctl {' '.join(args)} failed ({result.returncode}): {result.stderr}")
    return result


def render(ctl, work, name, layout, lines, options=()):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    layout_path = os.path.join(folder, "layout.vorbel")
    with open(layout_path, "w", encoding="latin-1") as f:
        f.write(layout)
    source = os.path.join(folder, "keys.txt")
    with open(source, "w") as f:
        for frame, hexbytes in lines:
            f.write(f"{frame} {hexbytes}\n")
    dest = os.path.join(folder, "synth.txt")
    run(ctl, "midi", layout_path, "--source", f"Keys={source}", "--dest", f"Synth={dest}", *options)
    with open(dest) as f:
        return [(int(line.split(" ", 1)[0]), line.split(" ", 1)[1].strip()) for line in f if line.strip()]


def most_per_block(rate, block):
    return max(64, max(1, math.ceil(1042 / (rate / block))))


# Records all waiting before block 0, drained in arrival order.
def arrival_frames(count, block, rate):
    frames, k, left = [], 0, count
    while left:
        n = min(left, most_per_block(rate, block))
        frames += [(k + 1) * block + min(i, block - 1) for i in range(n)]
        left -= n
        k += 1
    return frames


def check_offsets(ctl, work):
    notes = [(0, f"90 {i:02X} 40") for i in range(70)]
    for block in (64, 32):
        got = render(ctl, work, f"offsets{block}", through_layout(), notes, ("--rate", "48000", "--block", str(block)))
        expected = list(zip(arrival_frames(70, block, 48000), [h for _, h in notes]))
        assert got == expected, (block, got[:8], expected[:8])
    # The most a block takes: 64 at 48 kHz / 512, 97 at 44.1 kHz / 4096.
    many = [(0, f"B0 07 {i % 128:02X}") for i in range(100)]
    for rate, block in ((48000, 512), (44100, 4096)):
        got = render(ctl, work, f"most{rate}", through_layout(), many, ("--rate", str(rate), "--block", str(block)))
        first = sum(1 for frame, _ in got if frame < 2 * block)
        assert first == most_per_block(rate, block) and len(got) == 100, (rate, block, first, len(got))
    # A block of 1024 frames at 32 kHz (32 ms) spreads by arrival whatever
    # the setting; a frame is 31250 ns, so stamps are exact.
    spread = [(1024 + 512, "90 01 40"), (1024 + 1, "90 02 40"), (2048 + 1023, "90 03 40")]
    got = render(ctl, work, "jitter", through_layout(), spread, ("--rate", "32000", "--block", "1024"))
    assert got == sorted((f + 1024, h) for f, h in spread), got


def check_packets(ctl, work):
    lines = [(0, "90 3C 64 80 3C 00"), (100, "F0 7E 7F 06 01 F7 F8"), (200, "F0 01"), (200, "02"), (200, "03 F7"),
             (300, "B0 07 40 F0 F7 C5 10")]
    got = render(ctl, work, "packets", through_layout(), lines, ("--rate", "48000", "--block", "512"))
    expected = [(512, "90 3C 64"), (513, "80 3C 00"),
                # system-exclusive bytes go first, stamped with the block's time
                (512, "F0 7E 7F 06 01 F7 F0 01 02 03 F7 F0 F7"), (514, "F8"), (515, "B0 07 40"), (516, "C5 10")]
    assert sorted(got) == sorted(expected), got


def check_silent(ctl, work):
    notes = [(10, "90 40 40"), (20, "80 40 00")]
    assert render(ctl, work, "offline", through_layout(), notes, ("--offline",)) == []
    assert render(ctl, work, "mute", through_layout("mute"), notes) == []


def check_feedback(ctl, work):
    # The mirrored coefficient reaches the controller one frame into the
    # first block; the controller's own move is not sent back.
    moves = [(100, "B0 07 7F"), (700, "B0 07 00")]
    got = render(ctl, work, "feedback", feedback_layout(), moves, ("--rate", "48000", "--block", "512"))
    assert got == [(512 + 1, "B0 07 40")], got


# Keys into the own output "Vorbel AU  2", which the layout names "Lead":
# what it sends arrives at the endpoint of that name.
def check_rename(ctl, work):
    own = ('\t\t<Vorbel id="UID_103" type="MidiVirtual_5" displayName="Vorbel AU  2" processingMode="process">\n'
           '\t\t\t<Geometry x="0" y="50" w="90" h="40"/>\n'
           '\t\t\t<ChannelConfig numSampleIn="0" numSampleOut="0" numMidiIn="1" numMidiOut="0"/>\n'
           '\t\t\t<CustomData name="DeviceName">Vorbel AU  2</CustomData>\n'
           '\t\t\t<CustomData name="displayName">Lead</CustomData>\n\t\t</Vorbel>')
    modules = device("UID_102", "MidiInput", "Keys") + "\n" + own + "\n" + cable("UID_102", "UID_103")
    folder = os.path.join(work, "rename")
    os.makedirs(folder, exist_ok=True)
    layout = os.path.join(folder, "layout.vorbel")
    with open(layout, "w", encoding="latin-1") as f:
        f.write(LAYOUT.format(modules=modules, links=""))
    source, dest = os.path.join(folder, "keys.txt"), os.path.join(folder, "lead.txt")
    with open(source, "w") as f:
        f.write("0 90 40 40\n")
    run(ctl, "midi", layout, "--source", f"Keys={source}", "--dest", f"Lead={dest}", "--block", "512")
    with open(dest) as f:
        assert f.read() == "512 90 40 40\n"


def check_devices(ctl):
    rows = [line.split("\t") for line in run(ctl, "midi", "--devices").stdout.splitlines()]
    own = [(r[2], r[3], r[5]) for r in rows if r[1] == "virtual"]
    base = 0x564F5241
    expected = [(f"Vorbel AU  {n}", "input", f"0x{base + n - 1:08X}") for n in range(1, 5)]
    expected += [(f"Vorbel AU  {n}", "output", f"0x{base + 4 + n - 1:08X}") for n in range(1, 5)]
    assert own == expected, own


def check_errors(ctl, work):
    bad = os.path.join(work, "bad.txt")
    with open(bad, "w") as f:
        f.write("0 90 3\n")
    layout = os.path.join(work, "offsets64", "layout.vorbel")
    result = run(ctl, "midi", layout, "--source", f"Keys={bad}", check=False)
    assert result.returncode == 1 and "bad.txt:1" in result.stderr, result.stderr
    assert run(ctl, "midi", check=False).returncode == 2
    # A destination file that cannot be written fails the command.
    if os.path.exists("/dev/full"):
        good = os.path.join(work, "offsets64", "keys.txt")
        result = run(ctl, "midi", layout, "--source", f"Keys={good}", "--dest", "Synth=/dev/full", check=False)
        assert result.returncode == 1 and "/dev/full" in result.stderr, (result.returncode, result.stderr)
    for option, value in (("--block", "0"), ("--block", "100"), ("--rate", "40000")):
        assert run(ctl, "midi", layout, option, value, check=False).returncode == 2, (option, value)


def main():
    ctl, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    check_devices(ctl)
    check_offsets(ctl, work)
    check_packets(ctl, work)
    check_silent(ctl, work)
    check_feedback(ctl, work)
    check_rename(ctl, work)
    check_errors(ctl, work)
    print("midi checks passed")


if __name__ == "__main__":
    main()
