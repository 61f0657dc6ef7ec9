#include "modules/maths/VorbelFunction.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "platform/formulc/FormulcLibrary.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace vorbel_function_test {

using test::ModuleHarness;
using test::sameValue;

constexpr std::int32_t kBlock = 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs the module commands posted to the context (compiles, OSC texts) as
// the instance's idle handler would on the GUI thread, including the ones
// they post in turn.
void runPostedCommands(test::FakeVorbelContext& context, std::size_t& done) {
    while (done < context.events.size()) {
        const InstanceEvent event = context.events[done++];
        if (event.kind != ModuleCommand)
            continue;
        if (Vorbel* module = findVorbelByUID(event.uid))
            module->executeCommand(event.payload.texts.first, event.payload.texts.second);
    }
}

void idle(ModuleHarness& h) {
    for (GuiIdleListener* l : h.context().guiIdle)
        l->OnIdle(0.0);
}

// A module of the variant in a harness, its first compile applied.
struct Compiled {
    explicit Compiled(int variant, std::int32_t block = kBlock) : module(variant), harness(module, block) {
        apply();
    }
    void setFormula(const std::string& text) {
        module.setParameter(module.getParameter(VorbelFunction::FormulaId), text);
        module.fireParameterUpdate(module.getParameter(VorbelFunction::FormulaId), true);
        apply();
    }
    void apply() { runPostedCommands(harness.context(), done); }
    std::size_t count(int kind) { return harness.context().countOf(kind); }

    VorbelFunction module;
    ModuleHarness harness;
    std::size_t done = 0;
};

std::vector<double> ramp(std::size_t n, double from, double step) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = from + step * static_cast<double>(i);
    return v;
}

TEST(VorbelFunctionTest, VariantsIdentityPortsAndParameter) {
    struct Row {
        int variant;
        const char* typeId;
        const char* name;
        bool discrete;
    };
    std::vector<Row> rows = {{0, "com.kestro.Function", "Function", false},
                             {1, "com.kestro.RecursiveFunction", "Function (Recursive)", false}};
    if (kHasDiscrete) {
        rows.push_back({2, "com.kestro.discrete.Function", "Function", true});
        rows.push_back({3, "com.kestro.discrete.RecursiveFunction", "Function (Recursive)", true});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typeId);
        VorbelFunction m(row.variant);
        EXPECT_EQ(m.getTypeId(), row.typeId);
        EXPECT_EQ(m.getTypeName(), row.name);
        EXPECT_EQ(m.getCapabilities(), row.discrete ? 108 : 108 | CapSampleMode);
        Parameter* formula = m.getParameter(VorbelFunction::FormulaId);
        ASSERT_NE(formula, nullptr);
        EXPECT_EQ(formula->getName(), "f(x,y,z)=");
        EXPECT_EQ(formula->getType(), TypeString);
        EXPECT_EQ(formula->getGuiKind(), GuiTextBox);
        EXPECT_EQ(formula->getStringValue(), "x+y+z");
        EXPECT_TRUE(formula->isExported());
        EXPECT_TRUE(formula->getFlagB());
        for (const char* key : {"useLargeTextBox", "useLargeTextBoxHeight"}) {
            std::string property;
            EXPECT_TRUE(formula->getProperty(key, property));
            EXPECT_EQ(property, "1") << key;
        }

        ModuleHarness h(m);
        const auto& in = m.getChannels(DirectionInput);
        ASSERT_EQ(in.size(), 3u);
        EXPECT_EQ(in[0].name, "Variable x input");
        EXPECT_EQ(in[1].name, "Variable y input");
        EXPECT_EQ(in[2].name, "Variable z input");
        ASSERT_EQ(m.getChannels(DirectionOutput).size(), 1u);
        EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Function Output");
        EXPECT_EQ(in[0].kind, row.discrete ? PortKind::Discrete : PortKind::Sample);
    }
}

