#!/usr/bin/env python3
"""The spectral modules against numpy: analysis planes and renders.

Two uses:

    spectral_reference.py planes N O WINDOW RATE IN OUT
        The analysis planes the FFT module must give for the signal in IN
        (raw little-endian float64, analysed from sample time 0): for every
        frame completed at T = H, 2H, ... (H = N / O) within the signal, the
        M magnitudes, then the M frequencies, as float64, into OUT. Worked
        out here with numpy.fft.rfft on the windowed frame x[T - N .. T - 1]
        (zeros before 0): Z_k = X[k] for 0 < k < M, Z_0 = X[0] - i X[M];
        magnitude (2/N)|Z_k|; frequency from the phase advance d since the
        previous frame (0 before the first), less the expected k 2 pi H / N,
        brought to -pi .. pi by an even multiple of pi (d / pi truncated
        toward zero, an odd count moved away from zero):
        (e O / (2 pi) + k) R / N.

    spectral_reference.py e2e --auhost PATH --bundle PATH --work DIR
                          [--variant p1|p2] [--case NAME]
        Renders small layouts through the plug-in with auhost, the FFT size
        and overlap set in a private preferences folder, and compares the
        output with closed forms and numpy.fft of the input (cases below).

The window tables are the formulas of the DSP context, computed in double
and rounded to 32-bit floats, as the modules use them.
"""

import argparse
import math
import os
import sys

try:
    import numpy as np
except ImportError:
    sys.exit("spectral_reference: needs numpy (Debian: python3-numpy, use /usr/bin/python3)")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

TWO_PI = 6.283185307179586
WINDOWS = ["Rectangular", "Bartlett", "Hamming", "Hanning", "Blackman"]


def window(kind, n):
    """The float32 window table widened to float64 (math.cos per point)."""
    half = n // 2
    out = []
    for k in range(n):
        i = k - half
        if kind == 0:
            v = 1.0
        elif kind == 1:
            # Bartlett is computed in single precision by the context.
            v = float(np.float32(1.0) - np.float32(abs(float(np.float32(i)))) / np.float32(half))
        elif kind == 2:
            v = 0.54 + 0.46 * math.cos(math.pi * i / half)
        elif kind == 3:
            v = 0.5 + 0.5 * math.cos(math.pi * i / (half + 1))
        else:
            v = 0.42 + 0.5 * math.cos(math.pi * i / half) + 0.08 * math.cos(TWO_PI * i / half)
        out.append(float(np.float32(v)))
    return np.array(out)


def analysis_planes(x, n, overlap, kind, rate):
    """[(magnitudes, frequencies)] of every frame completed within x."""
    m = n // 2
    hop = n // overlap
    w = window(kind, n)
    padded = np.concatenate([np.zeros(n), np.asarray(x, dtype=np.float64)])
    previous = np.zeros(m)
    k = np.arange(m)
    frames = []
    t = hop
    while t <= len(x):
        spectrum = np.fft.rfft(w * padded[t:t + n])
        z = spectrum[:m].copy()
        z[0] = complex(spectrum[0].real, -spectrum[m].real)
        magnitude = (2.0 / n) * np.abs(z)
        phase = np.angle(z)
        d = phase - previous - k * (TWO_PI * hop / n)
        previous = phase
        q = np.trunc(d / math.pi)
        q = q + np.fmod(q, 2.0)
        e = d - q * math.pi
        frequency = (e * overlap / TWO_PI + k) * rate / n
        frames.append((magnitude, frequency))
        t += hop
    return frames


def planes_main(argv):
    n, overlap, kind, rate = (int(a) for a in argv[:4])
    x = np.fromfile(argv[4], dtype="<f8")
    with open(argv[5], "wb") as f:
        for magnitude, frequency in analysis_planes(x, n, overlap, kind, rate):
            f.write(magnitude.astype("<f8").tobytes())
            f.write(frequency.astype("<f8").tobytes())
    return 0


# ------------------------------------------------------------------ renders

def round_trip_gain(n, overlap, analysis, synthesis):
    """G(m) for m in 0 .. H - 1: (4/O) sum over j of w_a w_s at m + jH."""
    hop = n // overlap
    product = window(analysis, n) * window(synthesis, n)
    return (4.0 / overlap) * product.reshape(overlap, hop).sum(axis=0)


def round_trip_expected(x, n, overlap, block, analysis, synthesis):
    hop = n // overlap
    lag = n - hop if block >= hop else n
    gain = round_trip_gain(n, overlap, analysis, synthesis)
    y = np.zeros(len(x))
    idx = np.arange(lag, len(x))
    y[idx] = gain[(idx - lag) % hop] * x[idx - lag]
    return y, lag


