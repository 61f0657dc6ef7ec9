// Builds one built-in module of a type the input chooses, cables a source
// to every one of its inputs, and renders a few blocks: parameter values
// at, beyond and outside their ranges (NaN, infinities, huge), input
// samples, MIDI, events and spectral planes of any value, short blocks and
// a change of rate or block size on the way. Whatever the values, nothing
// may read or write out of bounds, hang or reach undefined behaviour.
//
// Over all types each one gets few runs; to search one type, give it in
// MODULE_RENDER_TYPE (MODULE_RENDER_LIST=1 prints the types and stops):
//   for t in $(MODULE_RENDER_LIST=1 build/fuzz/fuzz/fuzz_ModuleRenderFuzz); do
//     MODULE_RENDER_TYPE=$t build/fuzz/fuzz/fuzz_ModuleRenderFuzz -max_total_time=10 -len_control=0; done
#include "engine/dsp/DSPInfo.h"
#include "engine/factory/BasicVorbelsFactory.h"
#include "engine/factory/BuiltinCatalogue.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"
#include "engine/sync/FFTSync.h"
#include "modules/registerModuleMakers.h"
#include "platform/log/TraceLog.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kestro;

class NullSink : public LogSink {
public:
    void writeLine(LogLevel, std::string_view) override {}
};

// Made on first use and shared: types() fills a catalogue from it, and the fuzz entry creates each
// module from this same instance.
BasicVorbelsFactory& factory() {
    static BasicVorbelsFactory instance;
    return instance;
}

// Built once, by the first input. The entry point calls this before anything else, so the log sink
// is in place and the makers are registered before the first module is created.
const std::vector<std::string>& types() {
    static const std::vector<std::string> list = [] {
        // Static, so that the address given to TraceLog stays valid after the lambda returns.
        static NullSink sink;
        TraceLog::setSink(&sink);
        // Must come before the loop below: makerFor() decides there which entries are kept, and an
        // entry without a maker is left out.
        registerModuleMakers();
        std::vector<VorbelInfo> catalogue;
        factory().getList(catalogue);
        std::vector<std::string> ids;
        for (const BuiltinEntry& e : BuiltinCatalogue::entries())
            if (BuiltinCatalogue::makerFor(e.className) && !test::reachesOutsideTheProcess(e.typeId))
                ids.push_back(e.typeId);
        // The input picks a type by its index in this list. Sorting makes the index independent of
        // the catalogue's own order, but adding or removing a type still shifts which module a
        // saved input builds.
        std::sort(ids.begin(), ids.end());
        // MODULE_RENDER_LIST=1 prints the types and stops.
        if (std::getenv("MODULE_RENDER_LIST")) {
            for (const std::string& id : ids)
                std::printf("%s\n", id.c_str());
            // _Exit() does not flush stdio, so without this a listing sent to a pipe could be
            // lost. It also skips static destructors and exit handlers, which matters here as the
            // static list is still being initialised.
            std::fflush(stdout);
            std::_Exit(0);
        }
        return ids;
    }();
    return list;
}

// Fifteen of the sixteen choices are edge values or any finite double; only the last is spread
// evenly over the range. For lo = 0 and hi = 10, case 9 gives -1, case 10 gives 11, and the
// default with a probability of 0.25 gives 2.5. Once the input is used up the draw returns 0, so
// the result is lo.
double hostile(FuzzedDataProvider& in, double lo, double hi) {
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return lo;
    case 1: return hi;
    case 2: return 0.0;
    case 3: return -1.0;
    case 4: return 1e30;
    case 5: return -1e30;
    case 6: return std::numeric_limits<double>::quiet_NaN();
    case 7: return std::numeric_limits<double>::infinity();
    case 8: return -std::numeric_limits<double>::infinity();
    case 9: return lo - 1.0;
    case 10: return hi + 1.0;
    case 11: return std::numeric_limits<double>::denorm_min();
    // This and case 13 lie outside the 32-bit integer range but are exact as doubles, so they test
    // conversions to integer rather than floating-point overflow.
    case 12: return 3e9;
    case 13: return -3e9;
    case 14: return in.ConsumeFloatingPoint<double>();
    default: return lo + (hi - lo) * in.ConsumeProbability<double>();
    }
}

