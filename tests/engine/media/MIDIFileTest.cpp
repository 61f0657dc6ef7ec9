/*
 * Checks reading and writing of standard MIDI files against bytes built by hand and against the
 * csvmidi and midicsv command line tools, which must be installed. Reader tests parse a file or a
 * byte buffer and, where length, bars or merged events matter, call init before looking at them.
 * Writer tests hand an open FILE and position-ordered events to MIDIFileWriter, then compare the
 * result as bytes or as midicsv text. Positions are in quarter notes: ticks divided by the file's
 * division, or times 960 for the files the writer makes.
 */
#include "engine/media/MIDIFile.h"
#include "engine/media/MIDIFileReader.h"
#include "engine/media/MIDIFileWriter.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/LogCapture.h"

#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestro {
namespace midi_file_test {

using media_test_tools::readBytes;
using media_test_tools::runCommand;
using media_test_tools::writeBytes;

class MIDIFileTest : public ::testing::Test {
protected:
    // A file made by csvmidi from its CSV lines (header and end of file added).
    std::string fromCsv(const std::string& name, int format, int division, const std::vector<std::string>& tracks) {
        // The track count in the header comes from the vector, so it cannot disagree with the
        // tracks added below.
        std::string csv = "0, 0, Header, " + std::to_string(format) + ", " + std::to_string(tracks.size()) + ", " +
                          std::to_string(division) + "\n";
        // tracks[0] becomes track 1, as number 0 marks file-level records. The caller's lines must
        // carry that same number and bring their own End_track.
        for (std::size_t t = 0; t < tracks.size(); ++t)
            csv += "" + std::to_string(t + 1) + ", 0, Start_track\n" + tracks[t];
        csv += "0, 0, End_of_file\n";
        const std::string csvPath = folder_ / (name + ".csv");
        const std::string path = folder_ / name;
        writeBytes(csvPath, csv);
        int status = 0;
        // The redirect puts csvmidi's complaints into the command's output. A failed conversion is
        // reported with the CSV text, but the path is still returned.
        runCommand("csvmidi '" + csvPath + "' '" + path + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << csv;
        return path;
    }

    // For files that are meant to be readable: a failed read marks the test as failed but does not
    // stop it, and init still runs. Tests of refused files call the reader directly.
    std::unique_ptr<MIDIFile> load(const std::string& path) {
        auto file = std::make_unique<MIDIFile>(path);
        EXPECT_TRUE(readMIDIFile(*file));
        file->init();
        return file;
    }

    test::TempFolder folder_;
};

TEST_F(MIDIFileTest, EventsTemposAndSignaturesReadAsWritten) {
    // With 96 ticks a quarter note, tick 48 is position 0.5 and the End_track at 960 makes the
    // length 10. Track 1 gives two signatures and two tempos at tick 0, to show which of each is
    // kept.
    const std::string path = fromCsv("a.mid", 1, 96,
                                     {"1, 0, Time_signature, 4, 2, 24, 8\n"
                                      "1, 0, Time_signature, 3, 3, 24, 8\n"
                                      "1, 0, Tempo, 500000\n"
                                      "1, 0, Tempo, 400000\n"
                                      "1, 960, End_track\n",
                                      "2, 48, Note_on_c, 2, 60, 100\n"
                                      "2, 96, Note_on_c, 2, 60, 0\n"
                                      "2, 96, Pitch_bend_c, 0, 8192\n"
                                      "2, 144, Program_c, 5, 7\n"
                                      "2, 192, End_track\n"});
    const auto file = load(path);
    EXPECT_EQ(file->numTracks, 2u);
    EXPECT_DOUBLE_EQ(file->length, 10.0);
    ASSERT_EQ(file->tempos.size(), 1u);
    // Tempos are kept in beats per minute: 60000000 / 400000 = 150, where the earlier 500000 would
    // give 120.
    EXPECT_DOUBLE_EQ(file->tempos.at(0.0), 150.0); // the later tempo at one position
    ASSERT_EQ(file->timeSignatures.size(), 1u);
    // The file stores the denominator as a power of two, so 4, 2 is 4/4; the dropped 3, 3 would be
    // 3/8.
    EXPECT_EQ(file->timeSignatures.at(0.0), std::make_pair(4, 4)); // the earlier signature
    std::vector<std::string> events;
    for (const auto& [position, event] : file->mergedTrack.events) {
        std::uint8_t s, d1, d2;
        event->getBytes(s, d1, d2);
        char text[48];
        std::snprintf(text, sizeof text, "%g %02X %d %d", position, s, d1, d2);
        events.push_back(text);
    }
    // The note-on with velocity 0 comes back as a note-off, 82. Bend 8192 splits into 7-bit
    // halves, low 0 and high 64, and the program change, which has a single data byte, reports 0
    // as its second.
    EXPECT_EQ(events, (std::vector<std::string>{"0.5 92 60 100", "1 82 60 0", "1 E0 0 64", "1.5 C5 7 0"}));
    // 4/4 over 10 quarter notes: three bars, the last reaching past the end.
    ASSERT_EQ(file->bars.size(), 3u);
    EXPECT_EQ(file->numBars, 3);
    EXPECT_DOUBLE_EQ(file->bars[2].start, 8.0);
    EXPECT_DOUBLE_EQ(file->bars[2].end, 12.0);
}

TEST_F(MIDIFileTest, BarsFollowSignatureChanges) {
    struct Case {
        const char* name;
        std::string track;
        std::vector<std::string> bars;
    };
    // In "change" the 3/4 arrives at tick 576, position 6, inside the bar that begins at 4; that
    // whole bar turns 3/4 and ends at 7. The file ends at 12, so a last bar from 10 to 13 covers
    // it. In "eighths" a 6/8 bar is 6 * 4 / 8 = 3 quarter notes, exactly the file's length, so no
    // second bar follows.
    const Case cases[] = {
        {"change", "1, 0, Time_signature, 4, 2, 24, 8\n1, 576, Time_signature, 3, 2, 24, 8\n1, 1152, End_track\n",
         {"0 4 4/4", "4 7 3/4", "7 10 3/4", "10 13 3/4"}},
        {"empty", "1, 0, End_track\n", {"0 4 4/4", "0 4 4/4"}},
        {"eighths", "1, 0, Time_signature, 6, 3, 24, 8\n1, 288, End_track\n", {"0 3 6/8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = load(fromCsv(std::string(c.name) + ".mid", 0, 96, {c.track}));
        std::vector<std::string> bars;
        for (const MIDIFileBar& bar : file->bars) {
            char text[64];
            std::snprintf(text, sizeof text, "%g %g %d/%d", bar.start, bar.end, bar.numerator, bar.denominator);
            bars.push_back(text);
        }
        EXPECT_EQ(bars, c.bars);
    }
}

TEST_F(MIDIFileTest, UnusableSignaturesAndDivisionsAreRefused) {
    test::LogCapture log;
    // Numerator 0 and an exponent of 31 are ignored; the default 4/4 comes in.
    const auto file = load(fromCsv("sig.mid", 0, 96,
                                   {"1, 0, Time_signature, 0, 2, 24, 8\n1, 0, Time_signature, 4, 31, 24, 8\n"
                                    "1, 96, End_track\n"}));
    // Just the default is left, since neither of the two bad signatures was stored.
    EXPECT_EQ(file->timeSignatures.size(), 1u);
    EXPECT_EQ(file->bars.size(), 1u);
    EXPECT_TRUE(log.containsError("time signature ignored at ppq:0"));
    // A far end of track with 1/32 bars stops at the bound.
    const auto far = load(fromCsv("far.mid", 0, 1,
                                  {"1, 0, Time_signature, 1, 5, 24, 8\n1, 200000000, End_track\n"}));
    // A 1/32 bar is 4 / 32 = 0.125 quarter notes, so 200000000 of them at one tick each would ask
    // for 1.6 billion bars without the bound.
    EXPECT_EQ(far->bars.size(), MIDIFile::kMaxBars);
    // A division of 0 gives ticks no length, and one with the top bit set counts SMPTE frames
    // instead of quarter notes: E7 is -25 as a signed byte, with 28 hex = 40 ticks a frame.
    for (const char* division : {"\x00\x00", "\xE7\x28"}) {
        MIDIFile smpte("smpte.mid");
        // The explicit lengths are needed because the literals contain zero bytes, at which a
        // plain C string would end.
        const std::string bytes = std::string("MThd\0\0\0\6\0\0\0\1", 12) + std::string(division, 2) +
                                  std::string("MTrk\0\0\0\4\0\xFF\x2F\0", 12);
        readMIDIBytes(smpte, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_FALSE(smpte.readOk());
    }
}

// Files that stop early, hold nothing or give a byte where the format allows
// none are failures with their reason, never an empty success; the pool
// refuses them.
TEST_F(MIDIFileTest, EmptyTruncatedAndHeaderOnlyFilesAreRefusedWithTheReason) {
    // The valid file that many cases damage. Bytes 0 to 13 are the header chunk, 14 to 17 the MTrk
    // tag, 18 to 21 the track length, and the events start at 22; the substr offsets below rely on
    // this.
    const std::string whole = readBytes(fromCsv("whole.mid", 1, 96,
                                                {"1, 0, Note_on_c, 0, 60, 100\n1, 96, Note_off_c, 0, 60, 0\n"
                                                 "1, 96, End_track\n"}));
    const std::string header = whole.substr(0, 14);
    const std::string eot("\0\xFF\x2F\0", 4);
    // Wraps events in a one-track file of division 96 with a correct big-endian track length, so
    // that only the events themselves can be the cause of a refusal.
    const auto format0 = [](const std::string& events) {
        const auto n = static_cast<std::uint32_t>(events.size());
        return std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk", 18) + static_cast<char>(n >> 24) +
               static_cast<char>(n >> 16) + static_cast<char>(n >> 8) + static_cast<char>(n) + events;
    };
    // "track cut short" loses FF 2F 00 and keeps the delta before it; "track length cut" stops
    // after two of the four length bytes. In "status in running status" 90 3C 40 is a full note,
    // then delta 60 and 3C reuse the 90, and 81 stands where the velocity belongs. Data bytes go
    // up to 7F, so a set top bit is the error.
    const struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "empty file"},
        {"tag only", "MTh", "EOF while expecting MThd"},
        {"header only", header, "EOF while expecting MTrk"},
        {"no tracks", std::string("MThd\0\0\0\6\0\1\0\0\0\x60", 14), "No tracks!"},
        {"track cut short", whole.substr(0, whole.size() - 3), "premature EOF"},
        {"track length cut", whole.substr(0, 20), "premature EOF"},
        // Lengths past 2^31 that the file does not hold (midicsv cannot read them either).
        {"track length 2^31", whole.substr(0, 18) + std::string("\x80\0\0\0", 4) + whole.substr(22),
         "premature EOF"},
        {"track length 2^32 - 16", whole.substr(0, 18) + std::string("\xFF\xFF\xFF\xF0", 4) + whole.substr(22),
         "premature EOF"},
        {"header length 2^31", std::string("MThd\x80\0\0\0", 8) + whole.substr(8), "premature EOF"},
        {"undefined status", std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xF2\0\0", 26),
         "unexpected byte: 0xf2"},
        // A status byte where data belongs: note 188, controller value 200 (midicsv shows them so).
        {"status as note", format0(std::string("\0\x90\xBC\x40\x60\x80\xBC\0", 8) + eot), "unexpected byte: 0xbc"},
        {"status as value", format0(std::string("\0\xB0\x07\xC8", 4) + eot), "unexpected byte: 0xc8"},
        {"status in running status", format0(std::string("\0\x90\x3C\x40\x60\x3C\x81", 7) + eot),
         "unexpected byte: 0x81"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        MIDIFile file(c.name);
        // Every case runs twice, from memory here and from disk below, and both must give the same
        // reason. The log line ends in the name passed to the constructor.
        EXPECT_FALSE(readMIDIBytes(file, reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()))
            << c.name;
        EXPECT_FALSE(file.readOk()) << c.name;
        EXPECT_EQ(file.readError, c.reason) << c.name;
        EXPECT_TRUE(log.containsError(std::string("MIDI file refused, ") + c.reason + ": " + c.name)) << c.name;
        const std::string path = folder_ / (std::string(c.name) + ".mid");
        writeBytes(path, c.bytes);
        MIDIFile fromDisk(path);
        EXPECT_FALSE(readMIDIFile(fromDisk)) << c.name;
        EXPECT_EQ(fromDisk.readError, c.reason) << c.name;
    }
    // The undamaged file still reads, so the refusals above come from the damage and not from the
    // base file.
    MIDIFile good("whole");
    EXPECT_TRUE(readMIDIBytes(good, reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()));
    EXPECT_TRUE(good.readOk());
}

// What a file may cost is bounded: its size before it is read, the events
// it gives while it is parsed.
TEST_F(MIDIFileTest, OversizedFilesAndTooManyEventsAreRefused) {
    // Running status: two bytes an event (delta 0, one data byte).
    const std::size_t events = kMaxMIDIFileEvents + 1;
    // The first event carries the status byte and takes three bytes; the loop starts at 1 because
    // this one already counts, and so ends at one event over the bound.
    std::string track("\0\xC0\x05", 3);
    track.reserve(3 + 2 * events);
    for (std::size_t i = 1; i < events; ++i)
        track += std::string("\0\x05", 2);
    const auto size = static_cast<std::uint32_t>(track.size());
    const std::string bytes = std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk", 18) +
                              static_cast<char>(size >> 24) + static_cast<char>(size >> 16) +
                              static_cast<char>(size >> 8) + static_cast<char>(size) + track;
    MIDIFile many("many.mid");
    EXPECT_FALSE(readMIDIBytes(many, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(many.readError, "more than " + std::to_string(kMaxMIDIFileEvents) + " events");
    // Parsing stops at the bound instead of collecting everything and judging afterwards.
    EXPECT_LE(many.tracks[0].events.size(), kMaxMIDIFileEvents);

    const std::string large = folder_ / "large.mid";
    // Pads to exactly kMaxMIDIFileBytes + 1, the smallest size that is refused. The event bytes
    // must not be longer than that themselves, or the unsigned subtraction wraps.
    writeBytes(large, bytes + std::string(kMaxMIDIFileBytes - bytes.size() + 1, '\0'));
    MIDIFile tooLarge(large);
    EXPECT_FALSE(readMIDIFile(tooLarge));
    EXPECT_NE(tooLarge.readError.find("more than the " + std::to_string(kMaxMIDIFileBytes) + " allowed"),
              std::string::npos)
        << tooLarge.readError;
    // No track was made, so the size was judged before any parsing.
    EXPECT_TRUE(tooLarge.tracks.empty());
    // This device gives zeros without end, so it has to be turned down by its type; reading up to
    // its end would not finish.
    MIDIFile device("/dev/zero");
    EXPECT_FALSE(readMIDIFile(device));
    EXPECT_EQ(device.readError, "cannot read it (is no regular file)");
}

// A track chunk that ends without an End of Track lasts to its last event,
// so the file is as long as what it plays (96 ticks a quarter note).
TEST_F(MIDIFileTest, ATrackWithoutEndOfTrackLastsToItsLastEvent) {
    // Writes the true big-endian length in front of events, so the chunk is well formed even where
    // its End of Track is absent.
    const auto chunk = [](const std::string& events) {
        const auto n = static_cast<std::uint32_t>(events.size());
        return std::string("MTrk", 4) + static_cast<char>(n >> 24) + static_cast<char>(n >> 16) +
               static_cast<char>(n >> 8) + static_cast<char>(n) + events;
    };
    const std::string format0("MThd\0\0\0\6\0\0\0\1\0\x60", 14), format1("MThd\0\0\0\6\0\1\0\2\0\x60", 14);
    // A note from 0 to tick 960 (delta 87 40): 10 quarter notes.
    const std::string note("\0\x90\x3C\x64\x87\x40\x80\x3C\0", 9);
    const std::string eot("\0\xFF\x2F\0", 4);
    // Tempo 500000 at 0, End of Track at 96.
    const std::string tempo("\0\xFF\x51\x03\x07\xA1\x20\x60\xFF\x2F\0", 11);
    // Ten quarter notes in the default 4/4 need bars 0-4, 4-8 and 8-12. In the format 1 case the
    // tempo track ends at tick 96, position 1, so the length has to come from the longer notes'
    // track. A file with nothing in it still gets one bar, length 4.
    const struct Case {
        const char* name;
        std::string bytes;
        double length;
        std::size_t bars;
    } cases[] = {
        {"format 0 without", format0 + chunk(note), 10.0, 3},
        {"format 1, the notes' track without", format1 + chunk(tempo) + chunk(note), 10.0, 3},
        {"with its End of Track", format0 + chunk(note + eot), 10.0, 3},
        {"nothing in it", format0 + chunk(""), 4.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MIDIFile file(c.name);
        ASSERT_TRUE(readMIDIBytes(file, reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()))
            << file.readError;
        file.init();
        EXPECT_DOUBLE_EQ(file.length, c.length);
        EXPECT_EQ(static_cast<std::size_t>(file.numBars), c.bars);
        // A length over 4 picks out the cases that hold the note, whose on and off are the two
        // events; the tempo and the End of Track are not merged as events.
        EXPECT_EQ(file.mergedTrack.events.size(), c.length > 4.0 ? 2u : 0u);
    }
}

TEST_F(MIDIFileTest, InfoRowsSummariseTheFile) {
    // 600000 us is 100 beats per minute and 428571 us is 140. The last row expects their plain
    // mean, 120; weighting by the 1 and 3 quarter notes they last would give 130.
    const auto file = load(fromCsv("info.mid", 1, 96,
                                   {"1, 0, Tempo, 600000\n1, 0, Time_signature, 3, 2, 24, 8\n1, 1, Time_signature, 4, 2, 24, 8\n"
                                    "1, 96, Tempo, 428571\n1, 384, End_track\n"}));
    std::vector<MediaInfoRow> rows;
    ASSERT_TRUE(file->getInfo(rows));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[2].displayText, "1");
    EXPECT_EQ(rows[5].displayText, "variable");
    EXPECT_EQ(rows[6].displayText.substr(0, 6), "120.00");
}

TEST_F(MIDIFileTest, UndefinedStatusBytesAreSkippedOthersStop) {
    // delta 0, F4 (skipped), then a note on; delta 0, F2 stops the parse.
    const std::string track = std::string("\0\xF4\0\x90\x3C\x40\0\xF2\0\x90\x3D\x40", 12);
    // Only the lowest byte of the track length is computed, so this works for tracks under 256
    // bytes; here it is 12.
    const std::string bytes = std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0", 21) +
                              static_cast<char>(track.size()) + track;
    test::LogCapture log;
    MIDIFile file("skip.mid");
    readMIDIBytes(file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // The note 3C read before the stop is kept, and 3D after the F2 is not reached.
    EXPECT_EQ(file.tracks[0].events.size(), 1u);
    EXPECT_TRUE(log.contains("MIDIfile reader error: unexpected byte: 0xf2"));
}

TEST_F(MIDIFileTest, TheWriterMatchesTheFormatByteForByte) {
    const std::string path = folder_ / "w.mid";
    MIDIFileWriter writer;
    // The test does not close this file itself, yet reads it by path right after write, so the
    // bytes must be on disk when write returns.
    writer.file = std::fopen(path.c_str(), "wb");
    std::multimap<double, MIDIEvent> events;
    MIDIEvent on;
    on.status = 0x91;
    on.data1 = 60;
    on.data2 = 100;
    MIDIEvent off = on;
    off.status = 0x81;
    off.data2 = 0;
    events.emplace(0.0, on);
    events.emplace(1.0, off);
    ASSERT_TRUE(writer.write(events, {}, 0));
    // Division 03 C0 is 960, so one quarter note is the delta 87 40: 7 * 128 + 64. The track is 4
    // + 5 + 4 = 13 bytes, the 0D in its length, and the file 14 + 8 + 13 = 35.
    const std::string expected("MThd\0\0\0\6\0\0\0\1\x03\xC0MTrk\0\0\0\x0D\0\x91\x3C\x64\x87\x40\x81\x3C\0\0\xFF\x2F\0",
                               35);
    EXPECT_EQ(readBytes(path), expected);
    EXPECT_EQ(runCommand("midicsv '" + path + "'"), "0, 0, Header, 0, 1, 960\n1, 0, Start_track\n"
                                                    "1, 0, Note_on_c, 1, 60, 100\n1, 960, Note_off_c, 1, 60, 0\n"
                                                    "1, 960, End_track\n0, 0, End_of_file\n");
}

// Notes held at the end are ended there, each once: a note whose cents are
// NaN is ended by its own note-off like any other, and one held beside a
// note of the same number and other cents is not taken for it.
TEST_F(MIDIFileTest, TheWriterEndsHeldNotesWhateverTheirCents) {
    // NaN is not equal even to itself, so pairing a note-off with its note-on by == on the cents
    // would leave this note held.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto note = [](std::uint8_t status, std::uint8_t velocity, float cents) {
        MIDIEvent e;
        e.status = status;
        e.data1 = 60;
        e.data2 = velocity;
        e.cents = cents;
        return e;
    };
    // In the second case both notes are number 60, and the off at 1.0 has cents 0, so it ends the
    // first note only. The NaN note from 0.5 is still held and is ended at tick 960 as a note-on
    // with velocity 0, which tells the writer's own ending from a note-off that was passed in.
    const struct {
        const char* what;
        std::vector<std::pair<double, MIDIEvent>> events;
        const char* ends;  // the events after the header, as midicsv gives them
    } cases[] = {
        {"a NaN note ended",
         {{0.0, note(0x90, 100, nan)}, {1.0, note(0x80, 0, nan)}},
         "1, 0, Note_on_c, 0, 60, 100\n1, 960, Note_off_c, 0, 60, 0\n1, 960, End_track\n"},
        {"a NaN note held beside an ended one",
         {{0.0, note(0x90, 100, 0.0f)}, {0.5, note(0x90, 90, nan)}, {1.0, note(0x80, 0, 0.0f)}},
         "1, 0, Note_on_c, 0, 60, 100\n1, 480, Note_on_c, 0, 60, 90\n1, 960, Note_off_c, 0, 60, 0\n"
         "1, 960, Note_on_c, 0, 60, 0\n1, 960, End_track\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder_ / "held.mid";
        MIDIFileWriter writer;
        writer.file = std::fopen(path.c_str(), "wb");
        std::multimap<double, MIDIEvent> events(c.events.begin(), c.events.end());
        ASSERT_TRUE(writer.write(events, {}, 0));
        EXPECT_EQ(runCommand("midicsv '" + path + "'"),
                  std::string("0, 0, Header, 0, 1, 960\n1, 0, Start_track\n") + c.ends + "0, 0, End_of_file\n");
    }
}

TEST_F(MIDIFileTest, TheWriterKeepsTemposGapsAndHeldNotesInTheirFields) {
    const std::string path = folder_ / "t.mid";
    MIDIFileWriter writer;
    writer.file = std::fopen(path.c_str(), "wb");
    std::multimap<double, MIDIEvent> events;
    MIDIEvent on;
    on.status = 0x90;
    on.data1 = 64;
    on.data2 = 90;
    events.emplace(0.0, on);
    // A timing clock is a real-time message with no place among a MIDI file's events; the check
    // for "System" below expects it to be left out.
    MIDIEvent clock;
    clock.status = 0xF8;
    events.emplace(0.5, clock);
    std::multimap<double, TempoSignature> changes;
    // A tempo is stored as microseconds a quarter note in 24 bits. 120 gives 500000; 0 has no
    // finite value and is skipped; 2 would be 30000000 and is held at 16777215; 1e9 would be 0.06
    // and infinity 0, so both become 1.
    changes.emplace(0.0, TempoSignature{4, 4, 120.0});
    changes.emplace(1.0, TempoSignature{4, 4, 0.0});
    changes.emplace(2.0, TempoSignature{4, 4, 2.0});
    changes.emplace(3.0, TempoSignature{3, 8, 2.0});
    changes.emplace(4.0, TempoSignature{3, 8, 1e9});  // a quarter note shorter than the file's 1 us
    changes.emplace(5.0, TempoSignature{3, 8, std::numeric_limits<double>::infinity()});
    changes.emplace(300000.0, TempoSignature{3, 8, 100.0});
    test::LogCapture log;
    ASSERT_TRUE(writer.write(events, changes, 1));
    EXPECT_TRUE(log.containsError("MIDI file tempo 0.000000 skipped"));
    // 300000 quarter notes at 960 ppq do not fit one delta: bridged by empty text events.
    const std::string csv = runCommand("midicsv '" + path + "'");
    EXPECT_NE(csv.find("1, 0, Tempo, 500000\n1, 0, Time_signature, 4, 2, 24, 8\n"), std::string::npos) << csv;
    // The signature at 2880 follows the tempo at 1920 directly, so the unchanged 4/4 was not
    // written again in between.
    EXPECT_NE(csv.find("1, 1920, Tempo, 16777215\n1, 2880, Time_signature, 3, 3, 24, 8\n"), std::string::npos);
    EXPECT_NE(csv.find("1, 3840, Tempo, 1\n1, 4800, Tempo, 1\n"), std::string::npos) << csv;
    EXPECT_TRUE(log.containsError("MIDI file tempo 1000000000.000000 too fast, written as the fastest"));
    // The note was never ended by an event, so it is closed at the last position the file reaches,
    // here that of a tempo change: 300000 * 960 = 288000000.
    EXPECT_NE(csv.find("1, 288000000, Tempo, 600000\n1, 288000000, Note_on_c, 0, 64, 0\n"), std::string::npos);
    // A delta has at most four bytes of 7 bits, 268435455, which is less than the gap of 283200000
    // ticks after the change at 4800.
    EXPECT_NE(csv.find("Text_t"), std::string::npos);
    EXPECT_EQ(csv.find("System"), std::string::npos);
    // And what was written reads back.
    MIDIFile back(path);
    ASSERT_TRUE(readMIDIFile(back));
    back.init();
    // The position comes back exact, so the deltas of the bridging text events add up to the full
    // gap.
    EXPECT_DOUBLE_EQ(back.tempos.rbegin()->first, 300000.0);
}

} // namespace midi_file_test
} // namespace kestro
