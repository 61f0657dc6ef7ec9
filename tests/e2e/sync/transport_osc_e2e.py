#!/usr/bin/env python3
"""The Sync Transport's OSC methods through the running plug-in.

auhost renders, in real time, a layout of a stopped transport (loop mode
on, so its record carries the loop points) read back by a Sync Extractor
whose outputs go to the host; the plug-in's OSC server listens, and its
client sends the transport's parameters to oscdump. oscsend (liblo-tools)
then sends, each step waiting until oscdump shows its answer:

- in_set "5.1.0": the in point 16 ("InPPQ" is announced as 16);
- in_set "5.5.0": refused, the point stays (announced again as 16);
- in_set 8.0, then out_set 2.0: the out point 2 moves the in point to 1
  (the in-before-out rule announces "InPPQ" 1);
- in_set 600.0: the out point follows to 601;
- position_set "3.2.060": the stopped transport moves to 9.5.

The rendered record must step through the loop points (0, 512), (16, 512),
(8, 512), (1, 2), (600, 601) in that order (two messages handled between
the same two blocks show as one change), each change on a block boundary,
and end at position 9.5.

  transport_osc_e2e.py --auhost PATH --bundle PATH [--seconds N] [--keep DIR]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from osc_e2e import PortTaken, bound_by, free_port  # noqa: E402
from reference import read_wav, write_wav_float32  # noqa: E402

RATE = 44100
BLOCK = 512
PPQ, CYCLE_START, CYCLE_END = 5, 9, 10  # the extractor's outputs

LAYOUT = """<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
\t<VorbelGroup id="UID_100" displayName="Transport OSC" processingMode="process">
\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>
\t\t<Vorbel id="UID_102" type="com.kestro.SyncTransport" displayName="Transport" processingMode="process">
\t\t\t<Parameter id="9">1</Parameter>
\t\t</Vorbel>
\t\t<Vorbel id="UID_103" type="com.kestro.SyncExtractor" displayName="Probe" processingMode="process"/>
\t\t<Link producerId="UID_103" producerChannel="{ppq}" listenerId="UID_101" listenerChannel="0"/>
\t\t<Link producerId="UID_103" producerChannel="{start}" listenerId="UID_101" listenerChannel="1"/>
\t\t<Link producerId="UID_103" producerChannel="{end}" listenerId="UID_101" listenerChannel="2"/>
\t</VorbelGroup>
\t<SyncLink source="UID_102" destination="UID_103"/>
\t<OSCServer name="Dump" ipAddress="127.0.0.1" portNumber="{port}">
\t\t<OSCExport vorbelID="UID_102"/>
\t</OSCServer>
\t<Automation id="Automation"/>
</BoardLayout>
"""

# (method, tag, value, answers oscdump must show once more than before)
STEPS = [
    ("in_set", "s", "5.1.0", ["/Transport/InPPQ f 16.000000"]),
    ("in_set", "s", "5.5.0", ["/Transport/InPPQ f 16.000000"]),
    ("in_set", "f", 8.0, ["/Transport/InPPQ f 8.000000"]),
    ("out_set", "f", 2.0, ["/Transport/OutPPQ f 2.000000", "/Transport/InPPQ f 1.000000"]),
    ("in_set", "f", 600.0, ["/Transport/InPPQ f 600.000000", "/Transport/OutPPQ f 601.000000"]),
    # Messages are handled in order: the answer to the next one shows this
    # one is done.
    ("position_set", "s", "3.2.060", []),
    ("in_set", "f", 600.0, ["/Transport/InPPQ f 600.000000"]),
]
LOOPS = [(0, 512), (16, 512), (8, 512), (1, 2), (600, 601)]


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
        with open(os.path.join(config, "com.kestro.vorbel.conf"), "w") as f:
            f.write("OSC.server=i:1\nOSC.serverPortPlugin=i:%d\nOSC.client=i:1\n" % self.server_port)
        env = dict(os.environ)
        env.update(HOME=self.work, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(self.work, "data"))
        env.pop("DISPLAY", None)
        return env

    def send(self, method, tag, value):
        subprocess.run(["oscsend", "127.0.0.1", str(self.server_port), "/Transport/" + method, tag, str(value)],
                       check=True)

    def count(self, line):
        with open(self.dump_path) as f:
            return sum(1 for seen in f if seen.strip().endswith(line))

    def wait_for(self, host, line, times):
        while self.count(line) < times:
            if host.poll() is not None:
                raise SystemExit("auhost ended before oscdump saw %r %d times" % (line, times))
            time.sleep(0.01)

    def run(self):
        layout = os.path.join(self.work, "layout.vorbel")
        with open(layout, "w", encoding="iso-8859-1") as f:
            f.write(LAYOUT.format(ppq=PPQ, start=CYCLE_START, end=CYCLE_END, port=self.dump_port))
        wav = os.path.join(self.work, "in.wav")
        write_wav_float32(wav, RATE, np.zeros((RATE * self.args.seconds, 4)))
        dump = subprocess.Popen(["oscdump", "-L", str(self.dump_port)], stdout=open(self.dump_path, "w"),
                                stderr=subprocess.STDOUT)
        while not bound_by(dump, self.dump_port):
            if dump.poll() is not None:
                raise PortTaken()
            time.sleep(0.01)
        host = subprocess.Popen([self.args.auhost, "render", self.args.bundle, "--flavour", "effect", "--layout",
                                 layout, "--in", wav, "--in-channels", "4", "--out-channels", "4", "--block",
                                 str(BLOCK), "--out", self.out_path, "--realtime"], env=self.environment())
        try:
            while not bound_by(host, self.server_port):
                if host.poll() is not None:
                    raise PortTaken()
                time.sleep(0.01)
            # The server runs before the layout is loaded: ask until the
            # transport answers with its tempo.
            while self.count("/Transport/BPM f 120.000000") == 0:
                if host.poll() is not None:
                    raise SystemExit("auhost ended before the transport answered over OSC")
                self.send("parameters_osc_update", "i", 0)
                time.sleep(0.05)
            for method, tag, value, answers in STEPS:
                wanted = [(line, self.count(line) + 1) for line in answers]
                self.send(method, tag, value)
                for line, times in wanted:
                    self.wait_for(host, line, times)
                # A few blocks between steps, so that each state usually
                # shows in a block of its own.
                time.sleep(4 * BLOCK / RATE)
            if host.wait() != 0:
                raise SystemExit("auhost failed")
        finally:
            if host.poll() is None:
                host.kill()
            dump.terminate()
            dump.wait()
        self.check()

    def check(self):
        samples = read_wav(self.out_path)[1]
        blocks = samples[::BLOCK]
        if not np.all(samples == np.repeat(blocks, BLOCK, axis=0)[:len(samples)]):
            raise SystemExit("a value changed inside a block")
        loops = []
        for start, end in blocks[:, 1:3]:
            if not loops or loops[-1] != (start, end):
                loops.append((start, end))
        # The first state shows only if a block ran before the first step.
        if loops and loops[0] != LOOPS[0]:
            loops.insert(0, LOOPS[0])
        # Two messages handled between the same two blocks show as one
        # change: the states seen must be those sent, in order, ending at
        # the last, the in-before-out result among them.
        it = iter(LOOPS)
        if not all(state in it for state in loops) or loops[-1] != LOOPS[-1] or (1, 2) not in loops:
            raise SystemExit("loop points went %s, want these in order: %s" % (loops, LOOPS))
        if blocks[-1, 0] != 9.5:
            raise SystemExit("the position ends at %g, want 9.5" % blocks[-1, 0])
        moves = np.nonzero(np.diff(blocks[:, 0]))[0]
        if len(moves) != 1:
            raise SystemExit("the position moved %d times, want once" % len(moves))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--auhost", required=True)
    p.add_argument("--bundle", required=True)
    # The exchange must fit in the render; a loaded machine takes longer.
    p.add_argument("--seconds", type=int, default=20)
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
            print("a port was taken by another program, again with new ports (%d)" % (attempt + 1))
    else:
        raise SystemExit("no free ports after 5 tries")
    print("transport osc end-to-end: ok")


if __name__ == "__main__":
    main()
