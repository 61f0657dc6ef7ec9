// Every built-in module type, with its parameters at their defaults, fed
// the same signals, notes and events by absolute sample time, must give
// the same outputs sample for sample and the same events at the same
// absolute times whatever block size the engine runs it at: blocks of 1,
// short blocks of 7 and 13 frames (and of 64 in a context of 512), and
// blocks of 256 and 512, and made at another rate and block size and moved
// to blocks of 64 before they play, against blocks of 64. Types that read
// controls, measure or send once a block by their design are listed with
// the reason and left out of all but the move. Moved while they play,
// every type's output stays finite.
//
// The types are swept in kShards shards (every kShards-th type), so that
// the tests runner spreads the minute or so over its jobs.
// BLOCK_SWEEP_TYPE=<type id> sweeps one type only, BLOCK_SWEEP_ALL=1 the
// listed ones too, BLOCK_SWEEP_DUMP=1 prints the events of differing runs.

#include "engine/dsp/DSPInfo.h"
#include "engine/factory/BasicVorbelsFactory.h"
#include "engine/factory/BuiltinCatalogue.h"
#include "engine/module/Vorbel.h"
#include "modules/control/VorbelArpeggiator.h"
#include "modules/granulator/XGranYouL8.h"
#include "modules/midi/MIDINoteShuffler.h"
#include "modules/oscillators/Dither.h"
#include "modules/oscillators/NoiseGenerator.h"
#include "modules/oscillators/ToneGenerator.h"
#include "modules/oscillators/VorbelRandom.h"
#include "modules/registerModuleMakers.h"
#include "modules/routing/BufferGranulator.h"
#include "modules/spectral/SpectralBreeder.h"
#include "platform/log/TraceLog.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/FineWaveTables.h"
#include "tests/fixtures/ModuleBlocks.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kestro::test {
namespace block_size_invariance_test {

constexpr std::uint64_t kSamples = 4096;
constexpr std::int32_t kRate = 48000;

class QuietSink : public LogSink {
public:
    void writeLine(LogLevel, std::string_view) override {}
};

// Single samples of 1 (a trigger on most trigger inputs) on the first and
// last samples of blocks and inside them.
const std::uint64_t kTriggers[] = {0, 63, 64, 200, 511, 512, 1000, 2047, 2048, 3001, 4095};

// Signal sets: small values with triggers; values in the audio range
// (frequencies, note numbers, milliseconds); steady values of 20 and of 0.5
// with triggers, and without; gates of 1 held over block boundaries.
constexpr int kSignalSets = 7;
int gSignals = 0;

bool isTrigger(std::uint64_t t) {
    for (std::uint64_t at : kTriggers)
        if (t == at)
            return true;
    return false;
}

// The value of input `input` at time t in the current signal set; the
// ramp plus a fixed pseudo-random sequence where the set is not steady.
double signalAt(std::uint32_t input, std::uint64_t t) {
    std::uint64_t x = (t + 1) * 0x9E3779B97F4A7C15ull + (input + 1) * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 31;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 29;
    const double noise = static_cast<double>(x >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    const double ramp = static_cast<double>(t % kSamples) / static_cast<double>(kSamples);
    switch (gSignals) {
    case 0: return isTrigger(t) ? 1.0 : 0.5 * ramp + 0.25 * noise;
    case 1: return 50.0 + 400.0 * ramp + 20.0 * noise;
    case 2: return isTrigger(t) ? 1.0 : 20.0;
    case 3: return isTrigger(t) ? 1.0 : 0.5;
    case 4: return 20.0;
    case 5: return 0.5;
    default:
        for (auto [from, to] : {std::pair<std::uint64_t, std::uint64_t>{60, 70}, {250, 262}, {500, 530}, {2040, 2100}})
            if (t >= from && t < to)
                return 1.0;
        return 0.0;
    }
}

// MIDI at fixed absolute times: inside blocks and on the first and last
// samples of blocks of 64, 256 and 512, on channels 1 and 2.
struct TimedMIDI {
    std::uint64_t time;
    std::uint8_t status, data1, data2;
};
const TimedMIDI kMIDI[] = {
    {0, 0x90, 60, 100},   {63, 0x90, 64, 90},   {64, 0x80, 60, 0},    {100, 0xB0, 1, 64},
    {255, 0x90, 67, 80},  {256, 0x80, 64, 0},   {511, 0x90, 72, 127}, {512, 0x80, 67, 0},
    {1000, 0xE0, 0, 80},  {2047, 0x80, 72, 0},  {2048, 0x90, 60, 70}, {3001, 0x91, 62, 60},
    {3071, 0x80, 60, 0},  {3072, 0x81, 62, 0},  {3200, 0xA1, 62, 30}, {3300, 0xD1, 40, 0},
    {3500, 0xC1, 5, 0},   {4095, 0x90, 65, 1},
};

struct TimedValue {
    std::uint64_t time;
    double value;
};
const TimedValue kDiscrete[] = {
    {0, 0.25}, {13, 1.0}, {63, 0.0}, {64, 0.75}, {511, -0.5}, {512, 2.0}, {2048, 1.0}, {2049, 0.0}, {4095, 0.5},
};

// One output of each kind per input of the module, playing the same by
// absolute time whatever the block.
class Source : public ProbeModule {
public:
    explicit Source(const PortCounts& counts) : ProbeModule(counts) {}
    void render() override {
        const std::uint64_t t0 = getCurrentTime();
        const std::uint64_t n = static_cast<std::uint64_t>(block());
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            for (std::uint64_t i = 0; i < n; ++i)
                out(k)[i] = static_cast<Sample>(signalAt(k, t0 + i));
        for (std::uint32_t k = 0; k < midiOutCount; ++k) {
            midiOutput(k).clear();
            for (const TimedMIDI& m : kMIDI)
                if (m.time >= t0 && m.time < t0 + n)
                    midiOutput(k).push_back(
                        makeMIDIEvent(m.status, m.data1, m.data2, static_cast<std::int32_t>(m.time - t0)));
        }
        const DSPInfo& info = *getDSPInfo();
        for (std::uint32_t k = 0; k < magnitudeOutCount; ++k)
            for (std::int32_t f = 0; f < info.framesPerBuffer; ++f)
                for (std::uint32_t b = 0; b < info.numBins; ++b)
                    magnitudeOutput(k)[f][b] = 1.0f / static_cast<float>(b + 1);
        for (std::uint32_t k = 0; k < frequencyOutCount; ++k)
            for (std::int32_t f = 0; f < info.framesPerBuffer; ++f)
                for (std::uint32_t b = 0; b < info.numBins; ++b)
                    frequencyOutput(k)[f][b] = info.binFrequencies[b];
#if VORBEL_HAS_DISCRETE
        for (std::uint32_t k = 0; k < discreteOutCount; ++k) {
            discreteOutput(k).clear();
            for (const TimedValue& v : kDiscrete)
                if (v.time >= t0 && v.time < t0 + n) {
                    DiscreteEvent d;
                    d.offset = static_cast<std::uint32_t>(v.time - t0);
                    d.value = v.value;
                    discreteOutput(k).push_back(d);
                }
        }
#endif
    }
};

struct Event {
    std::uint64_t time;
    std::int32_t kind;
    double a, b, c;
    bool operator==(const Event&) const = default;
};

// What a run gave, by output port in the module's order.
struct Outputs {
    std::vector<std::vector<double>> samples;
    std::vector<std::vector<Event>> events;
    bool built = false;
};

// Blocks of `frames` frames in a context of `blockSize` (shorter ones as a
// host's short blocks are). Moved: the module and its source are made in
// another context (fromBlockSize at fromRate) and moved to this one before
// the first block, as a host's change of rate and block size moves them.
struct Blocking {
    std::int32_t blockSize;
    std::int32_t frames;
    std::int32_t fromBlockSize = 0;
    std::int32_t fromRate = 0;
    // Samples played there before the move.
    std::uint64_t playedBefore = 0;
    bool moved() const { return fromBlockSize != 0; }
};

// Modules with a generator of their own draw the same numbers in every run.
void seed(Vorbel& module) {
    constexpr std::uint64_t kSeed = 12345;
    if (auto* m = dynamic_cast<NoiseGenerator*>(&module))
        m->seedRandom(kSeed);
    else if (auto* m = dynamic_cast<Dither*>(&module))
        m->seedRandom(kSeed);
    else if (auto* m = dynamic_cast<ToneGenerator*>(&module))
        m->seedRandom(kSeed);
    else if (auto* m = dynamic_cast<VorbelRandom*>(&module))
        m->seedRandom(kSeed);
    else if (auto* m = dynamic_cast<VorbelArpeggiator*>(&module))
        m->seedRandom(kSeed);
    else if (auto* m = dynamic_cast<XGranYouL8*>(&module))
        m->seedRandom(kSeed);
    else if (auto* m = dynamic_cast<SpectralBreeder*>(&module))
        m->seedRandom(kSeed);
    else if (auto* m = dynamic_cast<BufferGranulator*>(&module))
        m->setSeed(kSeed);
    else if (auto* m = dynamic_cast<MIDINoteShuffler*>(&module))
        m->seed(kSeed);
}

BasicVorbelsFactory& factory() {
    static BasicVorbelsFactory instance;
    return instance;
}

Outputs render(const std::string& id, Blocking blocking) {
    Outputs run;
    FakeVorbelContext context(blocking.moved() ? blocking.fromBlockSize : blocking.blockSize,
                              blocking.moved() ? blocking.fromRate : kRate, 512, 2);
    std::unique_ptr<Vorbel> module(factory().create(&context, id));
    if (!module || !module->init(&context, context.getDSPInfo()))
        return run;
    run.built = true;
    Source source(inputCountsOf(*module));
    source.init(&context, context.getDSPInfo());
    linkEveryInput(source, *module);

    ModuleBlocks blocks(context);
    // Plays `samples` from time 0 in blocks of `blockFrames`, into run when
    // recorded.
    const auto play = [&](std::uint64_t samples, std::int32_t blockFrames, bool record) {
        if (record) {
            const std::size_t outputs = module->getChannels(DirectionOutput).size();
            run.samples.assign(outputs, {});
            run.events.assign(outputs, {});
        }
        blocks.restart();
        DSPInfo& info = *context.getDSPInfo();
        for (std::uint64_t time = 0; time < samples;) {
            const auto frames = static_cast<std::int32_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(blockFrames), samples - time));
            info.setBlockFrames(frames);
            blocks.play(*module, time, [&](const PulledOutput& out) {
                if (!record)
                    return;
                if (out.port.kind == PortKind::Sample)
                    for (std::int32_t i = 0; i < frames; ++i)
                        run.samples[out.index].push_back(out.samples ? static_cast<double>(out.samples[i]) : 0.0);
                if (out.midi)
                    for (const MIDIEvent& e : *out.midi)
                        run.events[out.index].push_back(Event{time + static_cast<std::uint64_t>(e.offset), e.status,
                                                              static_cast<double>(e.data1),
                                                              static_cast<double>(e.data2), 0});
#if VORBEL_HAS_DISCRETE
                if (out.discrete)
                    for (const DiscreteEvent& e : *out.discrete)
                        run.events[out.index].push_back(Event{time + e.offset, e.kind, e.value, 0, 0});
#endif
            });
            time += static_cast<std::uint64_t>(frames);
        }
    };

