#pragma once

#include "engine/media/MIDIFile.h"
#include "engine/media/MediaPool.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

namespace kestro::test::midiseq {

// The real media pool holding standard MIDI files that Debian's csvmidi
// makes from midicsv text, so that the files the players read come from
// another writer than ours. Released when the object goes: make modules
// after it.
class CsvMIDIPool {
public:
    CsvMIDIPool() { MediaPool::instance().buildFileFilters(); }
    ~CsvMIDIPool() { MediaPool::release(); }
    CsvMIDIPool(const CsvMIDIPool&) = delete;
    CsvMIDIPool& operator=(const CsvMIDIPool&) = delete;

    // Writes name (.mid) from the csv lines; answers its path.
    std::string write(const std::string& name, const std::string& csv) {
        const std::string text = folder_ / (name + ".csv");
        const std::string path = folder_ / name;
        std::ofstream(text) << csv;
        const std::string command = "csvmidi '" + text + "' '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    // Writes and loads it; answers its path.
    std::string add(const std::string& name, const std::string& csv) {
        const std::string path = write(name, csv);
        EXPECT_EQ(MediaPool::instance().internalizeIEEE(path), MediaPool::kLoaded) << path;
        return path;
    }

    // The reader keeps only tempos above 0 microseconds, so a file never
    // brings the players an unusable entry: this gives the loaded file's map
    // four (0, negative, infinite, not a number, at 2, 2.5, 3 and 3.5
    // quarter notes) to reach the players' own checks.
    static void spoilTempos(const std::string& path) {
        const MIDIFile* file = MediaPool::instance().findMIDI(path);
        ASSERT_NE(file, nullptr) << path;
        auto& tempos = const_cast<MIDIFile*>(file)->tempos;
        tempos[2.0] = 0.0;
        tempos[2.5] = -120.0;
        tempos[3.0] = std::numeric_limits<double>::infinity();
        tempos[3.5] = std::numeric_limits<double>::quiet_NaN();
    }

    // Header and tempo track of a format-1 file at `division` ticks a
    // quarter note and 120 BPM in 4/4; `tracks` counts the tempo track.
    static std::string header(int tracks, int division = 480) {
        return "0, 0, Header, 1, " + std::to_string(tracks) + ", " + std::to_string(division) +
               "\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, End_track\n";
    }

private:
    TempFolder folder_;
};

} // namespace kestro::test::midiseq
