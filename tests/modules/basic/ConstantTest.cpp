/*
 * Checks the value Constant puts out, as audio or, with VORBEL_HAS_DISCRETE, as events, and the
 * name it asks for. Parameter 0 picks where the value comes from (typed in, a mathematical
 * constant, the DSP context or the media pool) and parameter 1 shows the value in force. The tests
 * change one of them by notification or OSC message, or change the context or the pool, and then
 * compare getValue, the shown parameter, the output and the name. Renames travel through the
 * context; two tests hold them back to watch the step from the render thread to the GUI thread.
 */
#include "modules/basic/Constant.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/RecordingParameterSource.h"
#include "tests/fixtures/RenderThreadChange.h"
#include "tests/fixtures/SoxMediaPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace kestro {
namespace constant_test {

using test::changeParameter;
using test::ModuleHarness;
using test::requestedName;

constexpr std::int32_t kBlock = 16;

// The hard limits of the value are those of a finite float, far wider than the user range of -1e8
// to 1e8 checked below.
constexpr double kFloatMax = 3.4028234663852886e38;

// Reads the number the parameter shows, which the tests compare separately from module.getValue().
// The id must belong to an existing parameter, as the pointer is used without a check.
double parameterValue(Vorbel& module, std::int32_t id) {
    double v = 0;
    module.getParameter(id)->getValue(v);
    return v;
}

// Like the two helpers after it, this sets the type tag and only the field that belongs to the
// tag; the other fields keep their defaults.
OSCArgument intArgument(std::int32_t v) {
    OSCArgument a;
    a.type = OSCArgument::Int32;
    a.intValue = v;
    return a;
}

OSCArgument floatArgument(float v) {
    OSCArgument a;
    a.type = OSCArgument::Float;
    a.floatValue = v;
    return a;
}

OSCArgument textArgument(const std::string& v) {
    OSCArgument a;
    a.type = OSCArgument::String;
    a.stringValue = v;
    return a;
}

// An empty block fails on purpose: std::all_of is true for an empty range, so a missing output
// would otherwise pass. The comparison is exact once the value is converted to Sample, and a NaN
// value never matches.
bool blockHolds(const std::vector<double>& block, double value) {
    return !block.empty() &&
           std::all_of(block.begin(), block.end(), [&](double s) { return s == static_cast<Sample>(value); });
}

// The next whole block of the output.
std::vector<double> block(ModuleHarness& harness) {
    // The size is read on each call, so after a context change from 64 to 128 samples the next
    // block has 128.
    return harness.runBlocks(static_cast<std::size_t>(harness.dspInfo().bufferSize)).samples[0];
}

TEST(ConstantTest, PortsParametersAndCapabilities) {
    struct Case {
        int flag;
        const char* typeId;
        PortKind kind;
        const char* outputName;
    };
    std::vector<Case> cases = {{0, "com.kestro.Constant", PortKind::Sample, "Sample Output Channel 1"}};
#if VORBEL_HAS_DISCRETE
    cases.push_back({1, "com.kestro.discrete.Constant", PortKind::Discrete, "Discrete Output Port 1"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        Constant module(c.flag);
        ModuleHarness harness(module, kBlock);
        EXPECT_EQ(module.getTypeId(), c.typeId);
        EXPECT_EQ(module.getTypeName(), "Constant");
        // Both forms report the same capabilities, one-sample processing included, so Case needs
        // no field for them.
        EXPECT_TRUE(module.hasCapabilities(CapSampleMode | CapMIDIControl | CapProcessingMode | CapRandomize |
                                           CapPresets | CapOffline));
        EXPECT_TRUE(module.getChannels(DirectionInput).empty());
        const auto& out = module.getChannels(DirectionOutput);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind, c.kind);
        EXPECT_EQ(out[0].name, c.outputName);

        Parameter* type = module.getParameter(0);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->getName(), "Value Type");
        EXPECT_EQ(type->getGuiKind(), GuiChoice);
        EXPECT_TRUE(type->isExported());
        EXPECT_TRUE(type->getFlagB());
        // The parameter holds an index into the choices, so its maximum must stay one below their
        // number: 18 for 19 entries.
        EXPECT_EQ(type->getMax(), 18.0);
        ASSERT_EQ(type->getChoices().size(), 19u);
        EXPECT_EQ(type->getChoices()[0], "Value");
        // These labels belong to the choice list. The name the module takes can differ: "2*Pi"
        // here becomes "2Pi", and "Mediapool number of audio files" becomes "Mediapool audio
        // files".
        EXPECT_EQ(type->getChoices()[9], "2*Pi");
        EXPECT_EQ(type->getChoices()[14], "Mediapool number of audio files");
        EXPECT_EQ(type->getChoices()[18], "FFT Overlap");

        Parameter* value = module.getParameter(1);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getName(), "Value");
        EXPECT_EQ(value->getGuiKind(), GuiTextBox);
        EXPECT_TRUE(value->isExported());
        EXPECT_TRUE(value->getFlagB());
        EXPECT_EQ(value->getMin(), -kFloatMax);
        EXPECT_EQ(value->getMax(), kFloatMax);
        EXPECT_EQ(value->getStep(), 0.01);
        EXPECT_EQ(value->getPrecision(), 9);
        EXPECT_EQ(value->getUserMin(), -1e8);
        EXPECT_EQ(value->getUserMax(), 1e8);
        EXPECT_EQ(value->getDefaultUserMin(), -1e8);
        EXPECT_EQ(value->getDefaultUserMax(), 1e8);
    }
}

