/*
 * Checks prepareSyncInfo, which completes a transport record in place for one block: bar length,
 * distance to the next bar line, quarter notes covered, and the bar and loop flags. A playing
 * record is checked first; on failure the call returns false, logs a line with the source's label
 * and a code, and resets the record apart from its sourceId. A stopped record skips those checks,
 * so its odd values must still give bounded results. Some fields are both input and output,
 * notably looping and ppqAdvance, so the tests build a fresh record for each call.
 */
#include "engine/sync/prepareSyncInfo.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace kestro {
namespace prepare_sync_info_test {

// Builds a record that passes the checks unless the arguments or the caller spoil it. Tempo stays
// at the SyncInfo default. The sourceId is nonzero so that a reset which wrongly cleared it would
// show up.
SyncInfo record(double ppq, double bar, std::int32_t num = 4, std::int32_t den = 4, bool playing = true) {
    SyncInfo info;
    info.ppqPos = ppq;
    info.barStartPos = bar;
    info.numerator = num;
    info.denominator = den;
    info.playing = playing;
    info.sourceId = 17;
    return info;
}

// Lets whole records be compared with one EXPECT_EQ. A field added to SyncInfo has to be added
// here too, or the reset test will not notice when it keeps its old value.
auto fields(const SyncInfo& i) {
    return std::make_tuple(i.samplePos, i.sampleRate, i.hostTimeNs, i.ppqPos, i.tempo, i.barStartPos,
                           i.cycleStartPos, i.cycleEndPos, i.numerator, i.denominator, i.reserved, i.playing,
                           i.looping, i.transportChanged, i.barStartsInBlock, i.loopWrapsInBlock, i.blockLength,
                           i.samplesToBarStart, i.barLength, i.ppqAdvance, i.previousPpqPos, i.sourceId);
}

TEST(PrepareSyncInfo, DerivedFields) {
    struct Case {
        const char* name;
        SyncInfo info;
        double tempo, sampleRate;
        std::int32_t blockLength;
        double barLength;
        std::int32_t samplesToBarStart;
        double ppqAdvance;
        bool barStartsInBlock;
    };
    // Distances are quarter notes left in the bar, divided by quarter notes per second, times the
    // sample rate. For "mid-bar" that is 0.5 / 2 * 44100 = 11025. For "six-eight" the bar lasts 3
    // quarter notes, 2 remain, and 2 / 2 * 48000 = 48000. In "stopped, two bars behind" 9.5 folds
    // to 1.5 within a bar of 4, leaving 2.5, or 60000 samples. That row expects barStartsInBlock
    // to be true beside 60000, so the flag is not taken from the folded distance.
    const Case cases[] = {
        // Half a quarter note before the bar line, far more than one block.
        {"mid-bar", record(3.5, 0), 120, 44100, 512, 4, 11025, 2.0 / 44100 * 512, false},
        {"on the bar line", record(4, 4), 120, 44100, 512, 4, 0, 2.0 / 44100 * 512, true},
        {"three-four", record(0, 0, 3, 4), 120, 48000, 512, 3, 0, 0.021333333333333333, true},
        {"six-eight", record(1, 0, 6, 8), 120, 48000, 512, 3, 48000, 2.0 / 48000 * 512, false},
        // 0.25 quarter notes away, inside a block that covers 0.34.
        {"bar line inside the block", record(3.75, 0), 120, 48000, 8192, 4, 6000, 2.0 / 48000 * 8192, true},
        // A block start that the host reached by adding up blocks: the bar
        // line 32 samples on, not 31 from the rounded distance.
        {"rounded position", record(0.5 + 83968.0 / 24000.0, 0), 120, 48000, 512, 4, 32, 2.0 / 48000 * 512, true},
        // Inner blocks of adapters exceed 16 bits.
        {"long block", record(3.75, 0), 120, 48000, 65536, 4, 6000, 2.0 / 48000 * 65536, true},
        // Stopped records are not checked; the distance folds into one bar.
        {"stopped, two bars behind", record(9.5, 0, 4, 4, false), 120, 48000, 512, 4, 60000, 2.0 / 48000 * 512,
         true},
        {"stopped, bar ahead", record(1, 3, 4, 4, false), 120, 48000, 512, 4, 48000, 2.0 / 48000 * 512, false},
        // A stopped record's signature without a bar counts as 4/4, in the
        // bar length its listeners read as in the distance.
        {"stopped, -3/4", record(1, 0, -3, 4, false), 120, 48000, 512, 4, 72000, 2.0 / 48000 * 512, false},
        {"stopped, 0/0", record(1, 0, 0, 0, false), 120, 48000, 512, 4, 72000, 2.0 / 48000 * 512, false},
        // Far-off positions fold in one step instead of a bar at a time.
        {"stopped, far off", record(1e15 + 1, 0, 4, 4, false), 120, 48000, 512, 4, 72000, 2.0 / 48000 * 512,
         true},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        SyncInfo info = c.info;
        info.tempo = c.tempo;
        EXPECT_TRUE(prepareSyncInfo(info, c.blockLength, "T", c.sampleRate)) << c.name;
        EXPECT_EQ(info.blockLength, c.blockLength) << c.name;
        EXPECT_EQ(info.sampleRate, c.sampleRate) << c.name;
        EXPECT_DOUBLE_EQ(info.barLength, c.barLength) << c.name;
        EXPECT_EQ(info.samplesToBarStart, c.samplesToBarStart) << c.name;
        EXPECT_DOUBLE_EQ(info.ppqAdvance, c.ppqAdvance) << c.name;
        EXPECT_EQ(info.barStartsInBlock, c.barStartsInBlock) << c.name;
        EXPECT_FALSE(info.loopWrapsInBlock) << c.name;
        // Stopped records with a signature such as 0/0 must stay silent as well, not just succeed.
        EXPECT_TRUE(log.entries().empty()) << c.name;
    }
}

// An unusable loop range is no error: the call succeeds without logging and just switches looping
// off.
TEST(PrepareSyncInfo, LoopRangeAndWrap) {
    struct Case {
        const char* name;
        double start, end, ppq, previousAdvance;
        bool looping, wraps;
    };
    // 120 bpm, 48000 Hz, 8192 samples: the block covers 0.3413 quarter notes.
    const Case cases[] = {
        {"inside, end not reached", 0, 8, 2, 0, true, false},
        {"end inside the block", 0, 4, 3.9, 0, true, true},
        {"on the loop start", 2, 4, 2, 0, true, true},
        {"end before start", 4, 2, 3, 0, false, false},
        {"position past the end", 0, 2, 3, 0, false, false},
        {"start beyond the previous block's reach", 3.5, 8, 3, 0.25, false, false},
        {"start within the previous block's reach", 3.2, 8, 3, 0.25, true, false},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        SyncInfo info = record(c.ppq, 0, 4, 4);
        info.barStartPos = c.ppq >= 4 ? 4 : 0;
        info.looping = true;
        info.cycleStartPos = c.start;
        info.cycleEndPos = c.end;
        // On entry ppqAdvance still holds the previous block's length in quarter notes, and it
        // must be read before the new value overwrites it. It sets how far ahead of the position a
        // loop may start: from 3 with 0.25 the limit is 3.25, so a start of 3.2 keeps looping on
        // and 3.5 turns it off.
        info.ppqAdvance = c.previousAdvance;
        EXPECT_TRUE(prepareSyncInfo(info, 8192, "T", 48000)) << c.name;
        EXPECT_EQ(info.looping, c.looping) << c.name;
        // The end counts as reached when it lies within the block, as with 3.9 + 0.3413 passing 4.
        // Sitting exactly on the loop start sets the flag too, even with the end still far off.
        EXPECT_EQ(info.loopWrapsInBlock, c.wraps) << c.name;
        EXPECT_TRUE(log.entries().empty()) << c.name;
    }
}

TEST(PrepareSyncInfo, FailedChecksReportTheFirstCodeAndResetTheRecord) {
    struct Case {
        int code;
        double sampleRate;
        void (*spoil)(SyncInfo&);
    };
    // Rows with two faults pin the order of the checks: rate before tempo, tempo before numerator,
    // loop end before loop start. Code 7 is a position before its bar start (3.5 against 4). Code
    // 8 is a position past the bar's end: a 3/4 bar from 4 ends at 7, and the position is 7.5.
    const Case cases[] = {
        {1, 0, [](SyncInfo&) {}},
        {1, -48000, [](SyncInfo& i) { i.tempo = 0; }}, // the rate is checked first
        {3, 48000, [](SyncInfo& i) { i.tempo = 0; }},
        {3, 48000, [](SyncInfo& i) { i.tempo = -1; i.numerator = 0; }},
        {5, 48000, [](SyncInfo& i) { i.numerator = 0; }},
        {6, 48000, [](SyncInfo& i) { i.denominator = 0; }},
        {7, 48000, [](SyncInfo& i) { i.barStartPos = 4; i.ppqPos = 3.5; }},
        {8, 48000, [](SyncInfo& i) { i.ppqPos = 7.5; i.barStartPos = 4; i.numerator = 3; }},
        {9, 48000, [](SyncInfo& i) { i.looping = true; i.cycleEndPos = -1; i.cycleStartPos = -1; }},
        {10, 48000, [](SyncInfo& i) { i.looping = true; i.cycleStartPos = -0.5; i.cycleEndPos = 4; }},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        // The base record is valid, so the code comes from the row's rate or its spoil function.
        // The values set below differ from a fresh record, which makes a field missed by the reset
        // visible.
        SyncInfo info = record(1, 0);
        info.transportChanged = true;
        info.samplePos = 4096;
        info.hostTimeNs = 1e9;
        info.reserved = 3;
        info.previousPpqPos = 0.9;
        c.spoil(info);
        EXPECT_FALSE(prepareSyncInfo(info, 512, "Src", c.sampleRate)) << c.code;
        const auto messages = log.messages();
        // One line even when two things are wrong: checking stops at the first failure.
        ASSERT_EQ(messages.size(), 1u) << c.code;
        // rfind with position 0 can match only at the start of the string, so this tests for a
        // prefix.
        EXPECT_EQ(messages[0].rfind("Src: " + std::to_string(c.code) + " ppq:", 0), 0u) << messages[0];
        EXPECT_EQ(log.entries()[0].level, LogLevel::Error);

        // A reset record equals a default one except for the sourceId, so its owner can still be
        // told.
        SyncInfo expected;
        expected.sourceId = 17;
        EXPECT_EQ(fields(info), fields(expected)) << "not reset for code " << c.code;

        // The same record, stopped, is not checked.
        log.clear();
        // The failed call wiped the record, so it is built and spoiled again. This includes the
        // rows with a rate of 0 or -48000, which a stopped record must also get through.
        info = record(1, 0, 4, 4, false);
        c.spoil(info);
        info.playing = false;
        EXPECT_TRUE(prepareSyncInfo(info, 512, "Src", c.sampleRate)) << c.code;
        EXPECT_TRUE(log.entries().empty()) << c.code;
    }
}

// A source sending a bad record every block must not write a line every
// block: each source's failure is reported at its 1st, 2nd, 4th... time.
TEST(PrepareSyncInfo, ABadRecordEveryBlockIsReportedAtPowersOfTwo) {
    test::LogCapture log;
    for (int block = 0; block < 1000; ++block)
        for (const char* label : {"Every block A", "Every block B"}) {
            // A new record per pass, because the failed call resets the one it was given. Both
            // labels send the same sourceId and the same code, so the repeats have to be counted
            // by label; a shared count would reach 2000 and give 11 lines in all instead of 10 for
            // each.
            SyncInfo info = record(1, 0);
            info.tempo = 0;  // code 3
            EXPECT_FALSE(prepareSyncInfo(info, 512, label, 48000));
        }
    std::vector<std::string> a, b;
    // Whatever does not start with A's prefix lands in b, so a stray line would break the count of
    // b instead of passing unseen.
    for (const std::string& m : log.messages())
        (m.rfind("Every block A: 3 ppq:", 0) == 0 ? a : b).push_back(m);
    ASSERT_EQ(a.size(), 10u);  // 1, 2, 4, ... 512
    ASSERT_EQ(b.size(), 10u);
    // The first report carries no repeat count; the tenth, at the 512th failure, does.
    EXPECT_EQ(a[0].find("times)"), std::string::npos) << a[0];
    EXPECT_NE(a[9].find(" (512 times)"), std::string::npos) << a[9];
    EXPECT_EQ(b[9].rfind("Every block B: 3 ppq:", 0), 0u) << b[9];
}

TEST(PrepareSyncInfo, ErrorLineHoldsTheRecordWithItsPrecisions) {
    test::LogCapture log;
    // The bar runs from 4 to 7, so 7.12 is just past its end.
    SyncInfo info = record(7.123456789012, 4, 3, 4); // beyond the 3/4 bar: code 8
    info.tempo = 123.456789;
    info.ppqAdvance = 0.0213333333333;
    info.previousPpqPos = 7.1;
    info.transportChanged = true;
    info.samplePos = 123456;
    info.cycleStartPos = 1.5;
    info.cycleEndPos = 2.25;
    EXPECT_FALSE(prepareSyncInfo(info, 512, "Vorbel AUFX", 48000));
    // The numbers are those the record had on entry, so the line has to be put together before the
    // reset and before ppqAdvance is worked out anew. D is the position minus the previous one,
    // 7.123456789012 - 7.1. Precision differs by field: bpm keeps six significant digits and sp
    // five, which turns 123456 into 1.2346e+05, while ppq and L keep ten.
    EXPECT_TRUE(log.containsError("Vorbel AUFX: 8 ppq:7.123456789 L:0.02133333333 D:0.023456789012 bar:4 (3/4)"
                                  " bpm:123.457 play:1 loop:0 diff:1 sr:48000 sl:512 sp:1.2346e+05 ls:1.5 le:2.25"))
        << (log.messages().empty() ? "" : log.messages()[0]);
}

TEST(PrepareSyncInfo, ExtremeValuesGiveBoundedResults) {
    struct Case {
        const char* name;
        SyncInfo info;
        double tempo;
        std::int32_t samplesToBarStart;
    };
    // Converting an out-of-range double to a 32-bit integer is undefined in C++, so the distance
    // has to be limited before the cast. At tempo 0 the bar line is never reached and the distance
    // becomes the largest value; an infinite position has no distance and gives 0. With a zero
    // denominator the bar counts as 4 long, so 3 quarter notes remain, or 72000 samples.
    const Case cases[] = {
        // Half a bar away at a crawling tempo: far beyond 32 bits of samples.
        {"tempo near zero", record(0.5, 0), 1e-6, std::numeric_limits<std::int32_t>::max()},
        {"stopped at tempo 0", record(0.5, 0, 4, 4, false), 0, std::numeric_limits<std::int32_t>::max()},
        {"stopped at an infinite position", record(std::numeric_limits<double>::infinity(), 0, 4, 4, false), 120,
         0},
        {"stopped with a zero denominator", record(1, 0, 3, 0, false), 120, 72000},
    };
    for (const Case& c : cases) {
        SyncInfo info = c.info;
        info.tempo = c.tempo;
        EXPECT_TRUE(prepareSyncInfo(info, 512, "T", 48000)) << c.name;
        EXPECT_EQ(info.samplesToBarStart, c.samplesToBarStart) << c.name;
    }
}

TEST(PrepareSyncInfo, AStoppedRecordsTempoThatIsNoNumberReadsAsTheDefault) {
    struct Case {
        const char* name;
        double tempo;
        double expected;
    };
    // The fallback is for tempos that are not finite. A tempo of 0 is a real value for a stopped
    // source and must not turn into 120.
    const Case cases[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 120},
        {"infinite", std::numeric_limits<double>::infinity(), 120},
        {"minus infinite", -std::numeric_limits<double>::infinity(), 120},
        {"0 stays", 0, 0},
        {"90 stays", 90, 90},
    };
    for (const Case& c : cases) {
        SyncInfo info = record(6, 4, 4, 4, false);
        info.tempo = c.tempo;
        test::LogCapture log;
        EXPECT_TRUE(prepareSyncInfo(info, 512, "T", 48000)) << c.name;
        EXPECT_TRUE(log.messages().empty()) << c.name;
        EXPECT_EQ(info.tempo, c.expected) << c.name;
        // Followers run their own position on at a stopped source's tempo.
        EXPECT_DOUBLE_EQ(info.ppqAdvance, c.expected / 60.0 / 48000 * 512) << c.name;
        // Correcting the tempo must not move the position or start the transport.
        EXPECT_EQ(info.ppqPos, 6.0) << c.name;
        EXPECT_FALSE(info.playing) << c.name;
    }
}

TEST(PrepareSyncInfo, ARecordWithoutSampleRateAdvancesNothing) {
    // A source that has not run yet: stopped, rate 0.
    SyncInfo info = record(3.5, 0, 4, 4, false);
    // Were this record playing, a rate of 0 would fail with code 1. Stopped, it goes through, so
    // the division by the rate has to be avoided or the advance would not be finite.
    EXPECT_TRUE(prepareSyncInfo(info, 512, "T", 0));
    EXPECT_EQ(info.ppqAdvance, 0.0);
    EXPECT_EQ(info.samplesToBarStart, 0);
    // A distance of 0 means "unknown" here, unlike in the "on the bar line" row, where the same 0
    // comes with the flag set. The flag tells the two apart.
    EXPECT_FALSE(info.barStartsInBlock);
}

} // namespace prepare_sync_info_test
} // namespace kestro
