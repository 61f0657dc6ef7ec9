// The transport's published record block by block: the first playing
// block, the advance, the loop, the buttons, a signature change waiting for
// the bar line, the OSC methods with the in-before-out rule, and the
// hand-overs from other threads while blocks run.

#include "modules/sync/SyncTransport.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/osc/OSCCallback.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/RenderLoop.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestro::test {
namespace sync_transport_test {

constexpr int kBlock = 512;
constexpr int kRate = 44100;
constexpr double kAdvance = kBlock * 2.0 / kRate;  // b at 120 BPM
using T = SyncTransport;

// Events come from several threads here, as into the instance's queue.
struct SharedContext : FakeVorbelContext {
    using FakeVorbelContext::FakeVorbelContext;
    void pushEvent(int, const InstanceEvent*) override { posted.fetch_add(1); }
    std::atomic<int> posted{0};
};

struct Rig {
    Rig() : context(kBlock, kRate) { EXPECT_TRUE(m.init(&context, context.getDSPInfo())); }
    ~Rig() { m.setContext(nullptr); }

    // Flags by truth, the others by number.
    void set(std::int32_t id, double value) {
        if (id <= T::EndId || id == T::LoopModeId)
            setParam(m, id, value != 0);
        else
            setParam(m, id, value);
    }
    const SyncInfo& block() {
        m.connectListeners();
        return m.getSourceSyncInfo();
    }
    void osc(const std::string& method, OSCArgument argument) {
        m.handleOSCMessage("/Group/Sync Transport/" + method, {argument});
    }
    static OSCArgument text(const std::string& s) {
        OSCArgument a;
        a.type = OSCArgument::String;
        a.stringValue = s;
        return a;
    }
    static OSCArgument number(float x) {
        OSCArgument a;
        a.type = OSCArgument::Float;
        a.floatValue = x;
        return a;
    }