TEST(ConstantTest, EveryValueTypeGivesItsValueAndName) {
    struct Case {
        std::int32_t type;
        double value;
        const char* name;
    };
    const Case cases[] = {
        {Constant::SampleRate, 48000, "Sample Rate"},
        {Constant::SamplePeriod, 1.0 / 48000, "1/Sample Rate"},
        {Constant::Nyquist, 24000, "Nyquist"},
        {Constant::BufferSize, 64, "Buffer Size"},
        {Constant::BufferSizeInverse, 1.0 / 64, "1/Buffer Size"},
        {Constant::Pi, std::numbers::pi, "Pi"},
        {Constant::HalfPi, std::numbers::pi / 2, "Pi/2"},
        {Constant::QuarterPi, std::numbers::pi / 4, "Pi/4"},
        {Constant::TwoPi, 2 * std::numbers::pi, "2Pi"},
        {Constant::SemitoneRatio, std::pow(2.0, 1.0 / 12), "12th root of 2"},
        {Constant::InverseSemitoneRatio, 1.0 / std::pow(2.0, 1.0 / 12), "1/12th root of 2"},
        {Constant::Euler, std::numbers::e, "e"},
        {Constant::FFTDelay, 3850, "FFT Delay"},
        {Constant::AudioFileCount, 0, "Mediapool audio files"},
        {Constant::MIDIFileCount, 0, "Mediapool MIDI files"},
        {Constant::PVOCFileCount, 0, "Mediapool PVOC files"},
        {Constant::FFTSize, 4096, "FFT Size"},
        {Constant::FFTOverlap, 16, "FFT Overlap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Constant module;
        ModuleHarness harness(module, 64, 48000);
        // Gives the module an FFT size of 4096 and an overlap of 16, on which three rows rest: the
        // size, the overlap and the delay of 3850 that fftDelay gives for this pair. Sample rate
        // and block size repeat those of the harness.
        DSPInfo info(48000, 64, 4096, 16, 0, false);
        ASSERT_TRUE(module.resetDSPInfo(&info));
        // No row expects 5, so a type that failed to replace the typed value would show.
        changeParameter(module, 1, 5.0);
        changeParameter(module, 0, c.type);
        // getValue and the parameter are compared as full doubles, while the output is compared
        // after conversion to Sample.
        EXPECT_EQ(module.getValue(), c.value);
        EXPECT_EQ(parameterValue(module, 1), c.value) << "Value shows the constant in force";
        EXPECT_EQ(requestedName(harness.context(), module), c.name);
        EXPECT_TRUE(blockHolds(block(harness), c.value));
        // Pulling a single sample must deliver the same value as pulling a block.
        EXPECT_EQ(harness.runSamples(1).samples[0][0], static_cast<Sample>(c.value));
    }
}

TEST(ConstantTest, TypedValueNamesTheModuleAfterItself) {
    struct Case {
        double value;
        const char* name;
    };
    // Whole numbers are written with one decimal ("2.0") and 0.5 with six. With six decimals 1e-7
    // would read 0.000000, so it gets an exponent and 17 significant digits, enough to recover the
    // double.
    const Case cases[] = {{0.5, "0.500000"}, {2, "2.0"}, {1e-7, "9.9999999999999995e-08"}, {-3, "-3.0"}};
    Constant module;
    ModuleHarness harness(module, kBlock);
    for (const Case& c : cases) {
        changeParameter(module, 1, c.value);
        EXPECT_EQ(requestedName(harness.context(), module), c.name);
        EXPECT_TRUE(blockHolds(block(harness), c.value)) << c.value;
    }
    // Choosing "Value" again names it after the value in force.
    changeParameter(module, 0, Constant::Pi);
    // Going back to a typed value keeps the number that was in force, here Pi. The name shows it
    // rounded to six decimals, while getValue still returns the full double.
    changeParameter(module, 0, Constant::TypedValue);
    EXPECT_EQ(requestedName(harness.context(), module), "3.141593");
    EXPECT_EQ(module.getValue(), std::numbers::pi);
}

// A value update that does not change the value leaves the name alone (a
// name the user gave stays), NaN included.
TEST(ConstantTest, AnUnchangedValueDoesNotRenameTheModule) {
    // NaN is the hard case: it is unequal even to itself, so a plain != test would take the second
    // update for a change and rename again.
    for (const double v : {0.25, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(v);
        Constant module;
        ModuleHarness harness(module, kBlock);
        changeParameter(module, 1, v);
        // Counts rename requests rather than looking at the name, because a second rename to the
        // same text would leave the name looking untouched. The uid keeps events of other modules
        // out of the count.
        const auto renames = [&] {
            return std::count_if(harness.context().events.begin(), harness.context().events.end(),
                                 [&](const auto& e) { return e.kind == Rename && e.uid == module.getUID(); });
        };
        const auto before = renames();
        // Without at least one rename from the first update, equal counts before and after the
        // second would prove nothing.
        EXPECT_GE(before, 1);
        changeParameter(module, 1, v);
        EXPECT_EQ(renames(), before);
    }
}

TEST(ConstantTest, ValueCannotBeEditedAwayFromAKnownConstant) {
    Constant module;
    ModuleHarness harness(module, kBlock);
    changeParameter(module, 0, Constant::QuarterPi);
    // With a known constant selected, the module puts its own number back over the 5, so the
    // parameter, the name and the output all stay at Pi/4.
    changeParameter(module, 1, 5.0);
    EXPECT_EQ(parameterValue(module, 1), std::numbers::pi / 4);
    EXPECT_EQ(requestedName(harness.context(), module), "Pi/4");
    EXPECT_TRUE(blockHolds(block(harness), std::numbers::pi / 4));
}

TEST(ConstantTest, AllParametersCallTakesTheTypeWithoutRenaming) {
    Constant module;
    ModuleHarness harness(module, kBlock);
    changeParameter(module, 1, 0.5);
    module.setParameter(module.getParameter(0), static_cast<double>(Constant::TwoPi));
    // The module picks the new type up from the parameters, as the call names none. The value
    // moves to 2 * Pi, but the name keeps the "0.500000" of the earlier edit: an update of all
    // parameters must not replace a module's name.
    module.parameterChanged(ParamAllChanged, nullptr);
    EXPECT_EQ(module.getValue(), 2 * std::numbers::pi);
    EXPECT_EQ(requestedName(harness.context(), module), "0.500000");
}

TEST(ConstantTest, UnknownTypeGivesZeroAndKeepsTheName) {
    Constant module;
    ModuleHarness harness(module, kBlock);
    changeParameter(module, 0, Constant::Euler);
    // 19 is one past the last type, the FFT overlap at 18. The value falls to 0 while the name
    // stays "e", so an unknown type asks for no rename.
    changeParameter(module, 0, 19);
    EXPECT_EQ(module.getValue(), 0.0);
    EXPECT_EQ(requestedName(harness.context(), module), "e");
    EXPECT_TRUE(blockHolds(block(harness), 0.0));
}

TEST(ConstantTest, FFTDelayTable) {
    struct Case {
        std::uint32_t size;
        std::uint32_t overlap;
        double delay;
    };
    // Several rows equal size - size / overlap, such as 512 - 512 / 16 = 480, but others do not:
    // 2048 with 2 gives 2048, and 4096 with 16 gives 3850 where the formula gives 3840. The
    // results therefore have to be kept pair by pair. A pair that is not listed gives 0, and so
    // does an overlap of 0, which must not lead to a division.
    const Case cases[] = {
        {512, 1, 512},     {512, 2, 256},     {512, 16, 480},     {1024, 4, 768},     {2048, 2, 2048},
        {2048, 4, 1536},   {4096, 8, 3584},   {4096, 16, 3850},   {8192, 16, 7680},   {16384, 16, 16384},
        {4096, 3, 0},      {4096, 32, 0},     {256, 1, 0},        {32768, 1, 0},      {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Constant::fftDelay(c.size, c.overlap), c.delay) << c.size << " / " << c.overlap;
}

TEST(ConstantTest, ContextValuesFollowAContextChange) {
    test::RecordingOSCSender osc;
    Constant module;
    ModuleHarness harness(module, 64, 48000);
    changeParameter(module, 0, Constant::BufferSize);
    EXPECT_TRUE(blockHolds(block(harness), 64));

    // Cleared so that an announcement from the earlier parameter change cannot satisfy the search
    // below.
    osc.sent.clear();
    // Nothing touches a parameter here; the context change alone has to move the value from 64 to
    // 128, update the shown parameter and announce it.
    harness.changeContext(128, 48000);
    EXPECT_EQ(module.getValue(), 128);
    EXPECT_EQ(parameterValue(module, 1), 128);
    EXPECT_NE(std::find(osc.sent.begin(), osc.sent.end(), module.getParameter(1)), osc.sent.end())
        << "the new value is announced";
    const std::vector<double> samples = block(harness);
    // Checked apart from the value, since blockHolds would accept a block of the wrong length.
    EXPECT_EQ(samples.size(), 128u);
    EXPECT_TRUE(blockHolds(samples, 128));

    // A typed value does not follow the context.
    changeParameter(module, 0, Constant::TypedValue);
    changeParameter(module, 1, 7.0);
    harness.changeContext(32, 48000);
    EXPECT_EQ(module.getValue(), 7.0);
    EXPECT_TRUE(blockHolds(block(harness), 7.0));
}

// A host may render fewer frames than the block size; the block after a
// short one carries the value on every sample, not only on those the short
// block wrote.
TEST(ConstantTest, AWholeBlockAfterAShorterOneHoldsTheValueThroughout) {
    constexpr std::int32_t kWhole = 64;
    for (const test::ShortBlockCase& c : test::shortBlockCases(kWhole)) {
        SCOPED_TRACE(c.what);
        Constant module;
        ModuleHarness harness(module, kWhole);
        for (const test::ShortBlockStep& b : c.blocks) {
            // The value is set before each block, so samples left in the buffer by an earlier step
            // with another value would be noticed.
            changeParameter(module, 1, b.value);
            harness.dspInfo().setBlockFrames(b.frames);
            const std::vector<double> samples = block(harness);
            // The length has to match the frames asked for before the contents mean anything: a
            // whole block after a short one must be checked to its last sample.
            ASSERT_EQ(samples.size(), static_cast<std::size_t>(b.frames));
            EXPECT_TRUE(blockHolds(samples, b.value)) << b.frames << " frames of " << b.value;
        }
    }
}

TEST(ConstantTest, MediaPoolCountsFollowFilesOfTheirKind) {
    Constant module;
    ModuleHarness harness(module, kBlock);
    changeParameter(module, 0, Constant::AudioFileCount);
    // The callbacks are called directly, without a pool. The last argument is the kind of file: 0
    // counts as audio, 1 as MIDI and 2 as PVOC.
    module.fileAdded("/media/a.wav", "a", 0);
    EXPECT_TRUE(blockHolds(block(harness), 1));
    module.fileAdded("/media/b.wav", "b", 0);
    EXPECT_TRUE(blockHolds(block(harness), 2));
    EXPECT_EQ(parameterValue(module, 1), 2);
    module.fileAdded("/media/c.mid", "c", 1);
    // Kinds 3 and -1 belong to none of the three counts, so adding and removing this file leaves
    // the audio count at 2.
    module.fileAdded("/media/x", "x", 3);
    module.fileRemoved("/media/x", "x", -1);
    EXPECT_TRUE(blockHolds(block(harness), 2));
    module.fileRemoved("/media/a.wav", "a", 0);
    EXPECT_TRUE(blockHolds(block(harness), 1));

    changeParameter(module, 0, Constant::MIDIFileCount);
    // The MIDI file was added while the audio count was selected. All three counts must be kept up
    // whichever type is in force, or this would give 0.
    EXPECT_TRUE(blockHolds(block(harness), 1));
    changeParameter(module, 0, Constant::PVOCFileCount);
    module.fileAdded("/media/d.pv", "d", 2);
    EXPECT_TRUE(blockHolds(block(harness), 1));
}

// The counts are the pool's: a constant made while the pool holds two
// audio files outputs 2, and follows the pool as files are loaded and
// unloaded; one that is gone hears of the pool no more.
TEST(ConstantTest, MediaPoolCountsAreThePools) {
    // The pool is declared outside the inner block, so it outlives both constants and can still
    // take a file after they are gone.
    test::SoxMediaPool pool;
    const std::vector<std::vector<double>> silence(1, std::vector<double>(8, 0.0));
    ASSERT_EQ(pool.add("a.wav", silence), MediaPool::kLoaded);
    ASSERT_EQ(pool.add("b.wav", silence), MediaPool::kLoaded);
    {
        Constant audio;
        Constant midi;
        ModuleHarness audioHarness(audio, kBlock);
        ModuleHarness midiHarness(midi, kBlock);
        // Both audio files were loaded before this module existed, so the 2 cannot come from
        // callbacks about added files; the module has to take over the counts the pool already
        // holds.
        changeParameter(audio, 0, Constant::AudioFileCount);
        changeParameter(midi, 0, Constant::MIDIFileCount);
        EXPECT_TRUE(blockHolds(block(audioHarness), 2));
        ASSERT_EQ(pool.add("c.wav", silence), MediaPool::kLoaded);
        EXPECT_TRUE(blockHolds(block(audioHarness), 3));
        EXPECT_EQ(parameterValue(audio, 1), 3);
        ASSERT_TRUE(pool.remove("a.wav"));
        EXPECT_TRUE(blockHolds(block(audioHarness), 2));
        // Three audio files loaded and one removed must leave the MIDI count at 0.
        EXPECT_TRUE(blockHolds(block(midiHarness), 0));
    }
    // Both constants are destroyed by now. Had one stayed registered with the pool, this load
    // would call into a dead object.
    EXPECT_EQ(pool.add("d.wav", silence), MediaPool::kLoaded);
}

TEST(ConstantTest, AudioOutputIsRefilledAfterStop) {
    Constant module;
    ModuleHarness harness(module, kBlock);
    changeParameter(module, 1, 0.25);
    EXPECT_TRUE(blockHolds(block(harness), 0.25));
    module.stop();
    // Asked again for the time just processed, the module hands out its buffer as it is.
    const Sample* buffer = test::pullSampleBlock(module, 0, harness.time() - kBlock);
    // The zeros show that stop() clears the buffer. A module that writes its buffer only when the
    // value changes would go on handing out these zeros, so stop() must also force the refill
    // checked in the next line.
    EXPECT_TRUE(std::all_of(buffer, buffer + kBlock, [](Sample s) { return s == 0; }));
    EXPECT_TRUE(blockHolds(block(harness), 0.25));
}

// A fade scales the output block after the module wrote it, so the next
// block may not take it for the value: every sample of a fade follows the
// quarter-sine table once, from the sample the mode changed on.
TEST(ConstantTest, FadesBetweenModesScaleTheValueOnceAlongTheTable) {
    struct Case {
        const char* what;
        std::int32_t from;  // settled before the change
        std::int32_t to;
        bool fadeOut;
    };
    const Case cases[] = {
        {"process to mute", ModeProcess, ModeMute, true},
        {"process to bypass", ModeProcess, ModeBypass, true},
        {"mute to process", ModeMute, ModeProcess, false},
    };
    constexpr double kValue = 0.75;
    for (const std::int32_t blockSize : {16, 64}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " in blocks of " << blockSize);
            Constant module;
            ModuleHarness harness(module, blockSize);
            changeParameter(module, 1, kValue);
            // The fade length comes from the context, and the amount rendered and the expected
            // curve are both derived from it.
            const std::int32_t fade = harness.dspInfo().fadeLength;
            module.setProcessingMode(c.from, false);
            // Two fade lengths leave time for any fade into the starting mode to end, so the next
            // one begins from a settled level.
            harness.runBlocks(static_cast<std::size_t>(2 * fade));
            module.setProcessingMode(c.to, false);
            const std::vector<double> out = harness.runBlocks(static_cast<std::size_t>(fade)).samples[0];
            // The last sample of the table is not used: the fade has ended there.
            for (std::int32_t j = 0; j < fade; ++j) {
                // rise goes from 0 at the first sample along a quarter sine and is set to 1 at the
                // last. Halfway, at j = fade / 2, it is sin(Pi / 4), about 0.707.
                const double rise = j < fade - 1 ? std::sin(j * std::numbers::pi / (2.0 * fade)) : 1.0;
                // A fade-out uses 1 - rise, not a cosine. Halfway, a fade-in gives 0.75 * 0.707 =
                // 0.530 and a fade-out 0.75 * 0.293 = 0.220. If the scaled block were taken for
                // the value and scaled again, the fade-in would give about 0.375 there.
                const double expected = kValue * (c.fadeOut ? 1.0 - rise : rise);
                ASSERT_NEAR(out[static_cast<std::size_t>(j)], expected, 1e-6) << "sample " << j;
            }
        }
    }
}

TEST(ConstantTest, OSCMethodsSetTheValueAndTheType) {
    Constant module;
    ModuleHarness harness(module, kBlock);
    std::vector<std::string> names;
    module.getOSCMethods(names);
    // Asserted because size() is unsigned: with fewer than two names, size() - 2 would wrap round
    // to a huge index.
    ASSERT_GE(names.size(), 2u);
    // The module's own two methods are expected at the end of the list, value first, so whatever
    // else is in the list comes before them.
    EXPECT_EQ(names[names.size() - 2], "constant_value_set");
    EXPECT_EQ(names.back(), "constant_type_set");
    std::string help;
    EXPECT_TRUE(module.getOSCMethodHelp("constant_value_set", help));
    EXPECT_EQ(help, "Set the constant value :\n[float|int]");
    EXPECT_TRUE(module.getOSCMethodHelp("constant_type_set", help));
    EXPECT_EQ(help, "Set the constant type :\n[int]");
    // A name that is not a method must be refused, even though it is close to the real ones.
    EXPECT_FALSE(module.getOSCMethodHelp("constant_set", help));

    const std::string base = "/layout/Constant_1/";
    module.handleOSCMessage(base + "constant_value_set", {intArgument(3)});
    EXPECT_EQ(requestedName(harness.context(), module), "3.0");
    EXPECT_TRUE(blockHolds(block(harness), 3.0));
    module.handleOSCMessage(base + "constant_value_set", {floatArgument(2.5f)});
    EXPECT_EQ(module.getValue(), 2.5);
    // Text is accepted for the value, and a comma is read as the decimal sign: "0,25" gives 0.25.
    module.handleOSCMessage(base + "constant_value_set", {textArgument("0,25")});
    EXPECT_EQ(module.getValue(), 0.25);
    // A message without arguments changes nothing; the value stays at 0.25.
    module.handleOSCMessage(base + "constant_value_set", {});
    EXPECT_EQ(module.getValue(), 0.25);

    module.handleOSCMessage(base + "constant_type_set", {intArgument(18)});
    EXPECT_EQ(parameterValue(module, 0), 18);
    EXPECT_EQ(requestedName(harness.context(), module), "FFT Overlap");
    EXPECT_EQ(module.getValue(), 2);
    // The type takes only an Int32 from 0 to 18. One past either end, a float, a text (even one
    // that reads as a valid number) and an empty list are ignored, and the type stays at 18.
    for (const auto& ignored : std::vector<std::vector<OSCArgument>>{
             {intArgument(19)}, {intArgument(-1)}, {floatArgument(3)}, {textArgument("3")}, {}}) {
        module.handleOSCMessage(base + "constant_type_set", ignored);
        EXPECT_EQ(parameterValue(module, 0), 18);
    }
    // On a known constant a new value is undone at once.
    module.handleOSCMessage(base + "constant_value_set", {intArgument(9)});
    EXPECT_EQ(parameterValue(module, 1), 2);
}

TEST(ConstantTest, NoAllocationWhileProcessingAudio) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Constant module;
    ModuleHarness harness(module, kBlock);
    changeParameter(module, 1, 0.75);
    harness.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 8; ++b) {
        // The stop comes between counted pulls, so refilling the buffer is covered as well as
        // handing out one that is already filled.
        if (b == 4)
            module.stop();  // one refill
        harness.pullBlock();
    }
    EXPECT_EQ(counter.count(), 0u);
}

