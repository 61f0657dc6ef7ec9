// The step sequencer's engine at 44.1 kHz in blocks of 512: the frames of a
// loop running free and following a host, every step's frame at any block
// size, the published signature, the stop, the play list walk, notes cut by
// a shorter followed loop, blocks longer than the loop, a followed signature
// without a bar, a followed tempo change within a block, the channel
// choices and the slaving flags.

#include "engine/midi/AllNotesOffEvents.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/modules/stepseq/StepSequencerRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace kestro::test {
namespace step_sequencer_test {

using namespace stepseq;

// Note 60 on steps 0 to 2 (100, held, last held) and note 64 on step 4 (127).
void issueGrid(Sequencer& r) {
    r.cell(0, 0, 60, 100);
    r.cell(0, 1, 60, -1);
    r.cell(0, 2, 60, -2);
    r.cell(0, 4, 64, 127);
}

// At 120 BPM a quarter note is 22050 frames, a step 2756.25 and a sample
// 1/22050 quarter note; an event due at frame f is sent on floor(f). So the
// note off one sample before step 3 (8267.75) is sent on 8267, step 4 on
// 11025, the off before step 5 (13780.25) on 13780, and the loop starts
// again on 88200.
const std::vector<Sent> kIssueLoop = {
    {0x90, 60, 100, 0}, {0x90, 60, 0, 8267}, {0x90, 64, 127, 11025}, {0x90, 64, 0, 13780},
    {0x90, 60, 100, 88200}, {0x90, 60, 0, 96467}, {0x90, 64, 127, 99225}, {0x90, 64, 0, 101980},
};

TEST(MIDIStepSequencerTest, OneLoopRunningFreeAndFollowingTheHost) {
    {
        Sequencer r;
        issueGrid(r);
        r.m.set(S::PlayId, 1.0);
        EXPECT_EQ(r.until(102400), kIssueLoop) << "free running";
    }
    {
        Sequencer r;
        issueGrid(r);
        r.follow();
        const std::vector<Sent> out = r.until(102400, [&](std::int64_t k) {
            r.host.publish(static_cast<double>(k * 512) / 22050.0, true, 120.0, 44100, 512);
        });
        EXPECT_EQ(out, kIssueLoop) << "following";
        EXPECT_FALSE(r.m.getParameter(S::BPMId)->isEditable());
        EXPECT_FALSE(r.m.getParameter(S::StepsId)->isEditable());
        EXPECT_FALSE(r.m.getParameter(S::PlayId)->isEditable());
        EXPECT_EQ(r.m.get(S::PlayId), 1.0) << "the master's play state";
    }
}

TEST(MIDIStepSequencerTest, RepeatedAndLongNotesEndOneSampleEarly) {
    Sequencer r;
    r.cell(0, 0, 62, 100);
    r.cell(0, 1, 62, 100);  // a new note on the next step: released first
    r.cell(0, 31, 70, 90);  // the last step: ends a sample before the loop end
    r.m.set(S::PlayId, 1.0);
    const std::vector<Sent> out = r.until(88200);
    // Frames as in kIssueLoop; the loop starts again on 88200.
    const std::vector<Sent> want = {{0x90, 62, 100, 0},    {0x90, 62, 0, 2755},  {0x90, 62, 100, 2756},
                                    {0x90, 62, 0, 5511},   {0x90, 70, 90, 85443}, {0x90, 70, 0, 88199},
                                    {0x90, 62, 100, 88200}};
    EXPECT_EQ(out, want);
}

struct SignatureCase {
    int steps, numerator, denominator;
};

TEST(MIDIStepSequencerTest, StepCountSetsTheSignatureAndTheLoop) {
    const SignatureCase cases[] = {{32, 4, 4}, {24, 3, 4}, {16, 2, 4}, {12, 3, 8}, {2, 1, 16},
                                   {1, 1, 32}, {31, 31, 32}, {20, 5, 8}, {8, 1, 4}};
    for (const SignatureCase& c : cases) {
        Sequencer r;
        r.cell(0, 0, 60, 100);
        r.m.set(S::StepsId, c.steps);
        r.m.set(S::PlayId, 1.0);
        // One loop lasts steps x 2756.25 frames; count its starts in 8 loops.
        const double loop = c.steps * 2756.25;
        const std::vector<Sent> out = r.until(static_cast<std::int64_t>(8 * loop) + 512);
        const SyncInfo& record = r.m.getSourceSyncInfo();
        EXPECT_EQ(record.numerator, c.numerator) << c.steps;
        EXPECT_EQ(record.denominator, c.denominator) << c.steps;
        EXPECT_DOUBLE_EQ(record.barLength, c.steps * 0.125) << c.steps;
        int ons = 0;
        for (const Sent& s : out)
            ons += s.data2 > 0;
        EXPECT_EQ(ons, static_cast<int>(std::floor((r.now - 1) / loop)) + 1) << c.steps;
    }
}

TEST(MIDIStepSequencerTest, StopSendsExactlyTheThirtyTwoControllers) {
    Sequencer r;
    r.cell(0, 0, 60, 100);
    r.cell(0, 1, 60, -2);
    r.m.set(S::PlayId, 1.0);
    r.until(1024);
    r.m.set(S::PlayId, 0.0);
    r.until(1536);
    const std::vector<Msg> sent = r.m.outMsgs();
    ASSERT_EQ(sent.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(sent[i], (Msg{static_cast<std::uint8_t>(0xB0 | (i / 2)), static_cast<std::uint8_t>(i % 2 ? 120 : 123), 0, 0}));
    EXPECT_FALSE(r.m.getSourceSyncInfo().playing);
    EXPECT_TRUE(r.m.getSourceSyncInfo().transportChanged);
    EXPECT_TRUE(r.until(4096).empty()) << "stopped, nothing";
}

TEST(MIDIStepSequencerTest, PlayListWalksFromStartToEndWithEachEventsTempo) {
    Sequencer r;
    PlayList& list = r.m.playList();
    for (std::uint32_t i = 0; i < 16; ++i) {
        list.event(i).numSteps = 8;
        list.event(i).bpm = 60.0f + 10.0f * i;
        list.event(i).channelSequences[0] = static_cast<std::int32_t>(i);
        r.cell(static_cast<int>(i), 0, static_cast<int>(40 + i), 100);
    }
    list.setStartEvent(2);
    list.setEndEvent(4);
    r.m.set(S::PlaylistModeId, 1.0);
    r.m.set(S::PlayId, 1.0);
    std::vector<std::uint32_t> played;
    std::vector<double> tempos;
    const std::vector<Sent> out = r.until(400000, [&](std::int64_t) {
        if (r.m.isRunning() && (played.empty() || played.back() != r.m.currentEvent())) {
            played.push_back(r.m.currentEvent());
            tempos.push_back(r.m.getSourceSyncInfo().tempo);
        }
    });
    ASSERT_GE(played.size(), 7u);
    const std::vector<std::uint32_t> want = {2, 3, 4, 2, 3, 4, 2};
    EXPECT_EQ(std::vector<std::uint32_t>(played.begin(), played.begin() + 7), want);
    // The note of each event's sequence, in turn.
    std::vector<int> notes;
    for (const Sent& s : out)
        if (s.data2 > 0)
            notes.push_back(s.data1);
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(std::vector<int>(notes.begin(), notes.begin() + 4), (std::vector<int>{42, 43, 44, 42}));
    // The record of the block where event 3 takes over still has event 2's tempo.
    EXPECT_DOUBLE_EQ(tempos[1], 80.0);
    EXPECT_DOUBLE_EQ(r.m.getSourceSyncInfo().numerator, 1.0);
    EXPECT_DOUBLE_EQ(r.m.getSourceSyncInfo().denominator, 4.0);
}

// Records the editor or a caller wrote beyond the limits play within them:
// a sequence index outside 0..64 is silence, a step count is held to 1..32.
TEST(MIDIStepSequencerTest, PlayListValuesBeyondTheLimitsPlayWithinThem) {
    const SignatureCase cases[] = {{0, 1, 32}, {-5, 1, 32}, {99, 4, 4}};
    for (const SignatureCase& c : cases) {
        Sequencer r;
        PlayList& list = r.m.playList();
        r.cell(0, 0, 50, 100);
        r.cell(1, 0, 51, 100);
        list.event(0).numSteps = c.steps;
        list.event(0).channelSequences[0] = 70;
        list.event(0).channelSequences[1] = 1;
        list.event(0).channelSequences[2] = -1;
        list.setStartEvent(0);
        list.setEndEvent(0);
        r.m.set(S::PlaylistModeId, 1.0);
        r.m.set(S::PlayId, 1.0);
        const std::vector<Sent> out = r.until(20 * 512);
        EXPECT_EQ(r.m.getSourceSyncInfo().numerator, c.numerator) << c.steps;
        EXPECT_EQ(r.m.getSourceSyncInfo().denominator, c.denominator) << c.steps;
        ASSERT_FALSE(out.empty()) << c.steps;
        for (const Sent& e : out)
            EXPECT_EQ(e.status, 0x91) << c.steps << ": only channel 2 has a sequence";
    }
}

// "Sequence for Channel k" from a layout, OSC or a host is not held to
// 1..64: a value outside it, or not a number, is silence on that channel
// (sequence 64); the other channels play on.
TEST(MIDIStepSequencerTest, ChannelSequencesOutOfRangeAreSilence) {
    struct Case {
        int channel;  // 0-based
        double value;
    };
    const Case cases[] = {{0, -1.0},  {0, 0.0},    {3, -7.5},         {5, 65.0},      {9, 1e9},
                          {15, -1e9}, {15, 100.0}, {7, std::nan("")}, {12, INFINITY}, {2, -INFINITY}};
    for (const Case& c : cases) {
        Sequencer r;
        // Note 30 + s on the first step of every user sequence s, so that a
        // value brought into 1..64 instead would be heard; channel k plays
        // sequence k unless told otherwise.
        for (int s = 0; s < 64; ++s)
            r.cell(s, 0, 30 + s, 100);
        r.m.set(S::FirstChannelSequenceId + c.channel, c.value);
        EXPECT_EQ(r.m.grid().sequenceFor(c.channel), StepGrid::kSilence) << c.channel << " " << c.value;
        r.m.set(S::PlayId, 1.0);
        const std::vector<Sent> out = r.until(2 * 88200 + 512);  // three loop starts
        std::vector<int> ons(16, 0);
        for (const Sent& e : out)
            if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
                EXPECT_EQ(e.data1, 30 + (e.status & 0x0F)) << c.value;
                ++ons[e.status & 0x0F];
            }
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(ons[k], k == c.channel ? 0 : 3) << "channel " << k + 1 << ", value " << c.value;
    }
}

// A host looping over its first quarter note, publishing the block's record.
void publishLooping(SyncTestSource& host, std::int64_t k) {
    const double q = 512.0 / 22050.0;
    double ppq = std::fmod(k * q, 1.0);
    SyncInfo& info = host.getSourceSyncInfo();
    info.ppqPos = ppq;
    info.barStartPos = 0.0;
    info.playing = true;
    info.tempo = 120.0;
    info.numerator = info.denominator = 4;
    info.looping = true;
    info.cycleStartPos = 0.0;
    info.cycleEndPos = 1.0;
    info.samplePos = k * 512.0;
    prepareSyncInfo(info, 512, "host", 44100);
    host.connectListeners();
}

TEST(MIDIStepSequencerTest, NotesCutByAShorterFollowedLoopEndAtTheWrap) {
    Sequencer r;
    r.cell(0, 0, 60, 100);
    for (int j = 1; j < 15; ++j)
        r.cell(0, j, 60, -1);
    r.cell(0, 15, 60, -2);  // two quarter notes, longer than the host's loop of one
    r.follow();
    const std::vector<Sent> out = r.until(30 * 512, [&](std::int64_t k) { publishLooping(r.host, k); });
    // The loop of one quarter note (22050 frames) wraps in block 43 (22016)
    // at offset trunc(512 (1 - 43 q) / q) = 34.
    ASSERT_GE(out.size(), 1u);
    const std::vector<Sent> want = {{0x90, 60, 100, 0}};
    EXPECT_EQ(std::vector<Sent>(out.begin(), out.begin() + 1), want);
    const std::vector<Sent> more = r.until(45 * 512, [&](std::int64_t k) { publishLooping(r.host, k); });
    const std::vector<Sent> wrap = {{0x90, 60, 0, 22050}, {0x90, 60, 100, 22050}};
    EXPECT_EQ(more, wrap);
}

// Following a host whose bar lines fall on block boundaries (120 BPM at
// 48 kHz in blocks of 256: a bar of 96000 frames is 375 blocks), the block
// after a bar line starts the next bar at 0: the play list moves on to its
// next event there, and a grid edit is heard from the next bar on. Each bar
// start sends one note on, on the bar's first frame.
TEST(MIDIStepSequencerTest, FollowingAHostWithBarLinesOnBlockEdges) {
    struct Case {
        std::int32_t block, rate;
        double tempo;
        std::int64_t bar;  // frames: 4 x 60 / tempo x rate
    };
    const Case cases[] = {{256, 48000, 120.0, 96000}, {64, 96000, 120.0, 192000}, {4096, 48000, 93.75, 122880},
                          {1, 44100, 300.0, 35280}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        for (const bool listed : {true, false}) {
            Sequencer r(c.block, c.rate);
            PlayList& list = r.m.playList();
            for (std::uint32_t i = 0; i < 3; ++i) {
                list.event(i).numSteps = 32;
                list.event(i).channelSequences[0] = static_cast<std::int32_t>(i);
                r.cell(static_cast<int>(i), 0, static_cast<int>(40 + i), 100);
            }
            for (int k = 1; k < 16; ++k)
                r.m.grid().setSequenceFor(k, StepGrid::kSilence);
            list.setStartEvent(0);
            list.setEndEvent(2);
            r.m.set(S::PlaylistModeId, listed);
            r.follow();
            const auto host = [&](std::int64_t k) {
                r.host.publish(static_cast<double>(k * c.block) * c.tempo / (60.0 * c.rate), true, c.tempo, c.rate,
                               c.block);
                // Without the play list, sequence 1 plays note 50 from the third bar on.
                if (!listed && k * c.block == 2 * c.bar - c.block) {
                    r.cell(0, 0, 40, 0);
                    r.cell(0, 0, 50, 100);
                }
            };
            std::vector<Sent> ons;
            for (const Sent& s : r.until(5 * c.bar, host))
                if (s.data2 > 0)
                    ons.push_back(s);
            std::vector<Sent> want;
            for (std::int64_t n = 0; n < 5; ++n) {
                const int note = listed ? 40 + static_cast<int>(n % 3) : n < 2 ? 40 : 50;
                want.push_back({0x90, static_cast<std::uint8_t>(note), 100, n * c.bar});
            }
            EXPECT_EQ(ons, want) << (listed ? "play list" : "grid");
        }
    }
}

// Running free with a note on every step, step n lies at frame
// F = 750 n rate / T (T the tempo in hundredths of a BPM), an exact
// fraction, and is sent on floor(F). Positions must not drift: an hour at
// 60 BPM keeps every step.
TEST(MIDIStepSequencerTest, RunningFreeEveryStepLandsOnItsExactFrame) {
    struct Case {
        std::int32_t rate;
        std::int64_t tempo;  // hundredths of a BPM
        std::int32_t block;  // a short block of the host when not a power of two
        std::int64_t steps;
    };
    const Case cases[] = {{96000, 12000, 1, 4 * 32},    {96000, 12000, 64, 40 * 32}, {44100, 6000, 17, 8 * 32},
                          {48000, 13333, 512, 40 * 32}, {96000, 30000, 2048, 40 * 32},
                          {96000, 6000, 4096, 3600 * 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.tempo / 100.0 << " BPM, blocks of " << c.block);
        Sequencer r(c.block, c.rate);
        r.m.getDSPInfo()->setBlockFrames(c.block);
        for (int j = 0; j < 32; ++j)
            r.cell(0, j, 60, 100);
        r.m.set(S::BPMId, c.tempo / 100.0);
        r.m.set(S::PlayId, 1.0);
        const std::int64_t den = c.tempo;
        const auto frameOf = [&](std::int64_t n) { return n * 750 * c.rate / den; };
        std::int64_t n = 0, wrong = 0;
        for (const Sent& s : r.until(frameOf(c.steps - 1) + 1))
            if (s.data2 > 0) {
                if (s.frame != frameOf(n) && ++wrong <= 3)
                    ADD_FAILURE() << "step " << n << " on " << s.frame << ", not " << frameOf(n);
                ++n;
            }
        EXPECT_EQ(n, c.steps);
        EXPECT_EQ(wrong, 0);
    }
}

// Note 60 on all 32 steps at 120 BPM, running free from frame 0 or
// following a 4/4 host that plays from quarter note 1.3: step g (g / 8
// quarter notes from the transport's zero) lies at frame F = g rate / 16, or
// F = (5 g - 52) rate / 80 from the host's first frame, exact fractions. Its
// note on is sent on floor(F) and the note off before it on floor(F) - 1,
// whatever the block size; at 48 kHz the steps fall on whole frames.
TEST(MIDIStepSequencerTest, EveryStepLandsOnItsFrameAtEveryBlockSize) {
    struct Mode {
        std::int64_t rate;
        bool follow;
    };
    for (const Mode mode : {Mode{44100, false}, Mode{48000, false}, Mode{44100, true}, Mode{48000, true}}) {
        for (const std::int32_t block : {1, 7, 64, 100, 512, 4096}) {
            SCOPED_TRACE(testing::Message() << mode.rate << " Hz, " << (mode.follow ? "following" : "free")
                                            << ", blocks of " << block);
            Sequencer r(block, static_cast<std::int32_t>(mode.rate));
            r.m.getDSPInfo()->setBlockFrames(block);
            for (int j = 0; j < 32; ++j)
                r.cell(0, j, 60, 100);
            std::function<void(std::int64_t)> host;
            if (mode.follow) {
                r.follow();
                host = [&](std::int64_t k) {
                    r.host.publish(1.3 + static_cast<double>(k * block) / (mode.rate / 2.0), true, 120.0,
                                   static_cast<double>(mode.rate), block);
                };
            } else {
                r.m.set(S::PlayId, 1.0);
            }
            const std::vector<Sent> got = r.until(4 * mode.rate, host);  // two bars
            const auto frameOf = [&](std::int64_t g) {
                return mode.follow ? (5 * g - 52) * mode.rate / 80 : g * mode.rate / 16;
            };
            // The host starts inside step 10: the note off that ends it comes first.
            const std::int64_t first = mode.follow ? 11 : 0;
            std::vector<Sent> want;
            for (std::int64_t g = first; frameOf(g) - 1 < r.now; ++g) {
                if (g > 0)
                    want.push_back({0x90, 60, 0, frameOf(g) - 1});
                if (frameOf(g) < r.now)
                    want.push_back({0x90, 60, 100, frameOf(g)});
            }
            EXPECT_EQ(got.size(), want.size());
            const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
            if (differ.first != got.end() && differ.second != want.end())
                ADD_FAILURE() << "event " << differ.first - got.begin() << " is "
                              << testing::PrintToString(*differ.first) << ", not "
                              << testing::PrintToString(*differ.second);
        }
    }
}

TEST(MIDIStepSequencerTest, ABlockLongerThanTheLoopWrapsAsOftenAsItCovers) {
    // 999.999 BPM, one step: a loop of 0.125 quarter notes is 330.9 frames,
    // so a block of 4096 holds twelve or thirteen loop starts.
    Sequencer r(4096, 44100);
    r.cell(0, 0, 60, 100);
    r.m.set(S::StepsId, 1.0);
    r.m.set(S::BPMId, 999.999);
    r.m.set(S::PlayId, 1.0);
    const std::vector<Sent> out = r.until(10 * 4096);
    const double loop = 0.125 * 60.0 / 999.999 * 44100.0;
    std::int64_t ons = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        ons += out[i].data2 > 0;
        // On and off alternate, and each on lands within a frame of its loop start.
        EXPECT_EQ(out[i].data2 > 0, i % 2 == 0) << i;
        if (out[i].data2 > 0) {
            EXPECT_NEAR(static_cast<double>(out[i].frame), (i / 2) * loop, 13.0) << i;
        }
    }
    EXPECT_EQ(ons, static_cast<std::int64_t>(std::floor((10 * 4096 - 1) / loop)) + 1);
}

