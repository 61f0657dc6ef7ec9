#!/usr/bin/env python3
"""vorbelctl's media commands against sox, soxi, csvmidi and midicsv.

usage: media_check.py VORBELCTL WORK_FOLDER
"""
import os
import resource
import signal
import struct
import subprocess
import sys


def run(*args, check=True):
    result = subprocess.run(args, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed: {result.stderr}")
    return result


def sox_samples(path):
    rows = []
    for line in run("sox", path, "-t", "dat", "-").stdout.splitlines():
        if line.startswith(";") or not line.strip():
            continue
        rows.append([float(v) for v in line.split()[1:]])
    return rows


def check_audio(ctl, work):
    cases = [("a.wav", ["-r", "44100", "-b", "16", "-c", "2"], "333s"),
             ("b.flac", ["-r", "48000", "-b", "24", "-c", "3"], "101s"),
             ("c.aiff", ["-r", "22050", "-b", "16", "-c", "1"], "7s"),
             ("d.wav", ["-r", "8000", "-e", "floating-point", "-b", "32", "-c", "2"], "64s")]
    for name, options, length in cases:
        path = os.path.join(work, name)
        rate = options[1]
        run("sox", "-R", "-r", rate, "-n", *options, path, "synth", length, "sine", "300", "sine", "500")
        frames = int(run("soxi", "-s", path).stdout)
        out = run(ctl, "media-info", path, "--frames", f"0:{frames}").stdout.splitlines()
        assert out[0] == f"{path}\tresult 0", out[0]
        rows = {line.split("\t")[1]: line.split("\t")[2] for line in out if line[:1].isdigit()}
        assert rows["Frames"] == str(frames), (name, rows["Frames"], frames)
        expected = sox_samples(path)
        got = [[float(v) for v in line.split("\t")[1:]] for line in out if line.startswith("frame ")]
        assert len(got) == frames, (name, len(got))
        for i, (mine, theirs) in enumerate(zip(got, expected)):
            for a, b in zip(mine, theirs):
                assert abs(a - b) < 2e-7, (name, i, a, b)
    missing = run(ctl, "media-info", os.path.join(work, "none.wav"), check=False)
    assert missing.returncode != 0 and "result 3" in missing.stdout, missing.stdout


def check_smf_write(ctl, work):
    score = os.path.join(work, "score.txt")
    out = os.path.join(work, "w.mid")
    with open(score, "w") as f:
        f.write("0 event 91 60 100\n1 event 81 60 0\n")
    run(ctl, "smf-write", score, out, "--format", "0")
    expected = bytes.fromhex("4D546864 00000006 0000 0001 03C0 4D54726B 0000000D"
                             "0091 3C64 8740 813C 00 00FF2F00".replace(" ", ""))
    with open(out, "rb") as f:
        assert f.read() == expected, "smf-write bytes"
    csv = run("midicsv", out).stdout
    assert "1, 0, Note_on_c, 1, 60, 100" in csv and "1, 960, Note_off_c, 1, 60, 0" in csv, csv
    with open(score, "w") as f:
        f.write("0 change 3/4 90\n0 event 90 64 80\n2 change 3/4 120\n3 event 90 64 0\n")
    run(ctl, "smf-write", score, out, "--format", "1")
    csv = run("midicsv", out).stdout
    for line in ["0, 0, Header, 1, 1, 960", "1, 0, Tempo, 666666", "1, 0, Time_signature, 3, 2, 24, 8",
                 "1, 0, Note_on_c, 0, 64, 80", "1, 1920, Tempo, 500000", "1, 2880, Note_off_c, 0, 64, 0"]:
        if line not in csv:
            # midicsv shows a velocity-0 note-on as Note_on_c with 0
            assert line.replace("Note_off_c", "Note_on_c") in csv, (line, csv)
    # On a disk that fills, the write fails and the file written before stays.
    with open(out, "rb") as f:
        before = f.read()

    def full_disk():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (16, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))

    result = subprocess.run([ctl, "smf-write", score, out, "--format", "1"], capture_output=True, text=True,
                            preexec_fn=full_disk)
    assert result.returncode != 0 and "write failed" in result.stderr, (result.returncode, result.stderr)
    with open(out, "rb") as f:
        assert f.read() == before, "smf-write kept the old file"
    assert not [n for n in os.listdir(work) if n.endswith(".saving")], os.listdir(work)


