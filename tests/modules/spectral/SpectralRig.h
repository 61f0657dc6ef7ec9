#pragma once

#include "engine/dsp/DSPInfo.h"
#include "engine/sync/FFTSync.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestro::test {

// One audio output playing a signal by absolute sample time (0 past its end).
class SignalSource : public ProbeModule {
public:
    SignalSource() : ProbeModule(PortCounts{.sampleOut = 1}) {}
    void render() override {
        Sample* o = out(0);
        const std::uint64_t t = getCurrentTime();
        for (std::int32_t i = 0; i < block(); ++i)
            o[i] = t + i < signal.size() ? static_cast<Sample>(signal[t + i]) : Sample(0);
    }
    std::vector<double> signal;
};

// Frequency and magnitude outputs whose frames a test fills: fill(output
// index within the kind, frame, plane, block time) for every frame of
// every block; by default each frame is copied from the planes below.
class PlaneSource : public ProbeModule {
public:
    explicit PlaneSource(std::uint32_t frequencyOutputs = 1, std::uint32_t magnitudeOutputs = 1)
        : ProbeModule(PortCounts{.magnitudeOut = magnitudeOutputs, .frequencyOut = frequencyOutputs}) {}
    void render() override {
        const DSPInfo& info = *getDSPInfo();
        for (std::int32_t i = 0; i < info.framesPerBuffer; ++i) {
            for (std::uint32_t k = 0; k < frequency.size(); ++k)
                std::copy_n(frequency[k].begin(), std::min<std::size_t>(info.numBins, frequency[k].size()),
                            frequencyOutput(k)[i]);
            for (std::uint32_t k = 0; k < magnitude.size(); ++k)
                std::copy_n(magnitude[k].begin(), std::min<std::size_t>(info.numBins, magnitude[k].size()),
                            magnitudeOutput(k)[i]);
            if (fill)
                fill(i, getCurrentTime());
        }
    }
    std::vector<std::vector<float>> frequency;  // [output] one frame
    std::vector<std::vector<float>> magnitude;
    std::function<void(std::int32_t frame, std::uint64_t time)> fill;
};

// A small engine for spectral modules: a context of the given FFT size,
// overlap and block size, the pre-block ticks before every block and the
// FFTSync ticks after every period-th block, as the instance gives them.
class SpectralRig {
public:
    SpectralRig(std::int32_t block, std::int32_t fftSize, std::int32_t overlap, std::int32_t rate = 44100)
        : context_(block, rate, fftSize, overlap) {
        const DSPInfo& info = *context_.getDSPInfo();
        period_ = FFTSync::periodFor(static_cast<std::int32_t>(info.fftSize),
                                     static_cast<std::int32_t>(info.fftOverlap), info.blockSize);
    }
    ~SpectralRig() {
        while (!modules_.empty())
            modules_.pop_back();
    }

    template <class M, class... Args>
    M& add(Args&&... args) {
        auto module = std::make_unique<M>(std::forward<Args>(args)...);
        M& ref = *module;
        ref.init(&context_, context_.getDSPInfo());
        ref.start();
        modules_.push_back(std::move(module));
        return ref;
    }

    void link(Vorbel& producer, std::int32_t output, Vorbel& listener, std::int32_t input) {
        linkModules(producer, output, listener, input);
    }

    // One block at the current time: ticks, then pull(time), then the
    // FFTSync ticks when a frame period ends. Allocates nothing itself.
    template <class Pull>
    void runBlock(Pull&& pull) {
        for (std::size_t i = 0; i < context_.preClock.size(); ++i)
            context_.preClock[i]->clockTick(time_, true);
        pull(time_);
        if (++count_ == period_) {
            count_ = 0;
            for (FFTSyncListener* l : context_.fftSync)
                l->fftSyncTick(time_);
        }
        time_ += static_cast<std::uint64_t>(info().bufferSize);
    }
    // Skips a block: the clock runs on, nobody is processed.
    void skipBlock() { runBlock([](std::uint64_t) {}); }

