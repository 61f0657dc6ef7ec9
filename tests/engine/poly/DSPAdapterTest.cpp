/*
 * Wraps small groups of test modules in a DSPAdapter and pulls blocks through it, checking how
 * audio, MIDI, notes, parameter links and sync cross its edge. In rate mode the inside runs at a
 * multiple of the outer rate behind speex converters, and in one-sample mode it runs in blocks of
 * one frame. The usual path is a source in the top group, a cable to the adapter, the group
 * inside, and back out through a pull on the adapter. The fixture owns the context, the top group
 * and a running time that its pull helpers advance, so successive pulls ask for adjacent blocks.
 * Modules and cables must be in place before the first pull.
 */
#include "engine/poly/DSPAdapter.h"

#include "engine/config/Config.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/module/MIDINoteRoom.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/sync/SyncSource.h"

#include "tests/engine/poly/PolyTestSupport.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestro {
namespace dsp_adapter_test {

using test::addModule;
using test::BuildingCloner;
using test::cable;
using test::EventSource;
using test::FakeEngineContext;
using test::findChildOfType;
using test::makeGroup;
using test::PortCounts;
using test::ProbeModule;
using test::pullSampleBlock;
using test::SignalSource;
using test::SineSource;
using test::VoiceSynth;

// Records the MIDI it receives (with the block's time) and sends `emit`.
class MIDIProbe : public ProbeModule {
public:
    // The reserve keeps recording from reallocating for the first 64 events.
    MIDIProbe() : ProbeModule(PortCounts{.midiIn = 1, .midiOut = 1}) { received.reserve(64); }
    void render() override {
        for (const MIDIEvent& e : midiInput(0))
            received.push_back(e);
        // One entry is added per rendered block, with or without events, so the size of times also
        // counts how often the inside ran. The busy-lock test relies on that to show that a block
        // was skipped.
        times.push_back(getCurrentTime());
        midiOutput(0) = emit;
    }
    std::vector<MIDIEvent> received;
    std::vector<std::uint64_t> times;
    // Copied to the output in each render and not used up, so a test that sets it once gets the
    // same events in every later block until it changes the list.
    std::vector<MIDIEvent> emit;
};

// Sample mode: out = in 0 + in 1.
class SampleAdder : public ProbeModule {
public:
    SampleAdder() : ProbeModule(PortCounts{.sampleIn = 2, .sampleOut = 1}) { setCapabilities(CapSampleMode); }
    // With a scaler of 0.5 cabled from the output back to input 1, input 1 holds half of the
    // previous result, which makes this y = x + 0.5 y one sample later.
    void processSample() override { outValue(0) = inValue(0) + inValue(1); }
};

class SampleScaler : public ProbeModule {
public:
    explicit SampleScaler(double gain) : ProbeModule(PortCounts{.sampleIn = 1, .sampleOut = 1}), gain_(gain) {
        setCapabilities(CapSampleMode);
    }
    // Handles one sample per call and keeps no state, so in a feedback loop the delay comes from
    // the order in which the modules run and not from here.
    void processSample() override { outValue(0) = static_cast<Sample>(gain_ * inValue(0)); }

private:
    double gain_;
};

// Sample mode: passes its MIDI on and sends a note of its own every tenth sample.
class SampleEventPass : public ProbeModule {
public:
    SampleEventPass() : ProbeModule(PortCounts{.midiIn = 1, .midiOut = 1}) { setCapabilities(CapSampleMode); }
    void processSample() override {
        // The output still holds what the previous sample sent, so it is emptied before anything
        // is added; otherwise old events would go out again on the next sample.
        midiOutput(0).clear();
        for (const MIDIEvent& e : midiInput(0))
            midiOutput(0).push_back(e);
        // In sample mode the module has to empty its own event input. Left in place, an event
        // would be passed on again at the following samples.
        midiInput(0).clear();
        // The time counts samples from the start and not from the block, so in a block that covers
        // 64 to 127 the notes fall at 70, 80 and so on to 120, which are offsets 6, 16 and up to
        // 56.
        if (getCurrentTime() % 10 == 0) {
            MIDIEvent own;
            own.status = 0xB0;
            own.data1 = 7;
            own.offset = 999;  // replaced by the sample position on the way out
            midiOutput(0).push_back(own);
        }
    }
};

// Sets data2 to 100 for any status, note-offs included. A test that needs another value, such as
// 127 and 0 for pedal down and up, overwrites it afterwards.
MIDIEvent event(std::uint8_t status, std::uint8_t data1, std::int32_t offset) {
    MIDIEvent e;
    e.status = status;
    e.data1 = data1;
    e.data2 = 100;
    e.offset = offset;
    return e;
}

// A group passing its audio input straight to its audio output.
std::unique_ptr<VorbelGroup> identityGroup(VorbelContext& context, DSPInfo* info = nullptr) {
    // A given info places the group in the settings of its future parent, such as a polyphonic
    // voice; without one the context's own are used. The link names the group at both ends: as the
    // source it means the group's input port, as the destination its output port.
    auto group = std::make_unique<VorbelGroup>(nullptr);
    group->init(&context, info ? info : context.getDSPInfo());
    EXPECT_TRUE(test::setGroupPorts(*group, PortCounts{.sampleIn = 1, .sampleOut = 1}));
    EXPECT_TRUE(group->linkVorbels({group->getUID(), 0, group->getUID(), 0}, true));
    return group;
}

// The settings the adapting command builds from the outer context.
std::unique_ptr<DSPInfo> settingsFor(const DSPInfo& outer, std::int32_t mode, double multiplier) {
    // Rate mode scales the rate and the block length together, so both cover the same stretch of
    // time: 44100 Hz and 512 frames times 2 give 88200 Hz and 1024. The casts cut fractions off,
    // so 44100 / 8 = 5512.5 becomes 5512. One-sample mode ignores the multiplier, keeps the outer
    // rate and uses a block of 1.
    const bool rate = mode == DSPAdapter::RateMode;
    return std::make_unique<DSPInfo>(
        rate ? static_cast<std::int32_t>(outer.sampleRateInt * multiplier) : static_cast<std::int32_t>(outer.sampleRateInt),
        rate ? static_cast<std::int32_t>(outer.bufferSize * multiplier) : 1, static_cast<std::int32_t>(outer.fftSize),
        static_cast<std::int32_t>(outer.fftOverlap), 0, false);
}

// Output delay of a speex resampler as it reports it.
std::size_t speexLatency(std::uint32_t from, std::uint32_t to, int quality) {
    int error = 0;
    SpeexResamplerState* state = speex_resampler_init(1, from, to, quality, &error);
    // Speex gives this delay in samples at the output rate, here the rate passed as to. A caller
    // that adds up two converters must first bring both delays to the same rate.
    const auto latency = static_cast<std::size_t>(speex_resampler_get_output_latency(state));
    speex_resampler_destroy(state);
    return latency;
}

class DSPAdapterTest : public ::testing::Test {
protected:
    explicit DSPAdapterTest(std::int32_t block = 512, std::int32_t rate = 44100) : context(block, rate) {
        // Must be written before an adapter is built, since the quality is taken up then. The
        // expected latencies in the tests ask speex for quality 4 as well, so the two have to stay
        // the same.
        writeConfigInt(kCfgDSPResamplerQuality, 4);
    }