// One output of every kind per input of the module, playing what the
// input asks for.
class Source : public test::ProbeModule {
public:
    explicit Source(const PortCounts& counts) : ProbeModule(counts) {}
    // Fills one block on every output. Samples and planes follow pick(), so they cost no input
    // bytes; MIDI and discrete events are drawn from the input while rendering, so the order in
    // which the module pulls its inputs can change what later draws return.
    void render() override {
        const std::int32_t n = block();
        // The port index shifts the pattern: with kind 1, port 0 starts at -value_ and port 1 at
        // +value_. With kind 3 only the first sample of port 0 is not zero.
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            for (std::int32_t i = 0; i < n; ++i)
                out(k)[i] = static_cast<Sample>(pick(k + i));
        for (std::uint32_t k = 0; k < midiOutCount; ++k) {
            midiOutput(k).clear();
            // in_ is null until next() has been called; a render before that gives empty event
            // lists and zero samples.
            if (in_ && in_->ConsumeBool()) {
                const int count = in_->ConsumeIntegralInRange<int>(0, 6);
                std::int32_t offset = 0;
                // Stops when the input runs out, since further draws would only return the lowest
                // value of their range.
                for (int e = 0; e < count && in_->remaining_bytes() > 0; ++e) {
                    MIDIEvent m;
                    m.status = in_->ConsumeIntegral<std::uint8_t>();
                    m.data1 = in_->ConsumeIntegral<std::uint8_t>();
                    m.data2 = in_->ConsumeIntegral<std::uint8_t>();
                    // The last offset is the lower bound of the next, so events stay in time order
                    // and inside the block. With n = 16 and a first offset of 5, the second is
                    // drawn from 5 to 15.
                    offset = in_->ConsumeIntegralInRange<std::int32_t>(offset, n - 1);
                    m.offset = offset;
                    midiOutput(k).push_back(m);
                }
            }
        }
        const DSPInfo& info = *getDSPInfo();
        // The pattern runs over the bins, and each frame of each plane gets the same spectrum.
        for (std::uint32_t k = 0; k < magnitudeOutCount; ++k)
            for (std::int32_t f = 0; f < info.framesPerBuffer; ++f)
                for (std::uint32_t b = 0; b < info.numBins; ++b)
                    magnitudeOutput(k)[f][b] = static_cast<float>(pick(b));
        for (std::uint32_t k = 0; k < frequencyOutCount; ++k)
            for (std::int32_t f = 0; f < info.framesPerBuffer; ++f)
                for (std::uint32_t b = 0; b < info.numBins; ++b)
                    frequencyOutput(k)[f][b] = static_cast<float>(pick(b));
#if VORBEL_HAS_DISCRETE
        for (std::uint32_t k = 0; k < discreteOutCount; ++k) {
            discreteOutput(k).clear();
            if (in_ && in_->ConsumeBool()) {
                const int count = in_->ConsumeIntegralInRange<int>(0, 4);
                std::uint32_t offset = 0;
                for (int e = 0; e < count && in_->remaining_bytes() > 0; ++e) {
                    DiscreteEvent d;
                    // Either the value kind or any 32-bit number, so that receivers also meet
                    // kinds they do not know.
                    d.kind = in_->ConsumeBool() ? DiscreteEvent::kValue : in_->ConsumeIntegral<std::int32_t>();
                    offset = in_->ConsumeIntegralInRange<std::uint32_t>(offset, static_cast<std::uint32_t>(n - 1));
                    d.offset = offset;
                    d.value = hostile(*in_, -1.0, 1.0);
                    discreteOutput(k).push_back(d);
                }
            }
        }
#endif
    }
    // There is no frame index here, so a port holds one value for the whole block: with kind 1,
    // port 0 stays at -value_ and port 1 at +value_. No input is drawn.
    void processSample() override {
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            outValue(k) = static_cast<Sample>(pick(k));
    }

    // The value of this block's kind: a constant, or a pattern by position.
    double pick(std::uint32_t i) const {
        switch (kind_) {
        case 0: return value_;
        case 1: return (i & 1) ? value_ : -value_;
        // A ramp of seven steps from -1 to 1: i = 0 gives -1, i = 3 gives 0, i = 6 gives 1. It
        // does not use value_, so it stays in range even when value_ is NaN.
        case 2: return static_cast<double>(i % 7) / 3.0 - 1.0;
        default: return i == 0 ? value_ : 0.0;
        }
    }
    // Call once before each block is pulled. It keeps a pointer to the provider for the draws in
    // render(), so the provider must outlive the source's last render.
    void next(FuzzedDataProvider& in) {
        in_ = &in;
        kind_ = in.ConsumeIntegralInRange<int>(0, 3);
        value_ = hostile(in, -1.0, 1.0);
    }

private:
    FuzzedDataProvider* in_ = nullptr;
    int kind_ = 0;
    double value_ = 0.0;
};