    SharedContext context;
    T m;
};

// The reader takes positions before the start; the loop points do not.
TEST(SyncTransportTest, LoopPointsBeforeTheStartAreRefusedAndKept) {
    Rig rig;
    double ppq = -1;
    rig.m.setIn("2.1.0", true, ppq);
    ASSERT_EQ(ppq, 4.0);
    for (const char* text : {"0.1.0", "1.1.-1", " -1.1.0", "1.5.0"}) {
        SCOPED_TRACE(text);
        rig.m.setIn(text, true, ppq);
        EXPECT_EQ(ppq, 4.0);
    }
}

TEST(SyncTransportTest, PlayPublishesFromZeroAndAdvancesByTheBlock) {
    Rig rig;
    rig.block();
    EXPECT_STREQ(rig.m.snapshot().current.text, "1.01.000");
    EXPECT_STREQ(rig.m.snapshot().out.text, "129.01.000");
    rig.set(T::PlayId, 1.0);
    const SyncInfo& first = rig.block();
    EXPECT_EQ(first.ppqPos, 0.0);
    EXPECT_TRUE(first.playing);
    EXPECT_TRUE(first.transportChanged);
    for (int k = 1; k < 99; ++k)
        rig.block();
    const SyncInfo& hundredth = rig.block();
    EXPECT_NEAR(hundredth.ppqPos, 99 * kAdvance, 1e-9);
    EXPECT_EQ(hundredth.samplePos, 99.0 * kBlock);
    EXPECT_FALSE(hundredth.transportChanged);
    EXPECT_EQ(hundredth.barStartPos, 0.0);
    // Pause holds the position; playing again goes on from it.
    rig.set(T::PauseId, 1.0);
    EXPECT_NEAR(rig.block().ppqPos, 99 * kAdvance, 1e-9);
    rig.set(T::PauseId, 0.0);
    EXPECT_NEAR(rig.block().ppqPos, 100 * kAdvance, 1e-9);
}

// An hour of blocks whose bar lines fall on block boundaries (a bar of
// 4 x 60 / tempo x rate frames is a whole number of blocks): the block on
// bar m starts exactly on 4 m with the bar line on its first sample, and no
// other block holds a bar line. A position summed block by block drifts off.
TEST(SyncTransportTest, AnHourOfBlocksKeepsTheBarLinesOnTheirSamples) {
    struct Case {
        std::int32_t rate, block;
        double tempo;
        std::int64_t blocksPerBar;
        double seconds;
    };
    const Case cases[] = {{96000, 256, 120.0, 750, 3600}, {48000, 4096, 93.75, 30, 3600}, {44100, 64, 131.25, 1260, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.tempo << " BPM, blocks of " << c.block);
        SharedContext context(c.block, c.rate);
        T m;
        ASSERT_TRUE(m.init(&context, context.getDSPInfo()));
        setParam(m, T::BPMId, c.tempo);
        setParam(m, T::PlayId, true);
        const auto blocks = static_cast<std::int64_t>(c.seconds * c.rate / c.block);
        std::int64_t wrong = 0;
        for (std::int64_t k = 0; k < blocks; ++k) {
            m.connectListeners();
            const SyncInfo& info = m.getSourceSyncInfo();
            const bool onBar = k % c.blocksPerBar == 0;
            const double bar = 4.0 * static_cast<double>(k / c.blocksPerBar);
            const bool right = onBar ? info.ppqPos == bar && info.barStartPos == bar && info.samplesToBarStart == 0
                                     : info.samplesToBarStart >= c.block;
            if (!right && ++wrong <= 3)
                ADD_FAILURE() << "block " << k << ": ppq " << info.ppqPos << ", bar line in "
                              << info.samplesToBarStart;
        }
        EXPECT_EQ(wrong, 0);
        m.setContext(nullptr);
    }
}

// A BPM from a layout, OSC or a host is not held to its range: one outside
// it plays at the nearest end, one not a number at 120, rather than a record
// with a tempo of 0 that no follower can use and a sample position divided
// by it.
// A host's short blocks of changing lengths (a context of 4096 frames):
// each block starts where the frames played so far put it, F / 24000 at
// 120 BPM and 48 kHz, with every bar line (96000 frames) on its sample.
// Advancing by the frames of the block being published put each block
// off by the difference of two lengths, and a bar line passed that way
// made the record invalid, so followers heard a stop.
TEST(SyncTransportTest, ShortBlocksOfChangingLengthsStartWhereTheFramesPlayedPutThem) {
    constexpr std::int32_t kFrames[] = {64, 1, 63, 17, 4096, 5, 100, 4096};
    SharedContext context(4096, 48000);
    T m;
    ASSERT_TRUE(m.init(&context, context.getDSPInfo()));
    setParam(m, T::PlayId, true);
    std::int64_t played = 0, wrong = 0;
    for (std::int64_t k = 0; played < 48000 * 120; ++k) {
        const std::int32_t frames = kFrames[k % std::size(kFrames)];
        context.getDSPInfo()->setBlockFrames(frames);
        m.connectListeners();
        const SyncInfo& info = m.getSourceSyncInfo();
        const std::int64_t toBar = (96000 - played % 96000) % 96000;
        const bool right = info.playing && std::fabs(info.ppqPos - played / 24000.0) < 1e-9 &&
                           info.samplePos == static_cast<double>(played) &&
                           (toBar >= frames || info.samplesToBarStart == toBar);
        if (!right && ++wrong <= 3)
            ADD_FAILURE() << "block " << k << " at frame " << played << ": ppq " << info.ppqPos << ", playing "
                          << info.playing << ", bar line in " << info.samplesToBarStart;
        played += frames;
    }
    EXPECT_EQ(wrong, 0);
    m.setContext(nullptr);
}

// A tempo set between blocks holds from the next block on: the block after
// the change starts where the last block played at the old tempo put it.
// 300 to 60 BPM and back after 25 blocks of 512 at 44.1 kHz.
TEST(SyncTransportTest, ATempoChangeHoldsFromTheNextBlock) {
    for (const auto& [before, after] : {std::pair{300.0, 60.0}, std::pair{60.0, 300.0}}) {
        SCOPED_TRACE(testing::Message() << before << " -> " << after);
        Rig rig;
        rig.set(T::BPMId, before);
        rig.set(T::PlayId, 1.0);
        for (int k = 0; k < 25; ++k)
            rig.block();
        rig.set(T::BPMId, after);
        for (int k = 25; k < 50; ++k) {
            const SyncInfo& info = rig.block();
            const double want = (25 * before + (k - 25) * after) * kBlock / (60.0 * kRate);
            EXPECT_NEAR(info.ppqPos, want, 1e-9) << k;
            EXPECT_EQ(info.tempo, after);
        }
    }
}

// A change of rate between blocks (the host's, or a rate adapter's new
// multiplier around the transport): the first block after it starts where
// the last block played at the old rate put it, the next ones advance by
// their frames at the new rate. 25 blocks of 512 at 44.1 kHz, then 25 more
// in the new context, at 120 BPM. The first block used to count the last
// old block's frames at the new rate: 512 / 88200 s, where 512 / 44100 s
// had passed, so every block after it lay 256 samples of 44.1 kHz early.
TEST(SyncTransportTest, ARateChangeStartsWhereTheBlocksPlayedPutIt) {
    struct Case {
        std::int32_t rate, block;
    };
    for (const Case c : {Case{88200, 1024}, Case{48000, 512}, Case{22050, 256}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        DSPInfo next(c.rate, c.block, 512, 2, 0, false);
        Rig rig;
        rig.set(T::PlayId, 1.0);
        for (int k = 0; k < 25; ++k)
            rig.block();
        rig.m.preDSPInfoChanged();
        ASSERT_TRUE(rig.m.resetDSPInfo(&next));
        for (int k = 25; k < 50; ++k) {
            const SyncInfo& info = rig.block();
            const double seconds = 25.0 * kBlock / kRate + (k - 25.0) * c.block / c.rate;
            EXPECT_NEAR(info.ppqPos, 2.0 * seconds, 1e-9) << k;
            EXPECT_EQ(info.sampleRate, c.rate);
        }
    }
}

TEST(SyncTransportTest, ATempoOutsideTheRangePlaysWithinIt) {
    const struct {
        double bpm, tempo;
    } cases[] = {{0.0, 0.001}, {-30.0, 0.001}, {std::nan(""), 120.0}, {INFINITY, 999.999}, {1e9, 999.999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpm);
        Rig rig;
        rig.set(T::BPMId, c.bpm);
        rig.m.setPosition(2.0);
        rig.set(T::PlayId, 1.0);
        rig.m.setPosition(3.0);
        for (int k = 0; k < 4; ++k) {
            const SyncInfo& info = rig.block();
            EXPECT_TRUE(info.playing) << k;
            EXPECT_EQ(info.tempo, c.tempo) << k;
            EXPECT_TRUE(std::isfinite(info.samplePos)) << k;
            EXPECT_GE(info.ppqPos, 3.0) << k;
        }
    }
}

TEST(SyncTransportTest, LoopsFromTheOutPointKeepingTheOvershoot) {
    Rig rig;
    rig.set(T::InPPQId, 8.0);
    rig.set(T::OutPPQId, 16.0);
    rig.set(T::LoopModeId, 1.0);
    rig.m.setPosition(15.99);
    rig.block();
    rig.set(T::PlayId, 1.0);
    EXPECT_EQ(rig.block().ppqPos, 15.99);
    const SyncInfo& looped = rig.block();
    EXPECT_NEAR(looped.ppqPos, 15.99 + kAdvance - 8.0, 1e-9);
    EXPECT_TRUE(looped.looping);
    EXPECT_EQ(looped.cycleStartPos, 8.0);
    EXPECT_EQ(looped.cycleEndPos, 16.0);
    // Before the in point, the next block jumps to it.
    rig.osc("position_set", Rig::number(2.0f));
    EXPECT_EQ(rig.block().ppqPos, 8.0);
    // Passes after that stay in the loop, each starting over from 8.
    int passes = 0;
    double last = 8.0;
    for (int k = 0; k < 3000; ++k) {
        const double ppq = rig.block().ppqPos;
        ASSERT_TRUE(ppq >= 8.0 && ppq <= 16.0) << k << ": " << ppq;
        passes += ppq < last;
        last = ppq;
    }
    EXPECT_EQ(passes, static_cast<int>((8.0 + 3000 * kAdvance - 16.0) / 8.0) + 1);
}

TEST(SyncTransportTest, ButtonsMoveByBarsAndToThePoints) {
    Rig rig;
    rig.block();
    struct Step {
        std::int32_t button;
        double from, to;
    };
    // Stopped, each takes effect at the next block.
    const Step steps[] = {{T::RewindId, 3.0, 3.0}, {T::RewindId, 9.5, 5.5}, {T::FFId, 9.5, 13.5},
                          {T::HomeId, 9.5, 0.0},   {T::EndId, 9.5, 512.0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.button << " from " << s.from);
        rig.m.setPosition(s.from);
        rig.block();
        rig.set(s.button, 1.0);
        rig.block();
        EXPECT_EQ(rig.m.snapshot().current.getPPQ(), s.to);
        double pressed = 1;
        rig.m.getParameter(s.button)->getValue(pressed);
        EXPECT_EQ(pressed, 0.0);
    }
    rig.m.setPosition(9.5);
    rig.block();
    rig.set(T::RewindId, 1.0);
    rig.block();
    EXPECT_STREQ(rig.m.snapshot().current.text, "2.02.060");
    // While playing, Rewind moves the next block back by one bar.
    rig.set(T::PlayId, 1.0);
    rig.set(T::HomeId, 1.0);
    rig.block();
    rig.set(T::FFId, 1.0);
    EXPECT_EQ(rig.block().ppqPos, 4.0);
}

// Stopped, a move is seen at once, before any block: two presses before a
// block move two bars, and the block then publishes where they led.
TEST(SyncTransportTest, StoppedMovesActAtOnce) {
    Rig rig;
    rig.block();
    const auto now = [&] { return rig.m.snapshot().current.getPPQ(); };
    rig.set(T::FFId, 1.0);
    EXPECT_EQ(now(), 4.0);
    rig.set(T::FFId, 1.0);
    EXPECT_EQ(now(), 8.0);
    rig.set(T::RewindId, 1.0);
    EXPECT_EQ(now(), 4.0);
    EXPECT_EQ(rig.block().ppqPos, 4.0);
    EXPECT_EQ(now(), 4.0);
    rig.set(T::EndId, 1.0);
    EXPECT_STREQ(rig.m.snapshot().current.text, "129.01.000");
    rig.set(T::HomeId, 1.0);
    EXPECT_EQ(now(), 0.0);
    // A position message that moves nothing keeps a move asked for.
    rig.m.setPosition(9.5);
    rig.osc("position_set", Rig::text("no.such.time"));
    EXPECT_EQ(now(), 9.5);
    EXPECT_EQ(rig.block().ppqPos, 9.5);
}

TEST(SyncTransportTest, PlayAndPauseNameTheirButtons) {
    Rig rig;
    EXPECT_EQ(rig.m.getParameter(T::PlayId)->getChoices(), (ChoiceList{"Start", "Stop"}));
    EXPECT_EQ(rig.m.getParameter(T::PauseId)->getChoices(), (ChoiceList{"Pause", "Restart"}));
    // Still switches: a number sets them.
    rig.set(T::PlayId, 1.0);
    EXPECT_TRUE(rig.block().playing);
}

TEST(SyncTransportTest, ANumeratorChangeWhilePlayingWaitsForTheBarLine) {
    Rig rig;
    rig.m.setPosition(5.0);
    rig.block();
    rig.set(T::PlayId, 1.0);
    EXPECT_EQ(rig.block().ppqPos, 5.0);
    rig.set(T::NumeratorId, 2.0);  // 3/4
    const SyncInfo* info = &rig.block();
    while (info->ppqPos < 8.0) {
        EXPECT_EQ(info->numerator, 4);
        info = &rig.block();
    }
    EXPECT_EQ(info->numerator, 3);
    EXPECT_EQ(info->barStartPos, 8.0);
    // Stopped, a change applies at once.
    rig.set(T::PlayId, 0.0);
    rig.set(T::NumeratorId, 5.0);
    EXPECT_EQ(rig.block().numerator, 6);
}

// A numerator or denominator index beyond its list (a stored or linked
// value) keeps the signature in use: the transport plays on in it, where
// it published numerator 0 or denominator 0 and every playing block was
// refused as a stopped default record.
TEST(SyncTransportTest, ASignatureIndexBeyondTheListsKeepsTheSignature) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::int32_t id;
        double index;
    } cases[] = {{T::NumeratorId, 64.0}, {T::NumeratorId, -1.0}, {T::NumeratorId, nan}, {T::DenominatorId, 6.0}};
    for (const bool playing : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.id << " = " << c.index << (playing ? ", playing" : ""));
            Rig rig;
            rig.set(T::NumeratorId, 2.0);  // 3/4
            rig.set(T::PlayId, 1.0);
            rig.block();
            rig.set(c.id, c.index);
            if (!playing) {
                rig.set(T::PlayId, 0.0);
                rig.block();
                rig.set(T::PlayId, 1.0);
            }
            // 601 blocks on, 13.955 quarter notes: four bar lines of 3/4 on.
            const SyncInfo* info = &rig.block();
            for (int k = 0; k < 600; ++k)
                info = &rig.block();
            EXPECT_TRUE(info->playing);
            EXPECT_EQ(info->numerator, 3);
            EXPECT_EQ(info->denominator, 4);
            EXPECT_NEAR(info->ppqPos, 601 * kAdvance, 1e-9);
            EXPECT_EQ(info->barStartPos, 12.0);
        }
}

