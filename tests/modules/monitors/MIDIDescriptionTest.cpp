/*
 * Checks the two texts made for a MIDI message, a short one and a descriptive one, from its status
 * and two data bytes. A table of messages is run through both functions, then unlisted statuses
 * and a small buffer are tried. The note name table is built first in each test, because the texts
 * carry names such as C5.
 */
#include "engine/midi/NoteNameTable.h"
#include "modules/monitors/MIDIDescription.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kestro {
namespace midi_description_test {

struct Case {
    std::uint8_t status, data1, data2;
    const char* shortForm;
    const char* descriptive;
};

TEST(MIDIDescriptionTest, BothFormsOfEachMessage) {
    buildNoteNameTable();
    // The low four bits of the status give the channel, counted from 1: 0x89 is channel 10. A Note
    // On with velocity 0 reads as Note Off. The second data byte holds the high seven bits, so
    // song position 01 02 is 2 * 128 + 1 = 257. Pitch bend runs from -8191 to 8191, and both
    // middle values, 8191 and 8192, read as 0.
    const Case cases[] = {
        {0x90, 0x3C, 0x64, "Note On (C5)", "Chn:  1 Note On ( 60 -   C5): 100"},
        {0x90, 0x3C, 0x00, "Note Off(C5)", "Chn:  1 Note Off( 60 -   C5):   0"},
        {0x89, 0x3C, 0x40, "Note Off(C5)", "Chn: 10 Note Off( 60 -   C5):  64"},
        {0xAF, 0x3C, 0x05, "Aftertouch(60)", "Chn: 16 Aftertouch( 60 -   C5):   5"},
        {0xB0, 0x07, 0x7F, "CC(7)", "Chn:  1 CC(  7): 127"},
        {0xC2, 0x05, 0x00, "Program(5)", "Chn:  3 Program(  5)"},
        {0xD0, 0x33, 0x00, "Channel Pressure", "Chn:  1 Channel Pressure:  51"},
        {0xE0, 0x00, 0x00, "Pitch Bend", "Chn:  1 Pitch Bend: -8191"},
        {0xE0, 0x00, 0x40, "Pitch Bend", "Chn:  1 Pitch Bend:    0"},
        {0xE0, 0x7F, 0x7F, "Pitch Bend", "Chn:  1 Pitch Bend: 8191"},
        {0xE0, 0x7F, 0x3F, "Pitch Bend", "Chn:  1 Pitch Bend:    0"},
        {0xF1, 0x12, 0x00, "Misc Sysex", "MTC Qtr Frame:  18"},
        {0xF2, 0x01, 0x02, "Misc Sysex", "Song Position Ptr:   257"},
        {0xF3, 0x04, 0x00, "Misc Sysex", "Song Select:   4"},
        {0xF8, 0x00, 0x00, "Misc Sysex", "Clock"},
        {0xFA, 0x00, 0x00, "Misc Sysex", "Start"},
        {0xFF, 0x00, 0x00, "Misc Sysex", "Reset"},
    };
    for (const Case& c : cases) {
        char text[512];
        describeMIDIShort(text, sizeof text, c.status, c.data1, c.data2);
        EXPECT_EQ(std::string(text), c.shortForm) << c.descriptive;
        describeMIDI(text, sizeof text, c.status, c.data1, c.data2);
        EXPECT_EQ(std::string(text), c.descriptive);
    }
}

// Statuses without a row still get a text, and a small buffer is cut.
TEST(MIDIDescriptionTest, UnlistedStatusesAndSmallBuffers) {
    buildNoteNameTable();
    char text[16];
    describeMIDI(text, sizeof text, 0x40, 1, 2);
    EXPECT_STRNE(text, "");
    describeMIDI(text, sizeof text, 0xF0, 0, 0);
    EXPECT_STRNE(text, "");
    describeMIDIShort(text, sizeof text, 0x10, 0, 0);
    EXPECT_STRNE(text, "");
    // The size passed counts the terminator: 8 leaves seven characters, "Chn:  1".
    describeMIDI(text, 8, 0x90, 0x3C, 0x64);
    EXPECT_EQ(std::string(text), "Chn:  1");
}

} // namespace midi_description_test
} // namespace kestro
