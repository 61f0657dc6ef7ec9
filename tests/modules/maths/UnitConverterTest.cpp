/*
 * Checks a converter module whose one parameter picks among sixteen unit conversions, and does so
 * for sample input and, where the build has them, for discrete events. The tables name a
 * conversion by its choice text, and the position of that text in kChoiceTexts is the number
 * handed to the module. Each row's input goes through runForm in the block, one-sample and event
 * forms, and the output is compared with the value expected for that form. Conversions that depend
 * on the sample rate have a table of their own. The remaining tests cover a change of rate,
 * renaming, allocation on the audio path and the handling of events.
 */
#include "modules/maths/UnitConverter.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/RenderThreadChange.h"
#include "tests/modules/OperatorTestVocabulary.h"
#include "tests/modules/maths/FormRun.h"
#include "tests/modules/maths/OneInputChecks.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace kestro {
namespace unit_converter_test {

using maths_forms::Form;
using maths_forms::runForm;
using maths_forms::stored;
using namespace operator_test_vocabulary;

// Expected from linear to dB in the one-sample and event forms for zero, negative and NaN input,
// where the block form gives minus infinity or NaN. It is the negated max(), since min() of a
// floating type is the smallest positive normal value.
constexpr double kMostNegative = -std::numeric_limits<double>::max();

// The order matters: a text's index is the conversion number given to the module, and the whole
// list is compared with the module's own choices. Reordering an entry here would pair the table
// rows with the wrong conversion.
const char* const kChoiceTexts[] = {
    "ms to samples",
    "samples to ms",
    "period of freq to ms",
    "ms to period of freq",
    "dB to linear",
    "linear to dB",
    "MIDI note to freq",
    "freq to MIDI note",
    "cent to freq ratio",
    "freq ratio to cent",
    "MIDI 7bit to normalized [0,1]",
    "Normalized [0,1] to MIDI 7bit",
    "MIDI 14bit to normalized [0,1]",
    "MIDI 14bit to normalized [-1,1]",
    "Normalized [0,1] to MIDI 14bit",
    "Normalized [-1,1] to MIDI 14bit",
};

// One input and its result in each form. The three results are kept apart because the forms do not
// agree on edge cases or in the last digits.
struct ConversionCase {
    // Has to match an entry of kChoiceTexts letter for letter. The table test picks its rows by
    // comparing texts, so a row that matches no entry is not run.
    const char* conversion;  // choice text
    // The rows include signs, zeros, infinities and NaN where a conversion treats them specially.
    // A frequency of -50 gives a period of 1000 / 50 = 20 ms, the sign dropped, and a frequency of
    // 0 gives 0 instead of infinity.
    double x;
    double blocks;
    // Differs from the other forms for normalized to MIDI 7bit beyond the signed 8-bit range: 1.5
    // * 127 = 190.5 rounds to 191, which stays 191 in blocks but comes out as 191 - 256 = -65
    // here. Likewise 2147483647 becomes -1 and -2147483648 becomes 0, as if the low eight bits
    // were read as a signed number.
    double oneSample;
    // Differs from the sample forms for low notes: 11.5 gives 0 and 12 gives 16.35 Hz. Cents can
    // differ as well: 100 cents gives 1.05946309 here, the double precision value, against
    // 1.05946314 in the other two.
    double events;
};

// Expected values, worked out again by maths_reference.py from textbook
// forms of the conversions (the note table as 440 * 2^((n - 69) / 12) Hz in
// single precision, the nearest note through log2, cents through log2),
// within a few units in the last place where the module's own constants
// round differently. The same at 44100 and 48000 Hz; the inputs are exact
// in single precision, and the values hold, rounded to float, in the 32-bit
// build too.
const ConversionCase kCases[] = {
    {"period of freq to ms", 0.0, 0.0, 0.0, 0.0},
    {"period of freq to ms", -0.0, 0.0, 0.0, 0.0},
    {"period of freq to ms", -50.0, 20.0, 20.0, 20.0},
    {"period of freq to ms", 1000.0, 1.0, 1.0, 1.0},
    {"period of freq to ms", 0.25, 4000.0, 4000.0, 4000.0},
    {"period of freq to ms", kInf, 0.0, 0.0, 0.0},
    {"period of freq to ms", kNaN, kNaN, kNaN, kNaN},
    {"ms to period of freq", 20.0, 50.0, 50.0, 50.0},
    {"ms to period of freq", 0.0, 0.0, 0.0, 0.0},
    {"ms to period of freq", -8.0, 125.0, 125.0, 125.0},
    {"dB to linear", 0.0, 1.0, 1.0, 1.0},
    {"dB to linear", 20.0, 10.0, 10.0, 10.0},
    {"dB to linear", -20.0, 0.1, 0.09999999999999999, 0.09999999999999999},
    {"dB to linear", 40.0, 100.0, 100.0, 100.0},
    {"dB to linear", -kInf, 0.0, 0.0, 0.0},
    {"dB to linear", kInf, kInf, kInf, kInf},
    {"dB to linear", kNaN, kNaN, kNaN, kNaN},
    {"linear to dB", 1.0, 0.0, 0.0, 0.0},
    {"linear to dB", 10.0, 20.0, 20.0, 20.0},
    {"linear to dB", 0.5, -6.020599913279624, -6.020599913279624, -6.020599913279624},
    {"linear to dB", 0.0, -kInf, kMostNegative, kMostNegative},
    {"linear to dB", -0.0, -kInf, kMostNegative, kMostNegative},
    {"linear to dB", -1.0, kNaN, kMostNegative, kMostNegative},
    {"linear to dB", kInf, kInf, kInf, kInf},
    {"linear to dB", kNaN, kNaN, kMostNegative, kMostNegative},
    {"MIDI note to freq", 69.0, 440.0, 440.0, 440.0},
    {"MIDI note to freq", 60.0, 261.6255798339844, 261.6255798339844, 261.6255798339844},
    {"MIDI note to freq", 0.0, 8.175799369812012, 8.175799369812012, 0.0},
    {"MIDI note to freq", -0.5, 8.175799369812012, 8.175799369812012, 0.0},
    {"MIDI note to freq", 5.0, 10.913382530212402, 10.913382530212402, 0.0},
    {"MIDI note to freq", 12.0, 16.351598739624023, 16.351598739624023, 16.351598739624023},
    {"MIDI note to freq", 11.5, 15.433853149414062, 15.433853149414062, 0.0},
    {"MIDI note to freq", 127.0, 12543.853515625, 12543.853515625, 12543.853515625},
    {"MIDI note to freq", 127.5, 12543.853515625, 12543.853515625, 12543.853515625},
    {"MIDI note to freq", 128.0, 0.0, 0.0, 0.0},
    {"MIDI note to freq", -1.0, 0.0, 0.0, 0.0},
    {"MIDI note to freq", 3000000000.0, 0.0, 0.0, 0.0},
    {"MIDI note to freq", -3000000000.0, 0.0, 0.0, 0.0},
    {"MIDI note to freq", kInf, 0.0, 0.0, 0.0},
    {"MIDI note to freq", kNaN, 0.0, 0.0, 0.0},
    {"freq to MIDI note", 440.0, 69.0, 69.0, 69.0},
    {"freq to MIDI note", 20000.0, 127.0, 127.0, 127.0},
    {"freq to MIDI note", 1.0, 0.0, 0.0, 0.0},
    {"freq to MIDI note", 0.0, 0.0, 0.0, 0.0},
    {"freq to MIDI note", -5.0, 0.0, 0.0, 0.0},
    {"freq to MIDI note", 8.0, 0.0, 0.0, 0.0},
    {"freq to MIDI note", 261.5, 60.0, 60.0, 60.0},
    {"freq to MIDI note", kInf, 127.0, 127.0, 127.0},
    {"freq to MIDI note", kNaN, 0.0, 0.0, 0.0},
    {"freq to MIDI note", 0.0009765625, 0.0, 0.0, 0.0},
    {"cent to freq ratio", 1200.0, 2.0, 2.0, 2.0},
    {"cent to freq ratio", -1200.0, 0.5, 0.5, 0.5},
    {"cent to freq ratio", 100.0, 1.0594631433486938, 1.0594631433486938, 1.0594630943592953},
    {"cent to freq ratio", 0.0, 1.0, 1.0, 1.0},
    {"cent to freq ratio", 700.0, 1.4983071088790894, 1.4983071088790894, 1.4983070768766815},
    {"cent to freq ratio", -2400.0, 0.25, 0.25, 0.25},
    {"cent to freq ratio", kInf, kInf, kInf, kInf},
    {"cent to freq ratio", kNaN, kNaN, kNaN, kNaN},
    {"freq ratio to cent", 2.0, 1200.0, 1200.0, 1200.0},
    {"freq ratio to cent", 0.5, -1200.0, -1200.0, -1200.0},
    {"freq ratio to cent", 1.0, 0.0, 0.0, 0.0},
    {"freq ratio to cent", 0.0, -kInf, -kInf, -kInf},
    {"freq ratio to cent", -1.0, kNaN, kNaN, kNaN},
    {"freq ratio to cent", 1.5, 701.9550008653874, 701.9550008653874, 701.9550008653874},
    {"MIDI 7bit to normalized [0,1]", 127.0, 1.0, 1.0, 1.0},
    {"MIDI 7bit to normalized [0,1]", 64.0, 0.5039370078740157, 0.5039370078740157, 0.5039370078740157},
    {"MIDI 7bit to normalized [0,1]", 254.0, 2.0, 2.0, 2.0},
    {"MIDI 7bit to normalized [0,1]", 0.0, 0.0, 0.0, 0.0},
    {"MIDI 7bit to normalized [0,1]", -1.0, -0.007874015748031496, -0.007874015748031496, -0.007874015748031496},
    {"Normalized [0,1] to MIDI 7bit", 0.5, 64.0, 64.0, 64.0},
    {"Normalized [0,1] to MIDI 7bit", 1.0, 127.0, 127.0, 127.0},
    {"Normalized [0,1] to MIDI 7bit", 1.5, 191.0, -65.0, 191.0},
    {"Normalized [0,1] to MIDI 7bit", 0.0, 0.0, 0.0, 0.0},
    {"Normalized [0,1] to MIDI 7bit", -0.5, -63.0, -63.0, -63.0},
    {"Normalized [0,1] to MIDI 7bit", 3000000000.0, 2147483647.0, -1.0, 2147483647.0},
    {"Normalized [0,1] to MIDI 7bit", -3000000000.0, -2147483648.0, 0.0, -2147483648.0},
    {"Normalized [0,1] to MIDI 7bit", kInf, 2147483647.0, -1.0, 2147483647.0},
    {"Normalized [0,1] to MIDI 7bit", -kInf, -2147483648.0, 0.0, -2147483648.0},
    {"Normalized [0,1] to MIDI 7bit", kNaN, 0.0, 0.0, 0.0},
    {"MIDI 14bit to normalized [0,1]", 16383.0, 1.0, 1.0, 1.0},
    {"MIDI 14bit to normalized [0,1]", 8192.0, 0.5000305194408838, 0.5000305194408838, 0.5000305194408838},
    {"MIDI 14bit to normalized [0,1]", 0.0, 0.0, 0.0, 0.0},
    {"MIDI 14bit to normalized [-1,1]", 0.0, -1.0, -1.0, -1.0},
    {"MIDI 14bit to normalized [-1,1]", 8191.5, 0.0, 0.0, 0.0},
    {"MIDI 14bit to normalized [-1,1]", 16383.0, 1.0, 1.0, 1.0},
    {"Normalized [0,1] to MIDI 14bit", 0.5, 8191.5, 8191.5, 8191.5},
    {"Normalized [0,1] to MIDI 14bit", 1.0, 16383.0, 16383.0, 16383.0},
    {"Normalized [0,1] to MIDI 14bit", -0.25, -4095.75, -4095.75, -4095.75},
    {"Normalized [-1,1] to MIDI 14bit", -1.0, 0.0, 0.0, 0.0},
    {"Normalized [-1,1] to MIDI 14bit", 0.0, 8191.5, 8191.5, 8191.5},
    {"Normalized [-1,1] to MIDI 14bit", 1.0, 16383.0, 16383.0, 16383.0},
    {"Normalized [-1,1] to MIDI 14bit", 0.5, 12287.25, 12287.25, 12287.25},
};

// Inputs that single precision cannot hold: the 64-bit build only.
const ConversionCase kWideCases[] = {
    {"dB to linear", -6.0206, 0.4999999950079739, 0.4999999950079739, 0.4999999950079739},
    {"MIDI note to freq", 69.9, 440.0, 440.0, 440.0},
    {"freq to MIDI note", 452.9, 70.0, 70.0, 70.0},
    {"Normalized [0,1] to MIDI 7bit", -0.1, -12.0, -12.0, -12.0},
    {"cent to freq ratio", 0.3333333333333333, 1.0001925230026245, 1.0001925230026245, 1.0001925594206744},
};

// A conversion whose result depends on the sample rate, so that the rate belongs to the row
// instead of being looped over.
struct RateCase {
    std::int32_t sampleRate;
    const char* conversion;
    double x;
    double expected;  // in every form
};

// Milliseconds times rate / 1000 gives samples, and the inverse gives milliseconds: 441 samples at
// 48000 Hz are 441 * 1000 / 48000 = 9.1875 ms. Negative input keeps its sign, and a fraction of a
// sample is not rounded away, as 0.5 ms at 44100 Hz gives 22.05.
const RateCase kRateCases[] = {
    {48000, "ms to samples", 10.0, 480.0},
    {44100, "ms to samples", 10.0, 441.0},
    {44100, "samples to ms", 441.0, 10.0},
    {48000, "samples to ms", 441.0, 9.1875},
    {48000, "samples to ms", -48.0, -1.0},
    {44100, "ms to samples", 0.5, 22.05},
};

// Bounds the loops over kChoiceTexts and sizes kNames. A new conversion needs an entry in both
// arrays, or the loops would read past the texts and kNames would end in a null pointer.
constexpr std::int32_t kConversions = UnitConverter::ConversionCount;

// Searches the texts from the front and returns the position of the match, so "samples to ms"
// gives 1.
std::int32_t conversionIndex(const std::string& choice) {
    for (std::int32_t c = 0; c < kConversions; ++c)
        if (choice == kChoiceTexts[c])
            return c;
    // ADD_FAILURE records the failure without returning, which the fatal macros cannot do in a
    // function that returns a value. The caller then goes on with conversion 0 and the test still
    // counts as failed.
    ADD_FAILURE() << "no conversion " << choice;
    return 0;
}

// A form that is neither Blocks nor OneSample takes the events column, so a further form would
// need its own column and branch here.
double expectedIn(Form form, const ConversionCase& c) {
    return form == Form::Blocks ? c.blocks : form == Form::OneSample ? c.oneSample : c.events;
}

// Flag 0 builds the sample variant and flag 1 the discrete one; they differ in type id and port
// kind but share name and choices.
TEST(UnitConverterTest, PortsParametersAndCapabilities) {
    struct Case {
        int flag;
        const char* typeId;
        PortKind kind;
    };
    std::vector<Case> cases = {{0, "com.kestro.UnitConverter", PortKind::Sample}};
    // The discrete row is added only where the build has discrete ports.
    if (kHasDiscrete)
        cases.push_back({1, "com.kestro.discrete.UnitConverter", PortKind::Discrete});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        // Declared before the harness, so that the harness, which refers to the module, is
        // destroyed first.
        UnitConverter module(c.flag);
        ModuleHarness harness(module, kBlock);
        // A null result ends the whole test, so a failure in the sample variant leaves the
        // discrete one unchecked.
        ASSERT_NE(one_input_checks::expectTwinShape(module, c.typeId, "Unit Converter", c.kind, 15.0,
                                                    ChoiceList(std::begin(kChoiceTexts), std::end(kChoiceTexts))),
                  nullptr);
        // Parameter indices stop after 0.
        EXPECT_EQ(module.getParameter(1), nullptr);
    }
}