// The first compile is a command the GUI thread runs: until then the output
// is silence; afterwards x + y + z, and the module is named after it.
TEST(VorbelFunctionTest, ComputesTheDefaultFormulaOnceTheFirstCompileRan) {
    VorbelFunction m(VorbelFunction::Plain);
    ModuleHarness h(m, kBlock);
    h.setInput(0, ramp(64, 0.5, 0.25));
    h.setInput(1, ramp(64, -4.0, 0.5));
    h.setConstantInput(2, 0.125, 64);
    const auto silent = h.runBlocks(kBlock).samples[0];
    for (double v : silent)
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(h.context().countOf(ModuleCommand), 1u);
    std::size_t done = 0;
    runPostedCommands(h.context(), done);
    EXPECT_EQ(m.getName(), "x+y+z");
    const auto out = h.runBlocks(48).samples[0];
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double n = static_cast<double>(i + kBlock);
        EXPECT_EQ(out[i], (0.5 + 0.25 * n) + (-4.0 + 0.5 * n) + 0.125) << i;
    }
}

// The module's functions and the library's arithmetic, in every form of
// the audio variants: blocks of 16 (per sample, as the texts name a module
// function or the block is short) and of 4, and one sample at a time.
TEST(VorbelFunctionTest, ModuleFunctionsInEveryForm) {
    struct Case {
        const char* formula;
        double x;
        double expected;
    };
    const Case cases[] = {
        {"round(x)", 2.5, 3.0},
        {"round(x)", -2.5, -2.0},
        {"round(x)", 0.49999997, 0.0},
        {"round(x)", kNaN, 0.0},
        {"round(x)", 1e30, 9223372036854775807.0},
        {"round(x)", -1e30, -9223372036854775808.0},
        {"trunc(x)", -1.75, -1.0},
        {"trunc(x)", 3e10, 2147483647.0},
        {"trunc(x)", -3e10, -2147483648.0},
        {"trunc(x)", kNaN, 0.0},
        {"log10(x)", 1000.0, 3.0},
        {"log10(x)", 0.0, -kInf},
        {"log10(x)", -1.0, kNaN},
        {"prevX(1)+prevY(2)+prevZ(3)+prevR(4)", 5.0, 0.0},  // always 0 in the plain variants
        {"x^2", -3.0, 9.0},
    };
    for (const Case& c : cases) {
        for (std::int32_t block : {kBlock, 4}) {
            SCOPED_TRACE(std::string(c.formula) + " block " + std::to_string(block));
            Compiled f(VorbelFunction::Plain, block);
            f.setFormula(c.formula);
            f.harness.setConstantInput(0, c.x, 32);
            const auto blocks = f.harness.runBlocks(16).samples[0];
            const auto samples = f.harness.runSamples(16).samples[0];
            for (std::size_t i = 0; i < 16; ++i) {
                EXPECT_TRUE(sameValue(blocks[i], static_cast<Sample>(c.expected))) << blocks[i];
                EXPECT_TRUE(sameValue(samples[i], static_cast<Sample>(c.expected))) << samples[i];
            }
        }
    }
}

// A block of 512 without module functions goes through the array form (in
// single precision), the same block of 4 and one-sample runs per sample in
// double precision: after rounding to float they agree, and both equal the
// formula worked out in double precision from the float inputs.
TEST(VorbelFunctionTest, ArrayAndPerSamplePathsAgreeAfterRoundingToFloat) {
    const auto x = ramp(1024, -1.0, 1.0 / 512);
    const auto y = ramp(1024, 3.0, -1.0 / 256);
    const auto z = ramp(1024, 0.25, 1.0 / 1024);
    std::vector<std::vector<double>> runs;
    for (std::int32_t block : {512, 4}) {
        Compiled f(VorbelFunction::Plain, block);
        f.setFormula("x*y+z");
        f.harness.setInput(0, x);
        f.harness.setInput(1, y);
        f.harness.setInput(2, z);
        runs.push_back(f.harness.runBlocks(512).samples[0]);
        if (block == 4)
            runs.push_back(f.harness.runSamples(512).samples[0]);
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
        for (std::size_t i = 0; i < 512; ++i) {
            const std::size_t t = r == 2 ? i + 512 : i;  // the one-sample run continues
            const double exact = static_cast<double>(static_cast<float>(x[t])) * static_cast<float>(y[t]) +
                                 static_cast<float>(z[t]);
            ASSERT_EQ(static_cast<float>(runs[r][i]), static_cast<float>(exact)) << "run " << r << " sample " << i;
        }
    }
}