def check_smf_write_refusals(ctl, work):
    score = os.path.join(work, "good.txt")
    out = os.path.join(work, "kept.mid")
    with open(score, "w") as f:
        f.write("0 event 90 60 100\n1 event 80 60 0\n")
    run(ctl, "smf-write", score, out)
    with open(out, "rb") as f:
        before = f.read()
    # A folder opens as a stream that reads nothing: refused, not an empty file.
    folder = os.path.join(work, "a folder")
    os.makedirs(folder, exist_ok=True)
    cases = [folder, os.path.join(work, "none.txt")]
    # Values the file cannot hold, which it would move, mask or drop.
    for i, line in enumerate(["-5 event 90 60 100", "1e300 event 90 60 100", "1 event 90 200 100",
                              "1 event 90 60 128", "1 event 12 1 1", "1 event F8 0 0", "0 change 4/0 120",
                              "0 change 4/3 120", "0 change -3/4 120", "0 change 256/4 120", "0 change 4/4 0",
                              "0 change 4/4 -120"]):
        bad = os.path.join(work, f"bad{i}.txt")
        with open(bad, "w") as f:
            f.write(f"0 event 90 60 100\n{line}\n")
        cases.append(bad)
    for bad in cases:
        result = run(ctl, "smf-write", bad, out, check=False)
        assert result.returncode == 1 and result.stderr.startswith("vorbelctl: "), (bad, result)
        with open(out, "rb") as f:
            assert f.read() == before, ("smf-write changed its output", bad)
    # The limits themselves are taken.
    with open(score, "w") as f:
        f.write("0 change 255/1 0.5\n0 event EF 127 127\n0 event 80 0 0\n")
    run(ctl, "smf-write", score, out)
    csv = run("midicsv", out).stdout
    assert "Time_signature, 255, 0" in csv and "Pitch_bend_c, 15, 16383" in csv, csv


def check_smf_dump(ctl, work):
    csv = os.path.join(work, "d.csv")
    mid = os.path.join(work, "d.mid")
    with open(csv, "w") as f:
        f.write("0, 0, Header, 1, 2, 96\n1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n"
                "1, 0, Time_signature, 3, 2, 24, 8\n1, 0, Tempo, 500000\n1, 0, Tempo, 400000\n"
                "1, 960, End_track\n2, 0, Start_track\n2, 48, Note_on_c, 0, 60, 100\n"
                "2, 96, Note_on_c, 0, 60, 0\n2, 96, End_track\n0, 0, End_of_file\n")
    run("csvmidi", csv, mid)
    out = run(ctl, "smf-dump", mid).stdout.splitlines()
    assert out[0] == "tracks 2 length 10 bars 3", out[0]
    assert "tempo 0 150" in out and "signature 0 4/4" in out, out
    assert "event 0.5 90 60 100" in out and "event 1 80 60 0" in out, out
    assert [l for l in out if l.startswith("bar ")] == ["bar 0 0 4 4/4", "bar 1 4 8 4/4", "bar 2 8 12 4/4"], out


def check_pvoc(ctl, work):
    fft, frames = 8, 3
    header = [517730, 56, (fft + 2) * frames * 4, 36, 44100.0, 1, fft, fft // frames, fft * 4 + 8, 7, 0.0, 22050.0, 1]
    data = []
    for f in range(frames):
        for j in range(fft // 2 + 1):
            data += [float((f + 1) * (j + 1) * fft), 100.0 * j + f]
    kinds = "iiiifiiiiiffi"
    for order, name in (("<", "le.pv"), (">", "be.pv")):
        with open(os.path.join(work, name), "wb") as f:
            f.write(struct.pack(order + kinds, *header) + b"info")
            f.write(struct.pack(order + "f" * len(data), *data))
    le = run(ctl, "media-info", os.path.join(work, "le.pv"), "--frames", "0:9").stdout.splitlines()
    be = run(ctl, "media-info", os.path.join(work, "be.pv"), "--frames", "0:9").stdout.splitlines()
    le_frames = [l for l in le if l.startswith("frame ")]
    assert le_frames == [l for l in be if l.startswith("frame ")], (le, be)
    assert len(le_frames) == frames * fft // 2
    assert le_frames[1] == "frame 0 bin 1\t2\t100", le_frames[1]
    # A frame size in bytes of 0 is refused, not divided by.
    header[8] = 0
    with open(os.path.join(work, "zero.pv"), "wb") as f:
        f.write(struct.pack("<" + kinds, *header) + b"info" + struct.pack("<" + "f" * len(data), *data))
    zero = run(ctl, "media-info", os.path.join(work, "zero.pv"), check=False)
    assert zero.returncode != 0 and "result 5" in zero.stdout, zero.stdout


def main():
    ctl, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    for check in (check_audio, check_smf_write, check_smf_write_refusals, check_smf_dump, check_pvoc):
        check(ctl, work)
        print(check.__name__, "ok")


if __name__ == "__main__":
    main()
