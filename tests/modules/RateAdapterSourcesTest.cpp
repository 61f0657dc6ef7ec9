// MIDI sources inside a rate-mode DSP adapter in short host blocks keep to
// the inner samples that run: a host block that runs none of them (blocks
// of 1 at half the rate) moves no position and sends nothing, and MIDI To
// Sync reads its MIDI with each inner block, so notes land on the inner
// sample of their time and a published position counts only the inner
// samples run.

#include "engine/clock/ClockListener.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/media/MediaPool.h"
#include "engine/module/MIDIEvent.h"
#include "engine/poly/DSPAdapter.h"
#include "modules/midiseq/MIDIFileLooper.h"
#include "modules/midiseq/MIDIFilePlayer.h"
#include "modules/stepseq/MIDIStepSequencer.h"
#include "modules/sync/MIDIToSync.h"

#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/modules/midiseq/CsvMIDIPool.h"
#include "tests/modules/midiseq/TempoMapFrames.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro::test {
namespace rate_adapter_sources_test {

// A context of 128 frames at 48 kHz, 120 BPM: a quarter note is 24000 outer
// samples, a 32nd-note step 3000. The runs end past bar 2 (outer 96000),
// before a looped file of 2000 ticks starts again (outer 100000).
constexpr std::int32_t kContext = 128;
constexpr std::int32_t kRate = 48000;
constexpr std::uint64_t kEnd = 96048;

struct Case {
    double multiplier;
    std::int32_t frames;  // of each host block
};

// floor(t x m) at the two rates, in integers.
std::uint64_t innerSample(std::uint64_t t, double m) { return m > 1.0 ? t * 2 : t / 2; }

// Inside: notes the inner sample of each note on it is sent.
class NoteOnTimes : public ProbeModule {
public:
    NoteOnTimes() : ProbeModule(PortCounts{.midiIn = 1, .midiOut = 1}) { times.reserve(64); }
    void render() override {
        for (const MIDIEvent& e : midiInput(0))
            if ((e.status & 0xF0) == 0x90 && e.data2 > 0)
                times.push_back(getCurrentTime() + static_cast<std::uint64_t>(e.offset));
        midiOutput(0) = midiInput(0);
    }
    std::vector<std::uint64_t> times;
};

// Sets a choice as a window does: the value, then the update.
void choose(Vorbel& module, std::int32_t id, const std::string& name) {
    Parameter* p = module.getParameter(id);
    ASSERT_NE(p, nullptr) << id;
    module.setParameter(p, name);
    module.fireParameterUpdate(p, true);
}

// Outside: MIDI Start at outer sample 0, then a timing clock every 1000
// (24 a quarter note at 120 BPM) within the first bar: 95 clocks, short of
// the 96 at which MIDI To Sync snaps its position to their count.
class StartAndClocks : public ProbeModule {
public:
    StartAndClocks() : ProbeModule(PortCounts{.midiOut = 1}) {}
    void render() override {
        midiOutput(0).clear();
        const std::uint64_t start = getCurrentTime();
        for (std::int32_t i = 0; i < block(); ++i) {
            const std::uint64_t t = start + static_cast<std::uint64_t>(i);
            if (t == 0)
                midiOutput(0).push_back(makeMIDIEvent(0xFA, 0, 0, i));
            else if (t % 1000 == 0 && t < 96000)
                midiOutput(0).push_back(makeMIDIEvent(0xF8, 0, 0, i));
        }
    }
};

class RateAdapterSourcesTest : public ::testing::TestWithParam<Case> {
protected:
    RateAdapterSourcesTest() { fresh(); }