def layout(modules, links):
    """A layout: the host device UID_101, then (uid, type, params) or
    (uid, type, params, attributes) modules."""
    body = ['\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n']
    for uid, module_type, params, *attributes in modules:
        text = "".join('\t\t\t<Parameter id="%d">%s</Parameter>\n' % (k, v) for k, v in sorted(params.items()))
        for name, value in sorted((attributes[0] if attributes else {}).items()):
            text += '\t\t\t<CustomData name="%s">%s</CustomData>\n' % (name, value)
        body.append('\t\t<Vorbel id="%s" type="%s" displayName="%s" processingMode="process">\n%s\t\t</Vorbel>\n'
                    % (uid, module_type, uid, text))
    for producer, output, listener, channel in links:
        body.append('\t\t<Link producerId="%s" producerChannel="%d" listenerId="%s" listenerChannel="%d"/>\n'
                    % (producer, output, listener, channel))
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
            '\t<VorbelGroup id="UID_100" displayName="Spectral" processingMode="process">\n%s'
            '\t</VorbelGroup>\n</BoardLayout>\n' % "".join(body))


def render(args, name, n, overlap, block, text, x, rate=44100, right=None, midi_out=None):
    """Renders the layout on x (and right, else x again) and answers channel 0;
    the MIDI the unit sends goes to midi_out when given."""
    import reference
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    config = os.path.join(work, "config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "com.kestro.vorbel.conf"), "w") as f:
        f.write("Plugin.DSP.FFTSize=i:%d\nPlugin.DSP.FFTOverlap=i:%d\n" % (n, overlap))
    path = os.path.join(work, "layout.vorbel")
    with open(path, "w") as f:
        f.write(text)
    wav = os.path.join(work, "in.wav")
    reference.write_wav_float32(wav, rate, np.stack([x, x if right is None else right], axis=1))
    out = os.path.join(work, "out.wav")
    env = dict(os.environ, XDG_CONFIG_HOME=config, HOME=work, XDG_DATA_HOME=os.path.join(work, "data"))
    extra = ["--in", wav, "--out", out] + (["--midi-out", midi_out] if midi_out else [])
    failed = reference.auhost_render(args, "effect", path, rate, block, extra, env=env)
    if failed:
        raise RuntimeError(failed)
    return reference.read_wav(out)[1][:, 0]


def noise(frames, seed):
    # float32-exact values, so both sample widths carry the same input.
    return np.random.default_rng(seed).uniform(-0.5, 0.5, frames).astype(np.float32).astype(np.float64)


def chain(n, overlap, window=3):
    """FFT -> iFFT, host in and out."""
    return layout([("UID_102", "com.kestro.FFT", {0: window}), ("UID_103", "com.kestro.iFFT", {0: window})],
                  [("UID_101", 0, "UID_102", 0), ("UID_103", 0, "UID_101", 0), ("UID_102", 0, "UID_103", 0),
                   ("UID_102", 1, "UID_103", 1)])


def planes_links(module_type):
    """Cables of a one-plane or two-plane operator between FFT and iFFT."""
    if module_type in ("com.kestro.MagnitudeScaler", "com.kestro.MagnitudeGate", "com.kestro.MagnitudeShifter"):
        return [("UID_102", 0, "UID_103", 0), ("UID_102", 1, "UID_104", 0), ("UID_104", 0, "UID_103", 1)]
    if module_type in ("com.kestro.FrequencyShifter", "com.kestro.FrequencyGate"):
        return [("UID_102", 0, "UID_104", 0), ("UID_104", 0, "UID_103", 0), ("UID_102", 1, "UID_103", 1)]
    if module_type == "com.kestro.PitchScaler":
        # Inputs: frequency 0, magnitude 1; outputs likewise.
        return [("UID_102", 0, "UID_104", 0), ("UID_102", 1, "UID_104", 1), ("UID_104", 0, "UID_103", 0),
                ("UID_104", 1, "UID_103", 1)]
    raise ValueError(module_type)


def within(name, got, want, tolerance, skip=0):
    err = np.max(np.abs(got[skip:] - want[skip:])) if len(got) > skip else 0.0
    if err <= tolerance:
        return []
    at = int(np.argmax(np.abs(got[skip:] - want[skip:]))) + skip
    return ["%s: error %.3g above %.3g at frame %d (got %.6g, want %.6g)" % (name, err, tolerance, at, got[at],
                                                                             want[at])]


# The round trip: y[n] = G((n - lag) mod H) x[n - lag]. 2e-3 absolute on
# noise of amplitude 0.5: the planes pass through 32-bit floats (magnitude
# and frequency rounded to 24 bits; a frequency of up to 22 kHz rounded to
# 1e-3 Hz moves a hop's phase by up to 2 pi 1e-3 H / R), summed over O
# frames of M bins; the measured error stays below 7e-4 here (N = 2048,
# O = 1 the largest).
def round_trip_case(args, n, overlap, block, window=3):
    name = "roundtrip-%d-%d-%d-%s" % (n, overlap, block, WINDOWS[window])
    x = noise(8 * n + 4 * block, n + overlap + block)
    got = render(args, name, n, overlap, block, chain(n, overlap, window), x)
    want, lag = round_trip_expected(x, n, overlap, block, window, window)
    # Before the lag the reference is 0; the output there stays within the
    # same bound (the first frames measure their phases against 0).
    return within(name, got, want, 2e-3)


def tone(n, rate, bin_index, frames, amplitude=0.5):
    return amplitude * np.cos(TWO_PI * bin_index * np.arange(frames) / n)


def peak_bin(signal, n):
    """The strongest bin of the Hanning-windowed last N samples (numpy.fft)."""
    frame = signal[-n:] * np.hanning(n)
    return int(np.argmax(np.abs(np.fft.rfft(frame))[1:])) + 1


def operator_cases(args, n=1024, overlap=4, block=256, rate=44100):
    """Operators between FFT and iFFT on a bin-centred tone (Hanning)."""
    problems = []
    k0 = 40
    frames = 16 * n
    x = tone(n, rate, k0, frames)
    hop = n // overlap
    lag = n - hop
    # Breeders: ratio 1 gives input A, ratio 0 input B (the round trip of A
    # or B; here A is the analysed tone and B silence from the other FFT).
    gain = round_trip_gain(n, overlap, 3, 3)
    trip = np.zeros(frames)
    idx = np.arange(lag, frames)
    trip[idx] = gain[(idx - lag) % hop] * x[idx - lag]
    # Magnitude scaler 0.5 halves the round trip (to 1e-4: float planes).
    got = render(args, "mag-scaler", n, overlap, block,
                 layout([("UID_102", "com.kestro.FFT", {}), ("UID_103", "com.kestro.iFFT", {}),
                         ("UID_104", "com.kestro.MagnitudeScaler", {0: 0.5})],
                        [("UID_101", 0, "UID_102", 0), ("UID_103", 0, "UID_101", 0)] +
                        planes_links("com.kestro.MagnitudeScaler")), x, rate)
    problems += within("magnitude scaler 0.5", got, 0.5 * trip, 1e-4)
    # Frequency shifter "Vertical Shift" 1: one bin up, the peak of the
    # output (numpy.fft) lands on k0 + 1.
    got = render(args, "freq-shifter", n, overlap, block,
                 layout([("UID_102", "com.kestro.FFT", {}), ("UID_103", "com.kestro.iFFT", {}),
                         ("UID_104", "com.kestro.FrequencyShifter", {1: 1})],
                        [("UID_101", 0, "UID_102", 0), ("UID_103", 0, "UID_101", 0)] +
                        planes_links("com.kestro.FrequencyShifter")), x, rate)
    if peak_bin(got, n) != k0 + 1:
        problems.append("frequency shifter: peak at bin %d, want %d" % (peak_bin(got, n), k0 + 1))
    # Pitch scaler 2: the peak doubles.
    got = render(args, "pitch-scaler", n, overlap, block,
                 layout([("UID_102", "com.kestro.FFT", {}), ("UID_103", "com.kestro.iFFT", {}),
                         ("UID_104", "com.kestro.PitchScaler", {0: 2})],
                        [("UID_101", 0, "UID_102", 0), ("UID_103", 0, "UID_101", 0)] +
                        planes_links("com.kestro.PitchScaler")), x, rate)
    if peak_bin(got, n) != 2 * k0:
        problems.append("pitch scaler: peak at bin %d, want %d" % (peak_bin(got, n), 2 * k0))
    # Frequency gate excluding the tone: less than -60 dB of it remains.
    f0 = k0 * rate / n
    got = render(args, "freq-gate", n, overlap, block,
                 layout([("UID_102", "com.kestro.FFT", {}), ("UID_103", "com.kestro.iFFT", {}),
                         ("UID_104", "com.kestro.FrequencyGate", {0: 2 * f0, 1: 10000})],
                        [("UID_101", 0, "UID_102", 0), ("UID_103", 0, "UID_101", 0)] +
                        planes_links("com.kestro.FrequencyGate")), x, rate)
    settled = got[4 * n:]
    level = np.sqrt(np.mean(settled ** 2)) / np.sqrt(np.mean(trip[4 * n:] ** 2))
    if not level < 1e-3:
        problems.append("frequency gate: %.1f dB of the tone remain" % (20 * math.log10(max(level, 1e-30))))
    # Breeders at ratio 1 and 0: A the analysis of the left input, B that
    # of a tone on the right; both planes bred alike give the round trip of
    # A or of B.
    y = tone(n, rate, 3 * k0, frames, 0.25)
    trip_b = np.zeros(frames)
    trip_b[idx] = gain[(idx - lag) % hop] * y[idx - lag]
    for ratio in (1, 0):
        got = render(args, "breeder-%d" % ratio, n, overlap, block,
                     layout([("UID_102", "com.kestro.FFT", {}), ("UID_103", "com.kestro.iFFT", {}),
                             ("UID_104", "com.kestro.FrequencyBreeder", {0: ratio}),
                             ("UID_105", "com.kestro.MagnitudeBreeder", {0: ratio}),
                             ("UID_106", "com.kestro.FFT", {})],
                            [("UID_101", 0, "UID_102", 0), ("UID_101", 1, "UID_106", 0),
                             ("UID_103", 0, "UID_101", 0),
                             ("UID_102", 0, "UID_104", 0), ("UID_106", 0, "UID_104", 1),
                             ("UID_102", 1, "UID_105", 0), ("UID_106", 1, "UID_105", 1),
                             ("UID_104", 0, "UID_103", 0), ("UID_105", 0, "UID_103", 1)]), x, rate, right=y)
        problems += within("breeders at %d" % ratio, got, trip if ratio == 1 else trip_b, 2e-3)
    return problems


def nan_case(args, n=512, overlap=4, block=128, rate=44100):
    """One NaN input sample: finite output, and the tone comes back."""
    k0 = 20
    frames = 20 * n
    x = tone(n, rate, k0, frames)
    x[3 * n + 17] = float("nan")
    got = render(args, "nan-sample", n, overlap, block, chain(n, overlap), x, rate)
    problems = []
    if not np.all(np.isfinite(got)):
        problems.append("NaN input: %d output samples not finite" % int(np.sum(~np.isfinite(got))))
    clean = tone(n, rate, k0, frames)
    want, lag = round_trip_expected(clean, n, overlap, block, 3, 3)
    # From two frame lengths after the bad sample has left the analysis.
    start = 3 * n + 17 + lag + 2 * n
    problems += within("tone after NaN", np.nan_to_num(got)[start:], want[start:], 2e-3)
    return problems


def cases(variant):
    table = {}
    for n in (512, 1024, 2048):
        for overlap in (1, 2, 4, 8):
            for block in (64, 512):
                table["roundtrip-%d-%d-%d" % (n, overlap, block)] = (
                    lambda a, n=n, o=overlap, b=block: round_trip_case(a, n, o, b))
    table["roundtrip-rect-1024-4-256"] = lambda a: round_trip_case(a, 1024, 4, 256, 0)
    table["roundtrip-blackman-512-8-128"] = lambda a: round_trip_case(a, 512, 8, 128, 4)
    table["operators"] = operator_cases
    table["nan-sample"] = nan_case
    return table


def e2e_main(argv, table_of=None, more_arguments=None):
    """Runs the cases of table_of(args) (by default this script's)."""
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--variant", default="p2")
    parser.add_argument("--case", help="run only this case")
    if more_arguments:
        more_arguments(parser)
    args = parser.parse_args(argv)
    table = table_of(args) if table_of else cases(args.variant)
    names = [args.case] if args.case else list(table)
    failed = 0
    for name in names:
        try:
            problems = table[name](args)
        except RuntimeError as error:
            problems = [str(error)]
        print(("FAIL " if problems else "ok   ") + name)
        for p in problems:
            print("  " + p)
        failed += bool(problems)
    print("%d of %d cases failed" % (failed, len(names)))
    return 1 if failed else 0


def main(argv):
    if argv and argv[0] == "planes":
        return planes_main(argv[1:])
    if argv and argv[0] == "e2e":
        return e2e_main(argv[1:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
