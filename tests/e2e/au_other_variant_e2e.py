#!/usr/bin/env python3
"""The other sample-size variant's bundle inside this one, through auhost,
on a display (so the outer copy starts the toolkit).

In a private HOME whose component folder holds the other variant's bundle,
vorbelctl plugins au --rescan lists its effect; auhost renders a layout of
this variant's bundle whose one module is that effect:

  - the inner copy renders inside the outer pull: float32 of what the inner
    copy gives back for float32(x), which is x;
  - both copies write the same log file: the outer copy's header is still
    there when the inner one opens it, each copy writes its opening, its
    exit and its closing line, the inner copy's exit first;
  - auhost exits 0, with no toolkit warnings on standard error.

    au_other_variant_e2e.py --auhost A --vorbelctl V --bundle B --inner I --work DIR

Exit 77 (skipped) when the other variant's bundle is not built, 1 when a
check fails.
"""

import argparse
import glob
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from au_render_e2e import check, effect_entries, layout, passes_input, run, stereo_input  # noqa: E402

SKIP = 77
EXIT = "Vadadedidadu successful exit"


def message(line):
    parts = line.split(":", 3)
    return parts[3] if len(parts) == 4 else ""


def main():
    p = argparse.ArgumentParser()
    for name in ("auhost", "vorbelctl", "bundle", "inner", "work"):
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    stem = os.path.splitext(os.path.basename(os.path.normpath(args.inner)))[0]
    if not glob.glob(os.path.join(args.inner, "Contents", "x86_64-linux", stem + ".so")):
        print(f"skipped: the other variant's bundle {args.inner} is not built")
        return SKIP
    if not os.environ.get("DISPLAY"):
        print("FAIL needs a display (run under tests/on_display.sh)", file=sys.stderr)
        return 1

    os.makedirs(args.work, exist_ok=True)
    home = os.path.join(args.work, "home")
    data = os.path.join(home, "data")
    components = os.path.join(data, "Audio", "Plug-Ins", "Components")
    os.makedirs(components, exist_ok=True)
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    link = os.path.join(components, stem + ".component")
    if not os.path.islink(link):
        os.symlink(os.path.abspath(args.inner), link)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=data, XDG_CONFIG_HOME=os.path.join(home, "config"))
    quiet = dict(env)
    quiet.pop("DISPLAY", None)
    quiet.pop("WAYLAND_DISPLAY", None)

    scan, ids = effect_entries(args.vorbelctl, stem, quiet)
    if scan.returncode != 0 or not ids:
        return check(False, f"no entry of {stem} Effect 2 ins 2 outs:\n{scan.stdout}")

    source, xin = stereo_input(args.work)
    nested = os.path.join(args.work, "nested.vorbel")
    layout(nested, ids[0], f"{stem} Effect_0",
           [("UID_101", 0, "UID_102", 0), ("UID_101", 1, "UID_102", 1), ("UID_102", 0, "UID_101", 0),
            ("UID_102", 1, "UID_101", 1)])
    out = os.path.join(args.work, "nested.wav")
    log_path = os.path.join(data, "Kestro", "Vorbel", "vadadedidaduAUauhost.log")
    if os.path.exists(log_path):
        os.remove(log_path)
    rendered = run([args.auhost, "render", args.bundle, "--flavour", "effect", "--layout", nested, "--in", source,
                    "--out", out], env)
    failures = check(rendered.returncode == 0, f"auhost exits 0 (got {rendered.returncode})")
    if rendered.returncode != 0:
        return 1

    failures += passes_input(out, xin, f"{stem} inside {os.path.basename(os.path.normpath(args.bundle))}")

    with open(log_path, encoding="utf-8", errors="replace") as f:
        messages = [message(line) for line in f.read().splitlines()]

    def where(predicate):
        return [i for i, m in enumerate(messages) if predicate(m)]

    opened = where(lambda m: m.startswith(log_path + " opened on: "))
    closed = where(lambda m: m.startswith(log_path + " closed on: "))
    exits = where(lambda m: m == EXIT)
    failures += check(len(opened) == 2 and opened[0] == 1, f"both copies open the log, the first on top: {opened}")
    failures += check(len(exits) == 2 and len(closed) == 2 and exits[1] > closed[0] > exits[0] > opened[1],
                      f"each copy exits once and closes, the inner first: exits {exits}, closed {closed}")
    glib = [line for line in rendered.stderr.splitlines() if "-CRITICAL" in line or "-WARNING" in line]
    failures += check(not glib, f"no toolkit warnings on standard error: {glib[:3]}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
