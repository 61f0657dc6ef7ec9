// A polyphonic container run sample by sample inside a one-sample DSP
// adapter plays what the same container plays at the top level in blocks:
// every note starts and ends on its sample, whatever the outer block size.

#include "engine/dsp/DSPInfo.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/poly/PolyphonicVorbel.h"

#include "tests/engine/poly/PolyTestSupport.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace kestro {
namespace polyphonic_sample_mode_test {

using test::addModule;
using test::BuildingCloner;
using test::cable;
using test::FakeEngineContext;
using test::makeGroup;
using test::PortCounts;
using test::ProbeModule;
using test::pullSampleBlock;

constexpr std::int32_t kRate = 44100;
constexpr std::int32_t kBlock = 128;

struct Note {
    int key;
    std::uint64_t on;   // sample time of the note-on
    std::uint64_t off;  // sample time of the note-off
};

// Odd offsets, a note of one sample, an end and a start on the same sample,
// notes across block edges of 3, 64 and 100.
const std::vector<Note> kNotes{
    {60, 5, 130}, {64, 70, 199}, {65, 127, 128}, {67, 131, 257}, {62, 199, 420},
    {72, 300, 301}, {69, 333, 334}, {71, 399, 512}, {59, 511, 637},
};
constexpr std::uint64_t kLength = 700;

double frequency(int key) { return 100.0 * (key - 58); }

double tone(int key, std::uint64_t t) {
    return 0.25 * std::sin(2.0 * std::numbers::pi * frequency(key) * static_cast<double>(t) / kRate);
}

// What the container must play at t: the sum of the notes held then.
double expected(std::uint64_t t) {
    double sum = 0.0;
    for (const Note& n : kNotes)
        if (n.on <= t && t < n.off)
            sum += tone(n.key, t);
    return sum;
}

// The schedule's events of the block [start, start + frames).
class NoteSchedule : public ProbeModule {
public:
    NoteSchedule() : ProbeModule(PortCounts{.midiOut = 1}) {}
    void render() override {
        const std::uint64_t start = getCurrentTime();
        const auto end = start + static_cast<std::uint64_t>(block());
        std::vector<MIDIEvent>& out = midiOutput(0);
        out.clear();
        // Ends ahead of starts on the same sample, in time order.
        for (std::uint64_t t = start; t < end; ++t) {
            for (const Note& n : kNotes)
                if (n.off == t)
                    out.push_back(event(0x80, n.key, 0, t - start));
            for (const Note& n : kNotes)
                if (n.on == t)
                    out.push_back(event(0x90, n.key, 100, t - start));
        }
    }

private:
    static MIDIEvent event(std::uint8_t status, int key, int velocity, std::uint64_t offset) {
        MIDIEvent e;
        e.status = status;
        e.data1 = static_cast<std::uint8_t>(key);
        e.data2 = static_cast<std::uint8_t>(velocity);
        e.offset = static_cast<std::int32_t>(offset);
        return e;
    }
};

// A voice's tone, in blocks and sample by sample: while a key is held,
// tone(key, t) at sample time t on output 0 and 1 on output 1, the
// activity; 0 on both otherwise. A key goes down and up on its event's
// sample.
class ToneVoice : public ProbeModule {
public:
    ToneVoice() : ProbeModule(PortCounts{.sampleOut = 2, .midiIn = 1}) { setCapabilities(CapSampleMode); }

    void render() override {
        const std::vector<MIDIEvent>& events = midiInput(0);
        std::size_t next = 0;
        for (std::int32_t i = 0; i < block(); ++i) {
            while (next < events.size() && events[next].offset <= i)
                take(events[next++]);
            const std::uint64_t t = getCurrentTime() + static_cast<std::uint64_t>(i);
            out(0)[i] = key_ < 0 ? Sample(0) : static_cast<Sample>(tone(key_, t));
            out(1)[i] = key_ < 0 ? Sample(0) : Sample(1);
        }
        while (next < events.size())
            take(events[next++]);
    }

    void processSample() override {
        for (const MIDIEvent& e : midiInput(0))
            take(e);
        midiInput(0).clear();
        outValue(0) = key_ < 0 ? Sample(0) : static_cast<Sample>(tone(key_, getCurrentTime()));
        outValue(1) = key_ < 0 ? Sample(0) : Sample(1);
    }

private:
    void take(const MIDIEvent& e) {
        const int kind = e.status & 0xF0;
        if (kind == 0x90 && e.data2 > 0)
            key_ = e.data1;
        else if ((kind == 0x80 || kind == 0x90) && e.data1 == key_)
            key_ = -1;
        else if (kind == 0xB0 && (e.data1 == 120 || e.data1 == 123))
            key_ = -1;
    }

