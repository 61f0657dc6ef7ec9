#pragma once

// Modules and helpers of the render plan's equivalence tests: modules
// whose state moves on with every block they process, so that a module
// processed once more or less, in another order, or on the other side of
// a loop's one-block delay shows in what they hold.

#include "engine/module/RenderPlan.h"
#include "engine/module/Vorbel.h"

#include "tests/fixtures/ProbeModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kestro::render_plan_test {

using test::PortCounts;
using test::ProbeModule;

constexpr std::int32_t kBlock = 16;

// Sample inputs, two sample outputs, a MIDI input and output. Every block
// (or sample) it advances a generator, folds its MIDI input into it, mixes
// its inputs through tanh with a little of the generator, and sends a note
// chosen by the generator. Runs in blocks and, for the one-sample adapter,
// sample by sample.
class Churn : public ProbeModule {
public:
    Churn(std::uint32_t inputs, std::uint32_t seed)
        : ProbeModule(PortCounts{.sampleIn = inputs, .sampleOut = 2, .midiIn = 1, .midiOut = 1}), state_(seed) {
        capabilities |= CapSampleMode;
    }

    void render() override {
        advance();
        for (std::int32_t i = 0; i < block(); ++i) {
            Sample inputs[4] = {};
            for (std::uint32_t k = 0; k < sampleInCount; ++k)
                inputs[k] = in(k)[i];
            mix(inputs, out(0)[i], out(1)[i], i);
        }
        emit(static_cast<std::int32_t>(state_ % static_cast<std::uint32_t>(block())));
    }

    void processSample() override {
        advance();
        Sample inputs[4] = {};
        for (std::uint32_t k = 0; k < sampleInCount; ++k)
            inputs[k] = inValue(k);
        mix(inputs, outValue(0), outValue(1), 0);
        if (state_ % 5 == 0)
            emit(0);
    }

    std::uint32_t state() const { return state_; }

private:
    void advance() {
        state_ = state_ * 1664525u + 1013904223u;
        for (const MIDIEvent& e : midiInput(0))
            state_ = state_ * 31u + static_cast<std::uint32_t>(e.data1 + e.offset);
    }
    void mix(const Sample* inputs, Sample& out0, Sample& out1, std::int32_t i) const {
        double sum = 0.0;
        for (std::uint32_t k = 0; k < sampleInCount; ++k)
            sum += (0.3 + 0.2 * k) * static_cast<double>(inputs[k]);
        const double noise = static_cast<double>((state_ >> 8) % 1000) / 1000.0 - 0.5;
        out0 = static_cast<Sample>(std::tanh(sum) * 0.8 + noise * 0.2 + i * 1e-3);
        out1 = static_cast<Sample>(sampleInCount ? inputs[0] - 0.25 * out0 : noise);
    }
    void emit(std::int32_t offset) {
        MIDIEvent e{};
        e.status = (state_ & 0x10000) ? 0x80 : 0x90;
        e.data1 = static_cast<std::uint8_t>(48 + (state_ >> 4) % 24);
        e.data2 = 100;
        e.offset = offset;
        midiOutput(0).push_back(e);
    }

    std::uint32_t state_;
};

// Sample ports only: the kind of module the plan processes directly. Mixes
// its inputs with a generator that moves on every block.
class Tap : public ProbeModule {
public:
    Tap(std::uint32_t inputs, std::uint32_t seed)
        : ProbeModule(PortCounts{.sampleIn = inputs, .sampleOut = 1}), state_(seed) {}

    void render() override { compute(sampleIn, sampleOut); }
    std::uint32_t state() const { return state_; }
    bool writesFresh() const { return writesOutputsAfresh != 0; }

protected:
    void compute(const Sample* const* in, Sample* const* out) {
        state_ = state_ * 22695477u + 1u;
        const double noise = static_cast<double>((state_ >> 10) % 1000) / 1000.0 - 0.5;
        for (std::int32_t i = 0; i < block(); ++i) {
            double sum = 0.0;
            for (std::uint32_t k = 0; k < sampleInCount; ++k)
                sum += (0.5 - 0.15 * k) * static_cast<double>(in[k][i]);
            out[0][i] = static_cast<Sample>(std::tanh(sum) * 0.9 + noise * 0.1);
        }
    }

private:
    std::uint32_t state_;
};