TEST(UnitConverterTest, EveryConversionInEveryFormAtBothRatesFollowsItsTable) {
    // Pointers into the constant tables, so that both tables can be walked as one list.
    std::vector<const ConversionCase*> cases;
    for (const ConversionCase& c : kCases)
        cases.push_back(&c);
#if VORBEL_DOUBLE_SAMPLES
    for (const ConversionCase& c : kWideCases)
        cases.push_back(&c);
#endif
    for (const std::int32_t rate : {44100, 48000}) {
        for (const Form form : maths_forms::forms()) {
            for (std::int32_t conversion = 0; conversion < kConversions; ++conversion) {
                // Filled in step, so that expected[i] belongs to in[i].
                std::vector<double> in, expected;
                for (const ConversionCase* c : cases) {
                    if (std::string(c->conversion) != kChoiceTexts[conversion])
                        continue;
                    in.push_back(c->x);
                    expected.push_back(stored(form, expectedIn(form, *c)));
                }
                // True for ms to samples and samples to ms, which have no rows here because their
                // results change with the rate; kRateCases covers them.
                if (in.empty())
                    continue;
                SCOPED_TRACE(std::string(kChoiceTexts[conversion]) + " in " + maths_forms::formName(form) + " at " +
                             std::to_string(rate));
                // All inputs of a conversion go through one run, and out[i] has to answer in[i].
                const std::vector<double> out = runForm<UnitConverter>(form, conversion, in, rate);
                // Compared with sameValue because some rows expect NaN, which is unequal even to
                // itself and would fail under EXPECT_EQ.
                for (std::size_t i = 0; i < in.size(); ++i)
                    EXPECT_TRUE(sameValue(out[i], expected[i]))
                        << "of " << in[i] << ": " << out[i] << ", expected " << expected[i];
            }
        }
    }
}

