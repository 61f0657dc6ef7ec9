#!/usr/bin/env python3
"""The per-bin curve modules through the plug-in, against closed forms.

    curves_reference.py --auhost PATH --bundle PATH --work DIR [--variant p1|p2] [--case NAME]

Each case renders a small layout with auhost (the FFT size and overlap set
as spectral_reference.py does) and compares the host output with a value
worked out here:

  graph-*    Spectral Graph into iFFT ("Rectangular", overlap 1, N = block
             = 512): a curve value m on bin k plays 4 m cos(2 pi k n / N)
             from sample 0; the curve comes from the layout's "valuesForBin"
             and is resampled from the "SampleRate" and "FFTSize" it was
             saved at.
  bin-delay  FFT -> Bin Delay -> iFFT at 1000 ms in every bin (44.1 kHz,
             N = block = 512, overlap 2, ring of 1024 frames): the round trip
             of FFT -> iFFT, 204 hops later.
  analyzer   FFT -> Graph Analyzer (1, 2, 4 channels) -> iFFT: the round
             trip bit for bit.
  eq-*       FFT -> Graph EQ -> iFFT: gains 1 give the round trip bit for
             bit, gains 0 silence.
  roundtrip  vorbelctl roundtrip keeps "valuesForBin" (saved at 512 points)
             and resamples one saved at 8 points (with --vorbelctl).
"""

import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spectral_reference as ref  # noqa: E402

TWO_PI = 2.0 * math.pi


def curve_text(values):
    """The save form of "valuesForBin": each value then ",". Six decimals
    where they read back as the value, else the shortest text that does."""
    out = []
    for v in values:
        if v == int(v):
            out.append("%.1f," % v)
        elif float("%f" % v) == v:
            out.append("%f," % v)
        else:
            out.append(repr(float(v)) + ",")
    return "".join(out)


def within(name, got, want, tolerance):
    return ref.within(name, np.asarray(got), np.asarray(want), tolerance)


def exactly(name, got, want):
    if len(got) == len(want) and np.array_equal(got, want):
        return []
    diff = np.nonzero(got != want)[0]
    at = int(diff[0]) if len(diff) else 0
    return ["%s: %d samples differ, first at %d (got %r, want %r)" % (name, len(diff), at, got[at], want[at])]


# ------------------------------------------------------------------ Graph

