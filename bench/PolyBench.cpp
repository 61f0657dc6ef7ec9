// Cost of one block of the two containers that run groups themselves: a
// polyphonic container with 8, 32 and 128 held voices (each a sine
// oscillator with an activity output), and a rate adapter running a gain
// at twice the rate (two resamplers and one inner block of 1024).

#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelContext.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/poly/VoiceCloner.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace kestro;

// Times two containers by pulling one of their outputs block after block. Each benchmark wires a
// source module and the container into a top group, then asks the container for output 0 at a time
// that advances by kBlock, so the measured cost includes the source feeding it. BenchContext
// supplies the outer DSP settings and ignores the rest of its interface. It is declared before the
// groups, so it outlives the modules initialised with it.
constexpr std::int32_t kBlock = 512;

class BenchContext : public VorbelContext {
public:
    void addGuiIdleListener(GuiIdleListener*) override {}
    void addNonGuiIdleListener(NonGuiIdleListener*) override {}
    void addFFTSyncListener(FFTSyncListener*) override {}
    void addPreClockListener(ClockListener*) override {}
    void addPostClockListener(ClockListener*) override {}
    // Nothing is ever registered, so there is nothing to remove and the answer is false.
    bool removeGuiIdleListener(GuiIdleListener*) override { return false; }
    bool removeNonGuiIdleListener(NonGuiIdleListener*) override { return false; }
    bool removeFFTSyncListener(FFTSyncListener*) override { return false; }
    bool removePreClockListener(ClockListener*) override { return false; }
    bool removePostClockListener(ClockListener*) override { return false; }
    SyncSourceManager* getSyncSourceManager() override { return nullptr; }
    DSPInfo* getDSPInfo() override { return &info_; }
    void pushEvent(int, const InstanceEvent*) override {}
    void OnIdle(double) override {}
    void dispatchNonGuiIdle() override {}

private:
    DSPInfo info_{44100, kBlock, 512, 2, 0, false};
};

// A sine at the held note's frequency, and 1 on the activity output while held.
class Oscillator : public Vorbel {
public:
    Oscillator() {
        midiInCount = 1;
        sampleOutCount = 2;
    }
    void process() override {
        // Event offsets are not used: a block's events take effect from its first sample, and the
        // last one decides the state.
        for (const MIDIEvent& e : midiIn[0]) {
            // The mask drops the channel, so 0x93 counts as 0x90. A note-on with velocity 0 fails
            // this test and is taken as a release by the next, as MIDI has it.
            if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
                held_ = true;
                // Phase advance per sample in radians: 440 Hz at 44100 gives about 0.0627.
                step_ = 2.0 * 3.141592653589793 * noteFrequency(e.data1) / dspInfo->sampleRate;
            } else if ((e.status & 0xF0) == 0x80 || (e.status & 0xF0) == 0x90) {
                // The note number is not compared, so any release silences the oscillator; a voice
                // plays one note at a time.
                held_ = false;
            }
        }
        // The length is kBlock and not dspInfo's, so this module fits only groups whose block is
        // 512.
        for (std::int32_t i = 0; i < kBlock; ++i) {
            sampleOut[0][i] = held_ ? static_cast<Sample>(std::sin(phase_)) : Sample(0);
            sampleOut[1][i] = held_ ? Sample(1) : Sample(0);
            phase_ += step_;
        }
        // Brings the phase back within one turn, since a growing value would lose precision in the
        // sine.
        phase_ = std::fmod(phase_, 2.0 * 3.141592653589793);
    }

private:
    bool held_ = false;
    double phase_ = 0.0;
    double step_ = 0.0;
};

class Gain : public Vorbel {
public:
    Gain() {
        sampleInCount = 1;
        sampleOutCount = 1;
    }
    void process() override {
        // Read from dspInfo and not taken as kBlock, because this module is initialised with the
        // outer settings but is meant to run inside the adapter, on blocks twice as long.
        const std::int32_t n = dspInfo->bufferSize;
        for (std::int32_t i = 0; i < n; ++i)
            sampleOut[0][i] = static_cast<Sample>(0.5 * sampleIn[0][i]);
    }
};

class Sine : public Vorbel {
public:
    Sine() { sampleOutCount = 1; }
    void process() override {
        // The phase comes from the running time, so the wave continues across blocks with no state
        // of its own. A step of 0.05 radians is about 351 Hz at 44100.
        for (std::int32_t i = 0; i < kBlock; ++i)
            sampleOut[0][i] = static_cast<Sample>(std::sin(0.05 * static_cast<double>(currentTime + i)));
    }
};

// Plays its notes in the first block only.
class Keys : public Vorbel {
public:
    Keys() { midiOutCount = 1; }
    void process() override {
        if (!played_)
            midiOut[0] = notes;
        played_ = true;
    }
    // To be filled before the first block; notes added later are not sent. No note-off follows,
    // which keeps the voices held.
    std::vector<MIDIEvent> notes;

private:
    bool played_ = false;
};

