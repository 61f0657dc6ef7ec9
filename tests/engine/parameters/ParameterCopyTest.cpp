/*
 * Checks how a Parameter passes its state on: by value to another parameter, by definition,
 * through comparison, and through a ParameterPresetRecord. Copying a value goes through the
 * normalised position or the text, depending on the two types, while copying a definition with its
 * value reads the source's own number. Results are mostly compared as the text that saved() gives,
 * so one expectation checks both the stored value and its format. Each test builds its own
 * parameters; the locale and the render-thread mark are the process or thread state that one test
 * changes.
 */
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"

#include "platform/log/TraceLog.h"

#include "tests/engine/parameters/ParameterTestSupport.h"
#include "tests/fixtures/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kestro {
namespace parameter_copy_test {

using test::makeBool;
using test::makeDouble;
using test::makeInt;
using test::makeText;
using test::saved;

using Factory = std::function<std::unique_ptr<Parameter>()>;

// Numbers travel as a position from 0 to 1. The value 5 in 0 to 10 sits at 0.5, which gives 50 in
// 0 to 100, or 0.5 squared times 100 = 25 on a square curve. An int of 6 sits at 0.6, enough for a
// plain bool but not for a strict one, which turns true here only at the top. Position 0.55 over 0
// to 10 is 5.5 and rounds to 6. When either side is text, the text itself is copied.
TEST(ParameterCopyValue, CarriesTheNormalisedPositionAcrossTypesAndRanges) {
    const ChoiceList abc = {"A", "B", "C"};
    const struct {
        const char* what;
        // Factories rather than objects, so each row starts from fresh parameters that no other
        // row has changed.
        Factory from;
        Factory into;
        const char* value;
    } cases[] = {
        {"double into a wider double", [] { return makeDouble(5, 0, 10); }, [] { return makeDouble(0, 0, 100); }, "50.0"},
        {"double into a square curve", [] { return makeDouble(5, 0, 10); }, [] { return makeDouble(0, 0, 100, CurveSquare); }, "25.0"},
        {"true into three choices", [] { return makeBool(true); }, [&] { return makeText("A", abc); }, "C"},
        {"false into three choices", [] { return makeBool(false); }, [&] { return makeText("B", abc); }, "A"},
        {"half into four choices", [] { return makeDouble(0.5, 0, 1); }, [] { return makeText("A", {"A", "B", "C", "D"}); }, "C"},
        {"NaN into choices picks the last", [] { return makeDouble(std::nan(""), 0, 1); }, [&] { return makeText("A", abc); }, "C"},
        {"text into choices copies the text", [] { return makeText("B"); }, [&] { return makeText("A", abc); }, "B"},
        {"choice into free text", [&] { return makeText("B", abc); }, [] { return makeText("x"); }, "B"},
        {"double into free text", [] { return makeDouble(2.6); }, [] { return makeText("x"); }, "3"},
        {"int into bool", [] { return makeInt(6); }, [] { return makeBool(false); }, "1"},
        {"int into strict bool", [] { return makeInt(6); }, [] { return makeBool(false, true); }, "0"},
        {"top into strict bool", [] { return makeInt(10); }, [] { return makeBool(false, true); }, "1"},
        {"double into int rounds", [] { return makeDouble(0.55, 0, 1); }, [] { return makeInt(0); }, "6"},
        {"into an unknown curve keeps", [] { return makeDouble(5); }, [] { return makeDouble(1, 0, 10, static_cast<ParameterCurve>(9)); }, "1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An unknown curve cannot turn a position back into a value, so that row expects the
        // target's old value.
        auto from = c.from();
        auto into = c.into();
        into->copyValueFrom(from.get());
        EXPECT_EQ(saved(*into), c.value);
    }
}

// A number that reaches a text over a link is saved and sent as that text:
// a host's decimal comma made 0.25 "0,250000" there. A choice's name keeps
// its commas. Both the editor's copy and the render thread's.
TEST(ParameterCopyValue, NumberTextKeepsThePointInADecimalCommaLocale) {
    test::DecimalCommaLocale german;
    // The locale has to exist on the machine; without it the rows would pass without testing
    // anything.
    if (!german.set())
        GTEST_SKIP() << "no decimal-comma locale installed";
    const ChoiceList commas = {"a,b", "c,d", "e,f"};
    const struct {
        const char* what;
        Factory from;
        const char* text;
    } cases[] = {
        {"number with decimals", [] { return makeDouble(0.25, 0, 1, CurveLinear, 2); }, "0.250000"},
        {"whole number with decimals", [] { return makeDouble(-3, -10, 10, CurveLinear, 1); }, "-3.0"},
        {"number shown whole", [] { return makeDouble(2.6); }, "3"},
        {"choice of a number", [&] {
             // The value 1 picks the second of the three names, whose comma must survive as it
             // belongs to the name.
             auto p = makeDouble(1, 0, 2);
             p->addChoices(commas);
             return p;
         }, "c,d"},
        {"text", [] { return makeText("1,5"); }, "1,5"},
    };
    for (const bool render : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (render ? " on the render thread" : ""));
            auto from = c.from();
            auto into = makeText("old");
            // The mark selects the copy path under test. It is put back before the expectation, so
            // that only the copy runs as the render thread.
            const bool was = TraceLog::markRenderThread(render);
            into->copyValueFrom(from.get());
            TraceLog::markRenderThread(was);
            EXPECT_EQ(into->getStringValue(), c.text);
        }
    }
}

