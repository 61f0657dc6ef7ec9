// Every built-in module type, fed ordinary inputs, with each parameter in
// turn at its declared minimum, maximum and two values between (the others
// at their defaults): every audio sample, discrete value and spectral bin it
// puts out must be finite. One NaN poisons a whole mix. And at its defaults
// every type, once warm, plays without allocating.
#include "engine/dsp/DSPInfo.h"
#include "engine/factory/BasicVorbelsFactory.h"
#include "engine/factory/BuiltinCatalogue.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"
#include "modules/registerModuleMakers.h"
#include "platform/log/TraceLog.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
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
#include <string>
#include <vector>

namespace kestro {
namespace finite_output_sweep_test {

class NullSink : public LogSink {
public:
    void writeLine(LogLevel, std::string_view) override {}
};

// FINITE_SWEEP_RATE runs the sweep at another sample rate.
std::int32_t rate() {
    static const std::int32_t r = std::getenv("FINITE_SWEEP_RATE") ? std::atoi(std::getenv("FINITE_SWEEP_RATE")) : 48000;
    return r;
}
constexpr std::int32_t kBlock = 64;
constexpr int kBlocks = 64; // 4096 samples
constexpr double kSuspicious = 1e6;
constexpr std::size_t kMostParameters = 24;

// Ordinary signals on every output kind: a sine plus a little
// deterministic noise, a few notes and controllers, a few values, and a
// moderate spectrum at the bins' own frequencies.
class Source : public test::ProbeModule {
public:
    explicit Source(const PortCounts& counts) : ProbeModule(counts) {}
    void render() override {
        const std::int32_t n = block();
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            for (std::int32_t i = 0; i < n; ++i)
                out(k)[i] = static_cast<Sample>(value(k, t_ + static_cast<std::uint64_t>(i)));
        for (std::uint32_t k = 0; k < midiOutCount; ++k) {
            std::vector<MIDIEvent>& m = midiOutput(k);
            m.clear();
            const std::uint64_t b = t_ / static_cast<std::uint64_t>(n);
            const std::uint8_t note = static_cast<std::uint8_t>(48 + (b / 8) % 24);
            if (b % 8 == 0)
                m.push_back(makeMIDIEvent(0x90, note, 100, 3));
            if (b % 8 == 3)
                m.push_back(makeMIDIEvent(0xB0, static_cast<std::uint8_t>(1 + b % 3),
                                          static_cast<std::uint8_t>(b * 13 % 128), 5));
            if (b % 8 == 6)
                m.push_back(makeMIDIEvent(0x80, note, 0, 7));
        }
        const DSPInfo& info = *getDSPInfo();
        for (std::uint32_t k = 0; k < magnitudeOutCount; ++k)
            for (std::int32_t f = 0; f < info.framesPerBuffer; ++f)
                for (std::uint32_t b = 0; b < info.numBins; ++b)
                    magnitudeOutput(k)[f][b] = 0.5f / static_cast<float>(1 + b);
        for (std::uint32_t k = 0; k < frequencyOutCount; ++k)
            for (std::int32_t f = 0; f < info.framesPerBuffer; ++f)
                for (std::uint32_t b = 0; b < info.numBins; ++b)
                    frequencyOutput(k)[f][b] = info.binFrequencies ? info.binFrequencies[b] : 0.0f;
#if VORBEL_HAS_DISCRETE
        static const double kValues[] = {0.0, 0.25, 1.0, -0.5, 0.75, 2.0};
        for (std::uint32_t k = 0; k < discreteOutCount; ++k) {
            discreteOutput(k).clear();
            const std::uint64_t b = t_ / static_cast<std::uint64_t>(n);
            if (b % 4 == 0) {
                DiscreteEvent d;
                d.offset = static_cast<std::uint32_t>(b % static_cast<std::uint64_t>(n));
                d.value = kValues[(b / 4 + k) % std::size(kValues)];
                discreteOutput(k).push_back(d);
            }
        }
#endif
        t_ += static_cast<std::uint64_t>(n);
    }
    void processSample() override {
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            outValue(k) = static_cast<Sample>(value(k, t_));
        ++t_;
    }

private:
    // 0.6 sin(2 pi 220 t) plus noise of at most 0.2 from a 32-bit LCG.
    static double value(std::uint32_t k, std::uint64_t t) {
        const std::uint32_t x = static_cast<std::uint32_t>(t * 2654435761u + k * 40503u) * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 0.4;
        return 0.6 * std::sin(2.0 * 3.14159265358979323846 * 220.0 * (1 + k) * static_cast<double>(t) / rate()) + noise;
    }
    std::uint64_t t_ = 0;
};

struct Finding {
    bool finite = true;
    double peak = 0.0;
    std::string where;
};

void note(Finding& f, double v, const std::string& where) {
    if (!std::isfinite(v)) {
        if (f.finite)
            f.where = where;
        f.finite = false;
    } else if (std::fabs(v) > f.peak) {
        f.peak = std::fabs(v);
        if (f.finite)
            f.where = where;
    }
}

BasicVorbelsFactory& factory() {
    static BasicVorbelsFactory instance;
    return instance;
}

// Every maker registered and the factory's list read, the log quiet: what
// the sweeps need before they make modules by type id.
void readCatalogue() {
    static NullSink sink;
    TraceLog::setSink(&sink);
    registerModuleMakers();
    std::vector<VorbelInfo> catalogue;
    factory().getList(catalogue);
}

// Renders one module of type id with parameter index `which` (or none, -1)
// set to value.
Finding render(const std::string& id, int which, double value) {
    Finding result;
    test::FakeVorbelContext context(kBlock, rate(), 512, 2);
    std::unique_ptr<Vorbel> module(factory().create(&context, id));
    if (!module || !module->init(&context, context.getDSPInfo()))
        return result;
    ParameterList parameters;
    module->getParameters(parameters);
    const auto change = [&] {
        Parameter* p = parameters[static_cast<std::size_t>(which)];
        if (p->getType() == TypeDouble)
            module->setParameter(p, value);
        else if (p->getType() == TypeBool)
            module->setParameter(p, value > 0.5);
        else
            module->setParameter(p, static_cast<std::int32_t>(value));
        module->fireParameterUpdate(p, true);
    };
    // FINITE_SWEEP_CHANGE_AT=b changes the parameter while the module
    // plays, before block b, instead of before the first.
    static const int changeAt = std::getenv("FINITE_SWEEP_CHANGE_AT") ? std::atoi(std::getenv("FINITE_SWEEP_CHANGE_AT")) : 0;
    if (which >= 0 && changeAt <= 0)
        change();
    Source source(test::inputCountsOf(*module));
    source.init(&context, context.getDSPInfo());
    test::linkEveryInput(source, *module);
    source.start();
    module->start();

    test::ModuleBlocks blocks(context);
    std::uint64_t time = 0;
    const DSPInfo& info = *context.getDSPInfo();
    for (int b = 0; b < kBlocks; ++b) {
        if (which >= 0 && b == changeAt && b > 0)
            change();
        blocks.play(*module, time, [&](const test::PulledOutput& out) {
            const std::string at = "output " + std::to_string(out.port.channelId) + " block " + std::to_string(b);
            if (out.samples)
                for (std::int32_t i = 0; i < info.bufferSize; ++i)
                    note(result, out.samples[i], at + " sample " + std::to_string(i));
            if (out.planes)
                for (std::int32_t f = 0; f < info.framesPerBuffer; ++f)
                    if (const float* plane = out.planes[static_cast<std::size_t>(f)])
                        for (std::uint32_t k = 0; k < info.numBins; ++k)
                            if (!std::isfinite(plane[k]))
                                note(result, plane[k], at + " bin " + std::to_string(k));
#if VORBEL_HAS_DISCRETE
            if (out.discrete)
                for (const DiscreteEvent& e : *out.discrete)
                    if (e.kind == DiscreteEvent::kValue)
                        note(result, e.value, at + " event");
#endif
        });
        time += static_cast<std::uint64_t>(info.bufferSize);
    }
    module->stop();
    return result;
}

// The values a parameter takes in turn: its range ends and three between,
// or every value of a choice or a short integer range.
std::vector<double> sweepValues(const Parameter& p) {
    const double lo = p.getMin();
    const double hi = p.getMax();
    if (p.getType() == TypeBool)
        return {0.0, 1.0};
    // Choices and short integer ranges: every value.
    if ((p.getType() == TypeInt || p.hasChoices()) && hi - lo <= 32) {
        std::vector<double> all;
        for (double x = std::round(lo); x <= hi; x += 1.0)
            all.push_back(x);
        return all;
    }
    std::vector<double> v = {lo, lo + (hi - lo) / 100.0, lo + (hi - lo) / 3.0, lo + 2.0 * (hi - lo) / 3.0, hi};
    if (p.getType() == TypeInt)
        for (double& x : v)
            x = std::round(x);
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// Non-finite results that are the module's defined output, not a fault.
struct Exemption {
    const char* type; // the audio type; its discrete twin shares the entry
    const char* parameter;
    double value;
    const char* why;
};
const Exemption kExemptions[] = {
    {"Accum", "Accumulation Type", 3, "/= by inputs below 1 in magnitude grows without bound; Loop bounds it"},
    {"UnitConverter", "Operator", 5, "linear to dB of a value of 0 and below: IEEE results, documented"},
    {"UnitConverter", "Operator", 9, "freq ratio to cent of a ratio of 0 and below: log outside its domain"},
    {"BinaryOperator", "Operator", 4, "% by a zero divisor is NaN, as fmod; pinned in BinaryOperatorTest"},
    {"BinaryOperator", "Operator", 5, "** of a negative base to a fraction is NaN; pinned in BinaryOperatorTest"},
    {"UnaryOperator", "Operator", 9, "LOG of a negative value: outside its domain"},
    {"UnaryOperator", "Operator", 10, "LOG10 of a negative value: outside its domain"},
    {"UnaryOperator", "Operator", 14, "ASIN beyond [-1, 1] (the events carry 2): outside its domain"},
    {"UnaryOperator", "Operator", 15, "ACOS beyond [-1, 1] (the events carry 2): outside its domain"},
};

bool exempt(const std::string& id, const std::string& parameter, double value) {
    for (const Exemption& e : kExemptions)
        if ((id == std::string("com.kestro.") + e.type || id == std::string("com.kestro.discrete.") + e.type) &&
            parameter == e.parameter && value == e.value)
            return true;
    return false;
}

// A finite setting far beyond its declared range, as a layout written by
// hand may hold (loading does not clamp), plays as the nearest end of the
// range: 1e308 overflowed these modules' float gains, scales and angles.
TEST(FiniteOutputSweep, AFiniteSettingBeyondItsRangePlaysAsTheNearestEnd) {
    readCatalogue();
    const struct {
        const char* type;
        const char* parameter;
        double value;
    } cases[] = {
        {"MagnitudeScaler", "Scale", 1e308},        {"MagnitudeScaler", "Scale", -1e308},
        {"PitchScaler", "Scale", 1e308},            {"MagnitudeBreeder", "Breed Ratio", 1e308},
        {"FrequencyBreeder", "Breed Ratio", -1e308}, {"MagnitudeVariable", "Value", 1e308},
        {"FrequencyVariable", "Value", -1e308},     {"SpectralCrossFader", "Fader", 1e308},
        {"CSP5", "angle", 1e308},                   {"CSP5", "angle", -1e308},
    };
    for (const auto& c : cases) {
        const std::string id = std::string("com.kestro.") + c.type;
        SCOPED_TRACE(testing::Message() << id << " " << c.parameter << " " << c.value);
        test::FakeVorbelContext context(kBlock, rate(), 512, 2);
        std::unique_ptr<Vorbel> module(factory().create(&context, id));
        ASSERT_TRUE(module && module->init(&context, context.getDSPInfo()));
        ParameterList parameters;
        module->getParameters(parameters);
        const auto it = std::find_if(parameters.begin(), parameters.end(),
                                     [&](const Parameter* p) { return p->getName() == c.parameter; });
        ASSERT_NE(it, parameters.end());
        const int which = static_cast<int>(it - parameters.begin());
        const Finding beyond = render(id, which, c.value);
        const Finding end = render(id, which, c.value > 0 ? (*it)->getMax() : (*it)->getMin());
        EXPECT_TRUE(beyond.finite) << beyond.where;
        EXPECT_EQ(beyond.peak, end.peak);
    }
}

// Slow over all types (about two minutes on one core), so off by
// default; audio outputs above 1e6 are printed for a look. Run with
//   build/p2/tests/test_modules --gtest_also_run_disabled_tests --gtest_filter='FiniteOutputSweep*'
// FINITE_SWEEP_TYPE=<type id> sweeps one type, FINITE_SWEEP_SHARD=i/n
// a share of them (run n side by side), FINITE_SWEEP_BOUND another bound,
// FINITE_SWEEP_RATE another sample rate (48000 by default),
// FINITE_SWEEP_CHANGE_AT=b each value set while playing, before block b.
TEST(FiniteOutputSweep, DISABLED_EveryTypeEveryParameterEnd) {
    readCatalogue();
    std::vector<std::string> ids;
    const char* only = std::getenv("FINITE_SWEEP_TYPE");
    for (const BuiltinEntry& e : BuiltinCatalogue::entries())
        if (BuiltinCatalogue::makerFor(e.className) && !test::reachesOutsideTheProcess(e.typeId) &&
            (!only || std::string(e.typeId) == only))
            ids.push_back(e.typeId);
    std::sort(ids.begin(), ids.end());
    // FINITE_SWEEP_SHARD=i/n sweeps every n-th type from the i-th.
    std::size_t shard = 0, shards = 1;
    if (const char* s = std::getenv("FINITE_SWEEP_SHARD"))
        std::sscanf(s, "%zu/%zu", &shard, &shards);

    std::vector<std::string> faults;
    for (std::size_t t = shard; t < ids.size(); t += std::max<std::size_t>(shards, 1)) {
        const std::string& id = ids[t];
        if (std::getenv("FINITE_SWEEP_VERBOSE")) {
            std::printf("type %s\n", id.c_str());
            std::fflush(stdout);
        }
        std::vector<std::pair<int, double>> runs = {{-1, 0.0}};
        {
            test::FakeVorbelContext context(kBlock, rate(), 512, 2);
            std::unique_ptr<Vorbel> module(factory().create(&context, id));
            if (!module || !module->init(&context, context.getDSPInfo()))
                continue;
            ParameterList parameters;
            module->getParameters(parameters);
            std::vector<int> swept;
            for (std::size_t i = 0; i < parameters.size(); ++i) {
                const Parameter& p = *parameters[i];
                // Mutate and Randomize set the other parameters at random;
                // each of those is swept on its own instead.
                if (p.getType() != TypeString && !p.hasProperty(ParameterProperty::IsFilename) &&
                    p.getName() != "Mutate" && p.getName() != "Randomize")
                    swept.push_back(static_cast<int>(i));
            }
            // Matrices and parameter banks have thousands of like
            // parameters: a spread of them stands for the rest.
            const std::size_t stride = std::max<std::size_t>(1, swept.size() / kMostParameters);
            for (std::size_t i = 0; i < swept.size(); i += stride)
                for (double v : sweepValues(*parameters[static_cast<std::size_t>(swept[i])]))
                    runs.emplace_back(swept[i], v);
        }
        for (const auto& [which, value] : runs) {
            const Finding f = render(id, which, value);
            static const double bound =
                std::getenv("FINITE_SWEEP_BOUND") ? std::atof(std::getenv("FINITE_SWEEP_BOUND")) : kSuspicious;
            if (f.finite && f.peak <= bound)
                continue;
            std::string name = "(defaults)";
            if (which >= 0) {
                test::FakeVorbelContext context(kBlock, rate(), 512, 2);
                std::unique_ptr<Vorbel> module(factory().create(&context, id));
                module->init(&context, context.getDSPInfo());
                ParameterList parameters;
                module->getParameters(parameters);
                name = parameters[static_cast<std::size_t>(which)]->getName();
            }
            char line[512];
            std::snprintf(line, sizeof line, "%s %s %s=%.17g: %s at %s", f.finite ? "LARGE" : "NONFINITE", id.c_str(),
                          name.c_str(), value, f.finite ? std::to_string(f.peak).c_str() : "nan/inf",
                          f.where.c_str());
            std::printf("%s\n", line);
            std::fflush(stdout);
            if (!f.finite && !exempt(id, name, value))
                faults.push_back(line);
        }
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " runs put out a non-finite value";
}

// The allocations one module of type id makes once it has played kWarm
// blocks, over the next kWarm * 3, at its defaults and fed the source's
// signals; first is the first block that allocated.
std::size_t allocationsOnceWarm(const std::string& id, int& first) {
    constexpr int kWarm = 32;
    first = -1;
    test::FakeVorbelContext context(kBlock, rate(), 512, 2);
    std::unique_ptr<Vorbel> module(factory().create(&context, id));
    if (!module || !module->init(&context, context.getDSPInfo()))
        return 0;
    Source source(test::inputCountsOf(*module));
    source.init(&context, context.getDSPInfo());
    test::linkEveryInput(source, *module);
    source.start();
    module->start();
    test::ModuleBlocks blocks(context);
    const auto frames = static_cast<std::uint64_t>(context.getDSPInfo()->bufferSize);
    std::size_t total = 0;
    for (int b = 0; b < kWarm * 4; ++b) {
        std::size_t made = 0;
        {
            test::AllocationCounter counter;
            blocks.play(*module, static_cast<std::uint64_t>(b) * frames, [](const test::PulledOutput&) {});
            made = counter.count();
        }
        if (b >= kWarm && made) {
            total += made;
            if (first < 0)
                first = b;
        }
    }
    module->stop();
    return total;
}

// The render thread allocates nothing in steady state: every type, once
// it has played a while, plays on without touching the heap.
TEST(AllocationSweep, EveryTypeAllocatesNothingOnceWarm) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    readCatalogue();
    std::size_t swept = 0;
    std::vector<std::string> faults;
    for (const BuiltinEntry& e : BuiltinCatalogue::entries()) {
        if (!BuiltinCatalogue::makerFor(e.className) || test::reachesOutsideTheProcess(e.typeId))
            continue;
        ++swept;
        int first = -1;
        if (const std::size_t made = allocationsOnceWarm(e.typeId, first))
            faults.push_back(std::string(e.typeId) + ": " + std::to_string(made) + " allocations, the first in block " +
                             std::to_string(first));
    }
    EXPECT_GT(swept, 400u);  // the catalogue was read (fewer types without discrete events)
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

} // namespace finite_output_sweep_test
} // namespace kestro