// A Tap that offers its processing as a block kernel too, which the plan
// calls with blocks of its own; counts those calls.
class KernelTap : public Tap {
public:
    KernelTap(std::uint32_t inputs, std::uint32_t seed, bool fresh) : Tap(inputs, seed) {
        blockKernel = &KernelTap::kernel;
        blockKernelState = this;
        writesOutputsAfresh = fresh ? 1 : 0;
    }
    static inline std::size_t kernelCalls = 0;
    std::size_t kernelRuns = 0;  // of this module

private:
    static void kernel(Vorbel& module, const Sample* const* in, Sample* const* out, std::size_t frames) {
        auto& self = static_cast<KernelTap&>(module);
        EXPECT_EQ(frames, static_cast<std::size_t>(self.block()));
        ++self.processCount;
        ++self.kernelRuns;
        ++kernelCalls;
        self.compute(in, out);
    }
};

// Asks its input only on even blocks, the way a switch pulls one of its
// inputs: its requests are its own, so the plan does not look past it.
class Gate : public ProbeModule {
public:
    Gate() : ProbeModule(PortCounts{.sampleIn = 1, .sampleOut = 1}) {}
#if VORBEL_HAS_DISCRETE
    void getSampleOutput(ChannelInfo* output, std::uint64_t time, Sample** block) override {
        if (open(time))
            Vorbel::getSampleOutput(output, time, block);
        else
            *block = out(0);
    }
#else
    void getOutputAt(ChannelInfo* output, std::uint64_t time, Sample** block, std::vector<MIDIEvent>* midi,
                     float** magnitudePlanes, float** frequencyPlanes) override {
        if (open(time))
            Vorbel::getOutputAt(output, time, block, midi, magnitudePlanes, frequencyPlanes);
        else if (block)
            *block = out(0);
    }
#endif
    void render() override {
        for (std::int32_t i = 0; i < block(); ++i)
            out(0)[i] = static_cast<Sample>(0.5 * in(0)[i]);
    }

private:
    bool open(std::uint64_t time) const { return (time / kBlock) % 2 == 0; }
};

// Something that happens between blocks, in both copies alike.
struct Change {
    std::size_t block;
    std::size_t node;
    // AskFirst: a consumer outside the plan asks the node before the block.
    enum Kind { Mute, Bypass, Process, Deactivate, Activate, AddCable, Monitor, AskFirst } kind;
    std::size_t other = 0;  // AddCable: the source node
};


// A Tap that declares it writes its output afresh every block, so the plan
// may write its output into a shared block when one cable reads it.
class Fresh : public Tap {
public:
    Fresh(std::uint32_t inputs, std::uint32_t seed) : Tap(inputs, seed) { writesOutputsAfresh = 1; }
};

// Renders every block of the copy without the plan first, then every block
// of the copy with it, so that the requests of the one are not made
// between two runs of the other's plan (a plan that finds nothing asked and
// nothing changed since its last run takes a shorter way), and compares
// what the two show after each block.
template <class Layout>
void expectSameBlocks(Layout& pulled, Layout& planned, std::size_t blocks) {
    std::vector<std::vector<std::uint64_t>> expected;
    std::uint64_t time = 0;
    // The containers' own plans too.
    RenderPlan::setEnabled(false);
    for (std::size_t b = 0; b < blocks; ++b, time += kBlock) {
        for (const Change& change : pulled.changes)
            if (change.block == b)
                pulled.apply(change, time);
        pulled.render(time, false);
        expected.push_back(pulled.snapshot(time));
    }
    RenderPlan::setEnabled(true);
    time = 0;
    for (std::size_t b = 0; b < blocks; ++b, time += kBlock) {
        for (const Change& change : planned.changes)
            if (change.block == b)
                planned.apply(change, time);
        planned.render(time, true);
        const std::vector<std::uint64_t> actual = planned.snapshot(time);
        ASSERT_EQ(expected[b].size(), actual.size()) << "block " << b;
        const auto first = std::mismatch(expected[b].begin(), expected[b].end(), actual.begin());
        ASSERT_TRUE(first.first == expected[b].end())
            << "block " << b << ", value " << (first.first - expected[b].begin()) << " of " << expected[b].size();
    }
}

} // namespace kestro::render_plan_test