    if (blocking.moved()) {
        // A host stops playing while it changes the rate.
        if (blocking.playedBefore) {
            seed(*module);
            source.start();
            module->start();
            play(blocking.playedBefore, blocking.fromBlockSize, false);
            module->stop();
            source.stop();
        }
        source.preDSPInfoChanged();
        module->preDSPInfoChanged();
        DSPInfo* moved = context.replaceDSPInfo(blocking.blockSize, kRate);
        source.resetDSPInfo(moved);
        if (!module->resetDSPInfo(moved)) {
            ADD_FAILURE() << id << " could not move to blocks of " << blocking.blockSize << " at " << kRate << " Hz";
            return run;
        }
    }
    if (!blocking.playedBefore)
        seed(*module);
    source.start();
    module->start();
    play(kSamples, blocking.frames, true);
    module->stop();
    source.stop();
    module.reset();
    return run;
}

bool near(double a, double b) {
    if (a == b || (std::isnan(a) && std::isnan(b)))
        return true;
    // Samples are floats in the 32-bit build.
    const double tolerance = sizeof(Sample) == sizeof(double) ? 1e-9 : 1e-5;
    return std::fabs(a - b) <= tolerance * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

// The first difference between two runs, or nothing.
std::string difference(const Outputs& want, const Outputs& got) {
    std::ostringstream out;
    for (std::size_t o = 0; o < want.samples.size() && o < got.samples.size(); ++o) {
        const auto& w = want.samples[o];
        const auto& g = got.samples[o];
        std::size_t count = 0, first = 0;
        double worst = 0;
        for (std::size_t i = 0; i < w.size() && i < g.size(); ++i)
            if (!near(w[i], g[i])) {
                if (count++ == 0)
                    first = i;
                worst = std::max(worst, std::fabs(w[i] - g[i]));
            }
        if (count)
            out << " output " << o << ": " << count << " samples differ, first at " << first << " (" << w[first]
                << " at 64, " << g[first] << "), largest by " << worst << ";";
        if (w.size() != g.size())
            out << " output " << o << ": " << g.size() << " samples where 64 gave " << w.size() << ";";
    }
    for (std::size_t o = 0; o < want.events.size() && o < got.events.size(); ++o) {
        const auto& w = want.events[o];
        const auto& g = got.events[o];
        if (w == g)
            continue;
        std::size_t i = 0;
        while (i < w.size() && i < g.size() && w[i] == g[i])
            ++i;
        out << " output " << o << ": " << g.size() << " events where 64 gave " << w.size() << ", first apart #" << i;
        if (i < w.size())
            out << " (64: t=" << w[i].time << " kind " << w[i].kind << " " << w[i].a << " " << w[i].b << ")";
        if (i < g.size())
            out << " (now: t=" << g[i].time << " kind " << g[i].kind << " " << g[i].a << " " << g[i].b << ")";
        out << ";";
    }
    return out.str();
}

std::vector<std::string> types() {
    static QuietSink sink;
    TraceLog::setSink(&sink);
    registerModuleMakers();
    // As the start-up fills them: the types that read them are not silent,
    // whatever ran before in the process.
    fillFineWaveTables();
    std::vector<VorbelInfo> catalogue;
    factory().getList(catalogue);
    std::vector<std::string> ids;
    if (const char* only = std::getenv("BLOCK_SWEEP_TYPE")) {
        ids.emplace_back(only);
        return ids;
    }
    for (const BuiltinEntry& e : BuiltinCatalogue::entries())
        if (BuiltinCatalogue::makerFor(e.className) && !reachesOutsideTheProcess(e.typeId))
            ids.push_back(e.typeId);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// BLOCK_SWEEP_DUMP=1 prints every event of both runs that differ.
void dump(const Outputs& want, const Outputs& got) {
    if (!std::getenv("BLOCK_SWEEP_DUMP"))
        return;
    for (std::size_t o = 0; o < want.events.size(); ++o)
        for (std::size_t i = 0; i < std::max(want.events[o].size(), got.events[o].size()); ++i) {
            std::ostringstream line;
            for (const auto* list : {&want.events[o], &got.events[o]})
                if (i < list->size())
                    line << "  t=" << (*list)[i].time << " " << (*list)[i].kind << " " << (*list)[i].a << " "
                         << (*list)[i].b << "\t";
                else
                    line << "  -\t\t";
            std::printf("%zu #%zu%s\n", o, i, line.str().c_str());
        }
}


// Types whose output follows the block by their design, by type id or the
// start of one; BLOCK_SWEEP_ALL=1 sweeps them too.
struct ByDesign {
    const char* id;
    const char* why;
};
const ByDesign kByDesign[] = {
    {"com.kestro.AllpassFilter", "reads its delay input every 8 samples from the block's start"},
    {"com.kestro.CombFilter", "reads its delay input every 8 samples from the block's start"},
    {"com.kestro.CrossoverFilter", "reads its frequency every 8 samples, or once a block"},
    {"com.kestro.BiquadFilter", "reads its control inputs on the block's first sample"},
    {"com.kestro.BLIT", "reads frequency and width once a block"},
    {"com.kestro.BasicADSREnvelope", "reads its stage times on the block's first sample"},
    {"com.kestro.BasicAHDSREnvelope", "reads its stage times on the block's first sample"},
    {"com.kestro.BasicExpEnvelope", "reads its decay time on the block's first sample"},
    {"com.kestro.Counter", "reads its period on the block's first sample"},
    {"com.kestro.Random", "the block's first frequency sample chooses white noise"},
    {"com.kestro.AudioBuffer", "ramps its gain within each block and keeps whole-block rows"},
    {"com.kestro.AudioStats", "measures block by block"},
    {"com.kestro.BufferGranulator", "keeps 100 of the context's blocks and counts holds, fades and scatter in them"},
    {"com.kestro.TimeDomainConvolver", "convolves within each block"},
    {"com.kestro.MIDIAftertouchCreator", "sends at most its budget of messages in each of the context's blocks"},
    {"com.kestro.MIDICCCreator", "sends at most its budget of messages in each of the context's blocks"},
    {"com.kestro.MIDIChannelPressureCreator", "sends at most its budget of messages in each of the context's blocks"},
    {"com.kestro.MIDIPitchbendCreator", "sends at most its budget of messages in each of the context's blocks"},
    {"com.kestro.MIDIMessageCreator", "sends at most its budget of messages in each of the context's blocks"},
    {"com.kestro.AudioSwitcher", "a program change switches for its whole block"},
    {"com.kestro.MIDISwitcher", "closes the old output at offset 0 on a program change in the stream"},
    {"com.kestro.discrete.IndexedValueList", "sends its count at the start of every block"},
    {"com.kestro.iFFT", "spectral frames are counted in blocks"},
    {"com.kestro.FrequencyValueExtractor", "spectral frames are counted in blocks"},
    {"com.kestro.MagnitudeValueExtractor", "spectral frames are counted in blocks"},
    {"com.kestro.SpectralResynthesizer", "spectral frames are counted in blocks"},
};

bool byDesign(const std::string& id) {
    if (std::getenv("BLOCK_SWEEP_ALL"))
        return false;
    for (const ByDesign& d : kByDesign)
        if (id.rfind(d.id, 0) == 0)
            return true;
    return false;
}

// BLOCK_SWEEP_QUIET=1 names the types that gave nothing but zeros at 64,
// which the sweep cannot tell anything about.
void sayIfQuiet(const std::string& id, const Outputs& run) {
    if (!std::getenv("BLOCK_SWEEP_QUIET"))
        return;
    bool quiet = true;
    for (const auto& o : run.samples)
        for (double v : o)
            quiet = quiet && v == 0.0;
    for (const auto& o : run.events)
        quiet = quiet && o.empty();
    if (quiet)
        std::printf("quiet: %s (signals %d)\n", id.c_str(), gSignals);
}

// Blocks of 64 short of a context of 512 differ from whole blocks of 64 only
// where a module takes the context's block size for the frames it runs.
// Moved to blocks of 64 from a context of longer blocks at a lower rate, or
// of shorter ones at a higher rate, a module plays as one made there.
const Blocking kOthers[] = {{1, 1},    {16, 7},   {16, 13}, {256, 256}, {512, 512}, {512, 64}, {64, 64, 256, 22050},
                            {64, 64, 16, 96000}};

constexpr int kShards = 8;

// Moved while it plays (the host stopping for the change), a module's
// history is its own, but it stays within its buffers and puts out no
// NaN or infinity where it puts out none unmoved.
const Blocking kMovedWhilePlaying[] = {{64, 64, 256, 22050, 1500}, {64, 64, 16, 96000, 1500}};

std::string nonFinite(const Outputs& want, const Outputs& got) {
    std::ostringstream out;
    for (std::size_t o = 0; o < want.samples.size() && o < got.samples.size(); ++o)
        for (std::size_t i = 0; i < want.samples[o].size() && i < got.samples[o].size(); ++i)
            if (std::isfinite(want.samples[o][i]) && !std::isfinite(got.samples[o][i])) {
                out << " output " << o << " sample " << i << ": " << got.samples[o][i] << ";";
                break;
            }
    for (std::size_t o = 0; o < got.events.size(); ++o)
        for (const Event& e : got.events[o])
            if (!std::isfinite(e.a)) {
                out << " output " << o << " event at " << e.time << ": " << e.a << ";";
                break;
            }
    return out.str();
}

class BlockSizeInvariance : public ::testing::TestWithParam<int> {};

TEST_P(BlockSizeInvariance, EveryType) {
    const std::vector<std::string> ids = types();
    for (gSignals = 0; gSignals < kSignalSets; ++gSignals)
        for (std::size_t k = static_cast<std::size_t>(GetParam()); k < ids.size(); k += kShards) {
            const std::string& id = ids[k];
            // Those listed still play alike when moved to the blocks they
            // are compared in.
            const bool listed = byDesign(id);
            const Outputs want = render(id, {64, 64});
            if (!want.built)
                continue;
            sayIfQuiet(id, want);
            // A type that differs from itself at 64 is not told apart here.
            const std::string again = difference(want, render(id, {64, 64}));
            if (!again.empty()) {
                ADD_FAILURE() << id << " differs between two runs in blocks of 64 (signals " << gSignals
                              << "):" << again;
                continue;
            }
            for (const Blocking& b : kOthers) {
                if (listed && !b.moved())
                    continue;
                const Outputs got = render(id, b);
                const std::string d = difference(want, got);
                if (!d.empty())
                    dump(want, got);
                EXPECT_TRUE(d.empty()) << id << " in blocks of " << b.frames << " of " << b.blockSize
                                       << (b.moved() ? " moved from blocks of " + std::to_string(b.fromBlockSize) + " at " +
                                                              std::to_string(b.fromRate) + " Hz"
                                                        : std::string())
                                       << " (signals "
                                       << gSignals << "):" << d;
            }
            for (const Blocking& b : kMovedWhilePlaying) {
                const std::string d = nonFinite(want, render(id, b));
                EXPECT_TRUE(d.empty()) << id << " moved while playing from blocks of " << b.fromBlockSize << " at "
                                       << b.fromRate << " Hz (signals " << gSignals << "):" << d;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Shards, BlockSizeInvariance, ::testing::Range(0, kShards));

} // namespace block_size_invariance_test
} // namespace kestro::test
