// The MIDI loop buffers: what Capture stores plays back on the frames the
// window arithmetic gives (speed 1, 2, 0.5 and 0.001), notes held at a wrap
// end there, clear, the synced twin's transport, a store busy saving, a
// switch of mode inside a block, out-of-range values, and the OSC file name
// passing the remote path check.

#include "engine/media/MIDIFile.h"
#include "engine/media/MediaPool.h"
#include "engine/osc/OSCCallback.h"
#include "modules/midiseq/MIDIBuffer.h"
#include "modules/midiseq/MIDISyncedBuffer.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/SoxMediaPool.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/modules/midiseq/MidiseqRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

namespace kestro::test {
namespace midi_buffer_test {

using namespace midiseq;
using B = MIDIBuffer;

// A buffer of 1000 ms (44100 samples) in Capture.
struct Capturing : ModuleRun<B> {
    Capturing() {
        m.set(B::kPlainIds.length, 1000.0);
        m.set(B::kPlainIds.mode, B::Capture);
    }
};

TEST(MIDIBufferTest, CaptureReplaysEveryLoopAndEndsHeldNotesAtTheWrap) {
    Capturing r;
    EXPECT_EQ(r.m.lengthSamples(), 44100u);
    // A controller passes through at 300 and is stored there; a note on
    // channel 5 without its off is held from the store until the wrap.
    const std::vector<Sent> out = r.until(3 * 44100 + 1000, {{300, Msg{0xB0, 7, 9, 0}}, {1000, Msg{0x94, 64, 90, 0}}});
    std::vector<Sent> expected = {{0xB0, 7, 9, 300}, {0xB0, 7, 9, 300}, {0x94, 64, 90, 1000}, {0x94, 64, 90, 1000}};
    for (std::int64_t pass = 1; pass <= 3; ++pass) {
        expected.push_back({0x94, 64, 0, pass * 44100});
        expected.push_back({0xB0, 7, 9, pass * 44100 + 300});
        expected.push_back({0x94, 64, 90, pass * 44100 + 1000});
    }
    EXPECT_EQ(out, expected);
}

// An event captured on the loop end's own sample (offset 68 of the block
// from 44032) is the next pass's first: stored at the loop start, it plays
// there every pass, not never.
TEST(MIDIBufferTest, AnEventOnTheLoopEndIsStoredAtTheLoopStart) {
    Capturing r;
    const std::vector<Sent> out = r.until(3 * 44100 + 1000, {{44100, Msg{0xB0, 7, 9, 0}}});
    const std::vector<Sent> expected = {
        {0xB0, 7, 9, 44100}, {0xB0, 7, 9, 44100}, {0xB0, 7, 9, 2 * 44100}, {0xB0, 7, 9, 3 * 44100}};
    EXPECT_EQ(out, expected);
}

TEST(MIDIBufferTest, PlaybackSpeedScalesTheDistanceFromTheWindowStart) {
    const struct {
        double speed;
        std::int64_t key;  // stored place
        std::int64_t frame; // frame after the switch to Playback
    } cases[] = {{2.0, 3001, 1500}, {2.0, 20000, 10000}, {0.5, 3001, 6002}, {0.5, 300, 600},
                 // 0.512 samples a block: key 10 is in the window of the block
                 // after 21, floor(21 x 0.512) = 10, floor(22 x 0.512) = 11.
                 {0.001, 10, 21 * 512}};
    for (const auto& c : cases) {
        Capturing r;
        r.until(44032, {{c.key, Msg{0xB0, 1, 2, 0}}});
        r.m.set(B::kPlainIds.speed, c.speed);
        r.m.set(B::kPlainIds.mode, B::Playback);  // from the loop start
        const std::int64_t switched = r.now;
        const std::vector<Sent> out = r.until(switched + 12000);
        ASSERT_FALSE(out.empty()) << c.speed;
        EXPECT_EQ(out.front(), (Sent{0xB0, 1, 2, switched + c.frame})) << c.speed << " " << c.key;
    }
}

TEST(MIDIBufferTest, LoopPointsInEitherOrderAndLengthsFromTheRate) {
    ModuleRun<B> r;
    r.m.changeContext(kBlock, 48000);
    r.m.set(B::kPlainIds.length, 1500.0);
    EXPECT_EQ(r.m.lengthSamples(), 72000u);
    r.m.set(B::kPlainIds.loopIn, 75.0);
    r.m.set(B::kPlainIds.loopOut, 25.0);
    EXPECT_EQ(r.m.loopStart(), 18000u);
    EXPECT_EQ(r.m.loopEnd(), 54000u);
    // Values a layout or OSC may store out of range are kept in it.
    for (auto [id, v] : {std::pair{B::kPlainIds.length, 1e12}, std::pair{B::kPlainIds.loopOut, -4.0}}) {
        Parameter* p = r.m.getParameter(id);
        p->setValue(v);
        r.m.parameterChanged(id, p);
    }
    EXPECT_EQ(r.m.lengthSamples(), 300000u * 48u);
    EXPECT_EQ(r.m.loopStart(), 0u);
    EXPECT_EQ(r.m.loopEnd(), static_cast<std::uint64_t>(0.75 * 300000 * 48));
}

TEST(MIDIBufferTest, ZeroSpeedFromALayoutIsKeptInRange) {
    Capturing r;
    r.until(2048, {{100, Msg{0xB0, 1, 2, 0}}});
    Parameter* speed = r.m.getParameter(B::kPlainIds.speed);
    speed->setValue(0.0);
    r.m.parameterChanged(B::kPlainIds.speed, speed);
    r.m.set(B::kPlainIds.mode, B::Playback);
    r.until(r.now + 4 * kBlock);  // neither stops nor divides by zero
    SUCCEED();
}

TEST(MIDIBufferTest, ClearEndsHeldNotesAndEmptiesTheStore) {
    Capturing r;
    r.until(2048, {{100, Msg{0x91, 60, 90, 0}}});
    EXPECT_EQ(r.m.stored(), 1u);
    r.m.set(B::kPlainIds.clear, 1.0);
    const std::vector<Sent> out = r.until(r.now + 44100);
    EXPECT_EQ(out, (std::vector<Sent>{{0x91, 60, 0, 2048}}));
    EXPECT_EQ(r.m.stored(), 0u);
    EXPECT_EQ(r.m.get(B::kPlainIds.clear), 0.0);
}

TEST(MIDISyncedBufferTest, SilentWhileStoppedAndRestartsAtItsLoopStart) {
    using S = MIDISyncedBuffer;
    bool playing = true;
    ModuleRun<S> r;
    r.follow([&](std::int64_t k) { return ModuleRun<S>::Host{static_cast<double>(k) * kBlock / kQuarter, playing}; });
    r.m.set(S::kSyncedIds.length, 2.0);  // two quarter notes: 44100 frames at 120
    r.m.set(S::kSyncedIds.mode, S::Capture);
    // Captured at 1000 (0.04535 quarter notes) and held from the store.
    std::vector<Sent> out = r.until(20 * kBlock, {{1000, Msg{0x90, 60, 90, 0}}});
    EXPECT_EQ(out.size(), 2u);
    // Stopped: nothing, not even what arrives; the held note ends once.
    playing = false;
    out = r.until(r.now + 4 * kBlock, {{r.now + 10, Msg{0x90, 61, 90, 0}}});
    EXPECT_EQ(out, (std::vector<Sent>{{0x90, 60, 0, 20 * kBlock}}));
    // Started again: from the loop start, so the stored note comes 1000
    // frames (to within the line's rounding) after the restart.
    playing = true;
    const std::int64_t restart = r.now;
    out = r.until(r.now + 4 * kBlock);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(static_cast<double>(out[0].frame - restart), 1000.0, 1.0);
}

// A note sent through while the source plays still ends when its note off
// comes after the source stopped: Bypass and Capture pass the input's note
// offs (not its other events) through while stopped, Playback nothing.
TEST(MIDISyncedBufferTest, AStoppedSourceStillPassesTheNoteOffsOfTheInput) {
    using S = MIDISyncedBuffer;
    const struct {
        const char* what;
        std::int32_t mode;
        std::vector<Sent> stopped;  // what the stopped blocks send
    } cases[] = {
        {"Bypass", S::Bypass, {{0x80, 60, 0, 20 * kBlock + 10}, {0x90, 62, 0, 20 * kBlock + 30}}},
        // The note played from the store ends as before, at the stop.
        {"Capture", S::Capture,
         {{0x90, 60, 0, 20 * kBlock}, {0x80, 60, 0, 20 * kBlock + 10}, {0x90, 62, 0, 20 * kBlock + 30}}},
        {"Playback", S::Playback, {}},
    };
    for (const auto& c : cases) {
        bool playing = true;
        ModuleRun<S> r;
        r.follow([&](std::int64_t k) { return ModuleRun<S>::Host{static_cast<double>(k) * kBlock / kQuarter, playing}; });
        r.m.set(S::kSyncedIds.length, 2.0);
        r.m.set(S::kSyncedIds.mode, c.mode);
        r.until(20 * kBlock, {{1000, Msg{0x90, 60, 90, 0}}});
        playing = false;
        const std::multimap<std::int64_t, Msg> in = {{r.now + 10, Msg{0x80, 60, 0, 0}},
                                                     {r.now + 20, Msg{0xB0, 64, 0, 0}},
                                                     {r.now + 30, Msg{0x90, 62, 0, 0}},
                                                     {r.now + 40, Msg{0x90, 63, 90, 0}}};
        EXPECT_EQ(r.until(r.now + 4 * kBlock, in), c.stopped) << c.what;
    }
}

TEST(MIDISyncedBufferTest, WithoutASourceRunsAt120) {
    using S = MIDISyncedBuffer;
    ModuleRun<S> r;
    r.m.set(S::kSyncedIds.length, 1.0);
    r.m.set(S::kSyncedIds.mode, S::Capture);
    const std::vector<Sent> out = r.until(2 * kQuarter + 1000, {{700, Msg{0xB0, 1, 1, 0}}});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NEAR(static_cast<double>(out[2].frame), kQuarter + 700.0, 1.0);
    EXPECT_NEAR(static_cast<double>(out[3].frame), 2 * kQuarter + 700.0, 1.0);
}

// Each turn of the loop replays a captured event on the frame it falls on,
// f + n L for a turn of L frames: a quarter note (22050 frames at 120 and
// 44.1 kHz), and 0.33 .. 1 of one, 14773.5 frames, whose wraps fall between
// samples. Each event passes through, plays from the store in its own block
// (both on f), then comes once a turn.
TEST(MIDISyncedBufferTest, EveryTurnReplaysOnTheFrameItWasCaptured) {
    using S = MIDISyncedBuffer;
    const struct {
        const char* what;
        double loopIn;
        std::int64_t num, den;  // the turn, num / den frames
    } cases[] = {{"a quarter note", 0.0, 22050, 1}, {"from 0.33", 33.0, 29547, 2}};
    const std::vector<std::int64_t> frames = {0, 1, 34, 700, 4095, 9001, 14000};
    constexpr std::int64_t kTurns = 5;
    for (const auto& c : cases) {
        ModuleRun<S> r;
        r.m.set(S::kSyncedIds.length, 1.0);
        r.m.set(S::kSyncedIds.loopIn, c.loopIn);
        r.m.set(S::kSyncedIds.mode, S::Capture);
        std::multimap<std::int64_t, Msg> in;
        for (std::size_t i = 0; i < frames.size(); ++i)
            in.insert({frames[i], Msg{0xB0, static_cast<std::uint8_t>(i), 1, 0}});
        const std::int64_t end = kTurns * c.num / c.den + frames.back() + 1;
        std::map<std::uint8_t, std::vector<std::int64_t>> got, want;
        for (const Sent& s : r.until(end, in))
            got[s.data1].push_back(s.frame);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const std::int64_t f = frames[i];
            want[static_cast<std::uint8_t>(i)] = {f, f};
            for (std::int64_t n = 1; n <= kTurns && f + n * c.num / c.den < r.now; ++n)
                want[static_cast<std::uint8_t>(i)].push_back((f * c.den + n * c.num) / c.den);
        }
        EXPECT_EQ(got, want) << c.what;
    }
}

// Turns of a whole number of frames (a quarter note at 120 and 48 kHz,
// 24000 frames) in blocks that end on the loop end (64, 500), or that do
// not (7), or of one frame: each replay lands on its capture frame plus
// whole turns, minutes in; none a sample early at a wrap, none drifting.
TEST(MIDISyncedBufferTest, ReplaysKeepTheirFramesForMinutesAtEveryBlockSize) {
    using S = MIDISyncedBuffer;
    constexpr std::int64_t kTurn = 24000;
    constexpr std::int64_t kTurns = 60;
    const std::vector<std::int64_t> captured = {0, 1, 12000, 23999};
    for (const std::int32_t block : {1, 7, 64, 500}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        MIDIDriven<S> m;
        m.changeContext(512, 48000);
        m.setBlockFrames(block);
        m.set(S::kSyncedIds.length, 1.0);
        m.set(S::kSyncedIds.mode, S::Capture);
        std::map<std::uint8_t, std::vector<std::int64_t>> got, want;
        std::int64_t now = 0;
        for (; now < kTurns * kTurn; now += block) {
            std::vector<Msg> in;
            for (std::size_t i = 0; i < captured.size(); ++i)
                if (captured[i] >= now && captured[i] < now + block)
                    in.push_back(Msg{0xB0, static_cast<std::uint8_t>(i), 1,
                                     static_cast<std::int32_t>(captured[i] - now)});
            m.run(in);
            for (const MIDIEvent& e : m.out())
                got[e.data1].push_back(now + e.offset);
        }
        for (std::size_t i = 0; i < captured.size(); ++i) {
            std::vector<std::int64_t>& frames = want[static_cast<std::uint8_t>(i)];
            frames = {captured[i]};  // passed through
            for (std::int64_t turn = 0; captured[i] + turn * kTurn < now; ++turn)
                frames.push_back(captured[i] + turn * kTurn);
        }
        EXPECT_EQ(got, want);
    }
}

// A new length moves both loop points: every block takes both from one
// length, so none starts past its loop end and sends events outside its
// frames. The store holds a controller every block of the long loop (1000
// ms, looping over its second half); the control thread flips the length
// between it and one a tenth as long.
TEST(MIDIBufferTest, NoBlockTakesTheLoopPointsOfTwoLengths) {
    Capturing r;
    r.m.set(B::kPlainIds.loopIn, 50.0);
    std::multimap<std::int64_t, Msg> in;
    for (std::int64_t f = 0; f < 2 * 44100; f += kBlock)
        in.emplace(f, Msg{0xB0, 1, 2, 0});
    r.until(2 * 44100, in);
    r.m.set(B::kPlainIds.mode, B::Playback);
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int k = 0; !done.load(std::memory_order_relaxed); ++k)
            r.m.set(B::kPlainIds.length, k % 2 ? 1000.0 : 100.0);
    });
    int outside = 0;
    for (int k = 0; k < 4000000; ++k) {
        r.m.run(std::vector<Msg>{});
        for (const MIDIEvent& e : r.m.out())
            if (e.offset < 0 || e.offset >= kBlock) {
                if (outside++ == 0)
                    ADD_FAILURE() << "block " << k << ": an event at offset " << e.offset;
                break;
            }
    }
    done.store(true);
    control.join();
    EXPECT_EQ(outside, 0);
}