    // Gives the group to a new adapter and the adapter to the parent, top unless another is named.
    // The returned pointer does not own anything and holds as long as the adapter stays in that
    // parent. The settings come from the parent's info, so an adapter nested in another group
    // scales from that group's rate and block. The checks are EXPECT and not ASSERT because ASSERT
    // needs a function that returns void.
    DSPAdapter* adapt(std::unique_ptr<VorbelGroup> group, std::int32_t mode, double multiplier,
                      VorbelGroup* parent = nullptr) {
        VorbelGroup& into = parent ? *parent : *top;
        DSPInfo* outer = into.getDSPInfo();
        // These settings are destroyed when adapt returns, while tests go on reading the adapter's
        // inner info, so the adapter must not hold on to this object.
        auto settings = settingsFor(*outer, mode, multiplier);
        auto* adapter = new DSPAdapter(&context, group.release(), *settings, mode, multiplier);
        EXPECT_TRUE(adapter->init(&context, outer));
        EXPECT_TRUE(into.addChild(std::unique_ptr<Vorbel>(adapter)));
        return adapter;
    }
    // Pulls count blocks of output 0 of module, one after another.
    std::vector<double> pull(Vorbel& module, std::size_t blocks) {
        std::vector<double> out;
        const auto n = static_cast<std::size_t>(context.getDSPInfo()->bufferSize);
        for (std::size_t b = 0; b < blocks; ++b) {
            const Sample* block = pullSampleBlock(module, 0, time);
            // The samples are copied out before the next pull, because the pointer refers to the
            // module's own block and the next render may overwrite it.
            out.insert(out.end(), block, block + n);
            // Moves on only after a successful pull. If the module throws, time stays where it was
            // and the next pull asks for the same block again.
            time += n;
        }
        return out;
    }
    std::vector<MIDIEvent> pullMIDI(Vorbel& module) {
        std::vector<MIDIEvent> out;
        // Reads the first output port only, and time moves on by a whole block even when no event
        // came, so audio and MIDI pulls can be mixed on one time line.
        module.getMIDIOutput(&module.getChannels(DirectionOutput)[0], time, out);
        time += static_cast<std::uint64_t>(context.getDSPInfo()->bufferSize);
        return out;
    }

    // Declared before top because top is built from it. Members are destroyed in reverse order, so
    // the context also outlives the group and the modules in it.
    FakeEngineContext context;
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
    // Shared by pull and pullMIDI. Tests that loop over several adapters do not set it back, so
    // later turns start at a time above zero and must place their signals relative to it.
    std::uint64_t time = 0;
};

// --- rate mode ---------------------------------------------------------------------------------------

struct RateCase {
    double multiplier;
    std::uint32_t innerRate;
    std::int32_t innerBlock;
};

// WithParamInterface adds the parameter without bringing in a second testing::Test base, which
// lets the fixture be reused for parameterized tests.
class DSPAdapterRateTest : public DSPAdapterTest, public ::testing::WithParamInterface<RateCase> {};

// A 1 kHz sine through an identity group at twice and half the rate comes
// out as the same sine, delayed by the two filter delays, level within
// 0.5 dB and without a step anywhere, block edges included.
TEST_P(DSPAdapterRateTest, ASineKeepsItsFrequencyLevelAndShape) {
    const RateCase& c = GetParam();
    auto* sine = addModule<SineSource>(*top, context, 1000.0);
    DSPAdapter* adapter = adapt(identityGroup(context), DSPAdapter::RateMode, c.multiplier);
    ASSERT_TRUE(top->linkVorbels(cable(*sine, 0, *adapter, 0), true));
    ASSERT_EQ(adapter->getInnerInfo()->sampleRateInt, c.innerRate);
    ASSERT_EQ(adapter->getInnerInfo()->bufferSize, c.innerBlock);

    // The way in delays by inner samples, so its figure is converted to outer ones: at 88200 Hz it
    // is halved, at 22050 Hz doubled. The multiplication comes before the integer division so that
    // as little as possible is cut off. The way out already counts in outer samples.
    const std::size_t latency = speexLatency(44100, c.innerRate, 4) * 44100 / c.innerRate +
                                speexLatency(c.innerRate, 44100, 4);
    EXPECT_EQ(adapter->getLatency(), latency);

    const std::vector<double> out = pull(*adapter, 100);
    const double step = 2.0 * std::numbers::pi * 1000.0 / 44100.0;
    // Nothing before the delay but the silence it is made of.
    for (std::size_t t = 0; t < latency / 4; ++t)
        ASSERT_EQ(out[t], 0.0) << t;
    double error = 0.0;
    double outPower = 0.0;
    double inPower = 0.0;
    double bend = 0.0;
    // Skipping 1024 samples after the latency leaves out the stretch where the filters are still
    // filling up. It also keeps t - 1 and t - 2 inside the vector.
    for (std::size_t t = latency + 1024; t < out.size(); ++t) {
        const double expected = std::sin(step * static_cast<double>(t - latency));
        error = std::max(error, std::fabs(out[t] - expected));
        outPower += out[t] * out[t];
        inPower += expected * expected;
        bend = std::max(bend, std::fabs(out[t] - 2 * out[t - 1] + out[t - 2]));
    }
    // This also pins the latency. The sine moves by 0.142 radians per sample, so a delay wrong by
    // a single sample would give errors of up to about 0.14, far over the limit.
    EXPECT_LT(error, 0.005);
    // Half a decibel allows a power ratio between about 0.89 and 1.12.
    EXPECT_NEAR(10.0 * std::log10(outPower / inPower), 0.0, 0.5);
    // A sine's second difference stays below step^2 (0.02); a step or a
    // repeated tail would be far above.
    EXPECT_LT(bend, 0.03);
}

// Test names may hold only letters, digits and underscores, so the number itself cannot be used.
// Two multipliers on the same side of 1 in one suite would get the same name, which gtest refuses.
std::string multiplierName(double multiplier) { return multiplier > 1.0 ? "Twice" : "Half"; }

INSTANTIATE_TEST_SUITE_P(Multipliers, DSPAdapterRateTest,
                         ::testing::Values(RateCase{2.0, 88200, 1024}, RateCase{0.5, 22050, 256}),
                         [](const auto& info) { return multiplierName(info.param.multiplier); });

// The way in is checked with in (outer samples) against inside (inner samples), the way out with
// innerOut (inner samples) against out (outer samples).
struct OffsetCase {
    double multiplier;
    std::int32_t in;
    std::int32_t inside;
    std::int32_t innerOut;
    std::int32_t out;
};

class DSPAdapterOffsetTest : public DSPAdapterTest, public ::testing::WithParamInterface<OffsetCase> {
protected:
    DSPAdapterOffsetTest() : DSPAdapterTest(512, 48000) {}
};

TEST_P(DSPAdapterOffsetTest, MIDIOffsetsAreScaledAndInnerTimeFollowsTheBlocks) {
    const OffsetCase& c = GetParam();
    auto group = makeGroup(context, nullptr, PortCounts{.midiIn = 1, .midiOut = 1});
    auto* probe = addModule<MIDIProbe>(*group, context);
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, probe->getUID(), 0}, true));
    ASSERT_TRUE(group->linkVorbels({probe->getUID(), 0, group->getUID(), 0}, true));
    auto* events = addModule<EventSource>(*top, context);
    DSPAdapter* adapter = adapt(std::move(group), DSPAdapter::RateMode, c.multiplier);
    ASSERT_TRUE(top->linkVorbels(cable(*events, 0, *adapter, 0), true));

    events->midi = {event(0x90, 60, c.in)};
    // At twice the rate, 100 goes in as 200, and 301 comes back as 150, since 150.5 is rounded
    // down. At half the rate, 100 goes in as 50 and 30 comes back as 60.
    probe->emit = {event(0x90, 61, c.innerOut)};
    const std::vector<MIDIEvent> out = pullMIDI(*adapter);
    ASSERT_EQ(probe->received.size(), 1u);
    EXPECT_EQ(probe->received[0].offset, c.inside);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].offset, c.out);
    EXPECT_EQ(out[0].data1, 61);

    // The remaining pulls are there for the time alone. The probe still sends its note in them,
    // but their output is not looked at.
    events->midi.clear();
    pullMIDI(*adapter);
    pullMIDI(*adapter);
    const auto inner = static_cast<std::uint64_t>(512 * c.multiplier);
    // The probe notes the start of each inner block, 0, 1024 and 2048 at twice the rate, while the
    // adapter's inner time already stands at the end of the last one, 3072.
    EXPECT_EQ(probe->times, (std::vector<std::uint64_t>{0, inner, 2 * inner}));
    EXPECT_EQ(adapter->getInnerTime(), 3 * inner);
}

