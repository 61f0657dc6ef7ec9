#!/usr/bin/env python3
"""A layout's audio files survive vorbelctl: the media pool's entries and a
file player's file, through roundtrip and through chunk-pack and chunk-unpack.
A pool entry whose file is not there stays, and so does the choice of the
pool player that names it.

usage: files_check.py VORBELCTL SMALL_LAYOUT WORK_FOLDER
"""
import os
import re
import subprocess
import sys
import wave


def run(*args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed ({result.returncode}): {result.stderr}")
    return result


def write_wav(path, frames):
    with wave.open(path, "wb") as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(44100)
        f.writeframes(bytes(4 * frames))


def main():
    ctl, small, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    player_file = os.path.join(work, "player.wav")
    pool_file = os.path.join(work, "pool.wav")
    write_wav(player_file, 1000)
    write_wav(pool_file, 300)
    gone_file = os.path.join(work, "not-mounted", "gone.wav")
    assert not os.path.exists(gone_file)

    script = os.path.join(work, "add-player.txt")
    with open(script, "w") as f:
        f.write("add com.kestro.AudioFileInput_2 100 100\n")
        f.write("add com.kestro.BasicAudioFilePlayer 200 100\n")
    base = os.path.join(work, "base.vorbel")
    run(ctl, "edit", small, script, base)
    with open(base) as f:
        text = f.read()
    # The player's "Audio File" is its parameter 0, empty when added.
    player = re.search(r'type="com\.kestro\.AudioFileInput_2".*?<Parameter id="0"[^>]*>()</Parameter>', text, re.S)
    assert player, "no file player in the edited layout"
    text = text[:player.start(1)] + player_file + text[player.end(1):]
    # The pool player's "Audio File" choice, parameter 0, "None" when added;
    # its upper bound is the last choice, the second of the pool's two files.
    chooser = re.search(r'type="com\.kestro\.BasicAudioFilePlayer".*?<Parameter id="0"[^>]*userMax="(0)"[^>]*>( +None)'
                        r'</Parameter>', text, re.S)
    assert chooser, "no pool player in the edited layout"
    text = text[:chooser.start(1)] + "2" + text[chooser.end(1):chooser.start(2)] + "gone.wav" + text[chooser.end(2):]
    text = text.replace("\t<MediaPool>\n", f'\t<MediaPool>\n\t\t<MediaEntry filename ="{gone_file}" />\n'
                        f'\t\t<MediaEntry filename ="{pool_file}" />\n', 1)
    layout = os.path.join(work, "with-files.vorbel")
    with open(layout, "w") as f:
        f.write(text)

    def read(path):
        with open(path) as f:
            return f.read()

    once = os.path.join(work, "with-files-1.vorbel")
    run(ctl, "roundtrip", layout, once)
    chunk = os.path.join(work, "with-files.chunk")
    unpacked = os.path.join(work, "with-files-2.vorbel")
    run(ctl, "chunk-pack", layout, chunk)
    run(ctl, "chunk-unpack", chunk, unpacked)
    for path in (once, unpacked):
        out = read(path)
        assert f'<MediaEntry filename ="{pool_file}" />' in out, f"{path}: the pool's file is gone"
        assert f'<MediaEntry filename ="{gone_file}" />' in out, f"{path}: the pool's missing file is gone"
        assert ">gone.wav</Parameter>" in out, f"{path}: the pool player's choice is gone"
        assert f">{player_file}</Parameter>" in out, f"{path}: the player's file is gone"
    assert read(once) == read(layout), "roundtrip changed the layout"
    assert read(unpacked) == read(once), "the chunk gave another layout"
    print("files kept")


if __name__ == "__main__":
    main()