TEST(SyncTransportTest, OSCMethodsAndTheInBeforeOutRule) {
    Rig rig;
    rig.block();
    std::vector<std::string> names;
    rig.m.getOSCMethods(names);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"in_set", "out_set", "position_set"}));
    std::string help;
    EXPECT_TRUE(rig.m.getOSCMethodHelp("position_set", help));
    EXPECT_EQ(help, "Set the current position:\n in float or musical time as string [float|string]");

    rig.osc("in_set", Rig::text("5.1.0"));
    rig.block();
    EXPECT_EQ(rig.m.snapshot().in.getPPQ(), 16.0);
    EXPECT_TRUE(rig.m.takeDisplayChanged());
    rig.osc("in_set", Rig::text("5.5.0"));  // refused, logged
    rig.block();
    EXPECT_EQ(rig.m.snapshot().in.getPPQ(), 16.0);

    rig.osc("in_set", Rig::number(8.0f));
    rig.osc("out_set", Rig::number(2.0f));
    rig.block();
    EXPECT_EQ(rig.m.snapshot().out.getPPQ(), 2.0);
    EXPECT_EQ(rig.m.snapshot().in.getPPQ(), 1.0);

    rig.osc("in_set", Rig::number(600.0f));
    rig.block();
    EXPECT_EQ(rig.m.snapshot().in.getPPQ(), 600.0);
    EXPECT_EQ(rig.m.snapshot().out.getPPQ(), 601.0);
    double out = 0;
    rig.m.getParameter(T::OutPPQId)->getValue(out);
    EXPECT_EQ(out, 601.0);

    rig.osc("position_set", Rig::text("3.2.060"));
    rig.block();
    EXPECT_EQ(rig.m.snapshot().current.getPPQ(), 9.5);
    // Not a number, negative: no move.
    rig.osc("position_set", Rig::number(std::nanf("")));
    rig.osc("position_set", Rig::number(-3.0f));
    rig.block();
    EXPECT_EQ(rig.m.snapshot().current.getPPQ(), 9.5);
}