// A "Value Type" moved over a link, on the render thread: the rename is
// posted with nothing allocated there (the long labels were made into a
// string there before), and the GUI thread's pass gives the module its name.
TEST(ConstantTest, AValueTypeChangedOnTheRenderThreadRenamesWithoutAllocating) {
    struct Case {
        std::int32_t type;
        const char* name;
    };
    const Case cases[] = {
        {Constant::InverseSemitoneRatio, "1/12th root of 2"},
        {Constant::AudioFileCount, "Mediapool audio files"},
        {Constant::PVOCFileCount, "Mediapool PVOC files"},
        {Constant::SampleRate, "Sample Rate"},
        {Constant::TwoPi, "2Pi"},
    };
    Constant module;
    ModuleHarness harness(module, kBlock);
    // Keeps posted renames waiting until applyPostedRenames runs, which lets the test look at the
    // name in between.
    harness.context().applyRenames = false;
    changeParameter(module, Constant::ValueTypeId, Constant::Pi);  // one on this thread first
    test::applyPostedRenames(harness.context(), module);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = module.getName();
        // setParameter only stores the new type; the module acts on it when the notification is
        // fired on the render thread, and just that step is measured.
        module.setParameter(module.getParameter(Constant::ValueTypeId), c.type);
        const std::size_t allocations = test::fireOnRenderThread(module, Constant::ValueTypeId);
        // Only the allocation check depends on the counter. Unlike the tests that skip, this one
        // still checks the renames under a sanitizer.
        if (test::AllocationCounter::available()) {
            EXPECT_EQ(allocations, 0u);
        }
        EXPECT_EQ(module.getName(), before) << "renamed on the GUI thread only";
        // Exactly one rename must be waiting: none would lose the name, and a second would mean
        // the change was posted twice.
        EXPECT_EQ(test::applyPostedRenames(harness.context(), module), 1u);
        EXPECT_EQ(module.getName(), c.name);
    }
}