// The store held by the save step: the block stores and plays nothing, but
// Bypass and Capture still pass a note off through to what follows.
template <class M>
struct StoreHeld : M {
    MutexOLD& store() { return this->storeMutex_; }
};

template <class M>
void expectBusyStorePassesThrough(const MIDIBufferIds& ids) {
    const struct {
        std::int32_t mode;
        std::vector<Msg> out;
    } cases[] = {{M::Bypass, {{0x80, 60, 0, 7}}}, {M::Capture, {{0x80, 60, 0, 7}}}, {M::Playback, {}}};
    for (const auto& c : cases) {
        MIDIDriven<StoreHeld<M>> m;
        m.set(ids.mode, c.mode);
        ASSERT_TRUE(m.store().lock());
        m.run(std::vector<Msg>{{0x80, 60, 0, 7}});
        m.store().unlock();
        EXPECT_EQ(m.outMsgs(), c.out) << "mode " << c.mode;
        EXPECT_EQ(m.stored(), 0u) << "mode " << c.mode;
    }
}

TEST(MIDIBufferTest, ABusyStoreStillPassesTheInputThrough) {
    {
        SCOPED_TRACE("MIDI Buffer");
        expectBusyStorePassesThrough<MIDIBuffer>(B::kPlainIds);
    }
    {
        SCOPED_TRACE("MIDI Synced Buffer");
        expectBusyStorePassesThrough<MIDISyncedBuffer>(B::kSyncedIds);
    }
}

