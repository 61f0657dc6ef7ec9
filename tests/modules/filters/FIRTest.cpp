#include "modules/filters/FIR.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "platform/log/MemoryLogSink.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleWiring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace kestro {
namespace fir_test {

using test::ModuleHarness;

constexpr bool kDouble = std::is_same_v<Sample, double>;

// Sets "Zeroes" and applies the parse command the change posts.
void setZeroes(FIR& m, const std::string& text) {
    Parameter* p = m.getParameter(FIR::ZeroesId);
    p->setValue(text);
    m.parameterChanged(FIR::ZeroesId, p);
    m.executeCommand("FIR_setZeroes", "");
}

void setGain(FIR& m, double gain) {
    Parameter* p = m.getParameter(FIR::GainId);
    p->setValue(gain);
    m.parameterChanged(FIR::GainId, p);
}

std::vector<double> signal(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 0.1 * static_cast<double>((i * 7919) % 23) - 1.0;
    return x;
}

double at(const std::vector<double>& x, std::ptrdiff_t i) { return i < 0 ? 0.0 : x[static_cast<std::size_t>(i)]; }

class FIRTest : public testing::Test {
protected:
    void SetUp() override { TraceLog::setSink(&log); }
    void TearDown() override { TraceLog::setSink(nullptr); }
    MemoryLogSink log;
};

TEST_F(FIRTest, IdentityPortsAndParameters) {
    FIR m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.FIR");
    EXPECT_EQ(m.getCapabilities(), (124 & ~16) | 128);
    EXPECT_EQ(m.getParameter(FIR::IntendedRateId)->getName(), "Intented SR");
    EXPECT_EQ(m.getParameter(FIR::IntendedRateId)->getChoices().size(), 17u);
    EXPECT_EQ(m.getParameter(FIR::ZeroesId)->getName(), "Zeroes");
    EXPECT_EQ(m.getParameter(FIR::GainId)->getMax(), 500000.0);
    ModuleHarness h(m);
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Filtered output");
    EXPECT_EQ(m.getChannels(DirectionOutput)[1].name, "Latency (samples)");
    // Initialisation posts the parse command.
    ASSERT_FALSE(h.context().events.empty());
    EXPECT_STREQ(h.context().events.back().payload.texts.first, "FIR_setZeroes");
}

// y = g sum c_k x[n-k], the first number weighting the newest sample, in
// both the general and the even-zero form, block and sample by sample.
TEST_F(FIRTest, ListsAgainstTheSum) {
    const struct {
        const char* text;
        double gain;
        std::vector<double> taps;  // c_k weighting x[n-k]
        double latency;
        int evenZeroes;
    } cases[] = {
        {"1,2,1", 4.0, {1, 2, 1}, 1.0, 0},
        {"1, 0.5", 1.0, {1, 0.5}, 0.5, 1},
        {"0.25, 0.5, 0, 0.5, 0", 1.0, {0.25, 0.5, 0, 0.5, 0}, 2.0, 1},
        {"2", 4.0, {2}, 0.0, 1},
        {" 1, 2 ", 1.0, {1, 2}, 0.5, 1},
        {"1 ,2", 1.0, {2}, 0.0, 1},
        {"3e-1,1d0", 1.0, {0.3, 1.0}, 0.5, 1},
        {"abc", 1.0, {0}, 0.0, 1},
        {"", 1.0, {0}, 0.0, 1},
    };
    const std::vector<double> x = signal(200);
    for (const bool sampleMode : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << '"' << c.text << '"' << (sampleMode ? " samples" : " blocks"));
            log.clear();
            FIR m;
            setGain(m, c.gain);
            ModuleHarness h(m, 32, 48000);
            setZeroes(m, c.text);
            EXPECT_EQ(log.count(std::string(m.getName()) + ", new table of " +
                                std::to_string(c.taps == std::vector<double>{0} ? 0 : c.taps.size()) +
                                " zeroes. EvenZeros opt:" + std::to_string(c.evenZeroes)),
                      1u);
            h.setInput(0, x);
            // The one-sample adapter brackets its run; the harness does not.
            if (sampleMode)
                m.beginSampleMode();
            const auto out = sampleMode ? h.runSamples(x.size()) : h.runBlocks(x.size());
            if (sampleMode)
                m.endSampleMode();
            for (std::size_t n = 0; n < x.size(); ++n) {
                double want = 0.0;
                for (std::size_t k = 0; k < c.taps.size(); ++k)
                    want += c.taps[k] * at(x, static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(k));
                want /= c.gain;
                ASSERT_NEAR(out.samples[0][n], want, kDouble ? 1e-12 : 1e-5) << n;
                ASSERT_EQ(out.samples[1][n], c.latency) << n;
            }
        }
}

