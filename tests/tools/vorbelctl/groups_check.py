#!/usr/bin/env python3
"""vorbelctl groups lists the group library as the plug-in builds it, with
its two caches, and vorbelctl catalog compares a catalogue fetched from a
server of the script's own on 127.0.0.1 with it.

usage: groups_check.py VORBELCTL WORK_FOLDER
"""
import http.server
import os
import shutil
import subprocess
import sys
import threading

GROUP = """<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout>
\t<VorbelGroup id="UID_100"{attributes} processingMode="process">
\t\t<Geometry x="-1" y="-1" w="0" h="0"/>
\t</VorbelGroup>
</BoardLayout>
"""

CATALOG = """<?xml version="1.0" encoding="ISO-8859-1"?>
<Catalog>
\t<CatalogEntry type="com.kestro.groups.comma" name="Comma" url="groups/comma.vgrp" version="1.1"/>
\t<CatalogEntry type="com.kestro.groups.new" name="Fresh" url="groups/fresh.vgrp" version="1.0"/>
\t<CatalogEntry type="com.kestro.groups.warm" name="Warm" url="groups/warm.vgrp" version="1.0"/>
\t<CatalogEntry type="com.kestro.groups.new2" name="Fresh Two" url="http://x.invalid/f2.vgrp"/>
</Catalog>
"""


class Catalogue(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/catalog/0.9766/catalog.xml":
            body = CATALOG.encode("latin-1")
            self.send_response(200)
        else:
            body = b"<html>missing</html>"
            self.send_response(404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    ctl, work = sys.argv[1:3]
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    data = os.path.join(home, "data")
    user = os.path.join(data, "Kestro", "Vorbel")
    groups = os.path.join(user, "groups")
    base = os.path.join(work, "base")
    os.makedirs(os.path.join(groups, "sub"))
    os.makedirs(os.path.join(base, "groups"))
    os.makedirs(os.path.join(home, "config"))
    with open(os.path.join(home, "config", "com.kestro.vorbel.conf"), "w") as f:
        f.write(f"Application.baseDir=s:{base}\n")

    def put(path, attributes=""):
        with open(path, "w", encoding="latin-1") as f:
            f.write(GROUP.format(attributes=attributes))

    put(os.path.join(groups, "My Group.vgrp"))
    put(os.path.join(groups, "sub", "warm.vgrp"),
        ' displayName="Warm" type="com.kestro.groups.warm" displayPath="Synths\\tPads\\tWarm" version="2"')
    put(os.path.join(groups, "a,comma.vgrp"), ' displayName="Comma" type="com.kestro.groups.comma"')
    put(os.path.join(base, "groups", "base.vgrp"), ' displayName="Base"')
    with open(os.path.join(groups, "broken.vgrp"), "w") as f:
        f.write("<BoardLayout><VorbelGroup")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=data, XDG_CONFIG_HOME=os.path.join(home, "config"))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "https_proxy", "all_proxy", "ALL_PROXY"):
        env.pop(name, None)

    failures = 0

    def check(ok, what):
        nonlocal failures
        print(("ok " if ok else "FAIL ") + what)
        failures += 0 if ok else 1

    def run(*args):
        return subprocess.run([ctl, *args], env=env, capture_output=True, text=True, timeout=120)

    first = run("groups")
    check(first.returncode == 0, f"groups exits 0 ({first.returncode}: {first.stderr})")
    rows = sorted(first.stdout.splitlines())
    expected = sorted([
        f"com.kestro.groups.My Group\tMy Group\tGroups / My Group\t{groups}/My Group.vgrp",
        f"com.kestro.groups.warm\tWarm\tSynths / Pads / Warm\t{groups}/sub/warm.vgrp",
        f"com.kestro.groups.comma\tComma\tGroups / Comma\t{groups}/a,comma.vgrp",
        f"com.kestro.groups.base\tBase\tGroups / Base\t{base}/groups/base.vgrp",
    ])
    check(rows == expected, f"the palette entries ({first.stdout!r})")

    listed = sorted([os.path.join(base, "groups", "base.vgrp")] +
                    [os.path.join(groups, n) for n in ("My Group.vgrp", "sub/warm.vgrp", "a,comma.vgrp",
                                                        "broken.vgrp")], key=os.fsencode)
    lines = "".join(f"{p},{os.stat(p).st_size},{int(os.stat(p).st_mtime)}\n" for p in listed)
    file_list = os.path.join(user, "groupsfilelist.cache")
    cache = os.path.join(user, "groups.cache")
    with open(file_list) as f:
        check(f.read() == lines, "groupsfilelist.cache: every readable file in byte order, stat's size and time")
    with open(cache, "rb") as f:
        catalogue = f.read()
    check(catalogue.startswith(b'<?xml version="1.0" encoding="ISO-8859-1"?>\n<Catalog ') and
          catalogue.endswith(b"</Catalog>\n") and catalogue.count(b"\t<CatalogEntry ") == 4,
          "groups.cache written at the end with four entries")
    check(b'version="1.0" vorbelVersion="1.0"' in catalogue, "version 2 reads 1.0")

    second = run("groups")
    check(second.returncode == 0 and second.stdout == first.stdout, "a second start lists the same")
    with open(file_list) as f:
        check(f.read() == lines, "groupsfilelist.cache unchanged")
    with open(cache, "rb") as f:
        check(f.read() == catalogue, "groups.cache unchanged")

    server = http.server.HTTPServer(("127.0.0.1", 0), Catalogue)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    address = f"http://127.0.0.1:{server.server_address[1]}"
    fetched = run("catalog", address + "/catalog/0.9766/catalog.xml")
    check(fetched.returncode == 0, f"catalog exits 0 ({fetched.returncode}: {fetched.stderr})")
    check(fetched.stdout.splitlines() == [
        "upgradable\tcom.kestro.groups.comma\tComma\t1.1\tgroups/comma.vgrp",
        "new\tcom.kestro.groups.new\tFresh\t1.0\tgroups/fresh.vgrp",
        "new\tcom.kestro.groups.new2\tFresh Two\t1.0\thttp://x.invalid/f2.vgrp",
    ], f"upgradable, then new, in catalogue order ({fetched.stdout!r})")
    missing = run("catalog", address + "/nothing.xml")
    check(missing.returncode == 1 and "404" in missing.stderr and missing.stdout == "",
          f"an error page fails with its status ({missing.returncode}: {missing.stderr!r})")
    server.shutdown()
    with open(file_list) as f:
        check(f.read() == lines, "fetching changes no cache")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
