#!/usr/bin/env python3
"""Sync links survive reading and writing a layout.

    sync_links_e2e.py --auhost A --vorbelctl V --bundle B --layout FILE --work DIR

The layout (tests/e2e/sync/sync-links.vorbel) has SyncLink lines from the
host device, from a group to its module and to its nested group, from the
nested group to its module, and to and from a placeholder of a missing
module. Its set of SyncLink lines must come back unchanged:

- through `vorbelctl roundtrip`, twice;
- through the plug-in: auhost hands it over as a layout and saves the
  state, a second auhost restores that state and saves it again; the
  "VorbelData" of each state is unpacked by `vorbelctl chunk-unpack`.

Exits 0 when every set matches, 1 otherwise.
"""

import argparse
import os
import plistlib
import re
import subprocess
import sys

SYNC_LINK = re.compile(r'<SyncLink source="([^"]*)" destination="([^"]*)"/>')


def sync_links(path):
    with open(path, encoding="latin-1") as f:
        return sorted(SYNC_LINK.findall(f.read()))


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        print(" ".join(command) + ":\n" + done.stdout + done.stderr, file=sys.stderr)
        sys.exit(1)


def unpack_state(args, state, out):
    with open(state, "rb") as f:
        chunk = plistlib.load(f)["VorbelData"]
    packed = out + ".chunk"
    with open(packed, "wb") as f:
        f.write(chunk)
    run([args.vorbelctl, "chunk-unpack", packed, out])
    return out


def main():
    p = argparse.ArgumentParser()
    for name in ("auhost", "vorbelctl", "bundle", "layout", "work"):
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    work = lambda name: os.path.join(args.work, name)  # noqa: E731

    want = sync_links(args.layout)
    if len(want) < 7:
        print("the fixture lost its SyncLink lines: %r" % want)
        return 1
    results = []

    run([args.vorbelctl, "roundtrip", args.layout, work("once.vorbel")])
    run([args.vorbelctl, "roundtrip", work("once.vorbel"), work("twice.vorbel")])
    results += [("vorbelctl roundtrip", work("once.vorbel")), ("vorbelctl roundtrip twice", work("twice.vorbel"))]

    unit = [args.bundle, "--flavour", "effect"]
    run([args.auhost, "save-state", *unit, "--layout", args.layout, "--out", work("first.plist")])
    run([args.auhost, "save-state", *unit, "--state-in", work("first.plist"), "--frames", "2048", "--playing",
         "--out", work("second.plist")])
    results += [("plug-in state", unpack_state(args, work("first.plist"), work("first.vorbel"))),
                ("plug-in state restored and saved", unpack_state(args, work("second.plist"), work("second.vorbel")))]

    failed = False
    for name, path in results:
        got = sync_links(path)
        if got != want:
            failed = True
            print("%s: SyncLink lines differ\n  lost: %r\n  added: %r" %
                  (name, sorted(set(want) - set(got)), sorted(set(got) - set(want))))
        else:
            print("%s: %d SyncLink lines kept" % (name, len(got)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
