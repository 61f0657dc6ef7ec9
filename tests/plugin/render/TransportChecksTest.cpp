/*
 * Exercises two steps that work on a transport record in place: one derives per-block timing and
 * resets records that contradict themselves, the other moves a bar start that does not fit the
 * position. Most tests build a record with the shared helper, run one call inside a log capture,
 * then check both the changed fields and what was logged. The log half matters as much as the
 * fields, since some corrections must be reported and others must stay silent.
 */
#include "engine/sync/SyncInfo.h"
#include "plugin/render/dumpSyncInfo.h"
#include "plugin/render/fixBarStartPosition.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace kestro {
namespace transport_checks_test {

// Fields not set here keep the record's defaults, including the tempo of 120 that the expected
// sample offsets rely on.
HostTransportRecord at(double ppq, double bar, std::int32_t num = 4, std::int32_t den = 4, bool playing = true) {
    HostTransportRecord r;
    r.ppqPos = ppq;
    r.barStartPos = bar;
    r.timeSigNumerator = num;
    r.timeSigDenominator = den;
    r.isPlaying = playing ? 1 : 0;
    return r;
}

TEST(DumpSyncInfo, DerivesTheBlockFields) {
    struct Case {
        const char* name;
        HostTransportRecord record;
        double quarterNotesPerBar;
        std::int32_t nextBarOffset;
        bool barInBlock;
    };
    // At tempo 120 a quarter note lasts half a second, or 22050 samples at 44100. Mid-bar, the
    // next bar at 4 is 0.5 quarter notes away, giving 11025, which is past the 512-sample block.
    // In 6/8 a bar is 6 * 4 / 8 = 3 quarter notes, so position 1 has 2 left, giving 44100.
    const Case cases[] = {
        {"mid-bar", at(3.5, 0), 4, 11025, false},
        {"on the bar line", at(8, 8), 4, 0, true},
        {"six-eight", at(1, 0, 6, 8), 3, 44100, false},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        HostTransportRecord r = c.record;
        dumpSyncInfo(r, 512, "Vorbel AUMD", 44100);
        EXPECT_EQ(r.blockLength, 512) << c.name;
        EXPECT_EQ(r.sampleRate, 44100) << c.name;
        EXPECT_EQ(r.quarterNotesPerBar, c.quarterNotesPerBar) << c.name;
        EXPECT_EQ(r.nextBarOffset, c.nextBarOffset) << c.name;
        EXPECT_DOUBLE_EQ(r.blockPpqAdvance, 2.0 / 44100 * 512) << c.name;
        EXPECT_EQ(r.barInBlock != 0, c.barInBlock) << c.name;
        EXPECT_EQ(r.isPlaying, 1) << c.name;
        EXPECT_TRUE(log.entries().empty()) << c.name;
    }
}

TEST(DumpSyncInfo, AnInconsistentPlayingRecordIsLoggedAndReset) {
    struct Case {
        const char* name;
        HostTransportRecord record;
        const char* codePrefix;
    };
    HostTransportRecord noTempo = at(1, 0);
    noTempo.tempo = 0;
    // NaN compares false with every number, so a check written only as "tempo <= 0" would let it
    // through; the NaN rows pin that down.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    HostTransportRecord nanTempo = at(1, 0);
    nanTempo.tempo = nan;
    // The last row also fixes an order of checks: a zero numerator would make the bar zero quarter
    // notes long and position 1 would lie beyond it, yet code 5 is expected rather than 8.
    const Case cases[] = {
        {"tempo 0", noTempo, ": 3 "},
        {"tempo NaN", nanTempo, ": 3 "},
        {"position NaN", at(nan, 0), ": 2 "},
        {"bar start NaN", at(1, nan), ": 2 "},
        {"bar start ahead", at(1, 2), ": 7 "},
        {"bar start more than a bar behind", at(9.5, 0), ": 8 "},
        {"no numerator", at(1, 0, 0, 4), ": 5 "},
    };
    // Repeated reports of one label and code are thinned out process-wide,
    // so each call takes a label no other test or repeat has used.
    static int calls = 0;
    for (const Case& c : cases) {
        test::LogCapture log;
        HostTransportRecord r = c.record;
        // Non-default values in the reserved fields make the comparison below prove that the reset
        // reaches them too.
        r.reservedDouble = 3;
        r.reservedTail = 4;
        const std::string label = "Transport check " + std::to_string(++calls);
        dumpSyncInfo(r, 256, label, 48000);
        // Must be an assertion that ends the test, because the next lines index the first entry.
        ASSERT_EQ(log.entries().size(), 1u) << c.name;
        EXPECT_EQ(log.entries()[0].level, LogLevel::Error) << c.name;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // starts-with test.
        EXPECT_EQ(log.messages()[0].rfind(label + c.codePrefix, 0), 0u) << log.messages()[0];
        // Every field at its default: stopped, 120, no rate, no length.
        const HostTransportRecord defaults;
        EXPECT_EQ(std::memcmp(&r, &defaults, sizeof r), 0) << c.name;
    }
}

TEST(DumpSyncInfo, ALoopThePositionHasPassedIsSwitchedOffQuietly) {
    test::LogCapture log;
    // Position 9 lies beyond the loop end at 8. Only the loop is dropped; playback goes on.
    HostTransportRecord r = at(9, 8);
    r.isLooping = 1;
    r.loopStartPos = 4;
    r.loopEndPos = 8;
    dumpSyncInfo(r, 512, "Vorbel AUMD", 44100);
    EXPECT_EQ(r.isLooping, 0);
    EXPECT_EQ(r.isPlaying, 1);
    EXPECT_TRUE(log.entries().empty());
}

TEST(DumpSyncInfo, AStoppedRecordWithoutRateAdvancesNothing) {
    HostTransportRecord r = at(0, 0, 4, 4, false);
    // With a rate of 0, dividing by it would give no finite advance, so the result has to be
    // exactly 0.
    dumpSyncInfo(r, 512, "SlaveAdapter", 0);
    EXPECT_EQ(r.blockPpqAdvance, 0.0);
    EXPECT_EQ(r.nextBarOffset, 0);
}

// Unlike the host record above, which returns to its defaults as a whole, an engine record must
// keep its source id when it is stopped.
TEST(DumpSyncInfo, EngineRecordsKeepTheirSource) {
    SyncInfo info;
    info.sourceId = 9;
    info.playing = true;
    info.tempo = 0;
    test::LogCapture log;
    dumpSyncInfo(info, 64, "Step", 44100);
    EXPECT_FALSE(info.playing);
    EXPECT_EQ(info.sourceId, 9);
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST(FixBarStartPosition, MovesTheBarStartToTheBarOfThePosition) {
    struct Case {
        double ppq, bar;
        std::int32_t num, den;
        double expected;
        bool corrected;
    };
    // For position 9.5 in 4/4, two whole bars fit, so the start is 8; in 6/8 three bars of 3 fit,
    // giving 9. Rounding down would leave -4 at -4, so the row expecting -8 fails if the negative
    // branch is replaced by a plain floor.
    const Case cases[] = {
        {9.5, 0, 4, 4, 8, true},     // more than a bar behind
        {9.5, 6, 4, 4, 6, false},    // within a bar: left alone
        {9.5, 0, 6, 8, 9, true},     // bars of three quarter notes
        {-2, 0, 4, 4, -4, true},     // negative position
        {-4, 0, 4, 4, -8, true},     // on a negative bar line: the bar before it
        {1, 3, 4, 4, 3, false},      // ahead of a positive position
        {0, 12, 4, 4, 12, false},    // position 0
        {9.5, 0, 0, 4, 0, false},    // no time signature: left for the checks
        {9.5, 0, 4, 0, 0, false},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        HostTransportRecord r = at(c.ppq, c.bar, c.num, c.den);
        // Needs to be fresh for each case, since a flag already set would suppress the two entries
        // expected below.
        bool warned = false;
        fixBarStartPosition(r, warned);
        EXPECT_EQ(r.barStartPos, c.expected) << c.ppq << " " << c.bar;
        EXPECT_EQ(warned, c.corrected) << c.ppq << " " << c.bar;
        EXPECT_EQ(log.entries().size(), c.corrected ? 2u : 0u) << c.ppq << " " << c.bar;
    }
}

TEST(FixBarStartPosition, WarnsOncePerOwner) {
    test::LogCapture log;
    bool warned = false;
    HostTransportRecord r = at(9.5, 0);
    fixBarStartPosition(r, warned);
    ASSERT_EQ(log.messages().size(), 2u);
    EXPECT_TRUE(log.containsError(
        "barStartPos is set but is NOT RIGHT! Compensating, but NO time signatures changes can occur"));
    EXPECT_TRUE(log.containsError("in more details, sync.ppqPos:9.5 and sync.barStartPos:0"));
    r = at(-2, 0);
    // The flag is still set from the first call: the bar start is corrected again, but the log
    // stays at two entries.
    fixBarStartPosition(r, warned);
    EXPECT_EQ(r.barStartPos, -4);
    EXPECT_EQ(log.messages().size(), 2u);

    bool otherWarned = false;
    // The record is rebuilt first because its bar start is now -4, within a bar of -2, and would
    // need no correction. The new flag lets the warning through again, this time in its negative
    // wording.
    fixBarStartPosition(r = at(-2, 0), otherWarned);
    EXPECT_TRUE(log.containsError("negative barStartPos is set but is NOT RIGHT! Compensating, but NO time "
                                  "signatures changes can occur"));
}

} // namespace transport_checks_test
} // namespace kestro
