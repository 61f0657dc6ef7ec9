#!/usr/bin/env python3
"""Remote control over OSC with Debian's liblo-tools as the peers.

Scenario "parameters" (the default):

The plug-in renders the gain-and-offset example in real time through
auhost, its OSC server and client switched on in a private configuration.
oscsend changes the Gain and Offset constants with address patterns while
it runs (after a volley of broken datagrams), and oscdump receives what the
client sends when the Gain module is asked to send its parameters.

The output must hold the value of every step, each starting on a block
boundary, in order; oscdump must show one message per bundle with the
expected time tag.

Scenario "modules": a layout of an OSC extractor listening at /in/x that
feeds an OSC creator sending to /out/y, and an OSC MIDI module A whose
output feeds an OSC MIDI module B. oscsend's value at /in/x must come back
at /out/y, and its MIDI message (iiif) at /A/MIDI must come back from B.
"""

import argparse
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reference import read_wav, write_wav_float32  # noqa: E402

RATE = 44100
BLOCK = 512
INPUT = 0.5
# Between two changes: about 20 blocks of real time.
STEP_SECONDS = 0.25


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def socket_inodes(pid):
    inodes = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        pass
    return inodes


def bound_by(process, port):
    """True once the process itself holds a UDP socket bound to port: a port
    found free may be taken by another program before the process binds it."""
    wanted = f":{port:04X}"
    inodes = socket_inodes(process.pid)
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[1].endswith(wanted) and fields[9] in inodes:
                        return True
        except OSError:
            continue
    return False


class PortTaken(Exception):
    """A port found free was taken by another program first: run again."""


def osc_string(text):
    raw = text.encode() + b"\0"
    return raw + b"\0" * (-len(raw) % 4)


def osc_message(address, tags, *values):
    body = osc_string(address) + osc_string("," + tags)
    for tag, value in zip(tags, values):
        body += struct.pack(">f", value) if tag == "f" else struct.pack(">i", value)
    return body


def bundle(elements):
    out = b"#bundle\0" + b"\0" * 8
    for e in elements:
        out += struct.pack(">i", len(e)) + e
    return out


def broken_datagrams():
    ok = osc_message("/Offset/Value", "f", 0.25)
    truncated = bundle([ok])[:-4]
    many = bundle([ok] * 300)
    pathological = osc_message("/" + "*?" * 1500 + "/Value", "f", 9.0)
    return [b"\x01" * 10, truncated, many, b"\0" * 12000, pathological]


MODULES_LAYOUT = """<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
\t<VorbelGroup id="UID_100" displayName="OSC modules" processingMode="process">
\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>
\t\t<Vorbel id="UID_102" type="com.kestro.OSCExtractor_1" displayName="Extractor" processingMode="process">
\t\t\t<Parameter id="0">in/x</Parameter>
\t\t</Vorbel>
\t\t<Vorbel id="UID_103" type="com.kestro.OSCCreator_1" displayName="Creator" processingMode="process">
\t\t\t<Parameter id="0">/out/y</Parameter>
\t\t</Vorbel>
\t\t<Vorbel id="UID_104" type="com.kestro.OSCMIDI" displayName="A" processingMode="process"/>
\t\t<Vorbel id="UID_105" type="com.kestro.OSCMIDI" displayName="B" processingMode="process"/>
\t\t<Link producerId="UID_102" producerChannel="0" listenerId="UID_103" listenerChannel="0"/>
\t\t<Link producerId="UID_102" producerChannel="1" listenerId="UID_103" listenerChannel="1"/>
\t\t<Link producerId="UID_104" producerChannel="0" listenerId="UID_105" listenerChannel="0"/>
\t</VorbelGroup>
\t<OSCServer name="Dump" ipAddress="127.0.0.1" portNumber="{port}">
\t\t<OSCExport vorbelID="UID_103"/>
\t\t<OSCExport vorbelID="UID_105"/>
\t</OSCServer>
\t<Automation id="Automation"/>
</BoardLayout>
"""


