/*
 * Checks how a parameter's value becomes text and how text becomes a value: the displayed form,
 * the save form, parsing, choice lists, properties, and the decibel or unit text that a source
 * adds. Many tests walk a table whose rows hold a factory, so a row starts from a fresh parameter
 * and is not affected by the one before. Rounding is a setting shared by the whole Parameter
 * class, so the test that switches to truncation does it through a guard object that puts rounding
 * back.
 */
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterGuiKind.h"
#include "engine/parameters/ParameterProperties.h"
#include "engine/util/StringUtils.h"

#include "tests/engine/parameters/ParameterTestSupport.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/RecordingParameterSource.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestro {
namespace parameter_text_test {

using test::makeBool;
using test::makeDouble;
using test::makeInt;
using test::makeText;
using test::saved;

using Factory = std::function<std::unique_ptr<Parameter>()>;

// Takes the parameter over and hands it back, so that a table row can build a number with choices
// in one expression; makeDouble and makeInt take no choice list.
std::unique_ptr<Parameter> withChoices(std::unique_ptr<Parameter> p, const ChoiceList& choices) {
    p->addChoices(choices);
    return p;
}

// The text starts with a marker, so a getValueText that writes nothing shows as "untouched"
// instead of passing for an empty text.
std::string display(const Parameter& p) {
    std::string text = "untouched";
    p.getValueText(text);
    return text;
}

// A number with choices shows the choice at its rounded index: 1.4 gives index 1, "B". An index
// past the end falls back to the number, so 2.6 rounds to 3, one past "C", and shows "3". A value
// below zero gets no choice even where it rounds to 0: -0.4 shows "0", not "A".
TEST(ParameterValueText, DisplayFormFollowsPrecisionChoicesAndType) {
    const ChoiceList abc = {"A", "B", "C"};
    const struct {
        const char* what;
        Factory make;
        const char* text;
    } cases[] = {
        {"precision selects the long form", [] { return makeDouble(0.5, 0, 10, CurveLinear, 2); }, "0.500000"},
        {"precision 0 rounds", [] { return makeDouble(2.6); }, "3"},
        {"precision 0 negative", [] { return makeDouble(-2.6, -10, 10); }, "-3"},
        {"choice by rounded index", [&] { return withChoices(makeDouble(1.4), abc); }, "B"},
        {"beyond the choices", [&] { return withChoices(makeDouble(3.0), abc); }, "3"},
        {"rounding past the last choice", [&] { return withChoices(makeDouble(2.6), abc); }, "3"},
        {"below the choices", [&] { return withChoices(makeDouble(-0.4, -1, 10), abc); }, "0"},
        {"text", [] { return makeText("hello"); }, "hello"},
        {"bool", [] { return makeBool(true); }, "1"},
        {"int", [] { return makeInt(-7, -10, 10); }, "-7"},
        {"int choice", [&] { return withChoices(makeInt(1), abc); }, "B"},
        {"int beyond the choices", [&] { return withChoices(makeInt(5), abc); }, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(display(*c.make()), c.text);
    }
}

// Truncation drops the fraction before the choice is looked up: 1.6 becomes index 1 and shows "B",
// where rounding would reach 2 and show "C".
TEST(ParameterValueText, TruncatesWithoutRoundBehaviour) {
    // Must outlive both checks: its destructor removes the configuration reader and settles the
    // behaviour anew, so later tests round again.
    test::TruncatingBehaviour truncating;
    EXPECT_EQ(display(*makeDouble(2.6)), "2");
    EXPECT_EQ(display(*withChoices(makeDouble(1.6), {"A", "B", "C"})), "B");
}

TEST(ParameterValueText, SaveFormIgnoresChoicesAndLocale) {
    EXPECT_EQ(saved(*makeDouble(2.0)), "2.0");
    EXPECT_EQ(saved(*makeDouble(0.25)), "0.250000");
    EXPECT_EQ(saved(*withChoices(makeInt(1), {"A", "B"})), "1");
    EXPECT_EQ(saved(*makeText("B", {"A", "B"})), "B");
    EXPECT_EQ(saved(*makeBool(false)), "0");

    // One record carries a value for four types, and the parameter's own type picks the field. The
    // parameters below hold other values than the record, so a double of 0 that yields "2.0" must
    // have read the record.
    ParameterPresetRecord record;
    record.doubleValue = 2.0;
    record.boolValue = true;
    record.intValue = 12;
    record.stringValue = "x";
    const struct {
        Factory make;
        const char* text;
    } cases[] = {
        {[] { return makeDouble(0); }, "2.0"},
        {[] { return makeBool(false); }, "1"},
        {[] { return makeInt(0); }, "12"},
        {[] { return makeText(""); }, "x"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_TRUE(c.make()->recordValueToString(record, text));
        EXPECT_EQ(text, c.text);
    }
}

// A value whose six decimals read back as another value is saved with the
// digits that give it back (texts from Python's repr); one they keep is
// saved as before. Both save forms, the value's and a preset record's.
TEST(ParameterValueText, SaveFormReadsBackAsTheValue) {
    // A null text means that the row checks just the way back. 1/3 shows why six decimals are not
    // enough: 0.333333 reads back as a different double, so sixteen digits are written, while 0.1
    // survives as "0.100000".
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {64.0 / 127.0, "0.5039370078740157"},   // "%f": 0.503937
        {1.0 / 3.0, "0.3333333333333333"},
        {-2.0 / 3.0, "-0.6666666666666666"},
        {0.004000000189989805, "0.004000000189989805"},  // a float's 0.004
        {0.1 + 0.2, "0.30000000000000004"},
        {0.25, "0.250000"},
        {0.1, "0.100000"},
        {123.456, "123.456000"},
        {2.0, "2.0"},
        {1e-7, "9.9999999999999995e-08"},  // "%.16e" reads back
        {1.2345678e-5, nullptr},  // only read back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ParameterPresetRecord record;
        record.doubleValue = c.value;
        std::string fromRecord;
        EXPECT_TRUE(makeDouble(0)->recordValueToString(record, fromRecord));
        const std::string text = saved(*makeDouble(c.value, -10.0, 10.0));
        EXPECT_EQ(fromRecord, text);
        if (c.text) {
            EXPECT_EQ(text, c.text);
        }
        double back = 0.0;
        EXPECT_TRUE(KStringToDouble(text.c_str(), back)) << text;
        // The comparison is exact, since a tolerance could accept 0.503937 for 64/127, the very
        // loss the longer form prevents.
        EXPECT_EQ(back, c.value) << text;
    }
}

// A refused number leaves the value as it was: "abc" and "12 " both keep a double at 1.0, the
// latter because of its trailing space. Integers are read more loosely: "42abc" gives 42, "abc"
// gives 0 and 99999999999 stops at 2147483647, without a log line.
TEST(ParameterSetText, ParsesEachTypeAndLogsWhatItRefuses) {
    const ChoiceList abc = {"A", "B", "C"};
    const struct {
        const char* what;
        Factory make;
        const char* text;
        const char* value;
        const char* error; // exact error line, or empty for none
    } cases[] = {
        {"decimal comma", [] { return makeDouble(0); }, "2,5", "2.500000", ""},
        {"unreadable number", [] { return makeDouble(1); }, "abc", "1.0", "Parameter::setValue.str KStringToDouble error"},
        {"trailing garbage", [] { return makeDouble(1); }, "12 ", "1.0", "Parameter::setValue.str KStringToDouble error"},
        {"free text", [] { return makeText("a"); }, "b c", "b c", ""},
        {"a choice", [&] { return makeText("A", abc); }, "C", "C", ""},
        {"not a choice", [&] { return makeText("A", abc); }, "Z", "A", "Parameter::setValue.str choice isn't there: Z"},
        {"bool true", [] { return makeBool(false); }, "true", "1", ""},
        {"bool 0", [] { return makeBool(true); }, "0", "0", ""},
        {"bool maybe", [] { return makeBool(true); }, "maybe", "1", ""},
        {"int leading digits", [] { return makeInt(0); }, "42abc", "42", ""},
        {"int without digits", [] { return makeInt(5); }, "abc", "0", ""},
        {"int too long", [] { return makeInt(5); }, "99999999999", "2147483647", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The parameter is built before the capture starts, so a message logged by a constructor,
        // such as the one about round behaviour, can't upset the check for an empty log.
        auto p = c.make();
        test::LogCapture log;
        p->setValue(std::string(c.text));
        EXPECT_EQ(saved(*p), c.value);
        if (*c.error)
            EXPECT_TRUE(log.containsError(c.error));
        else
            EXPECT_TRUE(log.entries().empty()) << log.messages().front();
    }
}

// setValueToBasic writes to the record field that fits the parameter's type. It returns true even
// for a number it can't read; the signs of refusal are the log line and the field left at 7.0.
TEST(ParameterSetText, ValueToBasicParsesIntoTheRecord) {
    test::LogCapture log;
    ParameterPresetRecord record;
    record.doubleValue = 7.0;
    EXPECT_TRUE(makeDouble(0)->setValueToBasic(record, "abc"));
    EXPECT_EQ(record.doubleValue, 7.0);
    EXPECT_TRUE(log.containsError("Parameter::setValueToBasic KStringToDouble error"));

    EXPECT_TRUE(makeDouble(0)->setValueToBasic(record, "0,5"));
    EXPECT_EQ(record.doubleValue, 0.5);
    EXPECT_TRUE(makeText("A", {"A"})->setValueToBasic(record, "Z")); // choices are not checked
    EXPECT_EQ(record.stringValue, "Z");
    EXPECT_TRUE(makeBool(false)->setValueToBasic(record, "true"));
    EXPECT_TRUE(record.boolValue);
    EXPECT_TRUE(makeInt(0)->setValueToBasic(record, "-3"));
    EXPECT_EQ(record.intValue, -3);
}

// With a minimum of 1, adding in bulk and adding one by one end on different maxima for the same
// three choices, 3 and 2, so the two can't be swapped for each other there.
TEST(ParameterChoices, ListOperationsKeepMaxOnTheLastIndex) {
    auto p = makeDouble(0.0, 1.0, 1.0);
    p->addChoices({"A", "B", "C"});
    EXPECT_EQ(p->getMax(), 3.0); // min + count - 1
    EXPECT_TRUE(p->hasChoices());

    auto q = makeDouble(0.0, 1.0, 1.0);
    EXPECT_TRUE(q->addChoice("A"));
    EXPECT_TRUE(q->addChoice("B"));
    EXPECT_TRUE(q->addChoice("C"));
    EXPECT_EQ(q->getMax(), 2.0); // count - 1, whatever min is

    EXPECT_TRUE(q->insertChoice("B", "X"));
    EXPECT_FALSE(q->insertChoice("Z", "Y"));
    EXPECT_EQ(q->getChoices(), (ChoiceList{"A", "X", "B", "C"}));
    EXPECT_EQ(q->getMax(), 3.0);

    q->renameChoiceAt("Q", 1);
    q->renameChoiceAt("nowhere", 9);
    EXPECT_EQ(q->getChoices(), (ChoiceList{"A", "Q", "B", "C"}));

    EXPECT_TRUE(q->removeChoice("B"));
    EXPECT_FALSE(q->removeChoice("B"));
    // Three choices are left, at 0 to 2, so index 3 is just past the end.
    EXPECT_FALSE(q->removeChoiceAt(3));
    EXPECT_TRUE(q->removeChoiceAt(0));
    EXPECT_EQ(q->getChoices(), (ChoiceList{"Q", "C"}));
    EXPECT_EQ(q->getMax(), 1.0);
    EXPECT_TRUE(q->removeChoiceAt(0));
    EXPECT_TRUE(q->removeChoiceAt(0));
    EXPECT_FALSE(q->hasChoices());
    EXPECT_EQ(q->getMax(), 0.0);
}

// hasChoices reports a flag of its own, not whether the list has entries, so code must not take
// one for the other.
TEST(ParameterChoices, EmptyAdditionsAndInsertionsLeaveTheFlag) {
    auto p = makeText("");
    EXPECT_TRUE(p->insertChoice("", "A"));
    EXPECT_FALSE(p->hasChoices());
    EXPECT_EQ(p->getChoices(), ChoiceList{"A"});

    auto q = makeText("A", {"A", "B"});
    // Adding an empty list lowers the flag and brings the maximum to 0, though the two stored
    // choices remain.
    q->addChoices({});
    EXPECT_FALSE(q->hasChoices());
    EXPECT_EQ(q->getChoices().size(), 2u);
    EXPECT_EQ(q->getMax(), 0.0);

    q->clearChoices();
    EXPECT_TRUE(q->getChoices().empty());
}

// A text value finds its index by name, so the "A" at index 2 can't be told from the first one and
// reading gives 0. Removal by name takes out one entry, the first match.
TEST(ParameterChoices, DuplicateNamesResolveToTheFirst) {
    auto p = makeText("A", {"A", "B", "A"});
    std::int32_t index = -1;
    p->getValue(index);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(p->removeChoice("A"));
    EXPECT_EQ(p->getChoices(), (ChoiceList{"B", "A"}));
}

TEST(ParameterChoices, StepsCurveSelectsChoicesOverTheIndexRange) {
    // Like the preset selector: range 0..0 until choices arrive.
    auto p = makeDouble(0.0, 0.0, 0.0, CurveSteps);
    // The four choices stretch the range to 0..3. The steps curve then gives a quarter of 0..1 to
    // a choice: 0.24 is still "A", 0.25 already "B". Position 1.0 stays on "D" instead of starting
    // a fifth step.
    p->addChoices({"A", "B", "C", "D"});
    EXPECT_EQ(p->getUserMax(), 3.0);
    const struct {
        double x;
        const char* choice;
    } cases[] = {{0.0, "A"}, {0.24, "A"}, {0.25, "B"}, {0.5, "C"}, {0.99, "D"}, {1.0, "D"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        double v = -1;
        ASSERT_TRUE(p->normalizedToValue(v, c.x));
        p->setValue(v);
        EXPECT_EQ(display(*p), c.choice);
    }
}

TEST(ParameterProperties, TextAndObjectMaps) {
    auto p = makeText("x");
    EXPECT_FALSE(p->hasProperty(ParameterProperty::IsFilename));
    std::string value = "kept";
    EXPECT_FALSE(p->getProperty(ParameterProperty::IsFilename, value));
    EXPECT_EQ(value, "kept");

    p->setProperty(ParameterProperty::IsFilename, "1");
    p->setProperty(ParameterProperty::IsDisabled, "1");
    p->setProperty(ParameterProperty::IsDisabled, "0");
    EXPECT_TRUE(p->getProperty(ParameterProperty::IsDisabled, value));
    EXPECT_EQ(value, "0");

    // Copying fills in the names that the map lacks and does not overwrite: "already" stays
    // although the parameter holds "1" for that property.
    PropertyMap map{{"isFilename", "already"}};
    p->copyPropertiesTo(map);
    EXPECT_EQ(map.at("isFilename"), "already");
    EXPECT_EQ(map.at("isDisabled"), "0");

    int data = 0;
    EXPECT_EQ(p->getObjectProperty(ParameterProperty::AudioDataProvider), nullptr);
    p->setObjectProperty(ParameterProperty::AudioDataProvider, &data);
    EXPECT_EQ(p->getObjectProperty(ParameterProperty::AudioDataProvider), &data);
    int other = 0;
    ObjectPropertyMap objects{{"AudioDataProvider", &other}};
    p->copyObjectPropertiesTo(objects);
    EXPECT_EQ(objects.at("AudioDataProvider"), &other);
}

// On the two gain curves the source shows 20 * log10(value): 2.0 gives +6.021 and 0.5 gives
// -6.021. Zero and negative values have no finite logarithm and show "-oo dB". 1.00005 is about
// 0.0004 dB, which rounds to zero and carries no plus sign. The others show the number, a space
// and the unit, and the space stays when no unit follows, as in "5 ".
TEST(ParameterSourceText, GainCurvesShowDecibelsOthersTheUnit) {
    test::RecordingSource source("UID_1");
    Parameter* gain = source.addDouble(1, "Gain", 1.0, 0.0, GainLimit12dB, 0.01, CurveCubeGain);
    Parameter* level = source.addDouble(2, "Level", 1.0, -60.0, 6.0, 0.1, CurveDecibel);
    Parameter* freq = source.addParameter(
        std::make_unique<Parameter>(&source, 3, "Freq", GuiSlider, true, 440.0, 20.0, 20000.0, 1.0, "Hz", 0));
    Parameter* plain = source.addInt(4, "Count", 5, 0, 10);

    const struct {
        Parameter* p;
        double value;
        const char* text;
    } cases[] = {
        {gain, 1.0, "0.000 dB"},     {gain, 2.0, "+6.021 dB"}, {gain, 0.0, "-oo dB"},
        {gain, 0.5, "-6.021 dB"},    {gain, -1.0, "-oo dB"},   {gain, 1.00005, "0.000 dB"},
        {level, 2.0, "+6.021 dB"},   {freq, 440.0, "440 Hz"},  {plain, 5.0, "5 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        c.p->setValue(c.value);
        std::string text;
        EXPECT_TRUE(source.getValueText(c.p, text));
        EXPECT_EQ(text, c.text);
    }
    std::string text = "kept";
    EXPECT_FALSE(source.getValueText(nullptr, text));
    EXPECT_EQ(text, "kept");
}

// Chooser and layout names are separate sets. The file selector has no layout name and gives "",
// which can't be turned back into a kind. A failed lookup leaves the caller's kind as it was.
TEST(ParameterGuiKinds, NamesForChooserAndLayout) {
    EXPECT_EQ(guiKindChooserName(GuiLabelLarge), "Label (Large)");
    EXPECT_EQ(guiKindChooserName(GuiMediaPoolShortcut), "MediaPool Shortcut");
    EXPECT_EQ(guiKindChooserName(20), "Unknown");
    EXPECT_EQ(guiKindChooserName(-1), "Unknown");
    EXPECT_EQ(guiKindLayoutName(GuiSliderNoTextBox), "slidernotext");
    EXPECT_EQ(guiKindLayoutName(GuiFileSelector), "");
    ParameterGuiKind kind = GuiNone;
    EXPECT_TRUE(guiKindFromLayoutName("gateled", kind));
    EXPECT_EQ(kind, GuiLEDGate);
    EXPECT_FALSE(guiKindFromLayoutName("", kind));
    EXPECT_FALSE(guiKindFromLayoutName("File Selector", kind));
    EXPECT_EQ(kind, GuiLEDGate);
}

} // namespace parameter_text_test
} // namespace kestro
