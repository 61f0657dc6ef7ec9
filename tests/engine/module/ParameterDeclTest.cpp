/*
 * Checks that the short parameter declarations build the same parameters as the long positional
 * constructors. One source is filled through declareParameter and a reference source by hand, and
 * the two are compared id by id through their getters. The other tests cover a second declaration
 * under a taken id and typed reading with a fallback.
 */
#include "engine/module/ParameterDecl.h"

#include "tests/fixtures/RecordingParameterSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestro {
namespace parameter_decl_test {

using test::RecordingSource;

// Every field a decl can set, read back through the parameter's getters.
void expectSameDefinition(const Parameter& made, const Parameter& positional) {
    EXPECT_EQ(made.getName(), positional.getName());
    EXPECT_EQ(made.getId(), positional.getId());
    EXPECT_EQ(made.getType(), positional.getType());
    EXPECT_EQ(made.getGuiKind(), positional.getGuiKind());
    EXPECT_EQ(made.isExported(), positional.isExported());
    EXPECT_EQ(made.getFlagB(), positional.getFlagB());
    EXPECT_EQ(made.getMin(), positional.getMin());
    EXPECT_EQ(made.getMax(), positional.getMax());
    EXPECT_EQ(made.getStep(), positional.getStep());
    EXPECT_EQ(made.getUserMin(), positional.getUserMin());
    EXPECT_EQ(made.getUserMax(), positional.getUserMax());
    EXPECT_EQ(made.getDefaultUserMin(), positional.getDefaultUserMin());
    EXPECT_EQ(made.getDefaultUserMax(), positional.getDefaultUserMax());
    EXPECT_EQ(made.getUnit(), positional.getUnit());
    EXPECT_EQ(made.getPrecision(), positional.getPrecision());
    EXPECT_EQ(made.getCurve(), positional.getCurve());
    EXPECT_EQ(made.getDefaultText(), positional.getDefaultText());
    EXPECT_EQ(made.getChoices(), positional.getChoices());
    std::string a, b;
    // The current value is compared in its text form, which also takes in how each parameter
    // formats it.
    made.getValueAsString(a);
    positional.getValueAsString(b);
    EXPECT_EQ(a, b);
}

TEST(ParameterDeclTest, EachSpecBuildsWhatThePositionalConstructorBuilds) {
    RecordingSource owner("owner");
    RecordingSource reference("reference");

    // Leaves out control, export, step and precision, so this pins their defaults: a slider,
    // exported, step 0.01 and 3 decimals.
    declareParameter(owner, 0, NumberDecl{.name = "Time", .value = 5.0, .min = 0.2, .max = 600.0, .unit = "ms"});
    reference.addParameter(
        std::make_unique<Parameter>(&reference, 0, "Time", GuiSlider, true, 5.0, 0.2, 600.0, 0.01, "ms", 3));

    // Sets nearly every field away from its default. The value is left out and must come out as
    // 0.0.
    declareParameter(owner, 1,
                     NumberDecl{.name = "Value", .min = -kFloatRange, .max = kFloatRange, .step = 0.5, .precision = 9,
                                .gui = GuiTextBox, .exported = false, .curve = CurveSquare, .defaultText = "zero",
                                .userRange = UserRange{-10.0, 20.0}, .flagB = true});
    auto value = std::make_unique<Parameter>(&reference, 1, "Value", GuiTextBox, false, 0.0, -kFloatRange,
                                             kFloatRange, 0.5, "", 9, CurveSquare, "zero");
    // The user range and flag B are not constructor arguments here, so the reference needs
    // setters. The default user range is set as well, because userRange in the declaration must
    // fill both the current and the default range.
    value->setUserMin(-10.0);
    value->setUserMax(20.0);
    value->setDefaultUserRange(-10.0, 20.0);
    value->setFlagB(true);
    reference.addParameter(std::move(value));

    constexpr const char* kChoices[] = {"One", "Two", "Three"};
    // The range follows from the number of choices: three give 0 to 2, with step 1 and no
    // decimals.
    declareParameter(owner, 2, ChoiceDecl{.name = "Pick", .choices = kChoices, .value = 1.0});
    auto pick = std::make_unique<Parameter>(&reference, 2, "Pick", GuiChoice, true, 1.0, 0.0, 2.0, 1.0, "", 0);
    pick->addChoices({"One", "Two", "Three"});
    reference.addParameter(std::move(pick));

    // The reference uses the integer constructor, which takes the value 4 straight after the name
    // and the range after the unit.
    declareParameter(owner, 3, IntDecl{.name = "Steps", .value = 4, .min = 1, .max = 8, .curve = CurveSteps});
    reference.addParameter(
        std::make_unique<Parameter>(&reference, 3, "Steps", 4, GuiSlider, true, "", 1, 8, CurveSteps));

    declareParameter(owner, 4, FlagDecl{.name = "On", .value = true, .exported = false});
    reference.addParameter(std::make_unique<Parameter>(&reference, 4, "On", true, GuiCheckbox, false));

    for (std::int32_t id = 0; id <= 4; ++id) {
        SCOPED_TRACE(id);
        // Stops before the dereference below if a declaration was refused.
        ASSERT_NE(owner.getParameter(id), nullptr);
        expectSameDefinition(*owner.getParameter(id), *reference.getParameter(id));
    }
}

TEST(ParameterDeclTest, ATakenIdIsRefusedAndTheFirstParameterStays) {
    RecordingSource owner("owner");
    // The first declaration must succeed, otherwise the refusal that follows would prove nothing
    // about taken ids.
    ASSERT_NE(declareParameter(owner, 0, FlagDecl{.name = "First"}), nullptr);
    // A refused declaration returns null, so a caller that uses the result has to check it.
    EXPECT_EQ(declareParameter(owner, 0, IntDecl{.name = "Second"}), nullptr);
    EXPECT_EQ(owner.getParameter(0)->getName(), "First");
}

TEST(ParameterDeclTest, ParameterValueReadsInTheAskedTypeOrGivesTheFallback) {
    RecordingSource owner("owner");
    declareParameter(owner, 0, NumberDecl{.name = "Level", .value = 2.75, .max = 10.0});
    declareParameter(owner, 1, FlagDecl{.name = "On", .value = true});
    EXPECT_EQ(parameterValue<double>(owner, 0), 2.75);
    // Expects the conversion that Parameter itself uses rather than a fixed number, so both stay
    // in agreement on how 2.75 becomes an integer.
    EXPECT_EQ(parameterValue<std::int32_t>(owner, 0), Parameter::toInteger(2.75));
    EXPECT_TRUE(parameterValue<bool>(owner, 1));
    // Id 7 is not declared, so the given fallback -1.5 comes back. Without one, the integer read
    // below gives 0.
    EXPECT_EQ(parameterValue(owner, 7, -1.5), -1.5);
    EXPECT_EQ(parameterValue<std::int32_t>(owner, 7), 0);
}

} // namespace parameter_decl_test
} // namespace kestro
