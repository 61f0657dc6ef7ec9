#include "modules/envelopes/Envelope.h"
#include "modules/envelopes/EnvelopeSynced.h"

#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncSource.h"
#include "platform/log/MemoryLogSink.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModeFade.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/filters/ReferenceRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestro {
namespace graphical_envelope_test {

using test::ModuleHarness;

constexpr bool kDouble = std::is_same_v<Sample, double>;
constexpr double kRate = 44100.0;
using Points = std::vector<std::pair<double, double>>;

template <class T>
void set(Vorbel& m, std::int32_t id, T v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

void draw(Envelope& m, const Points& points) {
    for (const auto& [x, y] : points)
        m.addPoint(x, y);
}

// graphical_envelope_reference.py on the same curve and inputs.
std::vector<double> reference(const Points& points, std::int32_t block, double speed, bool option, bool basic,
                              const std::vector<std::vector<double>>& inputs, std::size_t n) {
    std::vector<double> packed = {static_cast<double>(n), static_cast<double>(block), kRate, speed,
                                  option ? 1.0 : 0.0,     basic ? 1.0 : 0.0,          static_cast<double>(points.size()),
                                  0.0};
    for (const auto& [x, y] : points) {
        packed.push_back(x);
        packed.push_back(y);
    }
    for (const auto& signal : inputs)
        for (std::size_t i = 0; i < n; ++i)
            packed.push_back(i < signal.size() ? static_cast<double>(static_cast<Sample>(signal[i])) : 0.0);
    const std::string command = std::string(VORBEL_PYTHON3) + " '" +
                                vorbel::test::besideTestProgram(VORBEL_GRAPHICAL_ENVELOPE_REFERENCE) + "' @IN@ @OUT@";
    return test::runReference(command, packed, (basic ? 4 : 2) * n);
}

std::vector<double> pulses(std::size_t n, std::initializer_list<std::size_t> at) {
    std::vector<double> x(n, 0.0);
    for (std::size_t i : at)
        x[i] = 1.0;
    return x;
}

TEST(EnvelopeTest, IdentityPortsAndParameters) {
    Envelope t(0), b(1);
    EXPECT_EQ(t.getTypeId(), "com.kestro.GraphicalTriggeredEnvelope");
    EXPECT_EQ(b.getTypeId(), "com.kestro.basic.GraphicalEnvelope_4");
    EXPECT_EQ(t.getTypeName(), "Graphical Envelope");
    EXPECT_EQ(t.getCapabilities(), 124);
    EXPECT_EQ(t.getParameter(Envelope::SpeedId)->getName(), "Speed");
    EXPECT_EQ(t.getParameter(Envelope::ForceZeroId)->getName(), "Force back to zero on retrigger");
    EXPECT_EQ(b.getParameter(Envelope::PassLastPointId)->getName(), "Output 0 pass last point");
    EXPECT_TRUE(b.hasMultiplePositions());
    ModuleHarness ht(t, 64, 44100), hb(b, 64, 44100);
    EXPECT_EQ(t.getChannels(DirectionInput)[0].name, "Trigger Input");
    EXPECT_EQ(t.getChannels(DirectionOutput)[1].name, "Activity gate");
    EXPECT_EQ(b.getChannels(DirectionInput)[3].name, "Envelope position #4");
    EXPECT_EQ(b.getChannels(DirectionOutput)[0].name, "Envelope Output #1");
    EXPECT_EQ(ht.context().nonGuiIdle.size(), 1u);

    EnvelopeSynced s;
    EXPECT_EQ(s.getTypeId(), "com.kestro.GraphicalTriggeredEnvelopeSynced");
    EXPECT_EQ(s.getTypeName(), "Synced Graphical Envelope");
    EXPECT_EQ(s.getCapabilities(), 124 | 2);
}

// A last segment of 10.5 samples from 1 to 0 writes 10 samples and then
// holds 1 - 10/10.5 with the gate off.
TEST(EnvelopeTest, TenAndAHalfSampleSegment) {
    Envelope m(0);
    const double x0 = 1e-6;  // under one sample: taken at once
    // Initialisation reads the curve from "mapContents": draw afterwards.
    ModuleHarness h(m, 64, 44100);
    draw(m, {{x0, 1.0}, {x0 + 10.5 / kRate, 0.0}});
    h.setInput(Envelope::TriggerIn, pulses(64, {0}));
    const auto out = h.runBlocks(64);
    EXPECT_EQ(out.samples[0][0], 1.0);
    for (std::size_t j = 0; j < 10; ++j) {
        EXPECT_NEAR(out.samples[0][1 + j], 1.0 - static_cast<double>(j) / 10.5, kDouble ? 1e-12 : 1e-7) << j;
        EXPECT_EQ(out.samples[1][1 + j], 1.0);
    }
    for (std::size_t i = 11; i < 64; ++i) {
        EXPECT_NEAR(out.samples[0][i], 1.0 - 10.0 / 10.5, kDouble ? 1e-12 : 1e-7) << i;
        EXPECT_EQ(out.samples[1][i], 0.0);
    }
    EXPECT_FALSE(m.isRunning());
}

// A point whose y is NaN, or two points so far apart in y that the slope
// overflows (1e308 then -1e308, as a layout may carry), made the value NaN,
// and every later ramp and run started from it: the output stayed NaN for
// good, after the last point and through every retrigger. The value reached
// is forgotten at the end of such a segment: the next ramps from 0, ten
// samples to 0.5 give 0.05 j and the output holds 0.5 after the last
// point, in the first run and in the retriggered one.
TEST(EnvelopeTest, AValueThatIsNoNumberIsForgottenAtItsSegmentsEnd) {
    const double r = kRate;
    const Points cases[] = {
        {{0.0, 0.0}, {10 / r, std::nan("")}, {20 / r, 0.0}, {30 / r, 0.5}},
        {{0.0, 0.0}, {10 / r, 1e308}, {20 / r, -1e308}, {30 / r, 0.5}},
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(c);
        Envelope m(0);
        ModuleHarness h(m, 64, 44100);
        draw(m, cases[c]);
        h.setInput(Envelope::TriggerIn, pulses(192, {0, 128}));
        const auto out = h.runBlocks(192);
        const auto& y = out.samples[0];
        const double tolerance = kDouble ? 1e-12 : 1e-7;
        for (const std::size_t run : {0, 128}) {
            for (std::size_t j = 0; j < 10; ++j)
                EXPECT_NEAR(y[run + 20 + j], 0.05 * static_cast<double>(j), tolerance) << run + 20 + j;
            for (std::size_t i = run + 30; i < run + 64; ++i) {
                EXPECT_NEAR(y[i], 0.5, tolerance) << i;
                EXPECT_EQ(out.samples[1][i], 0.0) << i;
            }
        }
    }
}

// A trigger on any sample of a block puts x = 0 on that very sample, and
// segments of a whole number of samples end on their sample: a ramp of K
// samples up to 1 and K back to 0 gives j / K at the j-th sample after the
// trigger, whatever the block size (short blocks too), rate and speed. The
// positions carry a rounding that used to start a segment a sample or two
// early or late.
TEST(EnvelopeTest, TriggerOnEverySampleOfABlockStartsTheRunThere) {
    constexpr std::int32_t K = 100;
    const struct {
        std::int32_t size, frames;
    } blocks[] = {{1, 1}, {4, 4}, {64, 37}, {64, 64}};
    for (const std::int32_t rate : {44100, 48000}) {
        for (const double speed : {1.0, 1.5, 0.3, 3.7}) {
            for (const auto& block : blocks) {
                const double a = K * speed / rate;
                for (std::int32_t i = 0; i < block.frames; ++i) {
                    SCOPED_TRACE(testing::Message() << rate << " Hz, speed " << speed << ", block " << block.frames
                                                    << ", offset " << i);
                    Envelope m(0);
                    set(m, Envelope::SpeedId, speed);
                    ModuleHarness h(m, block.size, rate);
                    h.dspInfo().setBlockFrames(block.frames);
                    draw(m, {{0.0, 0.0}, {a, 1.0}, {2 * a, 0.0}});
                    const auto at = static_cast<std::size_t>(block.frames + i);
                    const std::size_t n = at + 2 * K + 8;
                    h.setInput(Envelope::TriggerIn, pulses(n, {at}));
                    const auto out = h.runBlocks(n);
                    for (std::size_t t = 0; t < n; ++t) {
                        const double j = static_cast<double>(t) - static_cast<double>(at);
                        const double want = j <= 0 ? 0.0 : (j <= K ? j / K : std::max(0.0, 2.0 - j / K));
                        ASSERT_NEAR(out.samples[0][t], want, kDouble ? 1e-9 : 1e-6) << t;
                        // On from the start of the trigger's block to the end of the last segment.
                        const bool on = t >= static_cast<std::size_t>(block.frames) && t < at + 2 * K;
                        ASSERT_EQ(out.samples[1][t], on ? 1.0 : 0.0) << t;
                    }
                }
            }
        }
    }
}

// Runs against the script: retriggers mid-run and in one block, a trigger
// on a later sample, speed 2, the force-to-zero option.
TEST(EnvelopeTest, TriggeredRunsAgainstTheReference) {
    const Points curve = {{0.0, 0.0}, {0.0012, 1.0}, {0.00151, 0.35}, {0.0031, 0.8}, {0.0049, 0.0}};
    const struct {
        const char* name;
        std::vector<double> trigger;
        double speed;
        bool force;
    } cases[] = {
        {"one run", pulses(512, {0}), 1.0, false},
        {"later sample", pulses(512, {37}), 1.0, false},
        {"retrigger mid-run", pulses(512, {5, 90}), 1.0, false},
        {"two in a block", pulses(512, {130, 170}), 1.0, false},
        {"speed 2, forced to zero", pulses(512, {3, 60}), 2.0, true},
        {"speed 0.5", pulses(512, {0}), 0.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Envelope m(0);
        set(m, Envelope::SpeedId, c.speed);
        set(m, Envelope::ForceZeroId, c.force);
        ModuleHarness h(m, 64, 44100);
        draw(m, curve);
        h.setInput(Envelope::TriggerIn, c.trigger);
        const auto out = h.runBlocks(512);
        const auto want = reference(curve, 64, c.speed, c.force, false, {c.trigger}, 512);
        ASSERT_EQ(want.size(), 1024u);
        for (std::size_t i = 0; i < 512; ++i) {
            ASSERT_NEAR(out.samples[0][i], want[i], kDouble ? 1e-12 : 1e-6) << i;
            ASSERT_EQ(out.samples[1][i], want[512 + i]) << i;
        }
    }
}

// Positions (in samples) through the curve as a transfer function, with
// the option on and off.
TEST(EnvelopeTest, BasicLookupAgainstTheReference) {
    const Points curve = {{0.001, 0.2}, {0.002, 1.0}, {0.004, 0.5}};
    std::vector<std::vector<double>> positions(4, std::vector<double>(256));
    for (std::size_t i = 0; i < 256; ++i) {
        positions[0][i] = static_cast<double>(i);                // crosses the whole curve and beyond
        positions[1][i] = 44.1 * (i % 5);                        // on the points and between
        positions[2][i] = i % 3 == 0 ? 66.15 : 500.0;            // the mean of two points, then after the end
        positions[3][i] = i < 128 ? 88.2 : -10.0;                // a point, then before the start
    }
    for (const bool option : {true, false}) {
        SCOPED_TRACE(option);
        Envelope m(1);
        set(m, Envelope::PassLastPointId, option);
        ModuleHarness h(m, 64, 44100);
        draw(m, curve);
        for (std::uint32_t k = 0; k < 4; ++k)
            h.setInput(k, positions[k]);
        const auto out = h.runBlocks(256);
        const auto want = reference(curve, 64, 1.0, option, true, positions, 256);
        ASSERT_EQ(want.size(), 1024u);
        for (std::size_t k = 0; k < 4; ++k)
            for (std::size_t i = 0; i < 256; ++i)
                ASSERT_NEAR(out.samples[k][i], want[k * 256 + i], kDouble ? 1e-12 : 1e-6) << k << " " << i;
        EXPECT_NEAR(out.samples[2][0], 0.6, 1e-7);
    }
}

// A busy curve (an edit, a load, a host's save mid-note) holds the value
// for the block and the run goes on afterwards; it used to end the run.
TEST(EnvelopeTest, BusyCurveHoldsTheBlockAndKeepsTheRun) {
    Envelope m(0);
    ModuleHarness h(m, 64, 44100);
    draw(m, {{0.0, 0.0}, {128.0 / kRate, 1.0}, {256.0 / kRate, 0.0}});
    h.setInput(Envelope::TriggerIn, pulses(64, {0}));
    auto out = h.runBlocks(64);
    const double reached = out.samples[0][63] + 1.0 / 128;
    ASSERT_TRUE(m.curveLock().lock());
    out = h.runBlocks(64);
    m.curveLock().unlock();
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_NEAR(out.samples[0][i], reached, 1e-12);
        EXPECT_EQ(out.samples[1][i], 1.0);
    }
    EXPECT_TRUE(m.isRunning());
    out = h.runBlocks(64);
    EXPECT_NEAR(out.samples[0][0], reached, 1e-12);
    EXPECT_EQ(out.samples[1][63], 1.0);
    out = h.runBlocks(512);
    EXPECT_NEAR(out.samples[0][500], 0.0, 1e-9);
    EXPECT_EQ(out.samples[1][500], 0.0);
}

// "mapContents": written in ascending x with KDoubleToSavedString, read in
// pairs that parse completely; a repeated x keeps the later y.
TEST(EnvelopeTest, MapContents) {
    Envelope m(0);
    draw(m, {{2.0, 0.0}, {0.0, 0.0}, {0.5, 1.0}});
    m.preSave();
    EXPECT_EQ(m.getAttribute("mapContents"), "0.0;0.0;0.500000;1.0;2.0;0.0;");
    const struct {
        const char* text;
        Points want;
    } cases[] = {
        {"0.0;0.0;0.500000;1.0;2.0;0.0;", {{0.0, 0.0}, {0.5, 1.0}, {2.0, 0.0}}},
        {"1;0.5;1;0.7;3", {{1.0, 0.7}}},
        {"abc;0.5;2;1;", {{2.0, 1.0}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        Envelope e(0);
        e.setAttribute("mapContents", c.text);
        e.postLoad();
        EXPECT_EQ(Points(e.getCurves().begin(), e.getCurves().end()), c.want) << c.text;
    }
    // Presets carry the curve.
    Envelope p(0);
    ModuleHarness h(p, 64, 44100);
    draw(p, {{1.0, 0.5}});
    p.addPreset(false, true);
    EXPECT_EQ(p.getPresets()[0]->attributes["mapContents"], "1.0;0.500000;");
    p.recallPreset(0);
    p.addPoint(2.0, 1.0);
    p.updateCurrentPreset();
    EXPECT_EQ(p.getPresets()[0]->attributes["mapContents"], "1.0;0.500000;2.0;1.0;");
    p.setAttribute("mapContents", "");
    p.recallPreset(0);
    EXPECT_EQ(p.getCurves().size(), 2u);
    EXPECT_TRUE(p.refreshPending());
    p.onNonGuiIdle();
    EXPECT_FALSE(p.refreshPending());
}

// Recalling a preset, and all parameters reported changed, leave a fade
// between processing modes running: a preset that holds Mute fades the
// outputs out over the 6 ms fade as setting the mode does, one that holds
// Process fades them in from a muted envelope, and the report one block
// into a fade to Mute lets it go on. The curve is read all the same.
TEST(EnvelopeTest, APresetOrAllParametersChangedKeepAModeFade) {
    enum class Step { RecallMute, RecallProcess, AllChanged };
    for (const Step step : {Step::RecallMute, Step::RecallProcess, Step::AllChanged}) {
        SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(step));
        Envelope m(1);
        ModuleHarness h(m, 64, 44100);
        ASSERT_EQ(h.dspInfo().fadeLength, test::kModeFade44k);
        m.setAttribute("mapContents", "0.0;0.5;1.0;0.5;");
        m.postLoad();
        // Position 0 on every input: the curve's 0.5.
        const auto before = h.runBlocks(512);
        ASSERT_EQ(before.samples[0].back(), 0.5);
        const bool toMute = step != Step::RecallProcess;
        test::HarnessOutputs out;
        if (step == Step::AllChanged) {
            m.setProcessingMode(ModeMute, false);
            out = h.runBlocks(64);
            m.parameterChanged(ParamAllChanged, nullptr);
            const auto rest = h.runBlocks(448);
            out.samples[0].insert(out.samples[0].end(), rest.samples[0].begin(), rest.samples[0].end());
        } else {
            m.setProcessingMode(toMute ? ModeMute : ModeProcess, false);
            m.addPreset(false, true);
            m.setProcessingMode(toMute ? ModeProcess : ModeMute, false);
            m.deletePoint(1.0);
            h.runBlocks(1024);
            m.recallPreset(0);
            EXPECT_EQ(m.getCurves().size(), 2u);
            out = h.runBlocks(512);
        }
        ASSERT_EQ(out.samples[0].size(), 512u);
        EXPECT_EQ(test::modeFadeMisses(out.samples[0], 0.5, toMute), 0u);
    }
}

// Every point comes back as it was drawn: a vertical step 4e-7 wide stays
// two points and 64/127 stays 64/127; points six decimals hold keep that text.
TEST(EnvelopeTest, SavedCurveComesBackExactly) {
    const Points drawn = {{0.25, 64.0 / 127.0}, {0.5, 0.0}, {0.5000004, 1.0}, {1.0 / 3.0, 0.75}, {2.0, 0.125}};
    Envelope m(0);
    draw(m, drawn);
    m.preSave();
    const std::string text = m.getAttribute("mapContents");
    EXPECT_EQ(text, "0.250000;0.5039370078740157;0.3333333333333333;0.750000;"
                    "0.500000;0.0;0.5000004;1.0;2.0;0.125000;");
    Envelope loaded(0);
    loaded.setAttribute("mapContents", text);
    loaded.postLoad();
    Points want = drawn;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Points(loaded.getCurves().begin(), loaded.getCurves().end()), want) << text;
}

// Out of bounds points are logged and kept; a repeated x is logged and
// ignored; deleting a missing x is logged.
TEST(EnvelopeTest, PointEditsLogTheirErrors) {
    MemoryLogSink log;
    TraceLog::setSink(&log);
    Envelope m(0);
    m.addPoint(0.5, 1.5);
    m.addPoint(0.5, 0.2);
    m.deletePoint(3.0);
    TraceLog::setSink(nullptr);
    EXPECT_TRUE(log.containsError("Envelope::addPoint(0.5,1.5) OUT OF BOUNDS!"));
    EXPECT_TRUE(log.containsError("Envelope::addPoint(0.5,0.2) point already exist!"));
    EXPECT_TRUE(log.containsError("Envelope::deletePoint(3) point DOESNT exist!"));
    EXPECT_EQ(m.getCurves().at(0.5), 1.5);
}

class TestSyncSource : public SyncSource {
public:
    std::string getSourceUID() const override { return "host"; }
};

// At 120 quarter notes per minute, "Speed" 1, the point at x = 4 is reached
// 2 s after the trigger (1 s at "Speed" 2); stopped, both outputs are 0.
TEST(EnvelopeSyncedTest, QuarterNotesAtTheTempoWhilePlaying) {
    for (const double speed : {1.0, 2.0}) {
        EnvelopeSynced m;
        set(m, Envelope::SpeedId, speed);
        TestSyncSource source;
        m.setSyncSource(&source);
        source.addListener(&m);
        source.getSourceSyncInfo().tempo = 120.0;
        source.getSourceSyncInfo().playing = false;
        source.connectListeners();
        ModuleHarness h(m, 512, 44100);
        m.addPoint(0.0, 0.0);
        m.addPoint(4.0, 1.0);
        h.setInput(Envelope::TriggerIn, pulses(1024, {0, 600}));
        auto out = h.runBlocks(1024);
        for (const auto& s : out.samples)
            for (double v : s)
                EXPECT_EQ(v, 0.0);
        source.getSourceSyncInfo().playing = true;
        std::vector<double> trigger(h.time() + 1, 0.0);
        trigger.back() = 1.0;
        h.setInput(Envelope::TriggerIn, trigger);
        const std::size_t at = static_cast<std::size_t>(2.0 / speed * kRate);
        out = h.runBlocks(at + 2048);
        EXPECT_NEAR(out.samples[0][at - 441], 1.0 - 441.0 / at, 1e-6);
        EXPECT_EQ(out.samples[1][at - 10], 1.0);
        // The last segment stops short by the fraction of one step.
        EXPECT_NEAR(out.samples[0][at + 100], 1.0, 2.0 / static_cast<double>(at));
        EXPECT_EQ(out.samples[1][at + 100], 0.0);
        m.setSyncSource(nullptr);
    }
}

TEST(EnvelopeTest, NoAllocationAfterFirstBlock) {
    Envelope m(0), b(1);
    ModuleHarness h(m, 64, 44100), hb(b, 64, 44100);
    draw(m, {{0.0, 0.0}, {0.01, 1.0}});
    draw(b, {{0.0, 0.0}, {0.01, 1.0}});
    h.setInput(0, pulses(64, {0}));
    hb.setConstantInput(0, 100.0, 512);
    h.pullBlock();
    hb.pullBlock();
    test::AllocationCounter counter;
    h.pullBlock();
    hb.pullBlock();
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace graphical_envelope_test
} // namespace kestro