// Copying from itself or from null must return early enough to leave the value as it was.
TEST(ParameterCopyValue, SelfAndNoneChangeNothing) {
    auto p = makeDouble(3.0);
    p->copyValueFrom(p.get());
    p->copyValueFrom(nullptr);
    EXPECT_EQ(saved(*p), "3.0");
}

// The target starts with its own choices and property, so the test can tell replacing from
// merging: "old1", "old2" and IsDisabled must all be gone afterwards.
TEST(ParameterCopyDefinition, TakesRangesChoicesAndPropertiesButNotTheLook) {
    auto from = makeDouble(7.0, -5.0, 20.0, CurveSquare, 2, 0.5);
    from->setUserMin(0.0);
    from->setUserMax(10.0);
    from->setLockedForRandom(true);
    from->setMutationFactor(0.3);
    from->addChoice("X");
    from->setProperty(ParameterProperty::IsFilename, "1");

    auto into = makeDouble(1.0, 0.0, 1.0);
    into->setProperty(ParameterProperty::IsDisabled, "1");
    into->addChoices({"old1", "old2"});
    into->copyDefinitionFrom(from.get(), false);

    EXPECT_EQ(into->getMin(), -5.0);
    // Compared with the source's present maximum rather than with 20, because adding the choice
    // moved it.
    EXPECT_EQ(into->getMax(), from->getMax());
    EXPECT_EQ(into->getUserMin(), 0.0);
    EXPECT_EQ(into->getUserMax(), 0.0); // addChoice moved the source's max to 0
    EXPECT_TRUE(into->isLockedForRandom());
    EXPECT_EQ(into->getMutationFactor(), 0.3);
    EXPECT_EQ(into->getChoices(), ChoiceList{"X"});
    EXPECT_TRUE(into->hasChoices());
    EXPECT_TRUE(into->hasProperty(ParameterProperty::IsFilename));
    EXPECT_FALSE(into->hasProperty(ParameterProperty::IsDisabled));
    // Not part of the definition:
    EXPECT_EQ(into->getCurve(), CurveLinear);
    // The curve, the step and the default user range stay the target's own, so a later reset or
    // step still follows the target's settings.
    EXPECT_EQ(into->getStep(), 1.0);
    EXPECT_EQ(into->getDefaultUserMax(), 1.0);
    // The value stays at 1.0 although the copied user range now ends at 0: copying a definition
    // does not pull the value into the new range.
    EXPECT_EQ(saved(*into), "1.0");

    into->copyDefinitionFrom(from.get(), true);
    // With the flag set the source's number arrives as it is, 7.0, not rescaled through a
    // normalised position.
    EXPECT_EQ(saved(*into), "7.0");
}

// The same 2.6 is rounded, not cut, for text and int, and a bool takes it as true.
TEST(ParameterCopyDefinition, WithValueReadsInTheOwnType) {
    auto from = makeDouble(2.6);
    auto text = makeText("x");
    text->copyDefinitionFrom(from.get(), true);
    EXPECT_EQ(saved(*text), "3");
    auto flag = makeBool(false);
    flag->copyDefinitionFrom(from.get(), true);
    EXPECT_EQ(saved(*flag), "1");
    auto count = makeInt(0);
    count->copyDefinitionFrom(from.get(), true);
    EXPECT_EQ(saved(*count), "3");
}