INSTANTIATE_TEST_SUITE_P(Multipliers, DSPAdapterOffsetTest,
                         ::testing::Values(OffsetCase{2.0, 100, 200, 301, 150}, OffsetCase{0.5, 100, 50, 30, 60}),
                         [](const auto& info) { return multiplierName(info.param.multiplier); });

// 1/8 of 44100 Hz is no rate a context accepts; running 1/8 blocks at
// 44100 Hz would lose most of every block. The adapter says so and runs at
// the outer rate, and takes the multiplier up again where it fits.
TEST_F(DSPAdapterTest, AMultiplierThatDoesNotFitRunsAtTheOuterRateUntilItFits) {
    // Has to exist before the adapter is built, because the message about the multiplier comes
    // while the adapter is set up.
    test::LogCapture log;
    auto* source = addModule<SignalSource>(*top, context);
    for (int t = 0; t < 2048; ++t)
        source->signal.push_back(std::sin(0.01 * t));
    DSPAdapter* adapter = adapt(identityGroup(context), DSPAdapter::RateMode, 0.125);
    ASSERT_TRUE(top->linkVorbels(cable(*source, 0, *adapter, 0), true));
    EXPECT_FALSE(log.messages().empty());
    // The requested multiplier is kept beside the one in effect. Without it the adapter would have
    // nothing to return to when a later outer rate allows 1/8.
    EXPECT_EQ(adapter->getSampleRateMultiplier(), 0.125);
    EXPECT_EQ(adapter->getEffectiveMultiplier(), 1.0);
    EXPECT_EQ(adapter->getInnerInfo()->sampleRateInt, 44100u);
    EXPECT_EQ(adapter->getInnerInfo()->bufferSize, 512);

    // At an effective multiplier of 1 the audio must arrive without delay, so each output sample
    // is compared with the source sample of the same index. The 2048 signal values cover exactly
    // these four blocks of 512.
    const std::vector<double> out = pull(*adapter, 4);
    for (std::size_t t = 0; t < out.size(); ++t)
        ASSERT_NEAR(out[t], source->signal[t], 1e-6) << t;

    // At 48000 Hz it fits: 6000 Hz with blocks of 64.
    DSPInfo* outer = context.replaceDSPInfo(512, 48000);
    // The adapter is given the new outer info directly and works out its inner settings again from
    // the requested 0.125.
    adapter->resetDSPInfo(outer);
    EXPECT_EQ(adapter->getEffectiveMultiplier(), 0.125);
    EXPECT_EQ(adapter->getInnerInfo()->sampleRateInt, 6000u);
    EXPECT_EQ(adapter->getInnerInfo()->bufferSize, 64);
    // Inner time starts over, as a count made at the old inner rate would not fit the new one.
    EXPECT_EQ(adapter->getInnerTime(), 0u);
}

TEST_F(DSPAdapterTest, ChangingTheMultiplierRefusesWhatDoesNotFit) {
    test::LogCapture log;
    DSPAdapter* adapter = adapt(identityGroup(context), DSPAdapter::RateMode, 2.0);
    // Brings inner time above zero, so that the zero expected after the change to 4.0 shows a real
    // restart.
    pull(*adapter, 2);
    EXPECT_GT(adapter->getInnerTime(), 0u);

    // One eighth gives 5512.5 Hz here, zero gives no rate at all, and a NaN compares false with
    // everything, so a check such as "k <= 0" alone would let it through. A refused call must
    // leave the multiplier and the inner rate as they were.
    EXPECT_FALSE(adapter->setSampleRateMultiplier(0.125));
    EXPECT_FALSE(adapter->setSampleRateMultiplier(0.0));
    EXPECT_FALSE(adapter->setSampleRateMultiplier(std::nan("")));
    EXPECT_EQ(adapter->getSampleRateMultiplier(), 2.0);
    EXPECT_EQ(adapter->getInnerInfo()->sampleRateInt, 88200u);

    EXPECT_TRUE(adapter->setSampleRateMultiplier(4.0));
    EXPECT_EQ(adapter->getInnerInfo()->sampleRateInt, 176400u);
    EXPECT_EQ(adapter->getInnerInfo()->bufferSize, 2048);
    EXPECT_EQ(adapter->getInnerTime(), 0u);
    // Compares addresses: the group has to use the very info object the adapter now runs with, and
    // not one from before the change.
    EXPECT_EQ(adapter->getGroup()->getDSPInfo(), adapter->getInnerInfo());

    // One-sample mode has a fixed inner block and the outer rate, so there is no multiplier to
    // change, even to a value that rate mode accepts.
    DSPAdapter* oneSample = adapt(identityGroup(context), DSPAdapter::OneSampleMode, 1.0);
    EXPECT_FALSE(oneSample->setSampleRateMultiplier(2.0));
}

TEST_F(DSPAdapterTest, ABlockIsSilentWhileAMultiplierChangeHoldsTheLock) {
    auto* sine = addModule<SineSource>(*top, context, 1000.0);
    DSPAdapter* adapter = adapt(identityGroup(context), DSPAdapter::RateMode, 2.0);
    ASSERT_TRUE(top->linkVorbels(cable(*sine, 0, *adapter, 0), true));
    // Fills the converters with sound first. Otherwise the silence of the locked block could be
    // nothing more than the filter delay at the start.
    pull(*adapter, 2);
    ASSERT_TRUE(adapter->adapterLock().lock());
    std::vector<double> silent;
    // The block runs on a second thread, as an audio thread would meet a lock held elsewhere. The
    // join comes before the unlock, so the whole block falls under the lock, and it returns
    // because the adapter gives silence instead of waiting. An adapter that waited would hang the
    // test here.
    std::thread renderer([&] { silent = pull(*adapter, 1); });
    renderer.join();
    adapter->adapterLock().unlock();
    for (double v : silent)
        ASSERT_EQ(v, 0.0);
    const std::vector<double> after = pull(*adapter, 1);
    EXPECT_NE(*std::max_element(after.begin(), after.end()), 0.0);
}