// The panel's side while blocks run: once it takes the display-changed flag
// of a signature change made while stopped, the copy it reads holds that
// signature (the flag was raised before the block published the copy).
TEST(SyncTransportTest, TheDisplayFlagOfASignatureComesWithItsCopy) {
    Rig rig;
    rig.block();
    test::RenderLoop render([&] { rig.m.connectListeners(); });
    std::int32_t stale = 0;
    // A quarter of a second at most: on one core each round takes a time slice.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (int round = 0; round < 400 && std::chrono::steady_clock::now() < until; ++round) {
        const double index = 2.0 + round % 2;  // 3/4 and 4/4 by turns
        rig.set(T::NumeratorId, index);
        while (!rig.m.takeDisplayChanged())
            std::this_thread::yield();
        if (rig.m.snapshot().current.numerator != static_cast<std::int32_t>(index) + 1)
            ++stale;
    }
    EXPECT_EQ(stale, 0);
}

TEST(SyncTransportTest, OtherThreadsNeverHoldTheBlocksUp) {
    // Parameters, OSC and the panel each on a thread of their own while
    // blocks run; every published record stays consistent. Under
    // ThreadSanitizer this also shows that they share nothing unguarded.
    Rig rig;
    rig.set(T::PlayId, 1.0);
    rig.set(T::LoopModeId, 1.0);
    std::atomic<bool> done{false};
    const auto until = [&](auto body) {
        return std::thread([&, body] {
            for (int i = 0; !done.load(); ++i)
                body(i);
        });
    };
    std::thread parameters = until([&](int i) {
        rig.set(T::BPMId, 60.0 + i % 100);
        rig.set(i % 2 ? T::FFId : T::RewindId, 1.0);
        rig.set(i % 3 ? T::HomeId : T::EndId, 1.0);
        rig.set(T::NumeratorId, i % 7);
        rig.set(T::PauseId, i % 5 == 0 ? 1.0 : 0.0);
    });
    std::thread osc = until([&](int i) {
        rig.osc("in_set", Rig::number(static_cast<float>(i % 7)));
        rig.osc("out_set", Rig::number(static_cast<float>(8 + i % 5)));
        rig.osc("position_set", i % 2 ? Rig::number(static_cast<float>(i % 11)) : Rig::text("2.1.0"));
    });
    std::thread panel = until([&](int i) {
        const SyncTransport::Snapshot seen = rig.m.snapshot();
        (void)seen;
        (void)rig.m.hasPendingMove();
        (void)rig.m.takeDisplayChanged();
        rig.m.setPosition(i % 13);
        double ppq = 0;
        rig.m.setIn(i % 2 ? "1.2.0" : "3", i % 2 == 1, ppq);
    });
    for (int k = 0; k < 20000; ++k) {
        const SyncInfo& info = rig.block();
        ASSERT_LE(info.barStartPos, info.ppqPos) << k;
        ASSERT_LE(info.ppqPos, info.barStartPos + info.barLength + 1e-9) << k;
    }
    done.store(true);
    for (std::thread* t : {&parameters, &osc, &panel})
        t->join();
}

