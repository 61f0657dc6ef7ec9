/*
 * Checks what a module puts out when its processing mode changes between process, mute and bypass,
 * on samples, MIDI and discrete events. A fixture wires a ramp and an event source into a module
 * that doubles its samples, and a test sets a mode, pulls blocks in rising order and compares the
 * output with the gathered input and the fade table. The settled mode and the fade position live
 * in the module and carry over from pull to pull, so each expectation depends on the pulls before
 * it. Other tests call the fade helpers directly or count allocations during a single pull.
 */
#include "engine/module/Vorbel.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

namespace kestro {
namespace vorbel_modes_test {

using test::EventSource;
using test::FakeVorbelContext;
using test::GainModule;
using test::linkModules;
using test::PortCounts;
using test::ProbeModule;
using test::pullSampleBlock;
using test::RampSource;
using test::SinkModule;

// The mode value is the index, so the order of the names has to follow the mode constants from
// ModeProcess up to ModeBypass.
const char* modeName(std::int32_t mode) {
    static const char* names[] = {"process", "mute", "bypass"};
    return names[mode];
}

// Gain 2 on samples, MIDI and discrete events passed through, so that the
// processed signal differs from the bypassed one.
class FullModule : public ProbeModule {
public:
    // Channels are numbered across kinds when modules are linked: sample 0, MIDI 1, discrete 2.
    // The accessors used in render count within one kind, hence index 0 for each of them.
    FullModule()
        : ProbeModule(PortCounts{.sampleIn = 1, .sampleOut = 1, .midiIn = 1, .midiOut = 1, .discreteIn = 1,
                                 .discreteOut = 1}) {}
    void render() override {
        for (std::int32_t i = 0; i < block(); ++i)
            out(0)[i] = 2 * in(0)[i];
        midiOutput(0) = midiInput(0);
#if VORBEL_HAS_DISCRETE
        discreteOutput(0) = discreteInput(0);
#endif
    }
    // The value is stored first and the module then told of it through parameterChanged, since the
    // handler is handed the parameter itself.
    void setFades(bool on) {
        Parameter* p = getParameter(ParamUseFades);
        p->setValue(on);
        parameterChanged(ParamUseFades, p);
    }
};

// Holds one wired set of context, sources and module. Nothing exists until a test calls build, and
// a test that loops over cases calls it again to start each case with a fresh module in process
// mode.
class VorbelModesTest : public ::testing::Test {
protected:
    void build(std::int32_t blockSize, std::int32_t rate = 44100) {
        context = std::make_unique<FakeVorbelContext>(blockSize, rate);
        ramp = std::make_unique<RampSource>(1.0);
        events = std::make_unique<EventSource>();
        module = std::make_unique<FullModule>();
        for (Vorbel* m : std::initializer_list<Vorbel*>{ramp.get(), events.get(), module.get()})
            ASSERT_TRUE(m->init(context.get(), context->getDSPInfo()));
        // Destination 0 is the module's sample input, 1 its MIDI input and, below, 2 its discrete
        // input.
        linkModules(*ramp, 0, *module, 0);
        linkModules(*events, 0, *module, 1);
#if VORBEL_HAS_DISCRETE
        linkModules(*events, 1, *module, 2);
        events->discrete.resize(1);
#endif
        // One note-on that the source sends in every block pulled, not just the first; the tests
        // rely on finding it again in later blocks.
        events->midi = {MIDIEvent{.status = 0x90, .data1 = 60, .data2 = 100}};
    }
    // Widened to 64 bits so that the product with a block number is computed in the type of the
    // engine time.
    std::uint64_t blockSize() const { return static_cast<std::uint64_t>(context->getDSPInfo()->bufferSize); }
    const double* table() const { return context->getDSPInfo()->fadeTable; }

    // Pulls the module at block number n; returns its output block.
    const Sample* pull(std::uint64_t n) { return pullSampleBlock(*module, 0, n * blockSize()); }
    // The samples gathered by the latest pull. Read it after the pull whose output it is compared
    // with, and before the next one.
    const Sample* input() { return module->in(0); }