// The two log lines of a parse.
TEST_F(FIRTest, ParseLogLines) {
    FIR m;
    ModuleHarness h(m, 32, 48000);
    m.applyName("fir");
    log.clear();
    setZeroes(m, "0.25, 0.5, x, 0.5, 0");
    EXPECT_TRUE(log.contains("fir num tokens:5")) << testing::PrintToString(log.messages());
    EXPECT_TRUE(log.contains("fir, new table of 4 zeroes. EvenZeros opt:0")) << testing::PrintToString(log.messages());
    setZeroes(m, "0.25, 0.5, 0, 0.5, 0");
    EXPECT_TRUE(log.contains("fir, new table of 5 zeroes. EvenZeros opt:1"));
}

// Before the first list (the command not yet applied) the output is
// silence with latency 0; a list over 65,535 numbers is refused with an
// error line and the filter keeps its list.
TEST_F(FIRTest, BeforeTheFirstListAndTooLongLists) {
    FIR m;
    ModuleHarness h(m, 32, 48000);
    h.setConstantInput(0, 1.0, 64);
    auto out = h.runBlocks(32);
    for (std::size_t n = 0; n < 32; ++n) {
        EXPECT_EQ(out.samples[0][n], 0.0);
        EXPECT_EQ(out.samples[1][n], 0.0);
    }
    setZeroes(m, "1,1");
    std::string huge;
    for (int i = 0; i < 65536; ++i)
        huge += i ? ",1" : "1";
    setZeroes(m, huge);
    EXPECT_EQ(m.order(), 1u);
    bool refused = false;
    for (const auto& e : log.entries())
        refused = refused || (e.level == LogLevel::Error && e.message.find("65535") != std::string::npos);
    EXPECT_TRUE(refused);
}

// zeroes_set with a string sets the list; without one it empties it.
TEST_F(FIRTest, OSCZeroesSet) {
    FIR m;
    ModuleHarness h(m, 32, 48000);
    std::vector<std::string> methods;
    m.getOSCMethods(methods);
    EXPECT_EQ(methods.back(), "zeroes_set");
    std::string help;
    EXPECT_TRUE(m.getOSCMethodHelp("zeroes_set", help));
    EXPECT_EQ(help, "Set the list of zeroes:\n[string]");
    OSCArgument text;
    text.type = OSCArgument::String;
    text.stringValue = "1,2,3";
    m.handleOSCMessage("/vorbel/fir/zeroes_set", {text});
    EXPECT_EQ(m.getParameter(FIR::ZeroesId)->getStringValue(), "1,2,3");
    OSCArgument number;
    number.type = OSCArgument::Float;
    m.handleOSCMessage("/vorbel/fir/zeroes_set", {number});
    EXPECT_EQ(m.getParameter(FIR::ZeroesId)->getStringValue(), "");
}

// stop clears the history; the list stays.
TEST_F(FIRTest, StopClearsHistory) {
    FIR m;
    ModuleHarness h(m, 4, 48000);
    setZeroes(m, "0,1");
    h.setInput(0, {1, 1, 1, 1});
    h.runBlocks(4);
    m.stop();
    h.setInput(0, {});
    const auto out = h.runBlocks(4);
    EXPECT_EQ(out.samples[0][0], 0.0);
    EXPECT_EQ(out.samples[1][0], 0.5);
}

// The latency output cabled back to the input gives the block before: after
// "1" (latency 0) becomes "1,1,1" (latency 1) the next block filters the
// zeros of the old latency, the one after that the ones of the new.
TEST_F(FIRTest, TheLatencyCabledToTheInputIsTheBlockBefore) {
    FIR m;
    ModuleHarness h(m, 4, 48000);
    setZeroes(m, "1");
    test::linkModules(m, FIR::LatencyOut, m, 0);
    EXPECT_EQ(h.runBlocks(4).samples[0], (std::vector<double>{0, 0, 0, 0}));
    setZeroes(m, "1,1,1");
    const auto out = h.runBlocks(8);
    EXPECT_EQ(out.samples[0], (std::vector<double>{0, 0, 0, 0, 1, 2, 3, 3}));
    EXPECT_EQ(out.samples[1], (std::vector<double>{1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(FIRTest, NoAllocationAfterFirstBlock) {
    FIR m;
    ModuleHarness h(m, 64, 48000);
    setZeroes(m, "1,2,3,4,5");
    h.pullBlock();
    test::AllocationCounter counter;
    h.pullBlock();
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace fir_test
} // namespace kestro