// "Value" moved over a link, on the render thread, and "Value Type" back to
// a typed value there: the number's text (longer than a string's own room
// in the first three) is posted as the rename with nothing allocated there;
// the GUI thread's pass gives the module the name it gave before.
TEST(ConstantTest, AValueChangedOnTheRenderThreadRenamesWithoutAllocating) {
    struct Case {
        double value;
        const char* name;
    };
    // The first three names are 16, 22 and 23 characters long, while common std::string
    // implementations hold 15 or 22 without allocating. Shorter texts alone could hide an
    // allocation.
    const Case cases[] = {
        {-12345678.5, "-12345678.500000"},
        {1e-7, "9.9999999999999995e-08"},
        {-2.5e12, "-2.5000000000000000e+12"},
        {0.25, "0.250000"},
        {12345678, "12345678.0"},
    };
    Constant module;
    ModuleHarness harness(module, kBlock);
    harness.context().applyRenames = false;
    changeParameter(module, Constant::ValueId, 3);  // one on this thread first
    test::applyPostedRenames(harness.context(), module);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.setParameter(module.getParameter(Constant::ValueId), c.value);
        const std::size_t allocations = test::fireOnRenderThread(module, Constant::ValueId);
        if (test::AllocationCounter::available()) {
            EXPECT_EQ(allocations, 0u);
        }
        // The stored value has changed and the notification has run, yet the name must still be
        // the one from the step before.
        EXPECT_NE(module.getName(), c.name) << "renamed on the GUI thread only";
        EXPECT_EQ(test::applyPostedRenames(harness.context(), module), 1u);
        EXPECT_EQ(module.getName(), c.name);
        EXPECT_TRUE(blockHolds(block(harness), c.value));
    }
    changeParameter(module, Constant::ValueTypeId, Constant::Pi);
    test::applyPostedRenames(harness.context(), module);
    module.setParameter(module.getParameter(Constant::ValueTypeId), Constant::TypedValue);
    // Both parameters are stored first, but only the type is notified below. The module must
    // therefore read the typed number from parameter 1 when the type returns to a typed value, and
    // ask for a single rename with that number.
    module.setParameter(module.getParameter(Constant::ValueId), -12345678.5);
    const std::size_t allocations = test::fireOnRenderThread(module, Constant::ValueTypeId);
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
    EXPECT_EQ(module.getName(), "Pi");
    EXPECT_EQ(test::applyPostedRenames(harness.context(), module), 1u);
    EXPECT_EQ(module.getName(), "-12345678.500000");
}