def graph_case(args, name, rate_saved, size_saved, saved_bins, want_bins):
    """A saved curve (bin: value at size_saved) played through iFFT at 512."""
    n = 512
    values = [0.0] * (size_saved // 2)
    for k, v in saved_bins.items():
        values[k] = v
    attributes = {"valuesForBin": curve_text(values), "SampleRate": str(rate_saved), "FFTSize": str(size_saved)}
    text = ref.layout([("UID_102", "com.kestro.SpectralGraph", {}, attributes),
                   ("UID_103", "com.kestro.iFFT", {0: 0}, {})],
                  [("UID_102", 0, "UID_103", 0), ("UID_102", 1, "UID_103", 1), ("UID_103", 0, "UID_101", 0)])
    frames = 8 * n
    got = ref.render(args, name, n, 1, n, text, np.zeros(frames))
    t = np.arange(frames)
    want = np.zeros(frames)
    for k, m in want_bins.items():
        want += 4.0 * m * np.array([math.cos(TWO_PI * k * (i % n) / n) for i in t])
    # Float planes: magnitudes exact, the phase sums in double.
    return within(name, got, want, 1e-5)


def graph_cases(args):
    problems = []
    problems += graph_case(args, "graph-bin10", 44100, 512, {10: 0.25}, {10: 0.25})
    # Saved at FFT size 1024: bin 10 is the mean of saved bins 20 and 21.
    problems += graph_case(args, "graph-from-1024", 44100, 1024, {20: 0.25}, {10: 0.125})
    # Saved at 88200: saved bin 10 (1722.66 Hz) is bin 20 here, its
    # neighbours on the lines to the zero bins around it.
    problems += graph_case(args, "graph-from-88200", 88200, 512, {10: 0.25}, {19: 0.125, 20: 0.25, 21: 0.125})
    return problems


# ------------------------------------------------------------------ between FFT and iFFT

def through(args, name, module_type, params, attributes, x, n=512, overlap=2, block=512, channels=1):
    """FFT -> module (its magnitude ports; frequencies around it) -> iFFT."""
    modules = [("UID_102", "com.kestro.FFT", {}, {}), ("UID_103", "com.kestro.iFFT", {}, {})]
    links = [("UID_101", 0, "UID_102", 0), ("UID_103", 0, "UID_101", 0)]
    if module_type is None:
        links += [("UID_102", 0, "UID_103", 0), ("UID_102", 1, "UID_103", 1)]
    elif module_type.startswith("com.kestro.SpectralBinDelay"):
        modules.append(("UID_104", module_type, params, attributes))
        links += [("UID_102", 0, "UID_104", 0), ("UID_102", 1, "UID_104", 1), ("UID_104", 0, "UID_103", 0),
                  ("UID_104", 1, "UID_103", 1)]
    else:
        # Magnitude only; the analysed channel is the last, the others idle.
        modules.append(("UID_104", module_type, params, attributes))
        last = channels - 1
        links += [("UID_102", 0, "UID_103", 0), ("UID_102", 1, "UID_104", last), ("UID_104", last, "UID_103", 1)]
    return ref.render(args, name, n, overlap, block, ref.layout(modules, links), x)


def bin_delay_case(args):
    n, overlap = 512, 2
    hop = n // overlap
    delay = 204 * hop
    frames = delay + 12 * n
    x = ref.noise(frames, 49)
    attributes = {"valuesForBin": curve_text([1000.0] * (n // 2)), "SampleRate": "44100", "FFTSize": str(n)}
    got = through(args, "bin-delay", "com.kestro.SpectralBinDelay2", {}, attributes, x)
    trip = through(args, "bin-delay-plain", None, {}, {}, x)
    want = np.concatenate([np.zeros(delay), trip[:frames - delay]])
    problems = exactly("bin delay 1000 ms = round trip 204 hops later", got, want)
    # And the round trip itself is the closed form (spectral_reference).
    closed, _ = ref.round_trip_expected(x, n, overlap, 512, 3, 3)
    problems += within("round trip", trip, closed, 2e-3)
    return problems


def analyzer_case(args):
    x = ref.noise(16 * 512, 7)
    trip = through(args, "analyzer-plain", None, {}, {}, x)
    problems = []
    for channels in (1, 2, 4):
        got = through(args, "analyzer-%d" % channels, "com.kestro.SpectralGraphAnalyzer_%d" % channels, {}, {}, x,
                      channels=channels)
        problems += exactly("analyzer %d channels" % channels, got, trip)
    return problems


def eq_case(args):
    x = ref.noise(16 * 512, 11)
    trip = through(args, "eq-plain", None, {}, {}, x)
    ones = {"valuesForBin": curve_text([1.0] * 256), "SampleRate": "44100", "FFTSize": "512"}
    problems = exactly("EQ gains 1", through(args, "eq-ones", "com.kestro.SpectralGraphEditor", {}, ones, x), trip)
    silent = through(args, "eq-zeros", "com.kestro.SpectralGraphEditor", {}, {}, x)
    problems += exactly("EQ gains 0", silent, np.zeros(len(x)))
    return problems


def upsampled(values, k):
    """Each value on k bins, a straight line to the next; the last held."""
    out = []
    for i, v in enumerate(values):
        slope = (values[i + 1] - v) / k if i + 1 < len(values) else 0.0
        out += [v + j * slope for j in range(k)]
    return out


def roundtrip_case(args):
    """vorbelctl roundtrip reads and writes "valuesForBin" in its save form."""
    import re
    import subprocess
    if not args.vorbelctl:
        return []
    problems = []
    # (saved FFT size, list, the list written back at 512 points / 256 bins)
    saved = "0.0,0.500000,1.0,0.250000,"
    table = [
        ("512", saved, saved + "0.0," * 252),
        # Saved at 8 points: each value on 64 bins, lines to the next one.
        ("8", saved, curve_text(upsampled([0.0, 0.5, 1.0, 0.25], 64))),
    ]
    for size, text, want in table:
        work = os.path.join(args.work, "roundtrip-" + size)
        os.makedirs(work, exist_ok=True)
        source = ref.layout([("UID_102", "com.kestro.SpectralGraph", {}, {"valuesForBin": text, "FFTSize": size})], [])
        with open(os.path.join(work, "in.vorbel"), "w") as f:
            f.write(source)
        done = subprocess.run([args.vorbelctl, "roundtrip", os.path.join(work, "in.vorbel"),
                               os.path.join(work, "out.vorbel")], capture_output=True, text=True,
                              env=dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config")))
        if done.returncode != 0:
            problems.append("roundtrip %s: vorbelctl failed: %s" % (size, done.stderr))
            continue
        with open(os.path.join(work, "out.vorbel"), encoding="latin-1") as f:
            written = f.read()
        found = re.search(r'<CustomData name="valuesForBin">([^<]*)</CustomData>', written)
        got = found.group(1) if found else None
        if got != want:
            problems.append("roundtrip %s: wrote %r..., want %r..." % (size, (got or "")[:80], want[:80]))
        for name, value in (("FFTSize", "512"), ("SampleRate", "44100")):
            if '<CustomData name="%s">%s</CustomData>' % (name, value) not in written:
                problems.append("roundtrip %s: %s is not %s" % (size, name, value))
    return problems


def cases():
    return {"graph": graph_cases, "bin-delay": bin_delay_case, "analyzer": analyzer_case, "eq": eq_case,
            "roundtrip": roundtrip_case}


def main(argv):
    return ref.e2e_main(argv, lambda args: cases(),
                        lambda parser: parser.add_argument("--vorbelctl", help="for the roundtrip case"))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