    // An empty top group and the group to adapt, holding the note on probe
    // that feeds its output.
    void fresh() {
        top = makeGroup(context, nullptr);
        group_ = makeGroup(context, nullptr, PortCounts{.midiIn = 1, .midiOut = 1});
        through = addModule<NoteOnTimes>(*group_, context);
        EXPECT_TRUE(group_->linkVorbels(cable(*through, 0, *group_, 0), true));
    }
    // The group holds source, whose MIDI out (if any) reaches the group's
    // output through the note on probe, and whose MIDI in (if any) is the
    // group's input; a rate adapter at the case's multiplier runs it.
    template <class T, class... Args>
    T* addSource(Args&&... args) {
        auto* source = addModule<T>(*group_, context, std::forward<Args>(args)...);
        if (!source->getChannels(DirectionOutput).empty()) {
            EXPECT_TRUE(group_->linkVorbels(cable(*source, 0, *through, 0), true));
        }
        if (!source->getChannels(DirectionInput).empty()) {
            EXPECT_TRUE(group_->linkVorbels(cable(*group_, 0, *source, 0), true));
        }
        return source;
    }
    void adapt() {
        DSPInfo* outer = top->getDSPInfo();
        const double m = GetParam().multiplier;
        const DSPInfo settings(static_cast<std::int32_t>(kRate * m), static_cast<std::int32_t>(kContext * m),
                               static_cast<std::int32_t>(outer->fftSize), static_cast<std::int32_t>(outer->fftOverlap),
                               0, true);
        adapter = new DSPAdapter(&context, group_.release(), settings, DSPAdapter::RateMode, m);
        ASSERT_TRUE(adapter->init(&context, outer));
        ASSERT_TRUE(top->addChild(std::unique_ptr<Vorbel>(adapter)));
        auto* clock = addModule<StartAndClocks>(*top, context);
        ASSERT_TRUE(top->linkVorbels(cable(*clock, 0, *adapter, 0), true));
    }

    // Host blocks up to kEnd as the engine runs them: the frames, the
    // pre-block clock, every source publishes, the adapter is pulled, the
    // post-block clock. In each block that runs inner samples a playing
    // record stands at the inner samples run before it, n, at
    // n / (24000 x m) quarter notes.
    void run(const SyncInfo& record) {
        const Case& c = GetParam();
        const auto frames = static_cast<std::uint64_t>(c.frames);
        std::int32_t wrong = 0;
        for (std::uint64_t time = 0; time < kEnd; time += frames) {
            context.getDSPInfo()->setBlockFrames(c.frames);
            for (ClockListener* listener : context.preClock)
                listener->clockTick(time, true);
            context.syncSources.publish();
            const std::uint64_t before = innerSample(time, c.multiplier);
            const std::uint64_t after = innerSample(time + frames, c.multiplier);
            const double ppq = static_cast<double>(before) / (24000.0 * c.multiplier);
            if (after > before && before > 0 && record.playing &&
                (std::fabs(record.ppqPos - ppq) > 1e-9 || record.samplePos != static_cast<double>(before))) {
                if (wrong++ == 0)
                    ADD_FAILURE() << "block at " << time << ": ppq " << record.ppqPos << " for " << ppq
                                  << ", Sample Pos " << record.samplePos << " for " << before;
            }
            std::vector<MIDIEvent> out;
            adapter->getMIDIOutput(&adapter->getChannels(DirectionOutput)[0], time, out);
            ASSERT_EQ(adapter->getInnerTime(), after);
            for (ClockListener* listener : context.postClock)
                listener->clockTick(time, false);
        }
        EXPECT_EQ(wrong, 0);
    }

    // Inner samples of the given outer ones, exact at both rates.
    std::vector<std::uint64_t> inner(const std::vector<std::uint64_t>& outer) const {
        std::vector<std::uint64_t> at;
        for (std::uint64_t t : outer)
            at.push_back(innerSample(t, GetParam().multiplier));
        return at;
    }