#if VORBEL_HAS_DISCRETE

using test::TimedEvent;

// Drops times and kinds, for checks where only the values and their number matter.
std::vector<double> valuesOf(const std::vector<TimedEvent>& events) {
    std::vector<double> values;
    for (const TimedEvent& e : events)
        values.push_back(e.value);
    return values;
}

// The events of the next n blocks.
std::vector<TimedEvent> eventBlocks(ModuleHarness& harness, std::size_t n) {
    // runBlocks counts in samples, hence the multiplication. The harness keeps its time between
    // calls, so event times go on from the previous call.
    return harness.runBlocks(n * kBlock).events[0];
}

TEST(ConstantTest, DiscreteSendsTheValueOnceAndAgainAfterAChangeStopOrNewConsumer) {
    Constant module(1);
    ModuleHarness harness(module, kBlock);
    changeParameter(module, 1, 4.0);
    std::vector<TimedEvent> events = eventBlocks(harness, 3);
    // The value is sent once and then held: three blocks bring one event, on the first sample.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 0u);
    EXPECT_EQ(events[0].value, 4.0);
    EXPECT_EQ(events[0].kind, DiscreteEvent::kValue);

    changeParameter(module, 1, 5.0);
    events = eventBlocks(harness, 2);
    ASSERT_EQ(events.size(), 1u);
    // Three blocks of 16 have passed, so the changed value must arrive at time 48, the first
    // sample of the next block.
    EXPECT_EQ(events[0].time, 3u * kBlock);
    EXPECT_EQ(events[0].value, 5.0);

    module.stop();
    module.start();
    // The value is still 5. A restart alone must send it again, once in two blocks, because
    // whoever receives it may have lost it with the stop.
    EXPECT_EQ(valuesOf(eventBlocks(harness, 2)), std::vector<double>{5.0});

    module.channelConnectionOperation(DirectionOutput, 0, ConnectionAdded);
    module.channelConnectionOperation(DirectionOutput, 0, ConnectionAdded);
    // Two consumers were added and one is removed, so one is left and nothing needs to be sent
    // again.
    module.channelConnectionOperation(DirectionOutput, 0, ConnectionRemoved);
    EXPECT_TRUE(eventBlocks(harness, 1).empty()) << "the output still has a consumer";
    // This takes away the second of the two. The consumer added next has not seen the value, so 5
    // must be sent again, and only once over the two blocks.
    module.channelConnectionOperation(DirectionOutput, 0, ConnectionRemoved);
    module.channelConnectionOperation(DirectionOutput, 0, ConnectionAdded);
    EXPECT_EQ(valuesOf(eventBlocks(harness, 2)), std::vector<double>{5.0});
}

