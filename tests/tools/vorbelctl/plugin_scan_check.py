#!/usr/bin/env python3
"""vorbelctl plugins vst2 --rescan says which plug-ins it left out (one that
crashes, one that is no plug-in, one with a bad magic number), still lists
the good ones, and keeps a plug-in whose path holds the cache files'
separators: the following --update probes nothing again and lists the same.

usage: plugin_scan_check.py VORBELCTL VST2_FIXTURES WORK_FOLDER
"""
import os
import shutil
import subprocess
import sys


def main():
    ctl, fixtures, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    plugins = os.path.join(work, "plugins")
    os.makedirs(os.path.join(home, "config"))
    os.makedirs(plugins)
    with open(os.path.join(home, "config", "com.kestro.vorbel.conf"), "w") as f:
        f.write(f"VST.path=s:{plugins}\n")
    odd = "semi;colon\ttab:colon,comma.so"
    shutil.copy(os.path.join(fixtures, "good", "plain.so"), os.path.join(plugins, odd))
    shutil.copy(os.path.join(fixtures, "bad", "crash.so"), os.path.join(plugins, "crash.so"))
    shutil.copy(os.path.join(fixtures, "bad", "badmagic.so"), os.path.join(plugins, "badmagic.so"))
    with open(os.path.join(plugins, "text.so"), "w") as f:
        f.write("not a library\n")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)

    failures = 0

    def check(ok, what):
        nonlocal failures
        print(("ok " if ok else "FAIL ") + what)
        failures += 0 if ok else 1

    scan = subprocess.run([ctl, "plugins", "vst2", "--rescan"], env=env, capture_output=True, text=True,
                          timeout=300)
    check(scan.returncode == 0, f"rescan exits 0 ({scan.returncode})")
    plain_id = str(0x56467831)
    check(any(line.startswith(plain_id + "\t") for line in scan.stdout.splitlines()),
          "the plug-in with the odd path is listed")
    for name in ("crash.so", "text.so", "badmagic.so"):
        path = os.path.join(plugins, name)
        check(any(line.startswith("vorbelctl: ") and path in line for line in scan.stderr.splitlines()),
              f"{name} is named on stderr")
    check(os.path.join(plugins, odd) not in scan.stderr, "the odd path is no problem")

    update = subprocess.run([ctl, "plugins", "vst2", "--update"], env=env, capture_output=True, text=True,
                            timeout=300)
    check(update.returncode == 0 and update.stdout == scan.stdout, "the update lists the same")
    check(update.stderr == "", f"the update probes nothing again ({update.stderr!r})")
    if failures:
        print(scan.stdout, scan.stderr, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