TEST(ParameterSameValue, ComparesIdTypeAndValue) {
    auto a = makeDouble(2.0);
    auto b = makeDouble(2.0);
    EXPECT_TRUE(a->sameValue(b.get()));
    b->setValue(2.5);
    EXPECT_FALSE(a->sameValue(b.get()));
    b->setValue(std::nan(""));
    EXPECT_TRUE(a->sameValue(b.get())); // a NaN counts as equal

    EXPECT_FALSE(makeInt(1)->sameValue(makeBool(true).get())); // other id and type
    EXPECT_FALSE(a->sameValue(nullptr));

    // Only one of the two has a choice list, yet they are equal: for text the string decides.
    auto s = makeText("B");
    auto t = makeText("B", {"A", "B"});
    EXPECT_TRUE(s->sameValue(t.get()));
    // Type and value agree with the other side here, so the differing id 99 alone makes the answer
    // false.
    auto other = std::make_unique<Parameter>(nullptr, 99, "d", GuiSlider, true, 2.0, 0.0, 10.0, 1.0, "", 0);
    EXPECT_FALSE(makeDouble(2.0)->sameValue(other.get()));
}

// A record holds a user limit only when it differs from the default, and its flag says so. On
// loading, a cleared flag means going back to the default, not leaving the present limit alone.
TEST(ParameterPresetRecord, StoresTheUserRangeOnlyWhereItDiffers) {
    auto p = makeDouble(4.0, 0.0, 10.0);
    ParameterPresetRecord record;
    p->savePresetRecord(record, true);
    EXPECT_FALSE(record.hasUserMin);
    EXPECT_FALSE(record.hasUserMax);
    EXPECT_EQ(record.doubleValue, 4.0);
    EXPECT_EQ(record.mutationFactor, 0.1);

    p->setUserMax(8.0);
    p->setLockedForRandom(true);
    ParameterPresetRecord narrowed;
    // The second argument leaves the value out, so the record keeps its initial 0.0.
    p->savePresetRecord(narrowed, false);
    EXPECT_FALSE(narrowed.hasUserMin);
    EXPECT_TRUE(narrowed.hasUserMax);
    EXPECT_EQ(narrowed.userMax, 8.0);
    EXPECT_TRUE(narrowed.lockedForRandom);
    EXPECT_EQ(narrowed.doubleValue, 0.0); // without value

    // 9.0 lies above the user maximum of 8 and is still stored, as setting a value does not clamp
    // to the user range.
    p->setValue(9.0);
    p->loadPresetRecord(record, false); // default range back, value kept
    EXPECT_EQ(p->getUserMax(), 10.0);
    EXPECT_FALSE(p->isLockedForRandom());
    EXPECT_EQ(saved(*p), "9.0");
    // The record was saved without a value, but loading with one takes whatever the field holds,
    // so the 9.0 becomes 0.0.
    p->loadPresetRecord(narrowed, true);
    EXPECT_EQ(p->getUserMax(), 8.0);
    EXPECT_EQ(saved(*p), "0.0");
}

TEST(ParameterPresetRecord, SaveableFlagOnlyForMutableSaveable) {
    auto p = makeBool(true);
    p->setSaveable(false);
    ParameterPresetRecord record;
    // Set beforehand, so that a save which skips the field can be told from one that writes it:
    // the parameter's own flag is false.
    record.saveable = true;
    p->savePresetRecord(record, true);
    EXPECT_TRUE(record.saveable); // untouched
    EXPECT_TRUE(record.boolValue);
    // The saveable flag reaches the record only once this property is set.
    p->setProperty(ParameterProperty::IsMutableSaveable, "1");
    p->savePresetRecord(record, true);
    EXPECT_FALSE(record.saveable);

    p->setSaveable(true);
    p->loadPresetRecord(record, false);
    EXPECT_TRUE(p->isSaveable()); // loading never reads the flag
}

TEST(ParameterPresetRecord, ValuesOfEveryTypeRoundTrip) {
    const struct {
        const char* what;
        Factory make;
        std::function<void(Parameter&)> change;
        const char* value;
    } cases[] = {
        {"text", [] { return makeText("B", {"A", "B"}); }, [](Parameter& p) { p.setValue(std::string("A")); }, "B"},
        {"int", [] { return makeInt(4); }, [](Parameter& p) { p.setValue(std::int32_t(1)); }, "4"},
        {"bool", [] { return makeBool(true); }, [](Parameter& p) { p.setValue(false); }, "1"},
        {"double", [] { return makeDouble(0.25, 0, 1); }, [](Parameter& p) { p.setValue(0.75); }, "0.250000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = c.make();
        ParameterPresetRecord record;
        p->savePresetRecord(record, true);
        // Moves the value away between saving and loading; otherwise a load that did nothing would
        // pass.
        c.change(*p);
        p->loadPresetRecord(record, true);
        EXPECT_EQ(saved(*p), c.value);
    }
}

} // namespace parameter_copy_test
} // namespace kestro