std::string hostileText(FuzzedDataProvider& in);

// A stored attribute as a hostile layout may hold it: the module's own
// saved text cut, with a character or a number changed, or replaced.
std::string mutatedText(FuzzedDataProvider& in, std::string text) {
    static const char* const kNumbers[] = {"nan", "inf", "-inf", "-1", "0", "1e300", "-1e300", "99999999",
                                           "2147483648", "-2147483649", "4294967295", "1e-320", "", ";", ","};
    // Each round works on the result of the one before, so up to four changes can pile up.
    const int rounds = in.ConsumeIntegralInRange<int>(1, 4);
    for (int r = 0; r < rounds; ++r) {
        // An empty text needs its own case: size() - 1 would wrap to the largest size_t, and
        // insert() or replace() would throw on such a position.
        const std::size_t at = text.empty() ? 0 : in.ConsumeIntegralInRange<std::size_t>(0, text.size() - 1);
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        // at is below the size of a text that is not empty, so this cuts off at least one
        // character.
        case 0: text.resize(at); break;
        case 1:
            if (!text.empty())
                text[at] = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
            break;
        case 2: text.insert(at, kNumbers[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNumbers) - 1)]); break;
        case 3: {
            // A number in the text replaced whole.
            std::size_t end = at;
            // The scan only goes forward from at. In "12.5;3" with at = 1 it covers "2.5" and
            // leaves the "1" standing; where at is not on a number character the run is empty and
            // the replacement is simply inserted.
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                         text[end] == '-' || text[end] == 'e'))
                ++end;
            text.replace(at, end - at, kNumbers[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNumbers) - 1)]);
            break;
        }
        case 4: text = hostileText(in); break;
        // Appends a copy of the text's own start. The cap of 256 characters keeps the growth small
        // over the rounds.
        default: text += text.substr(0, in.ConsumeIntegralInRange<std::size_t>(0, 256)); break;
        }
    }
    return text;
}

// Saves the module's state and loads it back with some of its attributes
// changed, as a layout read does.
void loadHostileAttributes(FuzzedDataProvider& in, Vorbel& module) {
    // Runs before any attribute is read, as it does before a layout is written; finishLoad()
    // follows once, after the last attribute is set, even if none was changed.
    module.prepareSave();
    for (const std::string& name : module.getAttributeNames())
        if (in.ConsumeBool())
            module.setAttribute(name, mutatedText(in, module.getAttribute(name)));
    module.finishLoad();
}

std::string hostileText(FuzzedDataProvider& in) {
    static const char* const kTexts[] = {"",        "nan",         "inf",          "-inf",       "1e400",
                                         "-1e308",  "2147483648",  "-2147483649",  "4294967296", "0x7fffffff",
                                         "-0",      "1,nan,inf,-5", "0 0 0 0 0 0",  ";;;;",       "1e-320",
                                         "/",       "#",           "*",            "?",          "[",
                                         "{",       "F0 7F 7F F7", "zz zz",        "1.5.5",      "-1"};
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return kTexts[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTexts) - 1)];
    // Up to 5000 nines: twenty already overflow a 64-bit integer and 309 overflow a double. A
    // length of 0 gives an empty text.
    case 1: return std::string(in.ConsumeIntegralInRange<std::size_t>(0, 5000), '9');
    // May hold any byte, NUL included.
    default: return in.ConsumeRandomLengthString(64);
    }
}

// Text parameters always get a text. The others get one about one time in eight, so that their
// parsing of text is tried too, and otherwise a number around their own range.
void setParameter(FuzzedDataProvider& in, Vorbel& module, Parameter* p) {
    if (p->getType() == TypeString || in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        // File names would reach outside the process.
        if (p->hasProperty(ParameterProperty::IsFilename))
            return;
        module.setParameter(p->getId(), hostileText(in));
    } else {
        const double v = hostile(in, p->getMin(), p->getMax());
        // Integer parameters are set both ways, as an integer and as a plain double. The integer
        // goes through Parameter::toInteger() because a direct cast of NaN or 3e9 to 32 bits is
        // undefined behaviour.
        if (p->getType() == TypeInt && in.ConsumeBool())
            module.setParameter(p, static_cast<std::int32_t>(Parameter::toInteger(v)));
        else
            module.setParameter(p, v);
    }
    // As a control, a link or OSC tells the module.
    module.fireParameterUpdate(p, true);
}