    FakeEngineContext context{kContext, kRate};
    std::unique_ptr<VorbelGroup> top;
    std::unique_ptr<VorbelGroup> group_;
    NoteOnTimes* through = nullptr;
    DSPAdapter* adapter = nullptr;
};

// Running free at 120 BPM, note 60 on steps 0, 3, 17 and 31 of a bar of 32
// steps: each on inner sample 3000 x step x m, and step 0 again on bar 2.
TEST_P(RateAdapterSourcesTest, AStepSequencerPlaysEachStepOnItsInnerSample) {
    auto* sequencer = addSource<MIDIStepSequencer>();
    adapt();
    const std::vector<std::uint64_t> steps{0, 3, 17, 31};
    for (std::uint64_t step : steps) {
        sequencer->grid().setCell(0, static_cast<int>(step), 60, 100);
        sequencer->grid().updateUsedNote(0, 60);
    }
    setParam(*sequencer, MIDIStepSequencer::PlayId, 1.0);
    run(sequencer->getSourceSyncInfo());
    std::vector<std::uint64_t> outer;
    for (std::uint64_t step : steps)
        outer.push_back(step * 3000);
    outer.push_back(96000);
    EXPECT_EQ(through->times, inner(outer));
}

// A file of 2000 ticks at 480 a quarter note and 120 BPM, notes on ticks
// 1, 480, 1000 and 1920 (50 outer samples a tick), played by a MIDI File Player or
// looped by a MIDI File Looper: each on the inner sample of its tick.
TEST_P(RateAdapterSourcesTest, FilePlayersPlayEachNoteOnItsInnerSample) {
    const std::vector<std::int64_t> ticks{1, 480, 1000, 1920};
    std::vector<midiseq::Note> notes;
    for (std::int64_t t : ticks)
        notes.push_back({t, 0x90});
    const std::vector<midiseq::TempoAt> map{{0, 500000}};
    for (const bool looper : {false, true}) {
        SCOPED_TRACE(looper ? "looper" : "player");
        midiseq::CsvMIDIPool pool;
        const std::string path = pool.add("notes.mid", midiseq::csvOf(map, notes, 2000, 480));
        const std::string name = MediaPool::instance().getShortcutName(path);
        fresh();
        SyncSource* source = nullptr;
        if (looper) {
            auto* l = addSource<MIDIFileLooper>();
            adapt();
            choose(*l, MIDIFileLooper::FileId, name);
            source = l;
        } else {
            auto* p = addSource<MIDIFilePlayer>();
            adapt();
            choose(*p, MIDIFilePlayer::FileChoiceId, name);
            setParam(*p, MIDIFilePlayer::PlayId, 1.0);
            source = p;
        }
        run(source->getSourceSyncInfo());
        const auto rate = static_cast<std::int64_t>(kRate * GetParam().multiplier);
        std::vector<std::uint64_t> expected;
        for (std::int64_t t : ticks)
            expected.push_back(static_cast<std::uint64_t>(midiseq::expectedFrame(t, map, 480, rate)));
        EXPECT_EQ(through->times, expected);
        top.reset();  // before the pool goes
    }
}

// MIDI To Sync, moved into the adapter with its group, reads its MIDI in
// the post-block tick of the inner clock, which runs with each inner block:
// started at 0 and clocked at 120 BPM, it counts the 95 clocks, measures
// 120 BPM and its record counts the inner samples run. On the instance's
// tick instead it asked for its MIDI at outer times and heard none but the
// Start at 0 (not even that at half the rate in blocks of 1), also in
// whole blocks, and in short ones moved on a whole inner block in every
// host block.
TEST_P(RateAdapterSourcesTest, MIDIToSyncCountsTheInnerSamplesRun) {
    auto* sync = addSource<MIDIToSync>();
    adapt();
    run(sync->getSourceSyncInfo());
    EXPECT_TRUE(sync->getSourceSyncInfo().playing);
    EXPECT_EQ(sync->clockCounter(), 95u);
    EXPECT_NEAR(sync->tempoEstimate(), 120.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RateAdapterSourcesTest,
                         ::testing::Values(Case{0.5, 1}, Case{0.5, 3}, Case{0.5, 128}, Case{2.0, 1}, Case{2.0, 3},
                                           Case{2.0, 128}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.multiplier > 1.0 ? "Twice" : "Half") + "In" +
                                    std::to_string(info.param.frames);
                         });

} // namespace rate_adapter_sources_test
} // namespace kestro::test
