/*
 * Checks the reader of standard MIDI files against files built byte by byte in memory. The helpers
 * header, track, chunk and file assemble the bytes, read turns them into events with frame
 * numbers, and MidiEventList::format turns those into text that a table can hold. The first tests
 * cover accepted files and the conversion from ticks to frames. The later ones cover refusals,
 * where both the offset in the message and the untouched event list count, then the limits on
 * rate, size and time.
 */
#include "tools/auhost/lib/StandardMidiFile.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace kestro::auhost {
namespace standard_midi_file_test {

using Bytes = std::vector<std::uint8_t>;

// Header chunk: 14 bytes, so the first track's events start at offset 22.
Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
    // Numbers in the header are big-endian, high byte first, and the chunk length is fixed at 6.
    // With the 4 bytes of tag and 4 of length, format lies at offset 8, the track count at 10 and
    // the division at 12, the offsets the refusal messages name.
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, std::uint8_t(format >> 8), std::uint8_t(format),
            std::uint8_t(tracks >> 8), std::uint8_t(tracks), std::uint8_t(division >> 8), std::uint8_t(division)};
}

Bytes chunk(const char* tag, const Bytes& body) {
    // The length is taken from the body, so chunks built here are well formed on the outside; the
    // tests that need a wrong length write the tag and length bytes by hand.
    const auto n = static_cast<std::uint32_t>(body.size());
    Bytes out{std::uint8_t(tag[0]), std::uint8_t(tag[1]), std::uint8_t(tag[2]), std::uint8_t(tag[3]),
              std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes track(const Bytes& body) { return chunk("MTrk", body); }

// Joins the parts without checks or padding, so a row can leave out, cut short or add bytes after
// a chunk.
Bytes file(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 500 ticks a quarter at the default 500000 us a quarter: one tick is one
// millisecond, one frame at 1000 Hz.
constexpr std::uint16_t kMsTicks = 500;
// With kMsTicks a delta byte reads directly as a frame number: 0x0A is tick 10, 10 ms and frame
// 10, until a tempo event changes the length of a tick.
constexpr double kRate = 1000;

TEST(StandardMidiFile, ReadsEventsAtTheirFrames) {
    // The events are compared as text, so one string covers frames, bytes and order, and an empty
    // string means that no events were read.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* events; // in the text form
    };
    const Bytes endOfTrack{0x00, 0xFF, 0x2F, 0x00};
    // Worked numbers for the rows: the delta 81 00 is 1 * 128 + 0 = 128 ticks, which takes frame
    // 20 to 148. Tempo 03 D0 90 is 250000 us, so after tick 100 a tick lasts half a millisecond
    // and tick 200 falls on frame 150. Division E7 28 gives 25 * 40 = 1000 ticks a second.
    // Division E3 0A gives 299.7 ticks a second, so 2997 ticks last 10 seconds.
    const Case cases[] = {
        {"format 0, running status, two-byte messages, long delta",
         file({header(0, 1, kMsTicks),
               track({0x00, 0x90, 0x3C, 0x7F, 0x0A, 0x3E, 0x7F, 0x0A, 0x80, 0x3C, 0x00, 0x00, 0xC1, 0x05, 0x81, 0x00,
                      0x06, 0x00, 0xFF, 0x2F, 0x00})}),
         "0 90 3c 7f\n10 90 3e 7f\n20 80 3c 00\n20 c1 05\n148 c1 06\n"},
        {"format 1, tracks merged, earlier track first at equal times",
         file({header(1, 2, kMsTicks), track({0x00, 0x90, 0x3C, 0x40, 0x14, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}),
               track({0x0A, 0x91, 0x40, 0x40, 0x0A, 0x81, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00})}),
         "0 90 3c 40\n10 91 40 40\n20 80 3c 00\n20 81 40 00\n"},
        {"tempo change in the first track moves the other track's later events",
         file({header(1, 2, kMsTicks), track({0x64, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x00, 0xFF, 0x2F, 0x00}),
               track({0x32, 0x90, 0x3C, 0x40, 0x32, 0x90, 0x3D, 0x40, 0x64, 0x90, 0x3E, 0x40, 0x00, 0xFF, 0x2F, 0x00})}),
         "50 90 3c 40\n100 90 3d 40\n150 90 3e 40\n"},
        {"SMPTE division of 25 frames of 40 ticks ignores tempo",
         file({header(0, 1, 0xE728), track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x81, 0x7A, 0x90, 0x3C, 0x40})}),
         "250 90 3c 40\n"},
        {"SMPTE 29.97 frames of 10 ticks",
         file({header(0, 1, 0xE30A), track({0x97, 0x35, 0x90, 0x3C, 0x40})}), // 2997 ticks
         "10000 90 3c 40\n"},
        {"system exclusive: F0 kept whole, F7 and split packets dropped, running status after a meta event",
         file({header(0, 1, kMsTicks),
               track({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x01, 0xF7, 0x01, 0xF8, 0x01, 0xF0, 0x03, 0x43,
                      0x12, 0x00, 0x01, 0xF7, 0x02, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x03, 0x02, 'h',
                      'i', 0x05, 0x3C, 0x00})}),
         "0 f0 7e 7f 09 01 f7\n3 90 3c 40\n8 90 3c 00\n"},
        {"unknown chunks and a longer header skipped by their length",
         file({Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 0, 0, 1, 0x01, 0xF4, 0xAA, 0xBB}, chunk("XFIH", {1, 2, 3}),
               track({0x07, 0x90, 0x3C, 0x40}), chunk("XFKM", {})}),
         "7 90 3c 40\n"},
        {"events after the end of track ignored",
         file({header(0, 1, kMsTicks), track({0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 0x3C, 0x40})}), ""},
        {"no tracks declared but one present", file({header(1, 0, kMsTicks), track({0x02, 0x90, 0x3C, 0x40})}),
         "2 90 3c 40\n"},
        {"no tracks at all", header(0, 0, kMsTicks), ""},
        {"short padding after the last track", file({header(0, 1, kMsTicks), track(endOfTrack), Bytes{0, 0}}), ""},
    };
    // Dropped events still use up their time: in the system exclusive row three packets with a
    // delta of 1 leave no output, yet the note after them lands on frame 3. The meta event there
    // does not end running status, so the last two data bytes become a note message at frame 8.
    for (const auto& c : cases) {
        std::vector<MidiEvent> events;
        std::string error;
        ASSERT_TRUE(StandardMidiFile::read(c.bytes, kRate, events, error)) << c.name << ": " << error;
        EXPECT_EQ(MidiEventList::format(events), c.events) << c.name;
    }
}