    int key_ = -1;
};

VorbelGroup* buildToneVoice(VorbelContext& context, DSPInfo* info) {
    auto group = std::make_unique<VorbelGroup>(nullptr);
    group->init(&context, info);
    EXPECT_TRUE(test::setGroupPorts(*group, PortCounts{.sampleOut = 2, .midiIn = 1}));
    auto voice = std::make_unique<ToneVoice>();
    EXPECT_TRUE(voice->init(&context, info));
    const std::string uid = voice->getUID();
    group->addChild(std::move(voice));
    EXPECT_TRUE(group->linkVorbels({group->getUID(), 0, uid, 0}, true));
    EXPECT_TRUE(group->linkVorbels({uid, 0, group->getUID(), 0}, true));
    EXPECT_TRUE(group->linkVorbels({uid, 1, group->getUID(), 1}, true));
    return group.release();
}

class PolyphonicVorbelSampleModeTest : public ::testing::TestWithParam<std::int32_t> {
protected:
    PolyphonicVorbelSampleModeTest() { top = makeGroup(context, nullptr); }

    PolyphonicVorbel* container(VorbelGroup& into) {
        auto* poly = new PolyphonicVorbel(&context, buildToneVoice(context, into.getDSPInfo()), 8, &cloner);
        EXPECT_TRUE(poly->init(&context, into.getDSPInfo()));
        EXPECT_TRUE(into.addChild(std::unique_ptr<Vorbel>(poly)));
        return poly;
    }

    // schedule -> container, at the top level.
    Vorbel* containerAtTop() {
        auto* schedule = addModule<NoteSchedule>(*top, context);
        PolyphonicVorbel* poly = container(*top);
        EXPECT_TRUE(top->linkVorbels(cable(*schedule, 0, *poly, 0), true));
        return poly;
    }

    // schedule -> one-sample adapter of a group holding the container.
    Vorbel* containerInAdapter() {
        auto group = makeGroup(context, nullptr, PortCounts{.sampleOut = 1, .midiIn = 1});
        PolyphonicVorbel* poly = container(*group);
        EXPECT_TRUE(group->linkVorbels({group->getUID(), 0, poly->getUID(), 0}, true));
        EXPECT_TRUE(group->linkVorbels({poly->getUID(), 0, group->getUID(), 0}, true));
        const DSPInfo& outer = *context.getDSPInfo();
        DSPInfo settings(static_cast<std::int32_t>(outer.sampleRateInt), 1, static_cast<std::int32_t>(outer.fftSize),
                         static_cast<std::int32_t>(outer.fftOverlap), 0, false);
        auto* adapter = new DSPAdapter(&context, group.release(), settings, DSPAdapter::OneSampleMode, 1.0);
        EXPECT_TRUE(adapter->init(&context, context.getDSPInfo()));
        EXPECT_TRUE(top->addChild(std::unique_ptr<Vorbel>(adapter)));
        auto* schedule = addModule<NoteSchedule>(*top, context);
        EXPECT_TRUE(top->linkVorbels(cable(*schedule, 0, *adapter, 0), true));
        EXPECT_EQ(adapter->getInnerInfo()->bufferSize, 1);
        return adapter;
    }

    // Output 0 of each module over kLength samples, in blocks of frames.
    std::vector<std::vector<double>> play(const std::vector<Vorbel*>& modules, std::int32_t frames) {
        std::vector<std::vector<double>> out(modules.size());
        DSPInfo* info = context.getDSPInfo();
        for (std::uint64_t t = 0; t < kLength; t += static_cast<std::uint64_t>(frames)) {
            info->setBlockFrames(frames);
            for (std::size_t m = 0; m < modules.size(); ++m) {
                const Sample* block = pullSampleBlock(*modules[m], 0, t);
                out[m].insert(out[m].end(), block, block + frames);
            }
        }
        info->setBlockFrames(kBlock);
        return out;
    }

    FakeEngineContext context{kBlock, kRate};
    BuildingCloner cloner{buildToneVoice};
    std::unique_ptr<VorbelGroup> top;
};

TEST_P(PolyphonicVorbelSampleModeTest, PlaysInAOneSampleAdapterAsAtTheTopLevel) {
    const std::int32_t frames = GetParam();
    Vorbel* reference = containerAtTop();
    Vorbel* adapted = containerInAdapter();
    const auto out = play({reference, adapted}, frames);

    // A sample's difference between the precisions of a value and its sum.
    const double tolerance = sizeof(Sample) == sizeof(double) ? 1e-12 : 1e-6;
    for (std::size_t t = 0; t < kLength; ++t) {
        const double want = expected(t);
        ASSERT_NEAR(out[0][t], want, tolerance) << "top level, sample " << t;
        ASSERT_NEAR(out[1][t], want, tolerance) << "in the adapter, sample " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(OuterBlocks, PolyphonicVorbelSampleModeTest, ::testing::Values(1, 3, 64, 100, 128));

} // namespace polyphonic_sample_mode_test
} // namespace kestro