// A layout stopped and started again begins in silence: the audio the
// converters held at the stop is not played after the start, and an impulse
// 100 samples after the start leaves at 100 plus the latency.
TEST_F(DSPAdapterTest, AStartAfterAStopPlaysNothingOfTheAudioBeforeIt) {
    for (const double multiplier : {2.0, 0.5, 4.0}) {
        SCOPED_TRACE(multiplier);
        auto* source = addModule<SignalSource>(*top, context);
        // The source is indexed by absolute time, and time runs on from one multiplier to the
        // next, so every position in the signal is counted from here.
        const std::uint64_t begin = time;
        source->signal.assign(begin + 4096, 0.0);
        for (std::size_t t = 0; t < 2048; ++t)
            source->signal[begin + t] = std::sin(0.05 * static_cast<double>(t));
        // The sine fills the four blocks before the stop, 4 x 512 = 2048 samples, and the impulse
        // comes 100 samples into the first block after the start.
        source->signal[begin + 2048 + 100] = 1.0;
        DSPAdapter* adapter = adapt(identityGroup(context), DSPAdapter::RateMode, multiplier);
        ASSERT_TRUE(top->linkVorbels(cable(*source, 0, *adapter, 0), true));
        ASSERT_EQ(adapter->getEffectiveMultiplier(), multiplier);
        pull(*adapter, 4);

        adapter->stop();
        adapter->start();
        const std::vector<double> out = pull(*adapter, 4);
        // The input is silent for these 100 samples, so anything but an exact zero would be audio
        // left in the converters from before the stop.
        for (std::size_t t = 0; t < 100; ++t)
            ASSERT_EQ(out[t], 0.0) << t;
        // Compared by magnitude, because the filtered impulse has negative lobes around its peak.
        const auto peak = std::max_element(out.begin(), out.end(),
                                           [](double a, double b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(static_cast<std::size_t>(peak - out.begin()), 100 + adapter->getLatency());
        top->removeChild(adapter->getUID(), true, true).reset();
    }
}

// The inside of a rate adapter holds its notes through a block that finds
// a multiplier change holding the lock: that block's note-off and pedal
// release reach it at the start of the next block, in order, and the
// block's other events do not.
TEST_F(DSPAdapterTest, NoteEndsOfABlockThatFindsTheLockBusyReachTheInsideNext) {
    for (const double multiplier : {2.0, 0.5}) {
        SCOPED_TRACE(multiplier);
        auto group = makeGroup(context, nullptr, PortCounts{.midiIn = 1, .midiOut = 1});
        auto* probe = addModule<MIDIProbe>(*group, context);
        ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, probe->getUID(), 0}, true));
        ASSERT_TRUE(group->linkVorbels({probe->getUID(), 0, group->getUID(), 0}, true));
        auto* events = addModule<EventSource>(*top, context);
        DSPAdapter* adapter = adapt(std::move(group), DSPAdapter::RateMode, multiplier);
        ASSERT_TRUE(top->linkVorbels(cable(*events, 0, *adapter, 0), true));

        // Starts a note and presses the pedal (controller 64 at 127), so the inside has two things
        // sounding that the next block is meant to end.
        events->midi = {event(0x90, 60, 10), event(0xB0, 64, 20)};
        events->midi[1].data2 = 127;
        pullMIDI(*adapter);
        // A note-off, a volume change and a pedal release for the block that will find the lock
        // taken. The two endings must get through later, the volume change must not.
        events->midi = {event(0x80, 60, 200), event(0xB0, 7, 300), event(0xB0, 64, 400)};
        events->midi[2].data2 = 0;
        ASSERT_TRUE(adapter->adapterLock().lock());
        // Starts out with one event, so an empty list afterwards shows that the pull ran and
        // returned nothing, and not that the thread failed to store its result.
        std::vector<MIDIEvent> busy{event(0, 0, 0)};
        std::thread renderer([&] { busy = pullMIDI(*adapter); });
        renderer.join();
        adapter->adapterLock().unlock();
        EXPECT_TRUE(busy.empty());
        events->midi.clear();
        pullMIDI(*adapter);

        // Two events from the first block plus the two endings. Their offsets become 0 because
        // their own block is over, and they go in at the start of the next.
        ASSERT_EQ(probe->received.size(), 4u);
        EXPECT_EQ(probe->received[2].status, 0x80);
        EXPECT_EQ(probe->received[2].data1, 60);
        EXPECT_EQ(probe->received[2].offset, 0);
        EXPECT_EQ(probe->received[3].status, 0xB0);
        EXPECT_EQ(probe->received[3].data1, 64);
        EXPECT_EQ(probe->received[3].data2, 0);
        EXPECT_EQ(probe->received[3].offset, 0);
        // Two entries for three pulls: the block under the lock did not run the inside at all.
        EXPECT_EQ(probe->times.size(), 2u);
        // One more block shows that the kept endings are handed over once and then forgotten.
        pullMIDI(*adapter);
        EXPECT_EQ(probe->received.size(), 4u);
        top->removeChild(adapter->getUID(), true, true).reset();
        top->removeChild(events->getUID(), true, true).reset();
    }
}

// Copies its input; the next block throws when told, as a failing module's would.
class FailingPass : public ProbeModule {
public:
    FailingPass() : ProbeModule(PortCounts{.sampleIn = 1, .sampleOut = 1}) {}
    void render() override {
        if (failNextBlock) {
            // Cleared before the throw, so one block fails and the following ones copy again.
            failNextBlock = false;
            throw std::runtime_error("module failed");
        }
        std::copy_n(in(0), block(), out(0));
    }
    bool failNextBlock = false;
};

// A block that throws inside must not leave the adapter locked: it would be
// silent from then on, and a multiplier change would wait on it for good.
TEST_F(DSPAdapterTest, AGroupThatThrowsLeavesTheAdapterUnlocked) {
    auto* sine = addModule<SineSource>(*top, context, 1000.0);
    auto group = makeGroup(context, nullptr, PortCounts{.sampleIn = 1, .sampleOut = 1});
    auto* pass = addModule<FailingPass>(*group, context);
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, pass->getUID(), 0}, true));
    ASSERT_TRUE(group->linkVorbels({pass->getUID(), 0, group->getUID(), 0}, true));
    DSPAdapter* adapter = adapt(std::move(group), DSPAdapter::RateMode, 2.0);
    ASSERT_TRUE(top->linkVorbels(cable(*sine, 0, *adapter, 0), true));
    pull(*adapter, 2);
    pass->failNextBlock = true;
    // The exception leaves pull before it advances time, so the next pull asks for the time of the
    // failed block again.
    EXPECT_THROW(pull(*adapter, 1), std::runtime_error);
    ASSERT_TRUE(adapter->adapterLock().tryLock());
    // The lock just taken to prove it was free must be given back, or the next blocks would be
    // silent because of the test itself.
    adapter->adapterLock().unlock();
    const std::vector<double> after = pull(*adapter, 2);
    EXPECT_NE(*std::max_element(after.begin(), after.end()), 0.0);
}

// The value written to the configuration, the value the adapter should end up with, and the log
// line that has to report it.
struct QualityCase {
    std::int32_t configured;
    std::int32_t used;
    const char* line;
};

TEST_F(DSPAdapterTest, TheResamplerQualityIsReadAndCorrected) {
    const QualityCase cases[] = {
        {12, 10, "auto correcting resample quality from 12 to 10."},
        {-3, 0, "auto correcting resample quality from -3 to 0."},
        {7, 7, "DSPAdapter will use resample quality : 7"},
    };
    // Speex takes qualities from 0 to 10, so 12 and -3 are moved to the nearest end and 7 is kept.
    // The log is captured afresh in each turn, so a line from an earlier case cannot satisfy a
    // later one, and the pull shows that an adapter of that quality runs.
    for (const QualityCase& c : cases) {
        test::LogCapture log;
        writeConfigInt(kCfgDSPResamplerQuality, c.configured);
        DSPAdapter* adapter = adapt(identityGroup(context), DSPAdapter::RateMode, 2.0);
        EXPECT_EQ(adapter->getResamplerQuality(), c.used);
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        pull(*adapter, 1);
    }
    // Puts the fixture's 4 back, as the configuration is not part of the fixture and would keep
    // the 7 of the last case.
    writeConfigInt(kCfgDSPResamplerQuality, 4);
}

TEST_F(DSPAdapterTest, SpectralPortsAreNotCarried) {
    test::LogCapture log;
    auto group = makeGroup(context, nullptr, PortCounts{.sampleIn = 1, .sampleOut = 1, .magnitudeIn = 1, .frequencyOut = 1});
    DSPAdapter* adapter = adapt(std::move(group), DSPAdapter::RateMode, 2.0);
    // One spectral input and one spectral output give one message each. Both are left out of the
    // adapter's ports, and the audio port on each side stays.
    EXPECT_EQ(log.count("DSP Adapter BAD! shouldn't get spectral channels"), 2u);
    EXPECT_EQ(adapter->getChannels(DirectionInput).size(), 1u);
    EXPECT_EQ(adapter->getChannels(DirectionOutput).size(), 1u);
}

TEST_F(DSPAdapterTest, AGroupWithoutOutputsIsRunWithoutPullingAnything) {
    for (const std::int32_t mode : {DSPAdapter::RateMode, DSPAdapter::OneSampleMode}) {
        auto group = makeGroup(context, nullptr, PortCounts{.sampleIn = 1});
        DSPAdapter* adapter = adapt(std::move(group), mode, 2.0);
        EXPECT_TRUE(adapter->getChannels(DirectionOutput).empty());
        // With no output port there is nothing to pull, so the adapter is driven directly at two
        // successive block times. No result is compared; the test holds if both runs return
        // normally in both modes.
        adapter->processAt(time);
        time += 512;
        adapter->processAt(time);
    }
}

// --- one-sample mode ------------------------------------------------------------------------------