    // Declared first and so destroyed last when the fixture goes: the modules below were given a
    // pointer to it in init.
    std::unique_ptr<FakeVorbelContext> context;
    std::unique_ptr<RampSource> ramp;
    std::unique_ptr<EventSource> events;
    std::unique_ptr<FullModule> module;
};

// What the first block after a switch holds at sample k, for a fade that
// ends inside the block (n samples faded): p is the processed sample, x the
// input sample, g the fade table entry.
Sample expectedFadeSample(std::int32_t from, std::int32_t to, bool inFade, Sample p, Sample x, double g) {
    auto fadeIn = [](Sample v, double gain) { return static_cast<Sample>(v * gain); };
    auto fadeOut = [](Sample v, double gain) { return static_cast<Sample>(v * (1.0 - gain)); };
    // No switch, so no fade. The same branch describes any block after a completed fade, when the
    // caller passes the new mode twice.
    if (from == to)
        return to == ModeProcess ? p : to == ModeBypass ? x : Sample(0);
    // With x = 8, p = 16 and g = 0.25: bypass to process gives 4 + 6 = 10, mute to process 4,
    // process to mute 12, bypass to mute 6, process to bypass 12 + 2 = 14 and mute to bypass 2.
    // The first product is rounded to Sample before the second is added; callers compare for exact
    // equality, so regrouping the terms can break them.
    switch (to) {
    case ModeProcess:
        if (!inFade)
            return p;
        return from == ModeBypass ? static_cast<Sample>(fadeIn(p, g) + (1.0 - g) * x) : fadeIn(p, g);
    case ModeMute:
        return inFade ? fadeOut(from == ModeBypass ? x : p, g) : Sample(0);
    default:
        if (!inFade)
            return x;
        return from == ModeProcess ? static_cast<Sample>(fadeOut(p, g) + g * x) : fadeIn(x, g);
    }
}

TEST_F(VorbelModesTest, EverySwitchFadesAlongTheTableToTheSample) {
    for (std::int32_t from = ModeProcess; from <= ModeBypass; ++from) {
        for (std::int32_t to = ModeProcess; to <= ModeBypass; ++to) {
            SCOPED_TRACE(std::string(modeName(from)) + " to " + modeName(to));
            build(512);
            ASSERT_EQ(context->getDSPInfo()->fadeLength, 264);
            // A new module starts in process mode, so reaching another starting mode is itself a
            // fade. Its 264 samples fit into block 0, and block 1 is already steady.
            module->setProcessingMode(from, false);
            pull(0);
            pull(1);
            ASSERT_EQ(module->getSettledMode(), from);

            module->setProcessingMode(to, false);
            const Sample* out = pull(2);
            for (std::int32_t k = 0; k < 512; ++k) {
                const Sample x = input()[k];
                // A fade of length 264 scales 264 - 0 - 1 = 263 samples, so table entry 262 is the
                // last one used and sample 263 already has its final value.
                const bool inFade = k < 263;
                ASSERT_EQ(out[k], expectedFadeSample(from, to, inFade, 2 * x, x, inFade ? table()[k] : 0.0)) << k;
            }
            EXPECT_EQ(module->getSettledMode(), to);
            EXPECT_EQ(module->getBlockMode(), to);

            // The block after the fade must show the new mode alone, from its first sample.
            out = pull(3);
            for (std::int32_t k = 0; k < 512; ++k) {
                const Sample x = input()[k];
                ASSERT_EQ(out[k], expectedFadeSample(to, to, false, 2 * x, x, 0.0)) << k;
            }
        }
    }
}

TEST_F(VorbelModesTest, FadeLongerThanABlockRunsOverSeveralBlocks) {
    build(64);
    pull(0);
    module->setProcessingMode(ModeMute, false);
    // Blocks at fade positions 0, 64, 128, 192 fade all 64 samples; the one
    // at 256 fades the last 7 (264 - 256 - 1) and completes the fade.
    const std::int32_t counts[] = {64, 64, 64, 64, 7};
    for (std::uint64_t b = 0; b < 5; ++b) {
        SCOPED_TRACE(b);
        // The old mode stays the settled one until the block that completes the fade, so this
        // holds before each of the five pulls.
        EXPECT_EQ(module->getSettledMode(), ModeProcess);
        // Read before the pull, which moves the position on. In the last round it is 256, so
        // samples 0 to 6 use table entries 256 to 262 and the other 57 are silent.
        const std::uint32_t position = module->fadePos();
        EXPECT_EQ(position, b * 64);
        const Sample* out = pull(1 + b);
        for (std::int32_t k = 0; k < 64; ++k) {
            const Sample p = 2 * input()[k];
            const Sample expected = k < counts[b] ? static_cast<Sample>(p * (1.0 - table()[position + k])) : 0;
            ASSERT_EQ(out[k], expected) << k;
        }
    }
    EXPECT_EQ(module->getSettledMode(), ModeMute);
    // The position returns to 0 on completion, so the next switch starts at the head of the table.
    EXPECT_EQ(module->fadePos(), 0u);
}

TEST_F(VorbelModesTest, SwitchingWithoutFadesTakesEffectInTheSameBlock) {
    build(512);
    module->setFades(false);
    pull(0);
    module->setProcessingMode(ModeMute, false);
    const Sample* out = pull(1);
    for (std::int32_t k = 0; k < 512; ++k)
        ASSERT_EQ(out[k], 0) << k;
    // Only the end of the note that went out in block 0.
    ASSERT_EQ(module->midiOutput(0).size(), 1u);
    EXPECT_EQ(module->midiOutput(0)[0].status, 0x80);
    EXPECT_EQ(module->midiOutput(0)[0].data1, 60);
    EXPECT_EQ(module->midiOutput(0)[0].offset, 0);
#if VORBEL_HAS_DISCRETE
    EXPECT_TRUE(module->discreteOutput(0).empty());
#endif
    EXPECT_EQ(module->getSettledMode(), ModeMute);

    module->setProcessingMode(ModeBypass, false);
    out = pull(2);
    for (std::int32_t k = 0; k < 512; ++k)
        ASSERT_EQ(out[k], input()[k]) << k;
    // The source's note-on passes through at its full velocity of 100, as there is no fade to
    // scale it.
    ASSERT_EQ(module->midiOutput(0).size(), 1u);
    EXPECT_EQ(module->midiOutput(0)[0].data2, 100);

    module->setProcessingMode(ModeProcess, false);
    out = pull(3);
    EXPECT_EQ(out[5], 2 * input()[5]);
    // Only blocks 0 and 3 were rendered; the muted and the bypassed block in between did not call
    // render.
    EXPECT_EQ(module->processCount, 2);
}

TEST_F(VorbelModesTest, OlderPathClearsTheOutputsOnceAfterAFadeIntoMute) {
    build(512);
    SinkModule sink(PortCounts{.sampleIn = 1});
    ASSERT_TRUE(sink.init(context.get(), context->getDSPInfo()));
    linkModules(*module, 0, sink, 0);
    const std::uint64_t bs = blockSize();
    sink.gatherInputsAt(0);
    module->setProcessingMode(ModeMute, false);
    sink.gatherInputsAt(bs);  // the fade block
    // Sample 10 lies early in the fade, so part of the processed signal must still reach the sink.
    EXPECT_NE(sink.in(0)[10], 0);
    // The fade block left non-zero samples in the module's output. Unless they are cleared once
    // the mute has settled, the sink would hear them again.
    sink.gatherInputsAt(2 * bs);
    for (std::int32_t k = 0; k < 512; ++k)
        ASSERT_EQ(sink.in(0)[k], 0) << k;
}

TEST_F(VorbelModesTest, FadeInterruptedByAShorterFadeContextEndsCleanly) {
    build(64);
    pull(0);
    module->setProcessingMode(ModeMute, false);
    pull(1);
    pull(2);
    pull(3);
    ASSERT_EQ(module->fadePos(), 192u);
    // The fade now stands at 192, past the whole new length of 48. Counting what is left as 48 -
    // 192 - 1 gives a negative number, so the next block has to treat the fade as finished: silent
    // throughout, with mute settled.
    DSPInfo* shorter = context->replaceDSPInfo(64, 8000);
    ASSERT_EQ(shorter->fadeLength, 48);
    for (Vorbel* m : std::initializer_list<Vorbel*>{ramp.get(), events.get(), module.get()})
        ASSERT_TRUE(m->resetDSPInfo(shorter));
    const Sample* out = pull(4);
    for (std::int32_t k = 0; k < 64; ++k)
        ASSERT_EQ(out[k], 0) << k;
    EXPECT_EQ(module->getSettledMode(), ModeMute);
}

TEST_F(VorbelModesTest, BypassCopiesPairsAndSilencesSurplusOutputs) {
    struct Case {
        std::uint32_t inputs;
        std::uint32_t outputs;
    };
    // The first case has an input without an output, the second an output without an input.
    for (const Case c : {Case{2, 1}, Case{1, 2}}) {
        SCOPED_TRACE(std::to_string(c.inputs) + " in, " + std::to_string(c.outputs) + " out");
        build(512);
        RampSource second(1000.0);
        ProbeModule bypassed(PortCounts{.sampleIn = c.inputs, .sampleOut = c.outputs});
        ASSERT_TRUE(second.init(context.get(), context->getDSPInfo()));
        ASSERT_TRUE(bypassed.init(context.get(), context->getDSPInfo()));
        linkModules(*ramp, 0, bypassed, 0);
        if (c.inputs > 1)
            linkModules(second, 0, bypassed, 1);
        // A stale value in the last output. With one output, bypass must overwrite it with the
        // input; with two, it sits in the surplus output, which must be silenced.
        bypassed.out(c.outputs - 1)[3] = 77;
        Parameter* fades = bypassed.getParameter(ParamUseFades);
        fades->setValue(false);
        bypassed.parameterChanged(ParamUseFades, fades);
        bypassed.setProcessingMode(ModeBypass, false);
        pullSampleBlock(bypassed, 0, 0);
        pullSampleBlock(bypassed, 0, 512);
        EXPECT_EQ(bypassed.out(0)[3], bypassed.in(0)[3]);
        if (c.outputs > 1) {
            EXPECT_EQ(bypassed.out(1)[3], 0);
        }
        // With fades off and the mode set before the first pull, no block needs the processed
        // signal, so render never runs.
        EXPECT_EQ(bypassed.processCount, 0);
    }
}

// Velocity of a note-on after fadeOutputs at the given fade position.
int fadedVelocity(ProbeModule& module, std::uint8_t status, std::uint8_t velocity, std::uint32_t position,
                  bool fadeOut) {
    // No block is rendered here: position and event are set by hand, so each call is independent
    // of the one before.
    module.setFadePosition(position);
    module.midiOutput(0) = {MIDIEvent{.status = status, .data1 = 60, .data2 = velocity}};
    module.fadeOutputs(PortKind::MIDI, fadeOut);
    return module.midiOutput(0)[0].data2;
}

TEST_F(VorbelModesTest, FadedNoteOnsKeepAVelocityOfAtLeastOne) {
    build(512);
    // The position whose fade-out gain takes velocity 100 to 25.
    std::uint32_t quarter = 0;
    // The velocity is truncated to a whole number, so the search looks for 100 * (1 - g) from 25
    // up to just under 26. It stops at 263, the number of samples a fade scales.
    while (quarter < 263 && static_cast<int>(100 * (1.0 - table()[quarter])) != 25)
        ++quarter;
    ASSERT_LT(quarter, 263u);
    EXPECT_EQ(fadedVelocity(*module, 0x90, 100, quarter, true), 25);
    EXPECT_EQ(fadedVelocity(*module, 0x93, 100, 0, false), 1);   // gain 0: still a note-on
    // Velocity 1 times a gain below 1 truncates to 0, and a note-on with velocity 0 means note-off
    // in MIDI; hence the floor of 1.
    EXPECT_EQ(fadedVelocity(*module, 0x90, 1, 131, false), 1);
    EXPECT_EQ(fadedVelocity(*module, 0x90, 0, 131, true), 0);    // a note-off stays a note-off
    // 0xFF masked to seven bits is 127, and a fade-out at position 0 has gain 1 - 0, so 127 comes
    // out unreduced.
    EXPECT_EQ(fadedVelocity(*module, 0x90, 0xFF, 0, true), 127); // only the low seven bits count
    EXPECT_EQ(fadedVelocity(*module, 0x80, 100, 0, false), 100); // note-offs are not scaled
    EXPECT_EQ(fadedVelocity(*module, 0xB0, 100, 0, false), 100);

    // Events added from the input are scaled the same way.
    module->midiOutput(0).clear();
    module->midiInput(0) = {MIDIEvent{.status = 0x90, .data2 = 90}};
    module->setFadePosition(0);
    module->addFadedInputs(PortKind::MIDI, false);
    ASSERT_EQ(module->midiOutput(0).size(), 1u);
    EXPECT_EQ(module->midiOutput(0)[0].data2, 1);
}

TEST_F(VorbelModesTest, NoteOnsFadedIntoProcessingKeepSounding) {
    build(512);
    module->setProcessingMode(ModeMute, false);
    pull(0);
    pull(1);
    module->setProcessingMode(ModeProcess, false);
    // The fade into processing starts in this block with gain 0. Without the floor the note would
    // go out with velocity 0, as a note-off, and never sound.
    pull(2);
    ASSERT_EQ(module->midiOutput(0).size(), 1u);
    EXPECT_EQ(module->midiOutput(0)[0].status, 0x90);
    EXPECT_GE(module->midiOutput(0)[0].data2, 1);
}

// A fade between processing and bypass sends the processed events and the
// input's together. With 2000 controller messages coming in, the processed
// copy holds 2000 and the input's only the 48 places left of the port's
// room of 2048, earliest first: the output never grows on the render thread.
// The two go out in offset order, the processed first at one offset.
TEST_F(VorbelModesTest, AFadeBetweenProcessingAndBypassKeepsTheMIDIOutputsRoom) {
    constexpr std::size_t kRoom = 2048;
    constexpr int kIncoming = 2000;
    build(64);
    events->midi.clear();
    // Controller messages, because a fade leaves their values alone and the output can be compared
    // directly. Offsets rise from 0 to 1999 * 64 / 2000 = 63, about 31 messages to each, and the
    // running value in data2 tells neighbours apart.
    for (int i = 0; i < kIncoming; ++i)
        events->midi.push_back(MIDIEvent{.status = 0xB0, .data1 = 1, .data2 = static_cast<std::uint8_t>(i % 128),
                                         .offset = i * 64 / kIncoming});
    std::uint64_t n = 0;
    pull(n++);
    for (const std::int32_t to : {ModeBypass, ModeProcess}) {
        SCOPED_TRACE(modeName(to));
        module->setProcessingMode(to, false);
        test::AllocationCounter counter;
        pull(n++);
        // Taken before the checks below, which may allocate themselves.
        const std::size_t allocations = counter.count();
        if (test::AllocationCounter::available())
            EXPECT_EQ(allocations, 0u);
        const std::vector<MIDIEvent>& out = module->midiOutput(0);
        EXPECT_EQ(out.size(), kRoom);
        std::vector<MIDIEvent> expected = events->midi;
        // The 48 input events that still fit are i = 0 to 47, at offsets 0 and 1. The stable sort
        // leaves the processed copy ahead at equal offsets: 32 processed and 32 input events at
        // offset 0, then 31 processed and 16 input events at offset 1.
        expected.insert(expected.end(), events->midi.begin(), events->midi.begin() + (kRoom - kIncoming));
        std::stable_sort(expected.begin(), expected.end(),
                         [](const MIDIEvent& a, const MIDIEvent& b) { return a.offset < b.offset; });
        ASSERT_EQ(out.size(), expected.size());
        for (std::size_t k = 0; k < out.size(); ++k) {
            ASSERT_EQ(out[k].offset, expected[k].offset) << k;
            ASSERT_EQ(out[k].data2, expected[k].data2) << k;
        }
        // The fade needs five blocks of 64, so the next round starts from a settled mode.
        for (int settle = 0; settle < 8; ++settle)  // past the 6 ms fade
            pull(n++);
    }
}

#if VORBEL_HAS_DISCRETE
// Two cables, each with an event on every sample, into a bypassed module's
// discrete input bring 128 events at block 64: the bypassed output keeps
// its room of 64, with no allocation, and ends on the latest event.
TEST_F(VorbelModesTest, BypassKeepsTheDiscreteOutputsRoom) {
    constexpr std::int32_t kBlock = 64;
    build(kBlock);
    EventSource second;
    ASSERT_TRUE(second.init(context.get(), context->getDSPInfo()));
    linkModules(second, 1, *module, 2);
    module->setFades(false);
    module->setProcessingMode(ModeBypass, false);
    ChannelInfo* out = &module->getChannels(DirectionOutput)[2];
    ASSERT_EQ(out->kind, PortKind::Discrete);
    std::vector<DiscreteEvent> got;
    // Room for 256 events, more than the 128 sent, so that this vector does not grow inside the
    // counted pull. The clear in pullAt keeps that capacity.
    got.reserve(4 * kBlock);
    auto pullAt = [&](std::uint64_t n) {
        got.clear();
        module->getDiscreteOutput(out, n * kBlock, got);
    };
    events->discrete.clear();
    // An earlier block, pulled before counting starts and before the sources are filled.
    pullAt(0);
    for (EventSource* source : {events.get(), &second}) {
        source->discrete.clear();
        for (std::int32_t i = 0; i < kBlock; ++i) {
            DiscreteEvent e;
            e.offset = static_cast<std::uint32_t>(i);
            // The value tells the two sources apart at the same offset.
            e.value = source == &second ? 2.0 : 1.0;
            source->discrete.push_back(e);
        }
    }
    test::AllocationCounter counter;
    pullAt(1);
    const std::size_t allocations = counter.count();
    if (test::AllocationCounter::available())
        EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(module->processCount, 0);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kBlock));
    EXPECT_EQ(got.front().offset, 0u);
    // The 64 earliest of the 128 events would reach only offset 31. Ending at offset 63 with the
    // second cable's value shows that the latest event survives when the output is full.
    EXPECT_EQ(got.back().offset, static_cast<std::uint32_t>(kBlock - 1));
    EXPECT_EQ(got.back().value, 2.0);
}
#endif

} // namespace vorbel_modes_test
} // namespace kestro