TEST(StandardMidiFile, ConvertsTicksAtTheSampleRate) {
    // 96 ticks a quarter at 120 beats a minute: tick 48 is 0.25 s.
    const Bytes bytes = file({header(0, 1, 96), track({0x30, 0x90, 0x3C, 0x40})});
    std::vector<MidiEvent> events;
    std::string error;
    ASSERT_TRUE(StandardMidiFile::read(bytes, 44100, events, error)) << error;
    // Asserted before events[0] is read, since an empty list would make that access invalid.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].frame, 11025u);
}

TEST(StandardMidiFile, RefusesMalformedFilesNamingTheOffset) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    // One good header for the rows whose fault lies further on: the track chunk starts at offset
    // 14, its length field at 18 and its events at 22.
    const Bytes h0 = header(0, 1, kMsTicks);
    // An offset names the byte where reading could not go on. In the row with running status after
    // system exclusive, the note takes 22 to 25, the exclusive message 26 to 29 and the delta 30,
    // so the data byte without a status is at 31. The message cut by the track end is followed by
    // a second track that holds a fitting byte, which must not be borrowed to complete it.
    const Case cases[] = {
        {"no header", Bytes{'M', 'T', 'r', 'k'}, "offset 0: no MThd header chunk"},
        {"header tag only", Bytes{'M', 'T', 'h', 'd'}, "offset 4: truncated header chunk"},
        {"truncated header", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0},
         "offset 4: header chunk length 6 runs past the end (3 bytes left)"},
        {"header below 6 bytes", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1},
         "offset 4: header chunk length 4 is below 6"},
        {"format 2", file({header(2, 1, kMsTicks), track({})}),
         "offset 8: format 2 (independent sequences) is not supported"},
        {"format 3", file({header(3, 1, kMsTicks), track({})}), "offset 8: unknown format 3"},
        {"zero division", file({header(0, 1, 0), track({})}), "offset 12: division of 0 ticks per quarter note"},
        {"bad SMPTE rate", file({header(0, 1, 0xE028), track({})}), "offset 12: bad SMPTE division e0 28"},
        {"track length past the end", file({h0, Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 100, 0x00, 0x90}}),
         "offset 18: chunk length 100 runs past the end (2 bytes left)"},
        {"truncated chunk header", file({h0, Bytes{'M', 'T', 'r'}}), "offset 14: truncated chunk header"},
        {"tracks declared but missing", file({header(1, 2, kMsTicks), track({})}),
         "offset 22: header declares 2 tracks, file holds 1"},
        {"variable-length quantity of 5 bytes", file({h0, track({0x81, 0x81, 0x81, 0x81, 0x00, 0x90, 0x3C, 0x40})}),
         "offset 22: variable-length quantity longer than 4 bytes"},
        {"quantity cut by the track end", file({h0, track({0x81})}), "offset 23: truncated variable-length quantity"},
        {"running status with no previous status", file({h0, track({0x00, 0x3C, 0x7F})}),
         "offset 23: running status with no previous status"},
        {"running status after system exclusive",
         file({h0, track({0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3C, 0x00})}),
         "offset 31: running status with no previous status"},
        {"status byte inside a message", file({h0, track({0x00, 0x90, 0x3C, 0x90})}),
         "offset 25: status byte inside a channel message"},
        {"message cut by the track end", file({h0, track({0x00, 0x90, 0x3C}), track({0x40})}),
         "offset 25: truncated channel message"},
        {"meta length past the end", file({h0, track({0x00, 0xFF, 0x03, 0x10, 'a'})}),
         "offset 25: meta event length 16 runs past the end (1 bytes left)"},
        {"set tempo of 2 bytes", file({h0, track({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})}),
         "offset 25: set-tempo event of length 2, not 3"},
        {"system exclusive length past the end", file({h0, track({0x00, 0xF0, 0x05, 0x7E, 0xF7})}),
         "offset 24: system exclusive length 5 runs past the end (2 bytes left)"},
        {"status byte inside system exclusive", file({h0, track({0x00, 0xF0, 0x03, 0x7E, 0x90, 0xF7})}),
         "offset 26: status byte inside a system exclusive message"},
        {"system message in a track", file({h0, track({0x00, 0xF8})}),
         "offset 23: status byte f8 is not allowed in a track"},
    };
    for (const auto& c : cases) {
        // One event is there beforehand, so the comparison below catches both a cleared list and
        // events left over from the part read before the error.
        std::vector<MidiEvent> events{{5, {0xF8}}};
        std::string error;
        EXPECT_FALSE(StandardMidiFile::read(c.bytes, kRate, events, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(MidiEventList::format(events), "5 f8\n") << c.name << ": events untouched";
    }
}

TEST(StandardMidiFile, RefusesABadSampleRateAndAnOversizedFile) {
    const Bytes ok = file({header(0, 1, kMsTicks), track({})});
    std::vector<MidiEvent> events;
    std::string error;
    EXPECT_FALSE(StandardMidiFile::read(ok, 0, events, error));
    EXPECT_EQ(error, "sample rate must be positive");
    // The file is valid up to its old end and padded with zeros, one byte over the limit, so the
    // refusal must come from its size.
    Bytes big = ok;
    big.resize(StandardMidiFile::kMaxFileBytes + 1);
    EXPECT_FALSE(StandardMidiFile::read(big, kRate, events, error));
    EXPECT_NE(error.find("is larger than"), std::string::npos) << error;
}

TEST(StandardMidiFile, HugeTimesAreClampedFarPastAnyRender) {
    // Largest delta at the slowest tempo and a one-tick quarter note.
    const Bytes bytes = file({header(0, 1, 1), track({0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
                                                      0x90, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x3D, 0x40})});
    std::vector<MidiEvent> events;
    std::string error;
    // The delta FF FF FF 7F is 268435455 ticks of about 16.8 seconds each, some 4.5e9 seconds. At
    // 1e12 frames a second that is about 4.5e21 frames, more than 64 bits hold, so both events
    // must come out at the limit of 2^62 instead of wrapping round to an early frame.
    ASSERT_TRUE(StandardMidiFile::read(bytes, 1e12, events, error)) << error;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].frame, 1ull << 62);
    EXPECT_EQ(events[1].frame, 1ull << 62);
}

TEST(StandardMidiFile, LooksLikeByTheHeaderTag) {
    // The four letters of the tag are enough, which the auhost command relies on: it passes just
    // the first four characters of a file. Three letters are too few.
    EXPECT_TRUE(StandardMidiFile::looksLike("MThd\0\0\0\6"));
    EXPECT_FALSE(StandardMidiFile::looksLike("0 90 3c 7f\n"));
    EXPECT_FALSE(StandardMidiFile::looksLike("MTh"));
}

} // namespace standard_midi_file_test
} // namespace kestro::auhost