class DSPAdapterSampleTest : public DSPAdapterTest {
protected:
    DSPAdapterSampleTest() : DSPAdapterTest(64, 44100) {}
};

// y = x + 0.5 y delayed: inside a one-sample adapter the loop is one
// sample long.
TEST_F(DSPAdapterSampleTest, AFeedbackLoopInsideIsOneSampleLong) {
    auto group = makeGroup(context, nullptr, PortCounts{.sampleIn = 1, .sampleOut = 1});
    auto* adder = addModule<SampleAdder>(*group, context);
    auto* half = addModule<SampleScaler>(*group, context, 0.5);
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, adder->getUID(), 0}, true));
    ASSERT_TRUE(group->linkVorbels({adder->getUID(), 0, group->getUID(), 0}, true));
    ASSERT_TRUE(group->linkVorbels(cable(*adder, 0, *half, 0), true));
    ASSERT_TRUE(group->linkVorbels(cable(*half, 0, *adder, 1), true));
    auto* source = addModule<SignalSource>(*top, context);
    // One impulse lies in each block of 64. The first gives 1 at sample 3, then 0.5 and 0.25 at 4
    // and 5; a loop as long as a block would give its first echo at 67. The second, at 70, adds to
    // what the loop carried over the block edge.
    source->signal = std::vector<double>(200, 0.0);
    source->signal[3] = 1.0;
    source->signal[70] = 1.0;
    DSPAdapter* adapter = adapt(std::move(group), DSPAdapter::OneSampleMode, 1.0);
    ASSERT_TRUE(top->linkVorbels(cable(*source, 0, *adapter, 0), true));
    EXPECT_EQ(adapter->getInnerInfo()->bufferSize, 1);
    EXPECT_EQ(adapter->getInnerInfo()->sampleRateInt, 44100u);

    const std::vector<double> out = pull(*adapter, 2);
    double y = 0.0;
    for (std::size_t t = 0; t < out.size(); ++t) {
        y = source->signal[t] + 0.5 * y;
        ASSERT_NEAR(out[t], y, 1e-6) << t;
    }
    // Two blocks of 64 run the inside at times 0 to 127, one sample each, so 127 is the last time
    // it saw.
    EXPECT_EQ(adder->getCurrentTime(), 127u);
}

TEST_F(DSPAdapterSampleTest, EventsGoInAndComeOutAtTheirSample) {
    auto group = makeGroup(context, nullptr, PortCounts{.midiIn = 1, .midiOut = 1});
    auto* pass = addModule<SampleEventPass>(*group, context);
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, pass->getUID(), 0}, true));
    ASSERT_TRUE(group->linkVorbels({pass->getUID(), 0, group->getUID(), 0}, true));
    auto* events = addModule<EventSource>(*top, context);
    DSPAdapter* adapter = adapt(std::move(group), DSPAdapter::OneSampleMode, 1.0);
    ASSERT_TRUE(top->linkVorbels(cable(*events, 0, *adapter, 0), true));

    pullMIDI(*adapter);  // times 0..63
    events->midi = {event(0x90, 60, 5), event(0x90, 62, 5), event(0x80, 60, 33)};
    const std::vector<MIDIEvent> out = pullMIDI(*adapter);  // times 64..127
    std::vector<std::pair<int, int>> seen;
    for (const MIDIEvent& e : out)
        seen.emplace_back(e.data1, e.offset);
    // The adapter's own notes every tenth sample (70, 80, ... 120) and the
    // incoming ones at their offsets, in sample order.
    const std::vector<std::pair<int, int>> expected{{7, 6}, {60, 5}, {62, 5}, {7, 16}, {7, 26}, {60, 33},
                                                    {7, 36}, {7, 46}, {7, 56}};
    // Sorting both lists by offset makes the order in which expected is written unimportant. The
    // sort is stable, so notes 60 and 62, both at offset 5, must still come out in the order they
    // went in.
    std::vector<std::pair<int, int>> sorted = seen;
    std::stable_sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a.second < b.second; });
    std::vector<std::pair<int, int>> want = expected;
    std::stable_sort(want.begin(), want.end(), [](auto a, auto b) { return a.second < b.second; });
    EXPECT_EQ(sorted, want);
    // The sort above would hide events delivered out of order, so the order of the real output is
    // checked by itself.
    for (std::size_t i = 1; i < out.size(); ++i)
        EXPECT_LE(out[i - 1].offset, out[i].offset);
}

// A rate-mode adapter inside a one-sample adapter is run sample by sample
// and still delays a sine by its filter delays only.
TEST_F(DSPAdapterSampleTest, ARateAdapterInsideAOneSampleAdapter) {
    auto outerGroup = makeGroup(context, nullptr, PortCounts{.sampleIn = 1, .sampleOut = 1});
    DSPAdapter* inner = adapt(identityGroup(context), DSPAdapter::RateMode, 2.0, outerGroup.get());
    ASSERT_TRUE(outerGroup->linkVorbels({outerGroup->getUID(), 0, inner->getUID(), 0}, true));
    ASSERT_TRUE(outerGroup->linkVorbels({inner->getUID(), 0, outerGroup->getUID(), 0}, true));
    auto* sine = addModule<SineSource>(*top, context, 1000.0);
    DSPAdapter* outer = adapt(std::move(outerGroup), DSPAdapter::OneSampleMode, 1.0);
    ASSERT_TRUE(top->linkVorbels(cable(*sine, 0, *outer, 0), true));
    // The rate adapter was first set up for blocks of 64. Once its group went into the one-sample
    // adapter, the outer block became 1, so twice the rate now means 2 frames at 88200 Hz.
    ASSERT_EQ(inner->getInnerInfo()->bufferSize, 2);
    ASSERT_EQ(inner->getInnerInfo()->sampleRateInt, 88200u);

    const std::size_t latency = inner->getLatency();
    EXPECT_EQ(latency, speexLatency(44100, 88200, 4) / 2 + speexLatency(88200, 44100, 4));
    const std::vector<double> out = pull(*outer, 40);
    const double step = 2.0 * std::numbers::pi * 1000.0 / 44100.0;
    double error = 0.0;
    // Forty blocks of 64 give 2560 samples. The first 512 after the latency are left out while the
    // filters fill.
    for (std::size_t t = latency + 512; t < out.size(); ++t)
        error = std::max(error, std::fabs(out[t] - std::sin(step * static_cast<double>(t - latency))));
    EXPECT_LT(error, 0.02);
}

// Sample mode leaves a module's event inputs to the module: the rate
// adapter inside uses each event once, and its inner output is taken once.
TEST_F(DSPAdapterSampleTest, EventsCrossARateAdapterInsideAOneSampleAdapterOnce) {
    auto outerGroup = makeGroup(context, nullptr, PortCounts{.midiIn = 1, .midiOut = 1});
    auto through = makeGroup(context, nullptr, PortCounts{.midiIn = 1, .midiOut = 1});
    ASSERT_TRUE(through->linkVorbels({through->getUID(), 0, through->getUID(), 0}, true));
    DSPAdapter* inner = adapt(std::move(through), DSPAdapter::RateMode, 2.0, outerGroup.get());
    ASSERT_TRUE(outerGroup->linkVorbels({outerGroup->getUID(), 0, inner->getUID(), 0}, true));
    ASSERT_TRUE(outerGroup->linkVorbels({inner->getUID(), 0, outerGroup->getUID(), 0}, true));
    auto* events = addModule<EventSource>(*top, context);
    DSPAdapter* outer = adapt(std::move(outerGroup), DSPAdapter::OneSampleMode, 1.0);
    ASSERT_TRUE(top->linkVorbels(cable(*events, 0, *outer, 0), true));

    EXPECT_TRUE(pullMIDI(*outer).empty());
    events->midi = {event(0x90, 60, 5)};
    // The outer adapter runs the inside 64 times for this block. An event not used up at sample 5
    // would come out again at later samples, so the single result at offset 5 covers both
    // adapters.
    const std::vector<MIDIEvent> out = pullMIDI(*outer);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data1, 60);
    EXPECT_EQ(out[0].offset, 5);
    events->midi.clear();
    EXPECT_TRUE(pullMIDI(*outer).empty());
}