TEST(VorbelFunctionTest, RecursiveFormulaCountsAcrossBlocksAndAgainAfterStop) {
    for (bool oneSample : {false, true}) {
        SCOPED_TRACE(oneSample ? "one sample" : "blocks");
        Compiled f(VorbelFunction::Recursive);
        f.setFormula("prevR(1)+x");
        f.harness.setConstantInput(0, 1.0, 200);
        auto run = [&](std::size_t n) {
            return oneSample ? f.harness.runSamples(n).samples[0] : f.harness.runBlocks(n).samples[0];
        };
        const auto first = run(40);
        for (std::size_t i = 0; i < 40; ++i)
            EXPECT_EQ(first[i], static_cast<double>(i + 1));
        f.module.stop();
        const auto again = run(kBlock);
        for (std::size_t i = 0; i < again.size(); ++i)
            EXPECT_EQ(again[i], static_cast<double>(i + 1));
    }
}

TEST(VorbelFunctionTest, RecursiveHistoryReadsUpToFourStepsBack) {
    struct Case {
        const char* formula;
        int stepsBack;  // 0: always 0
    };
    const Case cases[] = {{"prevX(1)", 1}, {"prevX(1.9)", 1}, {"prevX(4)", 4}, {"prevX(5)", 0},
                          {"prevX(0)", 0}, {"prevX(-1)", 0},  {"prevY(2)", 2}, {"prevZ(3)", 3}};
    const auto x = ramp(64, 1.0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        Compiled f(VorbelFunction::Recursive);
        f.setFormula(c.formula);
        for (std::uint32_t input = 0; input < 3; ++input)
            f.harness.setInput(input, x);
        const auto out = f.harness.runBlocks(64).samples[0];
        for (std::size_t i = 0; i < 64; ++i) {
            const double expected = c.stepsBack > 0 && i >= static_cast<std::size_t>(c.stepsBack)
                                        ? x[i - static_cast<std::size_t>(c.stepsBack)]
                                        : 0.0;
            EXPECT_EQ(out[i], expected) << i;
        }
    }
}

// Cabled to itself, the module reads on x its own output of the block
// before (0 in the first), and prevX(1) is the x it read one sample back,
// not the result it wrote there since: blocks of 4 of prevX(1)+1 give
// 1 1 1 1, then 1 2 2 2 (x read as 1 1 1 1, the first prevX from the
// first block's last x, 0).
TEST(VorbelFunctionTest, RecursiveHistoryOfAnInputCabledFromItsOwnOutputKeepsWhatWasRead) {
    Compiled f(VorbelFunction::Recursive, 4);
    test::linkModules(f.module, VorbelFunction::ResultOut, f.module, VorbelFunction::XIn);
    f.setFormula("prevX(1)+1");
    EXPECT_EQ(f.harness.runBlocks(8).samples[0], std::vector<double>({1, 1, 1, 1, 1, 2, 2, 2}));
    test::unlinkModules(f.module, VorbelFunction::ResultOut, f.module, VorbelFunction::XIn);
}

// A rejected text logs the library's error, posts it as an error message
// and silences the module, whose name stays; a good text afterwards
// restores the output and renames the module.
TEST(VorbelFunctionTest, RejectedFormulaLogsPostsAndSilencesUntilAGoodOne) {
    Compiled f(VorbelFunction::Plain);
    f.harness.setConstantInput(0, 2.0, 200);
    f.harness.setConstantInput(1, 3.0, 200);
    EXPECT_EQ(f.harness.runBlocks(kBlock).samples[0][0], 5.0);
    test::LogCapture log;
    f.setFormula("x+*y");
    ASSERT_EQ(f.count(ErrorMessage), 1u);
    std::string posted;
    for (const InstanceEvent& e : f.harness.context().events)
        if (e.kind == ErrorMessage)
            posted = e.payload.text;
    EXPECT_NE(posted.find("2"), std::string::npos) << posted;  // the position of the fault
    bool logged = false;
    for (const auto& entry : log.entries())
        logged = logged || (entry.level == LogLevel::Error && entry.message == posted);
    EXPECT_TRUE(logged) << posted;
    EXPECT_EQ(f.module.getName(), "x+y+z");
    const auto silent = f.harness.runBlocks(kBlock).samples[0];
    for (double v : silent)
        EXPECT_EQ(v, 0.0);
    f.setFormula("x+y");
    EXPECT_EQ(f.module.getName(), "x+y");
    const auto restored = f.harness.runBlocks(kBlock).samples[0];
    for (double v : restored)
        EXPECT_EQ(v, 5.0);
}