TEST(UnitConverterTest, MillisecondsAndSamplesFollowTheSampleRate) {
    for (const RateCase& c : kRateCases) {
        for (const Form form : maths_forms::forms()) {
            SCOPED_TRACE(std::string(c.conversion) + " of " + std::to_string(c.x) + " at " +
                         std::to_string(c.sampleRate) + " in " + maths_forms::formName(form));
            const double out = runForm<UnitConverter>(form, conversionIndex(c.conversion), {c.x}, c.sampleRate)[0];
            EXPECT_TRUE(sameValue(out, stored(form, c.expected))) << out;
        }
    }
}

// The parameter is set once, so the second result can change only through the new context: 10 ms
// are 441 samples at 44100 Hz and 480 at 48000 Hz.
TEST(UnitConverterTest, ANewContextTakesTheNewRate) {
    UnitConverter module;
    ModuleHarness harness(module, kBlock, 44100);
    changeParameter(module, UnitConverter::OperatorId, UnitConverter::MsToSamples);
    // Four blocks of input are enough for the two block runs and the single sample that follow.
    harness.setInput(0, std::vector<double>(4 * kBlock, 10.0));
    EXPECT_EQ(harness.runBlocks(kBlock).samples[0][0], 441.0);
    harness.changeContext(kBlock, 48000);
    EXPECT_EQ(harness.runBlocks(kBlock).samples[0][0], 480.0);
    // The one-sample form has to take the new rate too, not just the block form.
    EXPECT_EQ(harness.runSamples(1).samples[0][0], 480.0);
}