TEST(ConstantTest, DiscreteNaNIsSentOnce) {
    Constant module(1);
    ModuleHarness harness(module, kBlock);
    // NaN is unequal to itself, so a module that compares the value with the last one sent by !=
    // would send an event in each of the three blocks.
    module.handleOSCMessage("/Constant_1/constant_value_set",
                            {floatArgument(std::numeric_limits<float>::quiet_NaN())});
    const std::vector<TimedEvent> events = eventBlocks(harness, 3);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::isnan(events[0].value));
}

TEST(ConstantTest, DiscreteOneSamplePullsSendTheValueOnce) {
    Constant module(1);
    ModuleHarness harness(module, kBlock);
    changeParameter(module, 0, Constant::Pi);
    // Pulls five single samples starting at time 0. What has been sent must be remembered from one
    // sample to the next, or there would be five events.
    std::vector<TimedEvent> events = test::pullEventSamples(module, 0, 0, 5);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 0u);
    EXPECT_EQ(events[0].value, std::numbers::pi);
    changeParameter(module, 0, Constant::Euler);
    // The pull goes on at time 5, and the changed value must arrive on that very sample, again
    // only once.
    events = test::pullEventSamples(module, 0, 5, 5);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 5u);
    EXPECT_EQ(events[0].value, std::numbers::e);
}

TEST(ConstantTest, NoAllocationWhileProcessingEvents) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Constant module(1);
    ModuleHarness harness(module, kBlock);
    harness.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 8; ++b) {
        module.stop();  // every block sends again
        harness.pullBlock();
    }
    EXPECT_EQ(counter.count(), 0u);
    // Checks the premise of the loop above: a stop really makes the module send again, here once
    // in two blocks, so the counted pulls did include sending.
    module.stop();
    EXPECT_EQ(eventBlocks(harness, 2).size(), 1u);
}

#endif

} // namespace constant_test
} // namespace kestro