// A recompile while the render thread evaluates never changes the formula
// within a block, and the formulas it lets go are freed on the GUI thread:
// at most three live at a time, one once all is settled.
TEST(VorbelFunctionTest, RecompilesHandTheRenderThreadWholeFormulasAndFreeTheOldOnes) {
    Compiled f(VorbelFunction::Plain, 64);
    f.harness.setConstantInput(0, 1.0, 64 * 4000);
    constexpr int kBlocks = 4000;
    std::atomic<int> mixedBlocks{0};
    std::atomic<int> blocks{0};
    std::thread render([&] {
        for (int b = 0; b < kBlocks; ++b) {
            const auto out = f.harness.runBlocks(64).samples[0];
            for (double v : out)
                if (v != out[0] || (v != 2.0 && v != 3.0 && v != 1.0))
                    ++mixedBlocks;
            ++blocks;
        }
    });
    for (int i = 0; blocks.load() < kBlocks; ++i) {
        f.setFormula(i % 2 == 0 ? "x*2" : "x*3");
        EXPECT_LE(f.module.liveFormulaCount(), 3);
        idle(f.harness);
    }
    render.join();
    EXPECT_EQ(mixedBlocks.load(), 0);
    f.harness.runBlocks(64);
    idle(f.harness);
    EXPECT_EQ(f.module.liveFormulaCount(), 1);
}

TEST(VorbelFunctionTest, BlocksAllocateNothingInEveryPath) {
    for (const char* formula : {"x*y+z", "round(x)+y"}) {
        for (int variant : {VorbelFunction::Plain, VorbelFunction::Recursive}) {
            SCOPED_TRACE(std::string(formula) + (variant ? " recursive" : " plain"));
            Compiled f(variant, 256);
            f.setFormula(formula);
            f.harness.setInput(0, ramp(2048, 0.0, 0.01));
            f.harness.pullBlock();
            test::AllocationCounter counter;
            f.harness.pullBlock();
            if (test::AllocationCounter::available()) {
                EXPECT_EQ(counter.count(), 0u);
            }
        }
    }
}

TEST(VorbelFunctionTest, OSCFunctionSetHandsTheWholeTextToTheGUIThread) {
    Compiled f(VorbelFunction::Plain);
    std::vector<std::string> methods;
    f.module.getOSCMethods(methods);
    ASSERT_FALSE(methods.empty());
    EXPECT_EQ(methods.back(), "function_set");
    std::string help;
    EXPECT_TRUE(f.module.getOSCMethodHelp("function_set", help));
    EXPECT_EQ(help, "Set the function:\n[string]");

    const std::size_t before = f.harness.context().events.size();
    OSCArgument number;
    number.type = OSCArgument::Float;
    number.floatValue = 1.0f;
    f.module.handleOSCMessage("/layout/f/function_set", {number});
    EXPECT_EQ(f.harness.context().events.size(), before);

    // Longer than the argument of a module command (255 bytes).
    std::string text = "x+z";
    for (int i = 0; i < 80; ++i)
        text += "+0*y";
    OSCArgument s;
    s.type = OSCArgument::String;
    s.stringValue = text;
    OSCArgument earlier;
    earlier.type = OSCArgument::String;
    earlier.stringValue = "x*y";
    f.module.handleOSCMessage("/layout/f/function_set", {earlier});
    f.module.handleOSCMessage("/layout/f/function_set", {s});
    // Nothing set on the OSC thread; of two texts before the GUI thread ran,
    // the last holds.
    EXPECT_EQ(f.module.getParameter(VorbelFunction::FormulaId)->getStringValue(), "x+y+z");
    f.apply();
    EXPECT_EQ(f.module.getParameter(VorbelFunction::FormulaId)->getStringValue(), text);
    EXPECT_EQ(f.module.getName(), text);
    f.harness.setConstantInput(0, 1.0, 100);
    f.harness.setConstantInput(1, 7.0, 100);
    f.harness.setConstantInput(2, 2.0, 100);
    EXPECT_EQ(f.harness.runBlocks(kBlock).samples[0][0], 3.0);
}