// A switch to Capture or Playback from the editor while blocks run starts
// the loop at its start by the first block to begin after it, in both
// buffers: the block under way when it lands must not write its own
// position back. The render loop notes the last block that ends one block
// past the loop start (a restart, or a wrap of the loop, in at 50 %) and
// stops after the first block it begins having read a flag raised after the
// switch. A count of blocks read after the switch would not do: the switch
// need not yet be visible to the block that count says begins after it.
template <class M>
void expectModeSwitchesRestartTheLoop(const MIDIBufferIds& ids, double length, double blockAdvance) {
    int missed = 0;
    for (int trial = 0; trial < 40; ++trial) {
        ModuleRun<M> r;
        r.m.set(ids.length, length);
        r.m.set(ids.loopIn, 50.0);
        const bool toCapture = trial % 2 == 0;
        r.m.set(ids.mode, toCapture ? M::Playback : M::Capture);
        for (int k = 0; k < 4; ++k)
            r.m.run(std::vector<Msg>{});
        const double restarted = r.m.loopStart() + blockAdvance;
        std::atomic<int> blocks{0};
        std::atomic<bool> switched{false};
        int lastAtStart = 0;
        std::thread render([&] {
            for (int k = 1;; ++k) {
                const bool after = switched.load(std::memory_order_acquire);
                r.m.run(std::vector<Msg>{});
                if (std::fabs(static_cast<double>(r.m.position()) - restarted) < blockAdvance / 2)
                    lastAtStart = k;
                blocks.store(k);
                if (after)
                    return;
            }
        });
        while (blocks.load() < 2)
            std::this_thread::yield();
        const int before = blocks.load();
        r.m.set(ids.mode, toCapture ? M::Capture : M::Playback);
        switched.store(true, std::memory_order_release);
        render.join();
        // Blocks up to before ended before the switch; the last one began after it.
        if (lastAtStart <= before)
            ++missed;
    }
    EXPECT_EQ(missed, 0);
}