    // Appends one block of audio output k of module.
    void pullAudio(Vorbel& module, std::uint32_t output, std::uint64_t time, std::vector<double>& into) {
        Sample* block = nullptr;
        module.getSampleOutput(&module.getChannels(DirectionOutput)[output], time, &block);
        into.insert(into.end(), block, block + info().bufferSize);
    }
    // The frames of output `output` (index among all outputs) for time.
    std::vector<const float*> pullPlanes(Vorbel& module, std::uint32_t output, std::uint64_t time) {
        std::vector<float*> planes(static_cast<std::size_t>(info().framesPerBuffer), nullptr);
        ChannelInfo& port = module.getChannels(DirectionOutput)[output];
        if (port.kind == PortKind::Frequency)
            module.getFrequencyOutput(&port, time, planes.data());
        else
            module.getMagnitudeOutput(&port, time, planes.data());
        return {planes.begin(), planes.end()};
    }

    // One block; copies of the frames of output `output` of module.
    std::vector<std::vector<float>> runAndCopy(Vorbel& module, std::uint32_t output) {
        std::vector<std::vector<float>> frames;
        runBlock([&](std::uint64_t t) {
            for (const float* f : pullPlanes(module, output, t))
                frames.emplace_back(f, f + info().numBins);
        });
        return frames;
    }

    // Whether `blocks` blocks that pull output `output` (a plane) of module
    // allocate nothing; true where allocations are not counted.
    bool steadyBlocksAllocateNothing(Vorbel& module, std::uint32_t output, int blocks = 4) {
        std::vector<float*> planes(static_cast<std::size_t>(info().framesPerBuffer), nullptr);
        ChannelInfo& port = module.getChannels(DirectionOutput)[output];
        auto pull = [&](std::uint64_t t) {
            if (port.kind == PortKind::Frequency)
                module.getFrequencyOutput(&port, t, planes.data());
            else
                module.getMagnitudeOutput(&port, t, planes.data());
        };
        runBlock(pull);
        const AllocationCounter counter;
        for (int b = 0; b < blocks; ++b)
            runBlock(pull);
        return !AllocationCounter::available() || counter.count() == 0;
    }

    DSPInfo& info() { return *context_.getDSPInfo(); }
    FakeVorbelContext& context() { return context_; }
    std::uint64_t time() const { return time_; }

private:
    FakeVorbelContext context_;
    std::vector<std::unique_ptr<Vorbel>> modules_;
    std::uint64_t time_ = 0;
    std::int32_t period_ = 1;
    std::int32_t count_ = 0;
};

// Cables every input of module (sample inputs from signal; the k-th
// frequency or magnitude input from the k-th output of that kind of
// planes), runs a block pulling every output and ticking the post-block
// listeners, then answers what `counted` more such blocks allocate.
inline std::size_t allocationsAfterFirstBlock(SpectralRig& rig, Vorbel& module, PlaneSource& planes,
                                              SignalSource& signal, int counted = 8) {
    const auto frequencyOutputs = static_cast<std::int32_t>(planes.getChannels(DirectionOutput).size() / 2);
    std::int32_t frequencies = 0, magnitudes = 0;
    const auto& inputs = module.getChannels(DirectionInput);
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(inputs.size()); ++k) {
        switch (inputs[static_cast<std::size_t>(k)].kind) {
        case PortKind::Sample: rig.link(signal, 0, module, k); break;
        case PortKind::Frequency: rig.link(planes, frequencies++, module, k); break;
        case PortKind::Magnitude: rig.link(planes, frequencyOutputs + magnitudes++, module, k); break;
        default: break;
        }
    }
    std::vector<float*> frames(static_cast<std::size_t>(rig.info().framesPerBuffer));
    std::vector<MIDIEvent> events;
    events.reserve(16);
    Sample* block = nullptr;
    auto pull = [&](std::uint64_t t) {
        for (ChannelInfo& out : module.getChannels(DirectionOutput)) {
            if (out.kind == PortKind::Sample)
                module.getSampleOutput(&out, t, &block);
            else if (out.kind == PortKind::Frequency)
                module.getFrequencyOutput(&out, t, frames.data());
            else if (out.kind == PortKind::Magnitude)
                module.getMagnitudeOutput(&out, t, frames.data());
            else if (out.kind == PortKind::MIDI)
                module.getMIDIOutput(&out, t, events);
            events.clear();
        }
        for (std::size_t k = 0; k < rig.context().postClock.size(); ++k)
            rig.context().postClock[k]->clockTick(t, false);
    };
    rig.runBlock(pull);
    AllocationCounter counter;
    for (int b = 0; b < counted; ++b)
        rig.runBlock(pull);
    return counter.count();
}

} // namespace kestro::test