// A voice of a polyphonic container running its sound through a rate
// adapter: containers nest.
TEST_F(DSPAdapterSampleTest, ARateAdapterInsideAPolyphonicVoice) {
    // Builds the first voice and, through the cloner, the further ones, so it works from the
    // context and info it is given and not from the fixture's.
    auto voiceBuilder = [this](VorbelContext& c, DSPInfo* info) {
        VorbelGroup* voice = test::buildVoice(c, info);
        auto* synth = findChildOfType<VoiceSynth>(*voice);
        synth->releaseBlocks = 1000;
        const LinkInfo sound{synth->getUID(), 0, voice->getUID(), 0};
        // The voice comes with its synth cabled straight to its output. That cable is replaced by
        // one through the adapter; with both in place the direct sound would be added to the
        // converted one.
        voice->unlinkVorbels(sound, true);
        DSPAdapter* adapter = adapt(identityGroup(c, info), DSPAdapter::RateMode, 2.0, voice);
        EXPECT_TRUE(voice->linkVorbels({synth->getUID(), 0, adapter->getUID(), 0}, true));
        EXPECT_TRUE(voice->linkVorbels({adapter->getUID(), 0, voice->getUID(), 0}, true));
        return voice;
    };
    BuildingCloner cloner{voiceBuilder};
    auto* events = addModule<EventSource>(*top, context);
    auto* poly = new PolyphonicVorbel(&context, voiceBuilder(context, context.getDSPInfo()), 2, &cloner);
    ASSERT_TRUE(poly->init(&context, context.getDSPInfo()));
    ASSERT_TRUE(top->addChild(std::unique_ptr<Vorbel>(poly)));
    ASSERT_TRUE(top->linkVorbels(cable(*events, 0, *poly, 0), true));

    MIDIEvent on = event(0x90, 60, 0);
    events->midi = {on, event(0x90, 64, 0)};
    pull(*poly, 1);
    events->midi.clear();
    // Twenty more blocks of 64 give the converters 1280 samples to settle, so the last sample
    // shows the steady level: 1 from each voice, 2 in all.
    const std::vector<double> out = pull(*poly, 20);
    // Two voices of level 1, each through its own adapter.
    EXPECT_NEAR(out.back(), 2.0, 1e-2);
}

TEST_F(DSPAdapterTest, LinksInsideTheGroupSurviveLinksAcrossItsEdgeDoNot) {
    auto group = makeGroup(context, nullptr, PortCounts{.sampleOut = 2, .midiIn = 1});
    auto* a = addModule<VoiceSynth>(*group, context);
    auto* b = addModule<VoiceSynth>(*group, context);
    auto* outside = addModule<VoiceSynth>(*top, context);
    ParameterPool& pool = ParameterPool::instance();
    for (Vorbel* m : std::initializer_list<Vorbel*>{a, b, outside})
        pool.addSource(m);
    ASSERT_TRUE(pool.linkParameters(a->getParameter(0), b->getParameter(0), nullptr, true));
    // This link starts inside the group and ends outside it. Putting the group into the adapter
    // must drop it, while the link from a to b stays.
    ASSERT_TRUE(pool.linkParameters(a->getParameter(0), outside->getParameter(0), nullptr, true));
    adapt(std::move(group), DSPAdapter::RateMode, 2.0);

    ParameterLinkList links;
    pool.getLinksOfSource(a, links);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].second, b->getParameter(0));
    // The pool is a single shared instance that outlives the fixture, so the module is taken out
    // before it is destroyed.
    pool.removeSource(outside);
}

TEST_F(DSPAdapterTest, StandsInForItsGroupOutsideProcessing) {
    auto group = identityGroup(context);
    VorbelGroup* inner = group.get();
    inner->addGeometry(Geometry{1.0f, 2.0f, 3.0f, 4.0f});
    inner->setName("Inner");
    DSPAdapter* adapter = adapt(std::move(group), DSPAdapter::RateMode, 2.0);

    EXPECT_EQ(adapter->getGeometry(0), inner->getGeometry(0));
    // Compares addresses, so the adapter has to hand out the group's own geometry object and not
    // an equal copy.
    EXPECT_EQ(&adapter->getWindowGeometry(), &inner->getWindowGeometry());
    EXPECT_EQ(adapter->getGuiState(), inner->getGuiState());
    adapter->setAttribute("colour", "red");
    EXPECT_EQ(inner->getAttribute("colour"), "red");
    EXPECT_EQ(adapter->getName(), "Inner");
    adapter->setProcessingMode(ModeMute, false);
    EXPECT_EQ(adapter->getRequestedMode(), ModeMute);
    EXPECT_EQ(inner->getRequestedMode(), ModeMute);
    // The two ends share their state but not all parameters: the mode parameter belongs to the
    // adapter, while the group's own parameter, reached through the adapter, still names the group
    // as its owner.
    EXPECT_EQ(adapter->getParameter(ParamMode)->getOwner(), static_cast<ParameterSource*>(adapter));
    EXPECT_EQ(adapter->getParameter(VorbelGroup::kSetAsCurrent)->getOwner(), static_cast<ParameterSource*>(inner));
    // Seen from the group, the parent is the group around the adapter; the adapter itself does not
    // appear as a level in between.
    EXPECT_EQ(inner->getParentGroup(), top.get());
    EXPECT_EQ(adapter->getChannels(DirectionInput).size(), 1u);
    EXPECT_EQ(adapter->getChannels(DirectionOutput).size(), 1u);
}

TEST_F(DSPAdapterTest, TakingTheGroupBackMovesItToTheOuterContext) {
    DSPAdapter* adapter = adapt(identityGroup(context), DSPAdapter::RateMode, 2.0);
    VorbelGroup* group = adapter->getGroup();
    EXPECT_TRUE(group->isContained());
    EXPECT_EQ(group->getContainerOwnerId(), adapter->getUID());
    EXPECT_EQ(adapter->getTypeId(), "com.kestro.DSPAdapter");
    EXPECT_FALSE(adapter->hasCapabilities(CapReserved256));

    // takeGroup returns a bare pointer together with the ownership, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<VorbelGroup> back(adapter->takeGroup());
    ASSERT_EQ(back.get(), group);
    EXPECT_FALSE(group->isContained());
    // The inner settings belonged to the adapter's way of running, so both the group and its input
    // connector must be back on the outer info.
    EXPECT_EQ(group->getDSPInfo(), context.getDSPInfo());
    EXPECT_EQ(group->getInputConnector()->getDSPInfo(), context.getDSPInfo());
    EXPECT_EQ(adapter->getGroup(), nullptr);
    // An adapter left without its group still answers a pull, with silence.
    for (double v : pull(*adapter, 1))
        ASSERT_EQ(v, 0.0);
}