// The module's name after each conversion is chosen.
const char* const kNames[kConversions] = {
    "ms to samples",      "samples to ms",      "period of freq to ms",     "ms to period of freq",
    "dB to linear",       "linear to dB",       "MIDI note to freq",        "freq to MIDI note",
    "cent to freq ratio", "freq ratio to cent", "MIDI to normalized",       "Normalized to MIDI",
    "MIDI 14bit to normalized", "MIDI 14bit to normalized", "Normalized to MIDI 14bit",
    "Normalized to MIDI 14bit"};

// The names come from kNames, not from the choice texts: the 7-bit choices lose their bit count
// and range, and the two 14-bit choices of each direction share one name.
TEST(UnitConverterTest, ChoosingAConversionRenamesTheModule) {
    // 20 dB to linear; the last conversion, normalized [-1,1] to 14 bits, of 1.
    one_input_checks::expectChoicesRenameTheModule<UnitConverter>(kConversions, kNames, kBlock,
                                                                  {UnitConverter::DbToLinear, 20, 10, 1.0, 16383.0});
}

// An "Operator" moved over a link, on the render thread, to each conversion
// in turn: the rename is posted with nothing allocated there (most names are
// too long for a string to hold without), the conversion is taken at once,
// and the GUI thread's pass gives the module its name.
TEST(UnitConverterTest, AnOperatorChangedOnTheRenderThreadRenamesWithoutAllocating) {
    UnitConverter module;
    test::ModuleHarness harness(module, kBlock, 48000);
    // Keeps posted renames waiting until applyPostedRenames is called, so that the loop can count
    // them.
    harness.context().applyRenames = false;
    test::changeParameter(module, UnitConverter::OperatorId, UnitConverter::DbToLinear);  // one on this thread first
    // Takes the first rename out of the way, or the first pass of the loop would count two.
    test::applyPostedRenames(harness.context(), module);
    // Runs downwards so that it ends on conversion 0, ms to samples, which the audio check after
    // the loop relies on.
    for (std::int32_t c = kConversions - 1; c >= 0; --c) {
        SCOPED_TRACE(kNames[c]);
        // Only stores the value; the module acts on it when the update is fired on the render
        // thread below.
        module.setParameter(module.getParameter(UnitConverter::OperatorId), c);
        const std::size_t allocations = test::fireOnRenderThread(module, UnitConverter::OperatorId);
        // Without a working counter the number means nothing, so only the rename is checked then.
        if (test::AllocationCounter::available()) {
            EXPECT_EQ(allocations, 0u);
        }
        // Exactly one rename for each change, even between neighbours such as 15 and 14 that have
        // the same name.
        EXPECT_EQ(test::applyPostedRenames(harness.context(), module), 1u);
        EXPECT_EQ(module.getName(), kNames[c]);
    }
    // ms to samples, the last one chosen, at 48 kHz.
    harness.setInput(0, std::vector<double>(harness.time() + kBlock, 10.0));
    // The input is indexed by the harness's running time, which is why it was made time() + kBlock
    // long: this block then reads 10 ms throughout.
    EXPECT_EQ(harness.runBlocks(kBlock).samples[0][0], 480.0);
}

