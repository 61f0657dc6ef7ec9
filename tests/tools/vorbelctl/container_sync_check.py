#!/usr/bin/env python3
"""Sync links that end inside a polyphonic container or a DSP adapter
survive vorbelctl roundtrip: after one pass each is still in the layout,
and a second pass writes it byte for byte the same.

usage: container_sync_check.py VORBELCTL WORK_FOLDER
"""
import os
import re
import subprocess
import sys

ENVELOPE = ('<Vorbel id="{id}" type="com.kestro.GraphicalTriggeredEnvelopeSynced" displayName="{name}" '
            'processingMode="process"><Geometry x="40" y="40" w="90" h="40"/>'
            '<CustomData name="mapContents">0.0;0.0;4.0;1.0;</CustomData></Vorbel>\n')

LAYOUT = ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
          '\t<VorbelGroup id="UID_100" displayName="Containers" processingMode="process">\n'
          '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process">'
          '<Geometry x="40" y="40" w="120" h="50"/></Vorbel>\n'
          '\t\t<PolyphonyAdapter id="UID_200" displayName="Voices" processingMode="process" polyphony="2">\n'
          '\t\t\t<VorbelGroup id="UID_210" displayName="Voices" processingMode="process">'
          '<Channel direction="input" type="midi"/><Channel direction="output" type="samples"/>\n'
          + ENVELOPE.format(id="UID_211", name="Voice envelope") +
          '\t\t\t</VorbelGroup>\n\t\t</PolyphonyAdapter>\n'
          '\t\t<DSPAdapter id="UID_300" processingMode="process" displayName="Adapter" bufferSize="7" '
          'sampleRate="5" sampleRateMultiplier="2" fftWindowSize="3" fftOverlap="9">\n'
          '\t\t\t<VorbelGroup id="UID_310" displayName="Adapter" processingMode="process">'
          '<Channel direction="input" type="samples"/><Channel direction="output" type="samples"/>\n'
          + ENVELOPE.format(id="UID_311", name="Host synced") + ENVELOPE.format(id="UID_312", name="Group synced") +
          '\t\t\t</VorbelGroup>\n\t\t</DSPAdapter>\n'
          '\t</VorbelGroup>\n'
          '\t<SyncLink source="UID_210" destination="UID_211"/>\n'
          '\t<SyncLink source="UID_101" destination="UID_311"/>\n'
          '\t<SyncLink source="UID_310" destination="UID_312"/>\n'
          '</BoardLayout>\n')

EXPECTED = {("UID_210", "UID_211"), ("UID_101", "UID_311"), ("UID_310", "UID_312")}


def roundtrip(ctl, source, target):
    result = subprocess.run([ctl, "roundtrip", source, target], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise SystemExit(f"roundtrip {source} failed ({result.returncode}): {result.stderr}")


def sync_links(path):
    with open(path, encoding="latin-1") as f:
        return set(re.findall(r'<SyncLink source="([^"]+)" destination="([^"]+)"/>', f.read()))


def main():
    ctl, work = sys.argv[1:3]
    os.makedirs(work, exist_ok=True)
    base = os.path.join(work, "containers.vorbel")
    with open(base, "w", encoding="latin-1") as f:
        f.write(LAYOUT)
    first = os.path.join(work, "first.vorbel")
    second = os.path.join(work, "second.vorbel")
    roundtrip(ctl, base, first)
    roundtrip(ctl, first, second)
    failures = 0
    links = sync_links(first)
    if links != EXPECTED:
        print(f"FAIL the first pass wrote the sync links {sorted(links)}, expected {sorted(EXPECTED)}")
        failures += 1
    with open(first, "rb") as a, open(second, "rb") as b:
        if a.read() != b.read():
            print("FAIL the second pass differs from the first")
            failures += 1
    print("ok" if failures == 0 else f"{failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