// With outer blocks of 16 at 48000 Hz, 1/16 gives inner blocks of one
// sample at 3000 Hz: the inside runs one sample per outer block, not one per
// outer sample, and a slow sine crosses through the converters delayed by
// their filter delays only.
TEST(DSPAdapterBlockOfOneTest, AnInnerBlockOfOneAtALowerRateRunsAtThatRate) {
    writeConfigInt(kCfgDSPResamplerQuality, 4);
    FakeEngineContext context(16, 48000);
    auto top = makeGroup(context, nullptr);
    auto* sine = addModule<SineSource>(*top, context, 50.0);
    auto group = identityGroup(context);
    const auto settings = settingsFor(*context.getDSPInfo(), DSPAdapter::RateMode, 1.0 / 16);
    auto* adapter = new DSPAdapter(&context, group.release(), *settings, DSPAdapter::RateMode, 1.0 / 16);
    ASSERT_TRUE(adapter->init(&context, context.getDSPInfo()));
    ASSERT_TRUE(top->addChild(std::unique_ptr<Vorbel>(adapter)));
    ASSERT_TRUE(top->linkVorbels(cable(*sine, 0, *adapter, 0), true));
    // An inner block of 1 is also what one-sample mode uses, so the block length alone does not
    // tell the two modes apart.
    EXPECT_EQ(adapter->getInnerInfo()->bufferSize, 1);
    EXPECT_EQ(adapter->getInnerInfo()->sampleRateInt, 3000u);
    // One sample at 3000 Hz lasts as long as 16 at 48000 Hz, so the delay on the way in counts
    // sixteenfold.
    const std::size_t latency = speexLatency(48000, 3000, 4) * 16 + speexLatency(3000, 48000, 4);
    EXPECT_EQ(adapter->getLatency(), latency);

    std::vector<double> out;
    for (std::uint64_t time = 0; time < 9600; time += 16) {
        const Sample* block = pullSampleBlock(*adapter, 0, time);
        out.insert(out.end(), block, block + 16);
    }
    // 600 outer blocks run 600 inner samples. Running one inner sample per outer sample would give
    // 9600.
    EXPECT_EQ(adapter->getInnerTime(), 9600u / 16);
    const double step = 2.0 * std::numbers::pi * 50.0 / 48000.0;
    double error = 0.0;
    for (std::size_t t = 2 * latency; t < out.size(); ++t)
        error = std::max(error, std::fabs(out[t] - std::sin(step * static_cast<double>(t - latency))));
    EXPECT_LT(error, 0.01);
}

// Sample mode: five controllers every sample, a note-on on the first sample
// of each outer block of 512 and its note-off on the last.
class SampleFlood : public ProbeModule {
public:
    SampleFlood() : ProbeModule(PortCounts{.midiOut = 1}) { setCapabilities(CapSampleMode); }
    void processSample() override {
        std::vector<MIDIEvent>& out = midiOutput(0);
        out.clear();
        // Follows the fixture's default block of 512, so 0 is the first and 511 the last sample of
        // an outer block as long as time advances in steps of 512.
        const std::uint64_t t = getCurrentTime() % 512;
        if (t == 0)
            out.push_back(event(0x90, 60, 0));
        for (int i = 0; i < 5; ++i)
            out.push_back(event(0xB0, 7, 0));
        if (t == 511)
            out.push_back(event(0x80, 60, 0));
    }
};

// 2560 events over one outer block of a one-sample adapter: the adapter's
// MIDI output takes what one port holds, the note-off of the note it let
// through included, and the first such block allocates nothing.
TEST_F(DSPAdapterTest, AOneSampleAdapterFloodingItsMIDIOutputStaysWithinItsRoom) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";
    auto group = makeGroup(context, nullptr, PortCounts{.midiOut = 1});
    auto* flood = addModule<SampleFlood>(*group, context);
    ASSERT_TRUE(group->linkVorbels({flood->getUID(), 0, group->getUID(), 0}, true));
    DSPAdapter* adapter = adapt(std::move(group), DSPAdapter::OneSampleMode, 1.0);
    std::vector<MIDIEvent> out;
    // Reserved before counting starts, so the test's own list does not allocate while it is being
    // filled.
    out.reserve(MIDINoteRoom::kPortRoom);
    test::AllocationCounter counter;
    // The count covers both blocks, so the first one has no chance to allocate unnoticed. The list
    // is cleared each time, so the checks on its contents below see the second block.
    for (int block = 0; block < 2; ++block) {
        out.clear();
        adapter->getMIDIOutput(&adapter->getChannels(DirectionOutput)[0], time, out);
        time += 512;
    }
    EXPECT_EQ(counter.count(), 0u);
    // The block offers 512 x 5 controllers plus a note-on and a note-off, 2562 events, more than
    // fit. A place has to be kept free for the note-off, or the note already let through would
    // hang.
    ASSERT_EQ(out.size(), MIDINoteRoom::kPortRoom);
    EXPECT_EQ(out.front().status, 0x90);
    EXPECT_EQ(out.back().status, 0x80);
    EXPECT_EQ(out.back().offset, 511);
}

// Sample mode: note 60 on at the sixth sample of every 2048, never ended
// by itself.
class SampleHeldNote : public ProbeModule {
public:
    SampleHeldNote() : ProbeModule(PortCounts{.midiOut = 1}) { setCapabilities(CapSampleMode); }
    void processSample() override {
        std::vector<MIDIEvent>& out = midiOutput(0);
        out.clear();
        // 2048 is four blocks of 512, the length of one run, so a run hears a single note-on, at
        // offset 5 of its first block. A second run on the same fixture starts at time 2048 and
        // gets its note at 2053, again in its first block.
        if (getCurrentTime() % 2048 == 5)
            out.push_back(event(0x90, 60, 0));
    }
};

// A one-sample adapter around a group whose held note is cabled to the
// group's output: four outer blocks, with change run before the second.
// The note must start in the first block and end once, in the second.
class OneSampleHeldNoteTest : public DSPAdapterTest {
protected:
    using Change = std::function<void(VorbelGroup& inside, SampleHeldNote& note, const LinkInfo& cable)>;
    std::vector<std::vector<MIDIEvent>> run(const Change& change) {
        auto group = makeGroup(context, nullptr, PortCounts{.midiOut = 1});
        VorbelGroup* inside = group.get();
        auto* note = addModule<SampleHeldNote>(*group, context);
        const LinkInfo cable{note->getUID(), 0, group->getUID(), 0};
        EXPECT_TRUE(group->linkVorbels(cable, true));
        DSPAdapter* adapter = adapt(std::move(group), DSPAdapter::OneSampleMode, 1.0);
        std::vector<std::vector<MIDIEvent>> heard;
        for (int block = 0; block < 4; ++block) {
            // Applied between blocks 0 and 1, while the note from block 0 still sounds, so the
            // ending has to show up in block 1.
            if (block == 1)
                change(*inside, *note, cable);
            std::vector<MIDIEvent> out;
            adapter->getMIDIOutput(&adapter->getChannels(DirectionOutput)[0], time, out);
            heard.push_back(out);
            time += 512;
        }
        EXPECT_EQ(heard[0].size(), 1u);
        // EXPECT does not stop the test, so the first event is read only when there is one.
        if (!heard[0].empty())
            EXPECT_EQ(heard[0][0].status, 0x90);
        EXPECT_EQ(heard[1].size(), 1u);
        if (!heard[1].empty()) {
            EXPECT_EQ(heard[1][0].status, 0x80);
            EXPECT_EQ(heard[1][0].data1, 60);
        }
        // Two further blocks show that the ending is not sent again and that no new note starts.
        EXPECT_TRUE(heard[2].empty());
        EXPECT_TRUE(heard[3].empty());
        return heard;
    }
};

// Muting a module whose note sounds, or bypassing it with no MIDI input to
// pass on, ends the note once.
TEST_F(OneSampleHeldNoteTest, AOneSampleAdapterEndsTheNoteOfAModuleMutedInside) {
    for (const std::int32_t mode : {ModeMute, ModeBypass}) {
        SCOPED_TRACE(mode == ModeMute ? "mute" : "bypass");
        run([mode](VorbelGroup&, SampleHeldNote& note, const LinkInfo&) { note.setProcessingMode(mode, false); });
    }
}

// Sample mode: passes its MIDI on and records what it took.
class SampleThrough : public ProbeModule {
public:
    SampleThrough() : ProbeModule(PortCounts{.midiIn = 1, .midiOut = 1}) {
        setCapabilities(CapSampleMode);
        received.reserve(64);
    }
    void processSample() override {
        midiOutput(0) = midiInput(0);
        received.insert(received.end(), midiInput(0).begin(), midiInput(0).end());
        // Emptied last, because both the output and the record are copied from it. Events left
        // here would be taken again at the next sample.
        midiInput(0).clear();
    }
    std::vector<MIDIEvent> received;
};