// A master's tempo beyond the sequencer's range (a host, or a signal into a
// Sync Creator) plays at the sequencer's top tempo, 999.999 BPM: a block of
// 4096 from 0.5 covers 4096 x 999.999 / 60 / 44100 quarter notes, less than
// a bar, so it sends the one note at 1.0 to 1.125 and nothing of other
// passes.
TEST(MIDIStepSequencerTest, AFollowedTempoBeyondTheRangePlaysAtTheTop) {
    for (const double tempo : {1e4, 1e8, 1e300, static_cast<double>(INFINITY)}) {
        SCOPED_TRACE(tempo);
        Sequencer r(4096, 44100);
        r.cell(0, 8, 60, 100);  // quarter note 1.0
        r.follow();
        r.host.publish(0.5, true, tempo, 44100, 4096);
        r.m.connectListeners();
        r.m.run(std::vector<Msg>{});
        // The top tempo is held as a float; the note ends a sample before 1.125.
        const double q = 4096 * static_cast<double>(999.999f) / 60.0 / 44100;
        const auto on = static_cast<std::int32_t>(std::floor(4096 * (1.0 - 0.5) / q));
        const auto off = static_cast<std::int32_t>(std::floor(4096 * (1.125 - 0.5) / q)) - 1;
        EXPECT_EQ(r.m.outMsgs(), (std::vector<Msg>{{0x90, 60, 100, on}, {0x90, 60, 0, off}}));
    }
}