// Runs the module once for this time, then asks each output port for its result. The results are
// not looked at; what matters is that producing them does no harm. planes must hold at least
// framesPerBuffer pointers, which the caller sees to.
void pullAll(Vorbel& module, std::uint64_t time, std::vector<MIDIEvent>& midi,
             std::vector<DiscreteEvent>* discrete, std::vector<float*>& planes) {
    module.processAt(time);
    for (ChannelInfo& port : module.getChannels(DirectionOutput)) {
        switch (port.kind) {
        case PortKind::Sample: {
            Sample* block = nullptr;
            module.getSampleOutput(&port, time, &block);
            break;
        }
        case PortKind::MIDI:
            // One list serves all ports and blocks. Clearing it keeps its capacity and stops
            // events from piling up from port to port.
            midi.clear();
            module.getMIDIOutput(&port, time, midi);
            break;
        case PortKind::Magnitude: module.getMagnitudeOutput(&port, time, planes.data()); break;
        case PortKind::Frequency: module.getFrequencyOutput(&port, time, planes.data()); break;
#if VORBEL_HAS_DISCRETE
        case PortKind::Discrete:
            discrete->clear();
            module.getDiscreteOutput(&port, time, *discrete);
            break;
#endif
        default: break;
        }
    }
}

// Sample by sample, as a one-sample adapter drives its group.
void pullSamples(Vorbel& module, std::uint64_t time, std::int32_t frames, std::vector<MIDIEvent>& midi,
                 std::vector<DiscreteEvent>* discrete) {
    // Every pullSample() has to lie between this call and endSampleMode().
    module.beginSampleMode();
    // Frames outside, ports inside: all sample ports are asked for the same moment before time
    // moves on by one sample.
    for (std::int32_t i = 0; i < frames; ++i)
        for (ChannelInfo& port : module.getChannels(DirectionOutput)) {
            if (port.kind != PortKind::Sample)
                continue;
            Sample value = 0;
            midi.clear();
#if VORBEL_HAS_DISCRETE
            discrete->clear();
            module.pullSample(&port, time + static_cast<std::uint64_t>(i), value, midi, *discrete);
#else
            (void)discrete;
            module.pullSample(&port, time + static_cast<std::uint64_t>(i), value, midi);
#endif
        }
    module.endSampleMode();
}

// Blocks of 16 frames and more: the spectral delays keep five seconds of
// blocks, past the fuzzer's memory limit at a block of a few frames. Blocks
// of 1 frame and odd lengths come as short blocks (setBlockFrames).
constexpr int kMinBlockLog = 4;

// Up to 48 kHz: at the largest sizes their parameters allow, the monitors'
// rings at higher rates pass the fuzzer's memory limit by design.
const std::int32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

} // namespace

