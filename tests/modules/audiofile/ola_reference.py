#!/usr/bin/env python3
"""Overlap-add reading of one channel, worked out in numpy from its
definition: two heads read the row with 2-point linear interpolation under
sin^2 and cos^2 windows of one grain; head A restarts every grain at the
next multiple of the hop (step x grain), head B half a grain later; the
heads move at the file's rate times the pitch factor; the sum is faded in
(or out) by a gain falling by a constant factor per frame. Single
precision where the definition asks for it. The window's sine is Python's
math.sin, the C library's as in the module: numpy's vectorised sin differs
in the last bits from one processor to the next.

    ola_reference.py GRAIN RATE_FACTOR DECLICK IN.f64 OUT.f64 BLOCK...

BLOCK is count:transition:position:step:last:ratio; the blocks are
rendered one after the other, the state carried on. IN holds the row
(frame 0 first); OUT gets the concatenated output, 64-bit floats.
"""

import math
import sys

import numpy as np

f32 = np.float32


def main():
    grain_arg, rate_factor, declick = float(sys.argv[1]), float(sys.argv[2]), f32(float(sys.argv[3]))
    x = np.fromfile(sys.argv[4], dtype="<f8")
    blocks = [tuple(float(v) for v in b.split(":")) for b in sys.argv[6:]]

    n = max(int(grain_arg), 2)
    grain = float(n + 1 if n % 2 else n)
    phase_step = math.pi / grain
    offset = grain / 2.0
    counter_a, counter_b, number = 0.0, -grain / 2.0, 0.0
    head_a = head_b = 0.0
    restart, gain = True, f32(1.0)

    def lin(p):
        i = int(np.trunc(p))
        t = p - i
        return x[i] + (x[i + 1] - x[i]) * t

    out = []
    for count, transition, position, step, last, ratio in blocks:
        hop = step * grain
        half = hop / 2.0
        if restart or transition == 1:
            restart = False
            head_a = position
            head_b = position + half - offset
            number = float(np.trunc(position / hop)) if hop else 0.0
        g = f32(1.0) if transition in (1, 2) else gain
        speed = float(f32(ratio * rate_factor))
        for _ in range(int(count)):
            w = f32(math.sin(counter_a * phase_step))
            a = f32(w * w)
            ca = f32(lin(head_a) * float(a)) if head_a <= last else f32(0.0)
            cb = f32(lin(head_b) * float(f32(f32(1.0) - a))) if 0.0 <= head_b <= last else f32(0.0)
            s = f32(ca + cb)
            out.append(float(f32(g * s)) if transition == 2 else float(f32(f32(f32(1.0) - g) * s)))
            head_a += speed
            head_b += speed
            counter_a += 1.0
            if counter_a >= grain:
                number += 1.0
                head_a = number * hop
                counter_a = 0.0
            counter_b += 1.0
            if counter_b >= grain:
                head_b = head_a + half - offset
                counter_b = 0.0
            g = f32(g * declick)
        gain = g
    np.asarray(out, dtype="<f8").tofile(sys.argv[5])


if __name__ == "__main__":
    main()