// A source whose record holds a time signature without a bar (a bundle's
// transport that sends 0/0, say) is followed with a bar of 4 quarter
// notes, as the engine reads such a record: the pattern loops every bar as
// it does under 4/4, where it played once and never again.
TEST(MIDIStepSequencerTest, AFollowedSignatureWithoutABarLoopsEveryFourQuarters) {
    struct Case {
        std::int32_t numerator, denominator;
    };
    for (const Case c : {Case{0, 0}, Case{0, 4}, Case{-3, 4}, Case{4, 0}, Case{3, -8}}) {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
        Sequencer r;
        issueGrid(r);
        r.follow();
        const std::vector<Sent> out = r.until(102400, [&](std::int64_t k) {
            r.host.publish(static_cast<double>(k * 512) / 22050.0, true, 120.0, 44100, 512);
            r.host.getSourceSyncInfo().numerator = c.numerator;
            r.host.getSourceSyncInfo().denominator = c.denominator;
        });
        EXPECT_EQ(out, kIssueLoop);
    }
}

TEST(MIDIStepSequencerTest, RebuildingFullLoopsAllocatesNothing) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable under a sanitizer";
    Sequencer r;
    for (int k = 0; k < 16; ++k) {
        r.m.grid().setSequenceFor(k, 0);
        r.m.set(S::FirstChannelSequenceId + k, 1.0);
    }
    for (int n = 0; n < 128; ++n)
        for (int j = 0; j < 32; ++j)
            r.cell(0, j, n, 100);
    r.m.set(S::StepsId, 4.0);
    r.m.set(S::PlayId, 1.0);
    // Past the first wraps: the test's own output vector has grown by then.
    r.until(30000);
    AllocationCounter counter;
    for (int k = 0; k < 60; ++k) {
        r.m.connectListeners();
        r.m.runHeld();
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(MIDIStepSequencerTest, ChannelChoicesFollowTheirParameters) {
    Sequencer r;
    r.m.set(S::ChannelId, 3.0);
    r.m.set(S::FirstChannelSequenceId + 2, 5.0);
    EXPECT_EQ(r.m.grid().sequenceFor(2), 4);
    EXPECT_EQ(r.m.get(S::SequenceId), 5.0);
    r.m.set(S::PlaylistModeId, 1.0);
    r.m.set(S::FirstChannelSequenceId + 2, 9.0);
    EXPECT_EQ(r.m.grid().sequenceFor(2), 4) << "ignored in Playlist Mode";
    EXPECT_EQ(r.m.get(S::SequenceId), 5.0);
}

TEST(MIDIStepSequencerTest, LeavingTheMasterStopsAndFreesTheControls) {
    LogCapture log;
    Sequencer r;
    r.cell(0, 0, 60, 100);
    r.follow();
    r.until(2048, [&](std::int64_t k) { r.host.publish(k * 512 / 22050.0, true, 120.0, 44100, 512); });
    EXPECT_TRUE(r.m.isRunning());
    r.m.setSyncSource(nullptr);
    const std::vector<Sent> out = r.until(2560);
    EXPECT_EQ(out.size(), 32u) << "the all-notes-off list";
    EXPECT_FALSE(r.m.isRunning());
    EXPECT_EQ(r.m.get(S::PlayId), 0.0);
    EXPECT_TRUE(r.m.getParameter(S::BPMId)->isEditable());
    EXPECT_TRUE(r.m.getParameter(S::PlayId)->isEditable());
    EXPECT_EQ(log.count("MIDIStepSequencer slaving changed on:" + r.m.getName()), 2u);
    EXPECT_TRUE(log.contains(r.m.getName() + " Now slaved"));
    EXPECT_TRUE(log.contains(r.m.getName() + " Now free running"));
}

// A followed host that moves while a note sounds ends it at the start of
// the block of the move when the move passed over its note off or will
// play its note on again, and lets it sound to its own end when the move
// stays inside it. Note 60 from step 8 to 15 (1.0 to 2.0 quarter notes);
// the host moves at block 65 (1.51 quarter notes), or loops from 1.5 to 0
// without saying so (in blocks 65, 130 and 194). A quarter note is 22050
// frames; the note off is one sample before 2.0.
TEST(MIDIStepSequencerTest, AHostMoveEndsTheNotesItCutOff) {
    constexpr std::int64_t kMove = 65 * 512;
    const struct {
        const char* what;
        double by;  // quarter notes from block 65 on; 0: the unpublished loop
        std::vector<Sent> expected;
    } cases[] = {
        // To 3.51 of the bar: the bar after plays the note again.
        {"forward past the note off", 6.0,
         {{0x90, 60, 100, 22050}, {0x90, 60, 0, kMove}, {0x90, 60, 100, 66150}, {0x90, 60, 0, 88199}}},
        {"back before the note on", -1.5,
         {{0x90, 60, 100, 22050}, {0x90, 60, 0, kMove}, {0x90, 60, 100, 55125}, {0x90, 60, 0, 77174}}},
        {"forward inside the note", 0.25, {{0x90, 60, 100, 22050}, {0x90, 60, 0, 38586}}},
        {"back inside the note", -0.25, {{0x90, 60, 100, 22050}, {0x90, 60, 0, 49611}}},
        {"a loop from 1.5 back to 0", 0.0,
         {{0x90, 60, 100, 22050}, {0x90, 60, 0, kMove}, {0x90, 60, 100, 55125}, {0x90, 60, 0, 130 * 512},
          {0x90, 60, 100, 88200}, {0x90, 60, 0, 194 * 512}}},
    };
    for (const auto& c : cases) {
        Sequencer r;
        r.cell(0, 8, 60, 100);
        for (int j = 9; j < 15; ++j)
            r.cell(0, j, 60, -1);
        r.cell(0, 15, 60, -2);
        r.follow();
        const std::vector<Sent> out = r.until(200 * 512, [&](std::int64_t k) {
            const double ppq = static_cast<double>(k * 512) / 22050.0;
            r.host.publish(c.by == 0.0 ? std::fmod(ppq, 1.5) : k >= 65 ? ppq + c.by : ppq, true, 120.0, 44100, 512);
        });
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

// A sync source chosen while the sequencer runs free is taken up as a
// move: running free at 120 BPM, at block 21 (0.488 quarter notes, inside
// note 60 of steps 0 to 7) the sequencer starts to follow a host at another
// place. Past the note off, the note ends on the block's first sample
// (before, it sounded on and note 60 of step 24 came over it); back before
// its note on, it ends and starts again there; a host within a block of the
// free position lets it sound to its end. The host's quarter note q is on
// frame 10752 + 22050 (q - at).
TEST(MIDIStepSequencerTest, ASourceTakenUpWhilePlayingEndsTheNotesItCutOff) {
    constexpr std::int64_t kMove = 21 * 512;
    const struct {
        const char* what;
        double at;  // the host's quarter note at block 21
        std::vector<Sent> expected;
    } cases[] = {
        {"forward past the note off", 2.5,
         {{0x90, 60, 100, 0}, {0x90, 60, 0, kMove}, {0x90, 60, 90, 21777}, {0x90, 60, 0, 32801}}},
        {"back before the note on", 0.0,
         {{0x90, 60, 100, 0}, {0x90, 60, 0, kMove}, {0x90, 60, 100, kMove}, {0x90, 60, 0, 32801}}},
        {"within a block", 0.5, {{0x90, 60, 100, 0}, {0x90, 60, 0, 21776}}},
    };
    for (const auto& c : cases) {
        Sequencer r;
        r.cell(0, 0, 60, 100);
        for (int j = 1; j < 7; ++j)
            r.cell(0, j, 60, -1);
        r.cell(0, 7, 60, -2);
        r.cell(0, 24, 60, 90);
        for (int j = 25; j < 27; ++j)
            r.cell(0, j, 60, -1);
        r.cell(0, 27, 60, -2);
        r.m.set(S::PlayId, 1.0);
        std::vector<Sent> out = r.until(kMove);
        r.follow();
        const std::vector<Sent> followed = r.until(70 * 512, [&](std::int64_t k) {
            r.host.publish(c.at + static_cast<double>((k - 21) * 512) / 22050.0, true, 120.0, 44100, 512);
        });
        out.insert(out.end(), followed.begin(), followed.end());
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

// A host whose tempo changes halfway through block K publishes the block's
// start tempo, so its next block starts a quarter of a block behind or half
// a block ahead of where the sequencer ended block K. Note 60 on every step
// at 120 BPM: each step is sent once, a step the host's jump passed over on
// the first sample of block K + 1, a step in the part played twice only in
// block K (on its frame at 120 BPM, 22050 s), and no note on comes while
// the note sounds.
TEST(MIDIStepSequencerTest, AFollowedTempoChangeWithinABlockSkipsAndRepeatsNoStep) {
    struct Case {
        double ratio;  // the tempo after the change over the tempo before
        std::int32_t block;
    };
    for (const Case c : {Case{2.0, 512}, Case{0.5, 512}, Case{2.0, 4096}, Case{0.5, 4096}}) {
        SCOPED_TRACE(testing::Message() << "tempo x " << c.ratio << ", blocks of " << c.block);
        const double p = c.block / 22050.0;  // quarter notes of a block at 120 BPM
        const double advance = 0.5 * p + 0.5 * p * c.ratio;
        // The first block K whose jump passes over, or goes back before, a step.
        std::int64_t change = 0;
        double step = 0.0;
        for (;; ++change) {
            const double lo = std::min(change * p + p, change * p + advance);
            const double hi = std::max(change * p + p, change * p + advance);
            step = std::ceil(lo * 8.0) / 8.0;
            if (step < hi)
                break;
        }
        Sequencer r(c.block, 44100);
        for (int j = 0; j < 32; ++j)
            r.cell(0, j, 60, 100);
        r.follow();
        double pos = 0.0;
        const auto host = [&](std::int64_t k) {
            r.host.publish(pos, true, k > change ? 120.0 * c.ratio : 120.0, 44100, c.block);
            pos += k < change ? p : k == change ? advance : p * c.ratio;
        };
        const std::vector<Sent> out = r.until((change + 40) * c.block, host);
        std::int64_t ons = 0, doubled = 0, at = -1;
        bool sounding = false;
        for (const Sent& e : out) {
            if (e.data2 > 0) {
                doubled += sounding;
                if (ons == static_cast<std::int64_t>(step * 8.0))
                    at = e.frame;
                ++ons;
            }
            sounding = e.data2 > 0;
        }
        EXPECT_EQ(ons, static_cast<std::int64_t>(std::ceil(pos * 8.0))) << "one note on per step the host passed";
        EXPECT_EQ(doubled, 0);
        EXPECT_EQ(at, c.ratio > 1.0 ? (change + 1) * c.block : static_cast<std::int64_t>(std::floor(step * 22050.0)))
            << "step " << step << " of block " << change;
    }
}

// The same change at 120 BPM in block 171 (3.971 to 3.994 quarter notes)
// starts the host's next block at 4.0055, past its bar line, where the
// sequencer had not reached the loop end: the next bar starts on that
// block's first sample (frame 88064) with the play list's next event
// (note 41), and the note of step 31 (frame 85443) ends there. It was
// taken for a move: no wrap, event 1 never played and no note on at all.
TEST(MIDIStepSequencerTest, AFollowedTempoChangeAcrossTheBarLineStartsTheNextBar) {
    Sequencer r;
    PlayList& list = r.m.playList();
    for (std::uint32_t i = 0; i < 3; ++i) {
        list.event(i).channelSequences[0] = static_cast<std::int32_t>(i);
        r.cell(static_cast<int>(i), 0, static_cast<int>(40 + i), 100);
        r.cell(static_cast<int>(i), 31, static_cast<int>(50 + i), 100);
    }
    list.setStartEvent(0);
    list.setEndEvent(2);
    r.m.set(S::PlaylistModeId, 1.0);
    r.follow();
    const double p = 512 / 22050.0;
    double pos = 0.0;
    const std::vector<Sent> out = r.until(173 * 512, [&](std::int64_t k) {
        r.host.publish(pos, true, k > 171 ? 240.0 : 120.0, 44100, 512);
        pos += k < 171 ? p : k == 171 ? 1.5 * p : 2 * p;
    });
    const std::vector<Sent> want = {{0x90, 40, 100, 0},     {0x90, 40, 0, 2755},     {0x90, 50, 100, 85443},
                                    {0x90, 50, 0, 88064},  {0x90, 41, 100, 88064}};
    EXPECT_EQ(out, want);
    EXPECT_EQ(r.m.currentEvent(), 1u);
}

} // namespace step_sequencer_test
} // namespace kestro::test

namespace kestro::test {
namespace step_sequencer_test {

// The editor writes cells, channel choices and play-list sizes while the
// render side rebuilds loops from them: each is read whole (run it under
// ThreadSanitizer to see the accesses are atomic).
TEST(MIDIStepSequencerTest, EditsWhileLoopsAreRebuilt) {
    Sequencer r;
    r.m.set(S::StepsId, 1.0);
    r.m.set(S::BPMId, 999.0);
    r.m.set(S::PlayId, 1.0);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; !done; ++i) {
            r.m.grid().setCell(0, 0, i % 128, static_cast<std::int8_t>(i % 2 ? 100 : 0));
            r.m.grid().updateUsedNote(0, i % 128);
            r.m.grid().setSequenceFor(i % 16, i % 65);
            r.m.playList().resize(static_cast<std::uint32_t>(1 + i % 40));
            r.m.playList().event(static_cast<std::uint32_t>(i % 40)).numSteps = 1 + i % 32;
        }
    });
    for (int pass = 0; pass < 2; ++pass) {
        r.m.set(S::PlaylistModeId, pass);
        const std::vector<Sent> out = r.until(r.now + 200 * 512);
        for (const Sent& s : out)
            EXPECT_EQ(s.status & 0xF0, 0x90);
    }
    done = true;
    editor.join();
}

} // namespace step_sequencer_test
} // namespace kestro::test