// The in-before-out rule moves both points: every block takes both from
// one change, never the in point past the out point.
TEST(SyncTransportTest, NoBlockSeesTheLoopPointsCross) {
    Rig rig;
    rig.set(T::LoopModeId, 1.0);
    std::atomic<bool> done{false};
    std::thread osc([&] {
        while (!done.load()) {
            rig.osc("in_set", Rig::number(8.0f));
            rig.osc("out_set", Rig::number(2.0f));    // the in point moves to 1
            rig.osc("in_set", Rig::number(600.0f));   // the out point moves to 601
        }
    });
    int crossed = 0;
    for (int k = 0; k < 100000; ++k) {
        const SyncInfo& info = rig.block();
        if (info.cycleStartPos > info.cycleEndPos && crossed++ == 0)
            ADD_FAILURE() << "block " << k << ": in " << info.cycleStartPos << ", out " << info.cycleEndPos;
    }
    done.store(true);
    osc.join();
    EXPECT_EQ(crossed, 0);
}

TEST(SyncTransportTest, NoAllocationWhilePlaying) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Rig rig;
    rig.set(T::PlayId, 1.0);
    rig.set(T::LoopModeId, 1.0);
    rig.set(T::OutPPQId, 4.0);
    rig.block();
    AllocationCounter counter;
    for (int k = 0; k < 500; ++k)
        rig.block();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace sync_transport_test
} // namespace kestro::test
