#!/usr/bin/env python3
"""The basic ADSR and AHDSR envelopes worked out one sample after the other
in double precision, straight from their description.

    basic_envelope_reference.py IN OUT

IN is a raw little-endian 64-bit float file: a header of eight values
(samples n, block size, hold stage 0/1, "Zero on Retrigger",
"Smooth Zero on Retrigger", "Release time from current value", sample
rate, 0), then n samples of each input in port order (attack, [hold,]
decay, sustain, release, gate, retrigger). The time and sustain inputs are
read at the first sample of each block (block size 1 is the one-sample
form). OUT gets the n envelope values, then the n activity values.

Choices the description leaves open, as the module makes them: a release
from the current value keeps its step to its end while its option stays on;
with a sustain level of 0 the release also starts from the current value
(the level-based step would be 0 and the value would never fall), and a
release whose sustain level falls to 0 while it runs falls on from the
value reached at that block's start, over the release time, keeping that
step (one from the current value whose option goes off with the level at 0
keeps its own step). A decay whose step no longer falls (the sustain level
raised to 100 % or above since it began) ends on the sustain level. Counts
saturate at 2^31 - 1 and NaN counts as 0. A linear stage (attack, decay,
release) ends once its value is within a thousandth of a step of its
bound, so that a rounding short of it does not add a sample.

Exits 0 after writing OUT, 2 on a malformed input.
"""
import math
import struct
import sys

IDLE, ATTACK, HOLD, DECAY, SUSTAIN, RELEASE, SMOOTHING = range(7)
SLACK = 1e-3


def count(ms, per_ms):
    x = abs(ms) * per_ms
    if math.isnan(x):
        return 0
    return min(int(x), 2**31 - 1)


class Envelope:
    def __init__(self, hold, zero, smooth, from_current, rate):
        self.hold, self.zero, self.smooth, self.from_current = hold, zero, smooth, from_current
        self.per_ms = rate * 0.001
        n = int(rate * 0.006000000052154064)
        self.fade = [math.sin(k / n * math.pi / 2.0) for k in range(n)]
        self.value = 0.0
        self.stage = IDLE
        self.bound = 0.0
        self.k = 0
        self.release = 0.0
        self.locked = None  # "option" or "zero" while a release keeps its own step

    def set_up(self, a, h, d, s, r):
        self.a_n, self.h_n, self.d_n, self.r_n = (count(t, self.per_ms) for t in (a, h, d, r))
        self.sus = 0.0 if math.isnan(s) else abs(s) * 0.01
        self.a_step = 1.0 / self.a_n if self.a_n > 0 else 1.0
        self.d_step = -((1.0 - self.sus) / (self.d_n if self.d_n > 0 else 1))
        self.level_release = -(self.sus / (self.r_n if self.r_n > 0 else 1)) if self.sus > 0 else 0.0
        keep = self.stage == RELEASE and (self.locked == "zero" or (self.locked == "option" and self.from_current))
        if keep:
            return
        if self.stage == RELEASE and not self.sus > 0:
            if self.locked is None:
                self.release = -(self.value / (self.r_n if self.r_n > 0 else 1))
            self.locked = "zero"
            return
        self.release = self.level_release
        self.locked = None

    def attack(self, start, top=1.0):
        self.value = start + self.a_step
        if self.value < top - self.a_step * SLACK:
            self.stage, self.bound = ATTACK, top
        else:
            self.value = 1.0
            self.stage, self.bound = (HOLD, 0.0) if self.hold else (DECAY, self.sus)
        return 1.0

    def release_step(self):
        self.value += self.release
        if self.value > self.bound + abs(self.release) * SLACK:
            self.stage = RELEASE
        else:
            self.value, self.stage = self.bound, IDLE
        return 1.0

    def start_release(self):
        self.bound = 0.0
        if self.from_current or not self.sus > 0:
            self.locked = "option" if self.from_current else "zero"
            if self.r_n <= 0:
                self.value, self.stage = 0.0, IDLE
                return 1.0
            self.release = -(self.value / self.r_n)
        else:
            self.locked, self.release = None, self.level_release
        return self.release_step()

    def smoothing(self):
        k = self.k
        self.value *= 1.0 - (self.fade[k] if k < len(self.fade) else 1.0)
        self.k = k + 1
        if self.value > self.bound and k + 1 < len(self.fade):
            self.stage = SMOOTHING
        else:
            self.value, self.stage, self.bound = 0.0, ATTACK, 1.0
        return 0.0

    def retrigger(self):
        if not self.zero:
            return self.attack(self.value)
        if not self.smooth:
            return self.attack(0.0)
        self.bound, self.k = self.a_step, 0
        return self.smoothing()

    def step(self, gate, retrigger):
        if self.stage == IDLE:
            if gate:
                return self.attack(self.value)
            self.value = 0.0
            return 0.0
        if self.stage == RELEASE:
            return self.retrigger() if gate or retrigger else self.release_step()
        if self.stage == SMOOTHING:
            return self.smoothing()
        if not gate:
            return self.start_release()
        if retrigger:
            return self.retrigger()
        if self.stage == ATTACK:
            return self.attack(self.value, self.bound)
        if self.stage == HOLD:
            self.bound += 1.0
            if self.bound >= self.h_n:
                self.bound, self.stage = self.sus, DECAY
        elif self.stage == DECAY:
            self.value += self.d_step
            if not self.d_step < 0 or not self.value > self.bound + abs(self.d_step) * SLACK:
                self.value, self.stage = self.sus, SUSTAIN
        return 1.0


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    data = open(argv[1], "rb").read()
    values = struct.unpack(f"<{len(data) // 8}d", data)
    n, block, hold, zero, smooth, from_current, rate = (values[0:7])
    n, block = int(n), int(block)
    ports = 7 if hold else 6
    if len(values) != 8 + ports * n or block < 1:
        print("basic_envelope_reference: malformed input", file=sys.stderr)
        return 2
    inputs = [values[8 + p * n: 8 + (p + 1) * n] for p in range(ports)]
    if not hold:
        inputs.insert(1, [0.0] * n)
    env = Envelope(bool(hold), bool(zero), bool(smooth), bool(from_current), rate)
    out, activity = [], []
    for i in range(n):
        if i % block == 0:
            env.set_up(*(inputs[p][i] for p in range(5)))
        activity.append(env.step(inputs[5][i] == 1.0, inputs[6][i] == 1.0))
        out.append(env.value)
    open(argv[2], "wb").write(struct.pack(f"<{2 * n}d", *out, *activity))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