// A module bypassed or muted inside a one-sample adapter runs no
// processSample to take its events: bypass passes each on once, at its
// sample, mute drops them, and back in process the module takes only what
// comes after.
TEST_F(DSPAdapterSampleTest, AModuleBypassedOrMutedInsideTakesEachEventOnce) {
    struct Case {
        std::int32_t mode;
        std::vector<std::vector<std::pair<int, int>>> heard;  // (status, offset) per block
    };
    // Bypass hears the note-on, the note-off and the final controller at their own offsets. Mute
    // hears the controller alone, which is sent after the module is back in process.
    const Case cases[] = {
        {ModeBypass, {{{0x90, 5}}, {{0x80, 9}}, {}, {{0xB0, 2}}}},
        {ModeMute, {{}, {}, {}, {{0xB0, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode == ModeMute ? "mute" : "bypass");
        auto group = makeGroup(context, nullptr, PortCounts{.midiIn = 1, .midiOut = 1});
        auto* through = addModule<SampleThrough>(*group, context);
        ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, through->getUID(), 0}, true));
        ASSERT_TRUE(group->linkVorbels({through->getUID(), 0, group->getUID(), 0}, true));
        auto* events = addModule<EventSource>(*top, context);
        DSPAdapter* adapter = adapt(std::move(group), DSPAdapter::OneSampleMode, 1.0);
        ASSERT_TRUE(top->linkVorbels(cable(*events, 0, *adapter, 0), true));
        through->setProcessingMode(c.mode, false);
        const std::vector<MIDIEvent> sent[] = {
            {event(0x90, 60, 5)}, {event(0x80, 60, 9)}, {}, {event(0xB0, 1, 2)}};
        for (std::size_t b = 0; b < 4; ++b) {
            // Back to processing before the last block, so the controller at offset 2 is the first
            // event the module may take itself.
            if (b == 3)
                through->setProcessingMode(ModeProcess, false);
            events->midi = sent[b];
            std::vector<std::pair<int, int>> heard;
            for (const MIDIEvent& e : pullMIDI(*adapter))
                heard.emplace_back(e.status, e.offset);
            EXPECT_EQ(heard, c.heard[b]) << "block " << b;
        }
        // Events left waiting in the module's input during the earlier blocks would be taken now
        // as well, and the record would hold three and not one.
        ASSERT_EQ(through->received.size(), 1u);
        EXPECT_EQ(through->received[0].status, 0xB0);
    }
}

// A cable that goes while its note sounds ends the note once, at the start
// of the next outer block.
TEST_F(OneSampleHeldNoteTest, AOneSampleAdapterEndsTheNoteOfACableRemovedInside) {
    const auto heard =
        run([](VorbelGroup& inside, SampleHeldNote&, const LinkInfo& cable) { inside.unlinkVorbels(cable, true); });
    // The run has already checked that this is a note-off for key 60. What is added is that it is
    // made by the adapter's side at offset 0 with a release value of 0, as the module itself sends
    // no ending.
    ASSERT_EQ(heard[1].size(), 1u);
    EXPECT_EQ(heard[1][0].data2, 0);
    EXPECT_EQ(heard[1][0].offset, 0);
}

// A rate adapter hands on a block of 2048 events from inside without
// allocating, the first such block included.
TEST_F(DSPAdapterTest, ARateAdapterCarriesAFullMIDIPortWithoutAllocating) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";
    auto group = makeGroup(context, nullptr, PortCounts{.midiOut = 1});
    auto* source = addModule<EventSource>(*group, context);
    ASSERT_TRUE(group->linkVorbels({source->getUID(), 0, group->getUID(), 0}, true));
    DSPAdapter* adapter = adapt(std::move(group), DSPAdapter::RateMode, 2.0);
    std::vector<MIDIEvent> out;
    out.reserve(MIDINoteRoom::kPortRoom);
    // An ordinary empty block goes first, so that setting up the inside is not counted. The first
    // full block is the one measured below.
    adapter->getMIDIOutput(&adapter->getChannels(DirectionOutput)[0], time, out);
    time += 512;
    // Filling the source allocates, so it is done before the counter is created.
    source->midi.assign(MIDINoteRoom::kPortRoom, event(0xB0, 7, 100));
    out.clear();
    test::AllocationCounter counter;
    adapter->getMIDIOutput(&adapter->getChannels(DirectionOutput)[0], time, out);
    EXPECT_EQ(counter.count(), 0u);
    ASSERT_EQ(out.size(), MIDINoteRoom::kPortRoom);
    // The source sits inside at twice the rate, so its offset of 100 leaves as 50.
    EXPECT_EQ(out.front().offset, 50);
}

TEST_F(DSPAdapterTest, RunningAllocatesNothingPerBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";
    auto* sine = addModule<SineSource>(*top, context, 1000.0);
    DSPAdapter* rate = adapt(identityGroup(context), DSPAdapter::RateMode, 2.0);
    DSPAdapter* sample = adapt(identityGroup(context), DSPAdapter::OneSampleMode, 1.0);
    ASSERT_TRUE(top->linkVorbels(cable(*sine, 0, *rate, 0), true));
    ASSERT_TRUE(top->linkVorbels(cable(*sine, 0, *sample, 0), true));
    // Three uncounted blocks let anything prepared on the first runs settle. pullSampleBlock is
    // called directly, since the growing vector in pull would be counted too. Both adapters are
    // pulled at the same time value before it moves on, as they share the sine.
    for (int i = 0; i < 3; ++i) {
        pullSampleBlock(*rate, 0, time);
        pullSampleBlock(*sample, 0, time);
        time += 512;
    }
    test::AllocationCounter counter;
    for (int i = 0; i < 8; ++i) {
        pullSampleBlock(*rate, 0, time);
        pullSampleBlock(*sample, 0, time);
        time += 512;
    }
    EXPECT_EQ(counter.count(), 0u);
}

// --- sync ---------------------------------------------------------------------------------------------

class Clock : public SyncSource {
public:
    std::string getSourceUID() const override { return "clock"; }
};

// A rate-mode adapter follows a source for its group, as a layout read or
// an undo links it: the group receives the source's record, and whichever
// of the adapter and the source goes first, no pointer to it stays behind.
TEST_F(DSPAdapterTest, ARateAdapterFollowsForItsGroupAndNeitherEndOutlivesTheLink) {
    // Links both directions: the adapter points to the source and the source lists the adapter.
    // Each of these has to be undone when the other end goes away.
    const auto follow = [this](DSPAdapter* adapter, SyncSource& source) {
        adapter->setSyncSource(&source);
        source.addListener(adapter);
    };
    {
        auto clock = std::make_unique<Clock>();
        DSPAdapter* adapter = adapt(identityGroup(context), DSPAdapter::RateMode, 2.0);
        VorbelGroup* group = adapter->getGroup();
        follow(adapter, *clock);
        EXPECT_EQ(adapter->getSyncSource(), clock.get());
        clock->connectListeners();
        // The group must hold the address of the source's own record and not a copy, so it sees
        // later changes in it.
        EXPECT_EQ(group->getSyncInfo(), &clock->getSourceSyncInfo());

        // The source goes first here. Neither the adapter nor the group may keep a pointer to it.
        clock.reset();
        EXPECT_EQ(adapter->getSyncSource(), nullptr);
        EXPECT_EQ(group->getSyncSource(), nullptr);
        // Relinking leaves the old source first.
        Clock other;
        follow(adapter, other);
        EXPECT_EQ(group->getSyncSource(), &other);
        // The adapter is destroyed while other still exists, so the listener count can show that
        // it signed itself off.
        top->removeChild(adapter->getUID(), true, true).reset();
        EXPECT_EQ(other.listenerCount(), 0u);
    }
    {
        Clock clock;
        DSPAdapter* adapter = adapt(identityGroup(context), DSPAdapter::RateMode, 2.0);
        follow(adapter, clock);
        top->removeChild(adapter->getUID(), true, true).reset();
        EXPECT_EQ(clock.listenerCount(), 0u);
        // The adapter went first here. A listener entry left behind would be followed to a
        // destroyed object in this call.
        clock.connectListeners();
    }
}

} // namespace dsp_adapter_test
} // namespace kestro
