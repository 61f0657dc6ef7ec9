#!/usr/bin/env python3
"""The spectrum tools through the plug-in, against closed forms.

    spectrum_tools_e2e.py --auhost PATH --bundle PATH --work DIR [--case NAME]

Layouts of FFT into the module under test are rendered with auhost at
44.1 kHz, the FFT size and overlap set as spectral_reference.py does:

  to-freq-amp     FFT ("Rectangular", N = B = 512, overlap 1) of a 0.5
                  cosine at bin 20: the frequency output reads
                  20 x 44100 / 512 = 1722.65625 Hz and the amplitude output
                  0.5 from the first block on.
  cherizer        FFT ("Hanning", N = B = 512, overlap 2) of a cosine, the
                  Cherizer, a Frequency Value Extractor on bin 5 (its bin
                  number on the right input): 452 Hz reads note 69 = 440.0
                  Hz from the second block on; 453.2 Hz reads note 70
                  (8.175798915643709 x 2^(70/12) as a float, 466.16376) from
                  the second block, 440.0 in the first (its first frame is
                  measured against zero phases: about 435.6 Hz by
                  spectral_reference.analysis_planes).
  to-midi         FFT ("Hanning", N = B = 512, overlap 2), To MIDI at
                  threshold 0.2, 452 Hz at 0.9 for one second: "90 45 64" at
                  frame 0 and "90 45 00" at 44544 (the first block whose
                  frames no longer hold the tone above 0.2), nothing more.
  resynthesizer-graph  Graph (bin 128 at 1/128) into the Resynthesizer
                  ("Square", "Rectangular", overlap 1): +1, -1, -1, +1.
  resynthesizer   FFT ("Rectangular", overlap 1, N = B = 512) of a cosine of
                  0.5 at bin 128 (11025 Hz = R / 4) into the Resynthesizer
                  ("Square", "Rectangular"): 0.5 x (+1, -1, -1, +1) repeated
                  from sample 0; the other bins stay below 4e-5.
"""

import argparse
import math
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))

import spectral_reference as sr  # noqa: E402

RATE = 44100
N = 512


def fft_into(module_type, params, fft_window, links):
    """FFT (UID_102) from host input 0 into the module (UID_104)."""
    return sr.layout([("UID_102", "com.kestro.FFT", {0: fft_window}), ("UID_104", module_type, params)],
                     [("UID_101", 0, "UID_102", 0)] + links)


def to_freq_amp(args):
    x = sr.tone(N, RATE, 20, 8 * N)
    problems = []
    for output, want in ((0, 1722.65625), (1, 0.5)):
        text = fft_into("com.kestro.SpectralToFreqAmp", {}, 0,
                        [("UID_102", 0, "UID_104", 0), ("UID_102", 1, "UID_104", 1), ("UID_104", output, "UID_101", 0)])
        got = sr.render(args, "to-freq-amp-%d" % output, N, 1, N, text, x)
        problems += sr.within("to freq/amp output %d" % output, got, np.full(len(got), want), 1e-5)
    return problems


def cherizer(args):
    problems = []
    note70 = float(np.float32(8.175798915643709 * 2 ** (70 / 12)))
    for hz, first, settled in ((452.0, 440.0, 440.0), (453.2, 440.0, note70)):
        x = 0.5 * np.cos(2 * math.pi * hz * np.arange(8 * N) / RATE)
        text = sr.layout([("UID_102", "com.kestro.FFT", {0: 3}), ("UID_103", "com.kestro.SpectralCherizer", {}),
                          ("UID_104", "com.kestro.FrequencyValueExtractor", {})],
                         [("UID_101", 0, "UID_102", 0), ("UID_102", 0, "UID_103", 0), ("UID_102", 1, "UID_103", 1),
                          ("UID_101", 1, "UID_104", 0), ("UID_103", 0, "UID_104", 1), ("UID_104", 0, "UID_101", 0)])
        got = sr.render(args, "cherizer-%g" % hz, N, 2, N, text, x, right=np.full(len(x), 5.0))
        problems += sr.within("cherizer %g Hz, first block" % hz, got[:N], np.full(N, first), 1e-3)
        problems += sr.within("cherizer %g Hz" % hz, got[N:], np.full(len(got) - N, settled), 1e-3)
    return problems


def to_midi(args):
    frames = 100 * N
    x = np.zeros(frames)
    x[:RATE] = 0.9 * np.sin(2 * math.pi * 452.0 * np.arange(RATE) / RATE)
    text = fft_into("com.kestro.SpectralToMidi", {0: 0.2}, 3,
                    [("UID_102", 0, "UID_104", 0), ("UID_102", 1, "UID_104", 1), ("UID_104", 0, "UID_101", 2)])
    work = os.path.join(args.work, "to-midi")
    midi_out = os.path.join(work, "out.txt")
    sr.render(args, "to-midi", N, 2, N, text, x, midi_out=midi_out)
    with open(midi_out) as f:
        got = [(int(line.split()[0]), " ".join(line.split()[1:4])) for line in f if line.strip()]
    want = [(0, "90 45 64"), (44544, "90 45 00")]
    return [] if got == want else ["to midi: got %s, want %s" % (got, want)]


def resynthesizer(args):
    x = sr.tone(N, RATE, 128, 8 * N)
    text = fft_into("com.kestro.SpectralResynthesizer", {0: 3, 1: 0}, 0,
                    [("UID_102", 0, "UID_104", 0), ("UID_102", 1, "UID_104", 1), ("UID_104", 0, "UID_101", 0)])
    got = sr.render(args, "resynthesizer", N, 1, N, text, x)
    want = 0.5 * np.tile([1.0, -1.0, -1.0, 1.0], len(got) // 4)
    return sr.within("resynthesizer square at R / 4", got, want, 1e-5)


def resynthesizer_graph(args):
    # A drawn spectrum: bin 128 (11025 Hz = R / 4) at 1/128, every other bin
    # at 0. Bins 129 ... 255 carry no frequency and repeat bin 128, so the
    # output is that one bin's square wave: +1, -1, -1, +1 from sample 0.
    values = "".join("0.0078125," if k == 128 else "0.0," for k in range(N // 2))
    attributes = {"valuesForBin": values, "SampleRate": str(RATE), "FFTSize": str(N)}
    text = sr.layout([("UID_102", "com.kestro.SpectralGraph", {}, attributes),
                      ("UID_104", "com.kestro.SpectralResynthesizer", {0: 3, 1: 0})],
                     [("UID_102", 0, "UID_104", 0), ("UID_102", 1, "UID_104", 1), ("UID_104", 0, "UID_101", 0)])
    got = sr.render(args, "resynthesizer-graph", N, 1, N, text, np.zeros(8 * N))
    want = np.tile([1.0, -1.0, -1.0, 1.0], len(got) // 4)
    return sr.within("resynthesizer square from a drawn bin 128", got, want, 1e-5)


CASES = {"to-freq-amp": to_freq_amp, "cherizer": cherizer, "to-midi": to_midi, "resynthesizer": resynthesizer,
         "resynthesizer-graph": resynthesizer_graph}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--case", help="run only this case")
    args = parser.parse_args(argv)
    names = [args.case] if args.case else list(CASES)
    failed = 0
    for name in names:
        try:
            problems = CASES[name](args)
        except (RuntimeError, OSError) as error:
            problems = [str(error)]
        print(("FAIL " if problems else "ok   ") + name)
        for p in problems:
            print("  " + p)
        failed += bool(problems)
    print("%d of %d cases failed" % (failed, len(names)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