TEST(VorbelFunctionTest, MissingLibraryLogsAndFailsInitWithoutACompileRequest) {
    test::TempFolder empty;
    formulc::FormulcLibrary::setSearchFolderForTesting(empty.path());
    {
        test::LogCapture log;
        VorbelFunction m(VorbelFunction::Plain);
        test::FakeVorbelContext context(kBlock);
        EXPECT_FALSE(m.init(&context, context.getDSPInfo()));
        EXPECT_EQ(context.countOf(ModuleCommand), 0u);
        bool logged = false;
        for (const auto& entry : log.entries())
            logged = logged || entry.message == "VorbelFunction::init() failure... missing formulc.dll?";
        EXPECT_TRUE(logged);
        m.executeCommand("VF_setFunction", "");  // calls nothing of the library
        EXPECT_EQ(context.countOf(ErrorMessage), 0u);
        m.setContext(nullptr);
    }
    formulc::FormulcLibrary::setSearchFolderForTesting("");
    VorbelFunction again(VorbelFunction::Plain);
    ModuleHarness h(again);
    EXPECT_EQ(h.context().countOf(ModuleCommand), 1u);
}

#if VORBEL_HAS_DISCRETE
TEST(VorbelFunctionTest, DiscreteFormulaAnswersEveryMomentWithTheLatestValues) {
    Compiled f(VorbelFunction::DiscretePlain, 64);
    f.setFormula("x+y");
    f.harness.setDiscreteInput(1, {{10, 3.0, 0}, {100, 5.0, 0}});
    f.harness.setDiscreteInput(0, {{64, 1.0, 0}, {100, 2.0, 0}});
    const auto out = f.harness.runBlocks(128).events[0];
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].time, 10u);
    EXPECT_EQ(out[0].value, 3.0);
    EXPECT_EQ(out[1].time, 64u);
    EXPECT_EQ(out[1].value, 4.0);
    EXPECT_EQ(out[2].time, 100u);  // two inputs at one moment: one result
    EXPECT_EQ(out[2].value, 7.0);
}

TEST(VorbelFunctionTest, DiscreteRecursiveHistoryOfAnInputMovesOnlyWithItsEvents) {
    Compiled f(VorbelFunction::DiscreteRecursive, 64);
    f.setFormula("prevX(1)*100+prevY(1)*10+prevR(1)");
    f.harness.setDiscreteInput(0, {{0, 1.0, 0}, {5, 2.0, 0}, {70, 3.0, 0}});
    f.harness.setDiscreteInput(1, {{20, 4.0, 0}});
    const auto out = f.harness.runBlocks(128).events[0];
    ASSERT_EQ(out.size(), 4u);
    // x 1: nothing before.  x 2: prevX 1.  y 4: prevY 0 and prevX still 2
    // (y's event leaves x's history).  x 3: prevX 2, prevY 4.
    const double r0 = 0.0;
    const double r1 = 100.0 + r0;
    const double r2 = 200.0 + r1;
    const double r3 = 200.0 + 40.0 + r2;
    const double expected[] = {r0, r1, r2, r3};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(out[i].value, expected[i]) << i;
}

TEST(VorbelFunctionTest, DiscreteVariantWithoutAValidFormulaEmitsNothing) {
    Compiled f(VorbelFunction::DiscretePlain, 64);
    f.setFormula("x+");
    f.harness.setDiscreteInput(0, {{3, 1.0, 0}});
    EXPECT_TRUE(f.harness.runBlocks(64).events[0].empty());
}
#endif

} // namespace vorbel_function_test
} // namespace kestro