// Each choice gets the inputs of all rows in kCases, not just its own, so infinities, NaN and
// out-of-range values reach every conversion.
TEST(UnitConverterTest, NoAllocationWhileProcessingAudio) {
    std::vector<double> in;
    for (const ConversionCase& c : kCases)
        in.push_back(c.x);
    // The empty function means that the module needs no further setup.
    one_input_checks::expectNoAllocationForEveryChoice<UnitConverter>(kConversions, kChoiceTexts, in, kBlock,
                                                                      [](UnitConverter&) {});
}

#if VORBEL_HAS_DISCRETE

// Only events of kind kValue are converted; an event of another kind keeps its value, kind, time
// and place in the order.
TEST(UnitConverterTest, EventsOfOtherKindsPassWhole) {
    UnitConverter module(1);
    ModuleHarness harness(module, kBlock);
    changeParameter(module, UnitConverter::OperatorId, UnitConverter::MsToPeriod);
    // Each event is time, value, kind. At time 2 the value 20 becomes 1000 / 20 = 50, while the
    // event of kind 3 beside it stays 20.
    harness.setDiscreteInput(0, {{2, 20, DiscreteEvent::kValue}, {2, 20, 3}, {5, 0, DiscreteEvent::kValue}});
    const auto out = harness.runBlocks(kBlock).events[0];
    // Has to be fatal, since the lines below index three events.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].value, 50);
    EXPECT_EQ(out[1].value, 20);
    EXPECT_EQ(out[1].kind, 3);
    EXPECT_EQ(out[1].time, 2u);
    // Zero milliseconds has no finite frequency, and the conversion answers 0.
    EXPECT_EQ(out[2].value, 0);
    EXPECT_EQ(out[2].time, 5u);
}

// Each event carries note 69 whatever its index. Checking that the last result is 440 shows that
// the events were converted, which a count of no allocations alone would not.
TEST(UnitConverterTest, AnEventOnEverySampleOfALargeBlockAllocatesNothing) {
    const double last = one_input_checks::expectBurstWithoutAllocation<UnitConverter>(
        UnitConverter::NoteToFrequency, [](std::uint64_t) { return 69.0; });
    EXPECT_EQ(last, 440.0);
}

#endif

} // namespace unit_converter_test
} // namespace kestro
