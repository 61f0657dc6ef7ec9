/*
 * Checks what a parameter holds after construction and how its value crosses types, both when it
 * is read as another type and when it is written from one. Rows in the read and write tables build
 * a fresh parameter, act on it, and compare the values read or the save form. Rounding is a
 * setting shared by the whole Parameter class and settled by the first constructor after a reset,
 * so a test that changes it uses the guard object, which restores rounding for the tests that
 * follow.
 */
#include "engine/parameters/Parameter.h"

#include "tests/engine/parameters/ParameterTestSupport.h"
#include "tests/fixtures/DecimalCommaLocale.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/RecordingParameterSource.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

namespace kestro {
namespace parameter_value_test {

using test::makeBool;
using test::makeDouble;
using test::makeInt;
using test::makeText;
using test::saved;

using Factory = std::function<std::unique_ptr<Parameter>()>;

TEST(ParameterConstruction, EachConstructorSetsItsDefaults) {
    // A text parameter starts out locked for random changes with a mutation factor of 0, while the
    // double below starts unlocked with a default factor of 0.1.
    Parameter text(nullptr, 1, "File", "a.wav", GuiTextBox, false, "", CurveLinear);
    EXPECT_EQ(text.getType(), TypeString);
    EXPECT_EQ(text.getDefaultText(), "a.wav");
    EXPECT_TRUE(text.isLockedForRandom());
    EXPECT_EQ(text.getMutationFactor(), 0.0);
    EXPECT_FALSE(text.isExported());
    EXPECT_FALSE(text.getFlagB());
    EXPECT_TRUE(text.isEditable());
    EXPECT_TRUE(text.isSaveable());

    // The precision of 3 shapes the display format, "%.3f", but not the default text, which is the
    // starting value with six decimals. The user range starts out with the same maximum as the
    // full range.
    Parameter gain(nullptr, 2, "Gain", GuiKnob, true, 0.5, 0.0, GainLimit12dB, 0.01, "dB", 3, CurveCubeGain);
    EXPECT_EQ(gain.getType(), TypeDouble);
    EXPECT_STREQ(gain.getFormat(), "%.3f");
    EXPECT_EQ(gain.getDefaultText(), "0.500000");
    EXPECT_EQ(gain.getUserMax(), GainLimit12dB);
    EXPECT_EQ(gain.getDefaultUserMax(), GainLimit12dB);
    EXPECT_EQ(gain.getDefaultMutationFactor(), 0.1);
    EXPECT_FALSE(gain.isLockedForRandom());
    EXPECT_TRUE(gain.getFlagB());

    // A default text passed in wins over one made from the value: "two" stays, not "2.0".
    Parameter given(nullptr, 3, "Rate", GuiSlider, true, 2.0, 0.0, 4.0, 1.0, "", 0, CurveLinear, "two");
    EXPECT_EQ(given.getDefaultText(), "two");

    Parameter count(nullptr, 4, "Voices", 8, GuiSlider, true, "", 1, 32);
    EXPECT_EQ(count.getType(), TypeInt);
    EXPECT_EQ(count.getStep(), 1.0);
    EXPECT_EQ(count.getDefaultText(), "8");
    EXPECT_EQ(count.getUserMin(), 1.0);

    Parameter on(nullptr, 5, "On", true, GuiCheckbox, true);
    EXPECT_EQ(on.getType(), TypeBool);
    EXPECT_EQ(on.getDefaultText(), "1");
    EXPECT_EQ(on.getMax(), 1.0);
    EXPECT_EQ(on.getUserMax(), 1.0);
}

// The parameter gets its owner module from the owner's asModule(). The address of marker serves as
// that pointer, so it may be compared but not used; a plain source yields null.
TEST(ParameterConstruction, OwnerModuleIsTheOwnerSeenAsAModule) {
    struct ModuleLike : test::RecordingSource {
        using RecordingSource::RecordingSource;
        // Never dereferenced: only carried to the parameter.
        Vorbel* asModule() override { return reinterpret_cast<Vorbel*>(&marker); }
        int marker = 0;
    } module("UID_1");
    test::RecordingSource plain("UID_2");
    EXPECT_EQ(module.addBool(1, "b", false)->getOwnerModule(), reinterpret_cast<Vorbel*>(&module.marker));
    Parameter* p = plain.addBool(1, "b", false);
    EXPECT_EQ(p->getOwner(), &plain);
    EXPECT_EQ(p->getOwnerModule(), nullptr);
}

// The first constructor after a reset reads the setting and logs it; the second finds it settled,
// hence one log line for two parameters. The capture has to be in place before them.
TEST(ParameterConstruction, RoundBehaviourIsReadOnceFromTheConfiguration) {
    test::LogCapture log;
    Parameter::resetRoundBehaviour();
    makeBool(false);
    makeBool(false);
    EXPECT_TRUE(Parameter::useRoundBehavior());
    EXPECT_EQ(log.count("Parameter round behaviour enabled"), 1u);
    {
        test::TruncatingBehaviour truncating;
        EXPECT_FALSE(Parameter::useRoundBehavior());
    }
    EXPECT_TRUE(Parameter::useRoundBehavior());
}

struct ReadCase {
    const char* what;
    Factory make;
    std::int32_t asInt;   // -99: left untouched
    double asDouble;      // -99: left untouched
    bool asBool;
};

// Text reads differently by target type: "7 apples" gives the int 7 but no double. With choices, a
// text reads as its index, so "B" is 1, and one that matches none leaves the numbers alone while
// still reading as true. A double ties to even, -2.5 to -2, and 1e12 stops at INT32_MAX.
TEST(ParameterGetValue, ReadsEveryTypeAsEveryOther) {
    const ReadCase cases[] = {
        {"double rounds to nearest", [] { return makeDouble(2.6); }, 3, 2.6, true},
        {"double ties to even", [] { return makeDouble(-2.5); }, -2, -2.5, false},
        {"double below half is false", [] { return makeDouble(0.4); }, 0, 0.4, false},
        {"double beyond int saturates", [] { return makeDouble(1e12); }, INT32_MAX, 1e12, true},
        {"text leading integer", [] { return makeText("7 apples"); }, 7, -99, true},
        {"text decimal comma", [] { return makeText("2,5"); }, 2, 2.5, true},
        {"text false", [] { return makeText("false"); }, 0, -99, false},
        {"text zero", [] { return makeText("0"); }, 0, 0.0, false},
        {"text choice index", [] { return makeText("B", {"A", "B", "C"}); }, 1, 1.0, true},
        {"text matching no choice", [] { return makeText("Z", {"A", "B"}); }, -99, -99, true},
        {"bool true", [] { return makeBool(true); }, 1, 1.0, true},
        {"int", [] { return makeInt(5); }, 5, 5.0, true},
        {"int zero", [] { return makeInt(0); }, 0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = c.make();
        std::int32_t i = -99;
        double d = -99;
        float f = -99;
        // Starts as the opposite of the expected answer, so a getter that wrote nothing would fail
        // the check.
        bool b = !c.asBool;
        // The getters return true even where they leave the number alone, so their result can't be
        // used to detect unreadable text.
        EXPECT_TRUE(p->getValue(i));
        EXPECT_TRUE(p->getValue(d));
        EXPECT_TRUE(p->getValue(f));
        EXPECT_TRUE(p->getValue(b));
        EXPECT_EQ(i, c.asInt);
        EXPECT_DOUBLE_EQ(d, c.asDouble);
        EXPECT_FLOAT_EQ(f, static_cast<float>(c.asDouble));
        EXPECT_EQ(b, c.asBool);
    }
}

// The log line is the one sign of the unreadable text: the call still returns true and the
// caller's 4.0 stays.
TEST(ParameterGetValue, UnreadableTextLogsTheParameterAndText) {
    test::LogCapture log;
    Parameter p(nullptr, 12, "s", "abc", GuiTextBox, true);
    double d = 4.0;
    EXPECT_TRUE(p.getValue(d));
    EXPECT_EQ(d, 4.0);
    EXPECT_TRUE(log.containsError("Parameter(12)::getValue KStringToDouble error:abc"));
}

// Truncation goes towards zero for both signs: -2.6 becomes -2, not -3.
TEST(ParameterGetValue, TruncatesWithoutRoundBehaviour) {
    test::TruncatingBehaviour truncating;
    std::int32_t i = 0;
    makeDouble(2.6)->getValue(i);
    EXPECT_EQ(i, 2);
    makeDouble(-2.6)->getValue(i);
    EXPECT_EQ(i, -2);
}

// A row's set function picks the setValue overload by the type of its argument, which matters
// because float and double have different strict limits.
struct WriteCase {
    const char* what;
    Factory make;
    std::function<void(Parameter&)> set;
    const char* expected; // save form afterwards
};

// An index that doesn't exist leaves the choice as it was: 3 with three choices, or -0.6, which
// rounds to -1; so does NaN. A bool doesn't act as an index: true selects the first choice and
// false the last. Into a bool, a number must exceed 0.5; under strict it must come close to 1,
// where the double 0.99995 passes and the float 0.9999 does not. Values outside the range are
// stored as given.
TEST(ParameterSetValue, WritesEveryTypeFromEveryOther) {
    const ChoiceList abc = {"A", "B", "C"};
    const WriteCase cases[] = {
        // from int
        {"int into double", [] { return makeDouble(0); }, [](Parameter& p) { p.setValue(std::int32_t(3)); }, "3.0"},
        {"int into choice", [&] { return makeText("A", abc); }, [](Parameter& p) { p.setValue(std::int32_t(2)); }, "C"},
        {"int past the choices", [&] { return makeText("A", abc); }, [](Parameter& p) { p.setValue(std::int32_t(3)); }, "A"},
        {"negative int into choice", [&] { return makeText("B", abc); }, [](Parameter& p) { p.setValue(std::int32_t(-1)); }, "B"},
        {"int into text", [] { return makeText("x"); }, [](Parameter& p) { p.setValue(std::int32_t(-4)); }, "-4"},
        {"int into bool", [] { return makeBool(false); }, [](Parameter& p) { p.setValue(std::int32_t(2)); }, "1"},
        // from double
        {"double into int rounds", [] { return makeInt(0); }, [](Parameter& p) { p.setValue(4.5); }, "4"},
        {"double into choice rounds", [&] { return makeText("A", abc); }, [](Parameter& p) { p.setValue(1.6); }, "C"},
        {"negative double into choice", [&] { return makeText("B", abc); }, [](Parameter& p) { p.setValue(-0.6); }, "B"},
        {"NaN into choice", [&] { return makeText("B", abc); }, [](Parameter& p) { p.setValue(std::nan("")); }, "B"},
        {"double into text", [] { return makeText("x"); }, [](Parameter& p) { p.setValue(0.25); }, "0.250000"},
        {"double into int saturates", [] { return makeInt(0); }, [](Parameter& p) { p.setValue(-1e20); }, "-2147483648"},
        {"float into double", [] { return makeDouble(0); }, [](Parameter& p) { p.setValue(0.5f); }, "0.500000"},
        // from bool
        {"true into choice is the first", [] { return makeText("Off", {"On", "Off"}); }, [](Parameter& p) { p.setValue(true); }, "On"},
        {"false into choice is the last", [] { return makeText("On", {"On", "Off"}); }, [](Parameter& p) { p.setValue(false); }, "Off"},
        {"bool into text", [] { return makeText("x"); }, [](Parameter& p) { p.setValue(true); }, "1"},
        {"bool into double", [] { return makeDouble(5); }, [](Parameter& p) { p.setValue(false); }, "0.0"},
        {"bool into int", [] { return makeInt(5); }, [](Parameter& p) { p.setValue(true); }, "1"},
        // bool thresholds
        {"0.51 is true", [] { return makeBool(false); }, [](Parameter& p) { p.setValue(0.51); }, "1"},
        {"0.5 is false", [] { return makeBool(true); }, [](Parameter& p) { p.setValue(0.5); }, "0"},
        {"strict 0.9 is false", [] { return makeBool(false, true); }, [](Parameter& p) { p.setValue(0.9); }, "0"},
        {"strict 1.0 is true", [] { return makeBool(false, true); }, [](Parameter& p) { p.setValue(1.0); }, "1"},
        {"strict double 0.99995 is true", [] { return makeBool(false, true); }, [](Parameter& p) { p.setValue(0.99995); }, "1"},
        {"strict float 0.9999 is false", [] { return makeBool(false, true); }, [](Parameter& p) { p.setValue(0.9999f); }, "0"},
        {"strict float 1 is true", [] { return makeBool(false, true); }, [](Parameter& p) { p.setValue(1.0f); }, "1"},
        // no setter clamps
        {"double outside the range", [] { return makeDouble(0); }, [](Parameter& p) { p.setValue(25.0); }, "25.0"},
        {"int outside the range", [] { return makeInt(0); }, [](Parameter& p) { p.setValue(std::int32_t(-7)); }, "-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = c.make();
        c.set(*p);
        EXPECT_EQ(saved(*p), c.expected);
    }
}

// A number put into a text (over a link, OSC or a module) is saved and sent
// as that text; a host's decimal comma would make 0.25 "0,250000", which a
// list of comma-separated numbers reads as 0 and 250000.
TEST(ParameterSetValue, NumbersIntoTextKeepThePointInADecimalCommaLocale) {
    test::DecimalCommaLocale german;
    if (!german.set())
        GTEST_SKIP() << "no decimal-comma locale installed";
    // A float holds -1234.5 exactly, so no stray digits appear in that row. The step rows store
    // the value given, 0.75 and 1.5, since "x" has no number to step from.
    const struct {
        const char* what;
        std::function<void(Parameter&)> set;
        const char* expected;
    } cases[] = {
        {"double", [](Parameter& p) { p.setValue(0.25); }, "0.250000"},
        {"float", [](Parameter& p) { p.setValue(-1234.5f); }, "-1234.500000"},
        {"whole double", [](Parameter& p) { p.setValue(2.0); }, "2.0"},
        {"tiny double", [](Parameter& p) { p.setValue(1e-7); }, "9.9999999999999995e-08"},
        {"incremented", [](Parameter& p) { p.setIncrementedValue(1, 0.75); }, "0.750000"},
        {"decremented", [](Parameter& p) { p.setDecrementedValue(1, 1.5); }, "1.500000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = makeText("x");
        c.set(*p);
        EXPECT_EQ(saved(*p), c.expected);
    }
}

// The second argument is the value already reached and is what gets stored; the count tells how
// many steps led there: 1.0 plus 3 steps of 1.0 is 4.0, and one step down is 3.0.
TEST(ParameterSetValue, StepSettersStoreTheValueReached) {
    auto p = makeDouble(1.0);
    p->setIncrementedValue(3, 4.0);
    EXPECT_EQ(saved(*p), "4.0");
    p->setDecrementedValue(1, 3.0);
    EXPECT_EQ(saved(*p), "3.0");
}

} // namespace parameter_value_test
} // namespace kestro