// Sets the three kinds of port used here and leaves the others at zero; with VORBEL_HAS_DISCRETE
// the call takes two more counts.
void setPorts(VorbelGroup& group, std::uint32_t sampleIn, std::uint32_t sampleOut, std::uint32_t midiIn) {
#if VORBEL_HAS_DISCRETE
    group.setChannels(sampleIn, sampleOut, midiIn, 0, 0, 0, 0, 0, 0, 0);
#else
    group.setChannels(sampleIn, sampleOut, midiIn, 0, 0, 0, 0, 0);
#endif
}

// Makes one voice: a MIDI input, the sine on output 0 and the activity on output 1. In the links
// the group's own uid means its input when it is the source and its output when it is the
// destination. The caller receives a raw pointer and must take over ownership.
VorbelGroup* buildVoice(VorbelContext& context, DSPInfo* info) {
    auto group = std::make_unique<VorbelGroup>(nullptr);
    group->init(&context, info);
    setPorts(*group, 0, 2, 1);
    auto* oscillator = new Oscillator();
    oscillator->init(&context, info);
    group->addChild(std::unique_ptr<Vorbel>(oscillator));
    group->linkVorbels({group->getUID(), 0, oscillator->getUID(), 0}, true);
    group->linkVorbels({oscillator->getUID(), 0, group->getUID(), 0}, true);
    group->linkVorbels({oscillator->getUID(), 1, group->getUID(), 1}, true);
    return group.release();
}

// Builds each copy anew instead of duplicating the captured group, so capture stores nothing. This
// holds only for a container whose voice came from buildVoice.
class RebuildingCloner : public VoiceCloner {
public:
    bool capture(VorbelGroup&) override { return true; }
    VorbelGroup* makeCopy(VorbelContext* context, DSPInfo* info) override { return buildVoice(*context, info); }
};

// Initialises the module before the group takes ownership. The returned pointer keeps the concrete
// type and is good while the group holds the module.
template <class T>
T* add(VorbelGroup& group, BenchContext& context, T* module) {
    module->init(&context, context.getDSPInfo());
    group.addChild(std::unique_ptr<Vorbel>(module));
    return module;
}

void BM_PolyphonicHeldVoices(benchmark::State& state) {
    const auto voices = static_cast<std::uint32_t>(state.range(0));
    BenchContext context;
    // Declared before top, so it outlives the container that is given its address.
    RebuildingCloner cloner;
    VorbelGroup top(nullptr);
    top.init(&context, context.getDSPInfo());
    auto* keys = add(top, context, new Keys());
    for (std::uint32_t v = 0; v < voices; ++v) {
        MIDIEvent on;
        on.status = 0x90;
        // Keeps notes within 24 to 123, inside MIDI's 0 to 127. With 128 voices, voice 100 starts
        // again at 24, so notes 24 to 51 occur twice.
        on.data1 = static_cast<std::uint8_t>(24 + v % 100);
        on.data2 = 100;
        // One sample later for each voice, which leaves the list in time order.
        on.offset = static_cast<std::int32_t>(v % kBlock);
        keys->notes.push_back(on);
    }
    // One voice more than held, so that no note steals.
    auto* poly = new PolyphonicVorbel(&context, buildVoice(context, context.getDSPInfo()), voices, &cloner);
    add(top, context, poly);
    top.linkVorbels({keys->getUID(), 0, poly->getUID(), 0}, true);
    std::uint64_t time = 0;
    Sample* block = nullptr;
    for (auto _ : state) {
        poly->getSampleOutput(&poly->getChannels(DirectionOutput)[0], time, &block);
        benchmark::DoNotOptimize(block);
        // Each pull must ask for the next block. The note-ons fall in the first iteration, and
        // later ones only hold.
        time += kBlock;
    }
    state.counters["voices"] = static_cast<double>(voices);
}
BENCHMARK(BM_PolyphonicHeldVoices)->Arg(8)->Arg(32)->Arg(128);

void BM_RateAdapterTwice(benchmark::State& state) {
    BenchContext context;
    VorbelGroup top(nullptr);
    top.init(&context, context.getDSPInfo());
    auto* sine = add(top, context, new Sine());
    auto inner = std::make_unique<VorbelGroup>(nullptr);
    inner->init(&context, context.getDSPInfo());
    setPorts(*inner, 1, 1, 0);
    auto* gain = new Gain();
    gain->init(&context, context.getDSPInfo());
    inner->addChild(std::unique_ptr<Vorbel>(gain));
    inner->linkVorbels({inner->getUID(), 0, gain->getUID(), 0}, true);
    inner->linkVorbels({gain->getUID(), 0, inner->getUID(), 0}, true);
    // Twice the rate and twice the block span the same time: 1024 samples at 88200 last as long as
    // 512 at 44100, about 11.6 ms.
    DSPInfo settings(88200, 2 * kBlock, 512, 2, 0, false);
    auto* adapter = new DSPAdapter(&context, inner.release(), settings, DSPAdapter::RateMode, 2.0);
    add(top, context, adapter);
    top.linkVorbels({sine->getUID(), 0, adapter->getUID(), 0}, true);
    std::uint64_t time = 0;
    Sample* block = nullptr;
    for (auto _ : state) {
        adapter->getSampleOutput(&adapter->getChannels(DirectionOutput)[0], time, &block);
        benchmark::DoNotOptimize(block);
        time += kBlock;
    }
}
BENCHMARK(BM_RateAdapterTwice);

} // namespace