TEST(MIDIBufferTest, ModeSwitchWhileRunningRestartsAtTheLoopStart) {
    {
        SCOPED_TRACE("MIDI Buffer");
        expectModeSwitchesRestartTheLoop<MIDIBuffer>(B::kPlainIds, 300000.0, kBlock);
    }
    {
        SCOPED_TRACE("MIDI Synced Buffer");
        // At 120 BPM without a source a block is 512 / 22050 quarter notes.
        expectModeSwitchesRestartTheLoop<MIDISyncedBuffer>(B::kSyncedIds, 100000.0,
                                                           static_cast<double>(kBlock) / kQuarter);
    }
}

// A block split where a switch can land in it: after it took its mode and
// restart, before it ran on them.
template <class M>
struct SplitBlock : M {
    auto take() { return this->takeBlockState(); }
    template <class State>
    void runOn(const State& state, const std::vector<Msg>& in) {
        this->midiIn[0] = midiEvents(in);
        this->midiOut[0].clear();
        this->runBlock(state);
    }
};

// A switch between Playback and Capture lands in a block, either before the
// block took its mode (the block restarts at the loop start in the new
// mode) or after (the whole block runs in the old mode from where it was,
// and the next one restarts in the new mode): never the new mode from the
// old position, which in Capture stores the input there. Four empty blocks
// first, so the old position is four blocks on; a note at offset 7 in the
// split block passes through and plays from the store (twice out) only in
// Capture.
template <class M>
void expectASwitchInsideABlockKeepsItsModeAndPosition(const MIDIBufferIds& ids, double length, double blockAdvance) {
    const struct {
        const char* what;
        std::int32_t from, to;
        bool landsAfterTheTake;
        std::int32_t blockMode;  // the split block's
        double blockEnd, nextEnd;  // the position after it and after the next, in blocks
    } cases[] = {
        {"to Capture, after the take", M::Playback, M::Capture, true, M::Playback, 5, 1},
        {"to Capture, before the take", M::Playback, M::Capture, false, M::Capture, 1, 2},
        {"to Playback, after the take", M::Capture, M::Playback, true, M::Capture, 5, 1},
        {"to Playback, before the take", M::Capture, M::Playback, false, M::Playback, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleRun<SplitBlock<M>> r;
        r.m.set(ids.length, length);
        r.m.set(ids.mode, c.from);
        for (int k = 0; k < 4; ++k)
            r.m.run(std::vector<Msg>{});
        ASSERT_NEAR(r.m.position(), 4 * blockAdvance, 1e-9);
        if (!c.landsAfterTheTake)
            r.m.set(ids.mode, c.to);
        const auto state = r.m.take();
        if (c.landsAfterTheTake)
            r.m.set(ids.mode, c.to);
        r.m.runOn(state, {{0x90, 60, 90, 7}});
        const bool captured = c.blockMode == M::Capture;
        EXPECT_EQ(r.m.out().size(), captured ? 2u : 0u);
        EXPECT_EQ(r.m.stored(), captured ? 1u : 0u);
        EXPECT_NEAR(r.m.position(), c.blockEnd * blockAdvance, 1e-9);
        r.m.run(std::vector<Msg>{});
        EXPECT_NEAR(r.m.position(), c.nextEnd * blockAdvance, 1e-9);
    }
}

TEST(MIDIBufferTest, ASwitchInsideABlockKeepsTheBlocksModeAndPosition) {
    {
        SCOPED_TRACE("MIDI Buffer");
        expectASwitchInsideABlockKeepsItsModeAndPosition<MIDIBuffer>(B::kPlainIds, 1000.0, kBlock);
    }
    {
        SCOPED_TRACE("MIDI Synced Buffer");
        expectASwitchInsideABlockKeepsItsModeAndPosition<MIDISyncedBuffer>(B::kSyncedIds, 2.0,
                                                                            static_cast<double>(kBlock) / kQuarter);
    }
}

// "filename_set" from OSC: a path inside the user's product tree is taken,
// one outside it is refused, a number is ignored; "Save" follows "File".
TEST(MIDIBufferTest, OSCFileNamePassesTheRemotePathCheck) {
    TempFolder dir;
    ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
    std::filesystem::create_directories(dir / "data/Kestro/Vorbel");
    MIDIDriven<B> m;
    const auto send = [&](OSCArgument argument) {
        m.handleOSCMessage("/vorbel/MIDI Buffer_1/filename_set", {argument});
        std::string text;
        m.getParameter(B::kPlainIds.file)->getValueAsString(text);
        return text;
    };
    OSCArgument number;
    number.type = OSCArgument::Float;
    number.floatValue = 3.0f;
    EXPECT_EQ(send(number), "");
    OSCArgument outside;
    outside.type = OSCArgument::String;
    outside.stringValue = dir / "elsewhere/take.mid";
    EXPECT_EQ(send(outside), "");
    EXPECT_FALSE(m.getParameter(B::kPlainIds.save)->isEditable());
    OSCArgument inside = outside;
    inside.stringValue = dir / "data/Kestro/Vorbel/take.mid";
    EXPECT_EQ(send(inside), inside.stringValue);
    EXPECT_TRUE(m.getParameter(B::kPlainIds.save)->isEditable());
}

// A take saved again under the name of one the pool holds (no new file
// per record): the pool's copy becomes the new take, while an ordinary
// load of that name still finds it there already.
TEST(MIDIBufferTest, ATakeSavedOverAPooledOneReplacesThePoolsCopy) {
    SoxMediaPool pool;
    TempFolder dir;
    const std::string path = dir / "take.mid";
    Capturing r;
    // The notes-on of the pool's copy of the take after saving it.
    const auto saveTake = [&] {
        Parameter* file = r.m.getParameter(B::kPlainIds.file);
        r.m.setParameter(file, path);
        r.m.fireParameterUpdate(file, true);
        r.m.set(B::kPlainIds.save, 1.0);
        r.m.onNonGuiIdle();
        std::vector<std::int64_t> notes;
        if (const MIDIFile* taken = MediaPool::instance().findMIDI(path))
            for (const auto& [at, event] : taken->mergedTrack.events)
                if (const auto* note = dynamic_cast<const Kmds_note*>(event); note && note->isOn)
                    notes.push_back(note->note);
        return notes;
    };
    r.until(4096, {{300, Msg{0x90, 60, 100, 0}}, {1300, Msg{0x80, 60, 0, 0}}});
    EXPECT_EQ(saveTake(), std::vector<std::int64_t>{60});
    r.until(8192, {{5000, Msg{0x90, 62, 100, 0}}, {6000, Msg{0x80, 62, 0, 0}}});
    EXPECT_EQ(saveTake(), (std::vector<std::int64_t>{60, 62}));
    EXPECT_EQ(MediaPool::instance().internalizeIEEE(path), MediaPool::kAlreadyInPool);
}

TEST(MIDIBufferTest, BurstsAreStoredAndPlayedWithoutAllocating) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable under a sanitizer";
    MIDIDriven<B> plain;
    MIDIDriven<MIDISyncedBuffer> synced;
    plain.set(B::kPlainIds.mode, B::Capture);
    synced.set(MIDISyncedBuffer::kSyncedIds.mode, B::Capture);
    std::vector<MIDIEvent> burst;
    for (int i = 0; i < 1000; ++i)
        burst.push_back(midiEvent(static_cast<std::uint8_t>(0x90 | (i % 16)), static_cast<std::uint8_t>(i % 128),
                                  static_cast<std::uint8_t>(i % 2 ? 0 : 64), i % 64));
    plain.input() = burst;
    synced.input() = burst;
    AllocationCounter counter;
    for (int block = 0; block < 20; ++block) {
        plain.runHeld();
        synced.runHeld();
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace midi_buffer_test
} // namespace kestro::test