class Run:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.server_port = free_port()
        self.dump_port = free_port()
        self.dump_path = os.path.join(work, "dump.txt")
        self.out_path = os.path.join(work, "out.wav")

    def environment(self):
        config = os.path.join(self.work, "config")
        os.makedirs(config, exist_ok=True)
        lines = [
            "OSC.server=i:1",
            f"OSC.serverPortPlugin=i:{self.server_port}",
            "OSC.client=i:1",
            f"OSC.alternateTimestamps=i:{1 if self.args.alternate else 0}",
        ]
        with open(os.path.join(config, "com.kestro.vorbel.conf"), "w") as f:
            f.write("\n".join(lines) + "\n")
        env = dict(os.environ)
        env.update(HOME=self.work, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(self.work, "data"))
        env.pop("DISPLAY", None)
        return env

    def layout(self):
        if self.args.scenario == "modules":
            path = os.path.join(self.work, "layout.vorbel")
            with open(path, "w", encoding="iso-8859-1") as f:
                f.write(MODULES_LAYOUT.format(port=self.dump_port))
            return path
        with open(self.args.layout, encoding="iso-8859-1") as f:
            text = f.read()
        server = (f'\t<OSCServer name="Dump" ipAddress="127.0.0.1" portNumber="{self.dump_port}">\n'
                  '\t\t<OSCExport vorbelID="UID_102"/>\n\t</OSCServer>\n')
        text = text.replace("\t<Automation", server + "\t<Automation", 1)
        path = os.path.join(self.work, "layout.vorbel")
        with open(path, "w", encoding="iso-8859-1") as f:
            f.write(text)
        return path

    def send(self, address, tags, *values):
        subprocess.run(["oscsend", "127.0.0.1", str(self.server_port), address, tags] + [str(v) for v in values],
                       check=True)

    def ask_until_dumped(self, host, address, tags, values, text):
        # The modules register once the layout is loaded: ask until the
        # answer shows.
        while not self.dumped(text):
            if host.poll() is not None:
                raise SystemExit(f"auhost ended before oscdump saw {text!r}")
            self.send(address, tags, *values)
            time.sleep(0.05)

    def run_modules(self, host):
        self.ask_until_dumped(host, "/in/x", "f", [0.75], "/out/y f 0.750000")
        self.ask_until_dumped(host, "/A/MIDI", "iiif", [144, 60, 100, 12.5], "/B/MIDI iiif 144 60 100 12.500000")
        if host.wait() != 0:
            raise SystemExit("auhost failed")

    def dumped(self, text):
        with open(self.dump_path) as f:
            return text in f.read()

    def wait_for_dump(self, host, text):
        while True:
            if self.dumped(text):
                return
            if host.poll() is not None:
                raise SystemExit(f"auhost ended before oscdump saw {text!r}")
            time.sleep(0.01)

    def step(self, host, address, tag, value, gain):
        self.send(address, tag, value)
        # The client sends the Gain module's parameters when asked; the
        # answer shows the change has been made.
        self.send("/*/parameters_osc_update", "i", 0)
        self.wait_for_dump(host, f"/Value f {gain:.6f}")
        # The answer comes from the parameter, not from the audio: the level
        # shows only in a block rendered after it, and on a loaded machine
        # the next change could come first. A real-time render has many
        # blocks due in this time.
        time.sleep(STEP_SECONDS)

    def run(self):
        env = self.environment()
        layout = self.layout()
        in_path = os.path.join(self.work, "in.wav")
        write_wav_float32(in_path, RATE, np.full((RATE * self.args.seconds, 2), INPUT))
        dump = subprocess.Popen(["oscdump", "-L", str(self.dump_port)],
                                stdout=open(self.dump_path, "w"), stderr=subprocess.STDOUT)
        while not bound_by(dump, self.dump_port):
            if dump.poll() is not None:
                raise PortTaken()
            time.sleep(0.01)
        host = subprocess.Popen([self.args.auhost, "render", self.args.bundle, "--flavour", "effect",
                                 "--layout", layout, "--in", in_path, "--out", self.out_path, "--realtime"],
                                env=env)
        try:
            while not bound_by(host, self.server_port):
                if host.poll() is not None:
                    # Without its port the server never came up.
                    raise PortTaken()
                time.sleep(0.01)
            if self.args.scenario == "modules":
                self.run_modules(host)
                return
            # The server runs before the layout is loaded: ask until the
            # Gain module answers with its starting value.
            while not self.dumped(f"/Gain/Value f {0.5:.6f}"):
                if host.poll() is not None:
                    raise SystemExit("auhost ended before the layout answered over OSC")
                self.send("/*/parameters_osc_update", "i", 0)
                time.sleep(0.05)
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                for d in broken_datagrams():
                    s.sendto(d, ("127.0.0.1", self.server_port))
            # A Constant names itself after its value, and the address
            # tree follows: Gain becomes /2.0, then both are /3.0 and
            # /3.0_1 (the clash suffix).
            steps = [("/Gain/Value", "f", 2.0, 2.0, 0.25),
                     ("/{2.0,Offset}/Value", "f", 3.0, 3.0, 3.0),
                     ("/[3]*/Value", "i", 1, 1.0, 1.0),
                     ("/*/Value", "f", 0.1, 0.1, 0.1)]
            for address, tag, value, gain, _ in steps:
                self.step(host, address, tag, value, gain)
            if host.wait() != 0:
                raise SystemExit("auhost failed")
        finally:
            if host.poll() is None:
                host.kill()
            dump.terminate()
            dump.wait()
        self.check_audio([INPUT * 0.5 + 0.25] + [INPUT * g + o for _, _, _, g, o in steps])
        self.check_dump()

    def check_audio(self, levels):
        _, samples, _, _ = read_wav(self.out_path)
        left = samples[:, 0]
        at = 0
        # The starting level shows only if the render ran a block between
        # the layout's answer and the first change, which a loaded machine
        # need not do; every change must show, in order.
        first_change = np.nonzero(np.abs(left - levels[1]) < 1e-6)[0]
        before = left[:first_change[0]] if len(first_change) else left
        if not np.any(np.abs(before - levels[0]) < 1e-6):
            levels = levels[1:]
        for level in levels:
            hits = np.nonzero(np.abs(left[at:] - level) < 1e-6)[0]
            if len(hits) == 0:
                raise SystemExit(f"the output never reached {level} after frame {at}")
            start = at + int(hits[0])
            if start % BLOCK != 0:
                raise SystemExit(f"{level} started at frame {start}, inside a block")
            at = start
        if abs(left[-1] - levels[-1]) > 1e-6:
            raise SystemExit(f"the output ends at {left[-1]}, not {levels[-1]}")

    def check_dump(self):
        with open(self.dump_path) as f:
            lines = [line.split() for line in f if line.strip()]
        if not lines:
            raise SystemExit("oscdump received nothing")
        for words in lines:
            zero = words[0] == "00000000.00000000"
            if zero == self.args.alternate:
                raise SystemExit(f"unexpected time tag: {' '.join(words)}")
        addresses = {words[1] for words in lines}
        for wanted in ("/Gain/Value", "/Gain/Value_Type", "/Gain/Value_Type_str", "/2.0/Value"):
            if wanted not in addresses:
                raise SystemExit(f"oscdump never saw {wanted}: {sorted(addresses)}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--auhost", required=True)
    p.add_argument("--bundle", required=True)
    p.add_argument("--layout", help="the gain-and-offset example (scenario parameters)")
    p.add_argument("--scenario", choices=["parameters", "modules"], default="parameters")
    # The whole exchange must fit in the render; a loaded machine may take
    # many times what an idle one does.
    p.add_argument("--seconds", type=int, default=20)
    p.add_argument("--alternate", action="store_true")
    p.add_argument("--keep", help="work in this folder and keep it")
    args = p.parse_args()
    for attempt in range(5):
        try:
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                Run(args, args.keep).run()
            else:
                with tempfile.TemporaryDirectory() as work:
                    Run(args, work).run()
            break
        except PortTaken:
            print(f"a port was taken by another program, again with new ports ({attempt + 1})")
    else:
        raise SystemExit("no free ports after 5 tries")
    print("osc end-to-end: ok")


if __name__ == "__main__":
    main()