// The order of the draws below gives a saved input its meaning. A draw added, removed or moved
// changes what all later ones return, and old findings may no longer reproduce.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string>& ids = types();
    FuzzedDataProvider in(data, size);
    std::string id = ids[in.ConsumeIntegralInRange<std::size_t>(0, ids.size() - 1)];
    // MODULE_RENDER_TYPE=<type id> runs one type only, to chase a finding.
    static const char* only = std::getenv("MODULE_RENDER_TYPE");
    // The index above is drawn even when a type is forced, so the remaining bytes mean the same
    // with and without the variable.
    if (only)
        id = only;
    // Powers of two: blocks of 16 to 1024 frames, and below, FFT sizes of 32 to 4096 and overlaps
    // of 1 to 16. They are drawn independently, so an FFT may be far longer or shorter than a
    // block.
    const std::int32_t blockSize = 1 << in.ConsumeIntegralInRange<int>(kMinBlockLog, 10);
    const std::int32_t rate = kRates[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kRates) - 1)];
    const std::int32_t fftSize = 1 << in.ConsumeIntegralInRange<int>(5, 12);
    const std::int32_t overlap = 1 << in.ConsumeIntegralInRange<int>(0, 4);

    test::FakeVorbelContext context(blockSize, rate, fftSize, overlap);
    std::unique_ptr<Vorbel> module(factory().create(&context, id));
    // A type that cannot be created or that refuses this set-up ends the run as a normal result,
    // not as a finding.
    if (!module || !module->init(&context, context.getDSPInfo()))
        return 0;
    // Raw pointers to parameters the module owns. The block loop uses them again, so they must not
    // be used after module.reset().
    ParameterList parameters;
    module->getParameters(parameters);
    for (Parameter* p : parameters)
        if (in.ConsumeBool())
            setParameter(in, *module, p);

    if (in.ConsumeBool())
        loadHostileAttributes(in, *module);

    // Counted only after the parameters and attributes are set, so the source fits the inputs the
    // module has at this point. Links are made before either of the two starts.
    Source source(test::inputCountsOf(*module));
    source.init(&context, context.getDSPInfo());
    test::linkEveryInput(source, *module);
    source.start();
    module->start();

    std::vector<MIDIEvent> midi;
    midi.reserve(1024);
    std::vector<DiscreteEvent> discrete;
    discrete.reserve(1024);
    std::vector<float*> planes(1024);
    // Counted in samples. It keeps growing across a change of rate or block size.
    std::uint64_t time = 0;
    std::int32_t fftCount = 0;
    const int blocks = in.ConsumeIntegralInRange<int>(1, 12);
    for (int b = 0; b < blocks; ++b) {
        DSPInfo& info = *context.getDSPInfo();
        // Choices 3 to 7 restore the full block length. A parameter change (0) leaves the length
        // as the block before had it, so a short block can last for several turns.
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            if (!parameters.empty())
                setParameter(in, *module, parameters[in.ConsumeIntegralInRange<std::size_t>(0, parameters.size() - 1)]);
            break;
        case 1: info.setBlockFrames(in.ConsumeIntegralInRange<std::int32_t>(1, info.blockSize)); break;
        case 2: {
            // The module is stopped before its DSPInfo is replaced and started only when both it
            // and the source have the new one. Otherwise they could render with different block
            // sizes.
            module->stop();
            const std::int32_t newBlock = 1 << in.ConsumeIntegralInRange<int>(kMinBlockLog, 10);
            const std::int32_t newRate = kRates[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kRates) - 1)];
            DSPInfo* next = context.replaceDSPInfo(newBlock, newRate);
            source.resetDSPInfo(next);
            module->resetDSPInfo(next);
            module->start();
            // The period below depends on the block size, so a count made with the old size no
            // longer applies.
            fftCount = 0;
            break;
        }
        default: info.setBlockFrames(info.blockSize); break;
        }
        // Fetched again because case 2 may have replaced the object that info refers to.
        DSPInfo& now = *context.getDSPInfo();
        // The module gets only a bare pointer to this array and cannot check its room, so it has
        // to fit before the pull. It never shrinks.
        if (planes.size() < static_cast<std::size_t>(now.framesPerBuffer))
            planes.resize(static_cast<std::size_t>(now.framesPerBuffer));
        source.next(in);
        // By index, with the size read anew at each step, so the loop stays valid even if a tick
        // adds to the list.
        for (std::size_t i = 0; i < context.preClock.size(); ++i)
            context.preClock[i]->clockTick(time, true);
        // The draw is made only for modules with sample mode; about one block in four then runs
        // sample by sample, so both paths can alternate on the same state.
        if (module->hasCapabilities(CapSampleMode) && in.ConsumeIntegralInRange<int>(0, 3) == 0)
            pullSamples(*module, time, now.bufferSize, midi, &discrete);
        else
            pullAll(*module, time, midi, &discrete, planes);
        // Same time as the ticks before the block: time moves on only at the end of the turn.
        for (std::size_t i = 0; i < context.postClock.size(); ++i)
            context.postClock[i]->clockTick(time, false);
        const std::int32_t period =
            FFTSync::periodFor(static_cast<std::int32_t>(now.fftSize), static_cast<std::int32_t>(now.fftOverlap),
                               now.blockSize);
        // Counts blocks, short ones included. With a period of 4, the listeners are called after
        // the 4th, 8th and 12th block.
        if (++fftCount >= period) {
            fftCount = 0;
            for (FFTSyncListener* l : context.fftSync)
                l->fftSyncTick(time);
        }
        // Advances by the frames really rendered, so the next block follows a short one without a
        // gap.
        time += static_cast<std::uint64_t>(now.bufferSize);
    }
    module->stop();
    // Destroyed by hand while the source is still alive. Left to scope exit, the source, declared
    // later, would go first and the module would still be linked to it.
    module.reset();
    return 0;
}
