/*
 * Checks the placeholder that stands where a module's type is missing: it must keep what was
 * loaded for that module and stay harmless in the signal graph. The tests start with a bare
 * object, then attach it to a context, then feed it saved values by parameter id, which creates
 * parameters on demand. The longest one takes the load sequence through to prepareSave() and reads
 * everything back. The last one cables the placeholder between two working modules and pulls a
 * block through it.
 */
#include "engine/module/UnknownVorbel.h"

#include "tests/engine/module/VorbelTestSupport.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace unknown_vorbel_test {

using test::FakeVorbelContext;

TEST(UnknownVorbelTest, StandsInUnderTheMissingType) {
    UnknownVorbel module("com.example.Missing");
    EXPECT_EQ(module.getTypeId(), "com.kestro.UnknownVorbel");
    EXPECT_EQ(module.getMissingType(), "com.example.Missing");
    EXPECT_EQ(module.getTypeName(), "com.example.Missing");
    EXPECT_EQ(module.getName(), "com.example.Missing");
    EXPECT_FALSE(module.isActive());
    EXPECT_EQ(module.getGuiState(), 2);
    EXPECT_EQ(module.getCapabilities(), 120);
    EXPECT_FALSE(module.hasCapabilities(CapMIDIControl));
    EXPECT_EQ(module.getPortCounts(), UnknownVorbel::PortCounts{});

    ParameterList exported;
    module.getExportedParameters(exported);
    std::vector<std::int32_t> ids;
    for (const Parameter* p : exported)
        ids.push_back(p->getId());
    // Vector equality compares order as well as content, so a reordered export list fails here
    // too.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{ParamOpenUI, ParamPresetNumber, ParamMutate, ParamRandomize, ParamMode}));
}

TEST(UnknownVorbelTest, InitOnlyAttaches) {
    FakeVorbelContext context;
    UnknownVorbel module("com.example.Missing");
    // Only the parameter's value changes here, with no parameterChanged() call. The check of
    // usesFades() after init expects true, so init must not take this value over.
    module.getParameter(ParamUseFades)->setValue(false);
    EXPECT_TRUE(module.init(&context, context.getDSPInfo()));
    EXPECT_EQ(module.getContext(), &context);
    EXPECT_EQ(module.getDSPInfo(), context.getDSPInfo());
    EXPECT_TRUE(module.getChannels(DirectionInput).empty());
    EXPECT_TRUE(module.usesFades());
}

TEST(UnknownVorbelTest, EverySavedValueFindsATextParameter) {
    UnknownVorbel module("com.example.Missing");
    // No parameter 12 exists yet: setting a value by id creates it, and the text is stored as
    // given.
    EXPECT_TRUE(module.setParameter(12, std::string("0.5")));
    Parameter* made = module.getParameter(12);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getName(), "Parameter 12");
    EXPECT_EQ(made->getType(), TypeString);
    EXPECT_EQ(made->getGuiKind(), GuiNone);
    EXPECT_TRUE(made->isExported());
    EXPECT_EQ(made->getUnit(), "");
    EXPECT_EQ(made->getStringValue(), "0.5");

    EXPECT_TRUE(module.setParameter(12, std::string("0.75")));
    // Comparing pointers shows that the second write reused the parameter. createParameter() on an
    // id already present likewise returns the existing object, so pointers held elsewhere stay
    // good.
    EXPECT_EQ(module.getParameter(12), made);
    EXPECT_EQ(made->getStringValue(), "0.75");
    EXPECT_EQ(module.createParameter(12), made);

    // Negative ids are accepted as well, and a parameter created without a value starts as the
    // text "0.0".
    Parameter* linked = module.createParameter(-40);
    EXPECT_EQ(linked->getName(), "Parameter -40");
    EXPECT_EQ(linked->getStringValue(), "0.0");

    // ParamMode is there from construction, so it keeps its own type and the text "2" is converted
    // to the integer 2.
    EXPECT_TRUE(module.setParameter(ParamMode, std::string("2")));
    EXPECT_EQ(test::integerOf(module.getParameter(ParamMode)), 2);
}

// What the layout reader gives the placeholder is what the writer finds.
TEST(UnknownVorbelTest, KeepsWhatItLoadedForWritingBack) {
    FakeVorbelContext context;
    UnknownVorbel module("com.example.Synth");
    ASSERT_TRUE(module.init(&context, context.getDSPInfo()));
    module.setUID("UID_1234");
    module.applyName("Lead Synth");
    module.setGeometry(Geometry{10, 20, 80, 40}, 0);
    module.setWindowGeometry(Geometry{100, 200, 300, 400});
    const UnknownVorbel::PortCounts counts{.sampleIn = 2, .sampleOut = 1, .midiIn = 1, .frequencyOut = 1,
                                           .discreteIn = 1, .discreteOut = 3};
    // The counts must be set before createChannels(), which builds the channels from them.
    module.setPortCounts(counts);
    EXPECT_TRUE(module.createChannels());
    // The texts must come back character for character: "abc" is no number at all, and "-1.25e-07"
    // could change its spelling if it were parsed and formatted again.
    const std::vector<std::pair<std::int32_t, std::string>> saved = {
        {0, "0.5"}, {7, "abc"}, {300, "-1.25e-07"}};
    for (const auto& [id, text] : saved)
        module.setParameter(id, text);
    module.setAttribute("CustomBodyColour", "0;0;1;1");
    module.setAttribute("state", "opaque blob");
    module.addPreset(true, false);
    module.renamePreset(0, "Saved preset");
    module.setPrivateText("MIDIFeedback", "UID_1,UID_2");
    module.finishLoad();

    // Pressing the buttons changes none of the placeholder's values.
    for (std::int32_t button : {ParamRandomize, ParamMutate}) {
        Parameter* p = module.getParameter(button);
        module.setParameter(p, true);
        module.fireParameterUpdate(p, true);
    }
    module.prepareSave();

    EXPECT_EQ(module.getMissingType(), "com.example.Synth");
    EXPECT_EQ(module.getUID(), "UID_1234");
    EXPECT_EQ(module.getName(), "Lead Synth");
    EXPECT_EQ(module.getGeometries(), std::vector<Geometry>{Geometry(10, 20, 80, 40)});
    EXPECT_EQ(module.getWindowGeometry(), (Geometry{100, 200, 300, 400}));
    EXPECT_EQ(module.getPortCounts(), counts);
    // Inputs are 2 sample + 1 MIDI = 3, or 4 with the discrete one; outputs are 1 sample + 1
    // frequency = 2, or 5 with the three discrete ones. The stored counts above keep the discrete
    // ports even in a build that makes no channels for them.
    EXPECT_EQ(module.getChannels(DirectionInput).size(), VORBEL_HAS_DISCRETE ? 4u : 3u);
    EXPECT_EQ(module.getChannels(DirectionOutput).size(), VORBEL_HAS_DISCRETE ? 5u : 2u);
    for (const auto& [id, text] : saved) {
        std::string written;
        ASSERT_TRUE(module.getParameter(id)->getValueAsString(written));
        EXPECT_EQ(written, text) << id;
    }
    EXPECT_EQ(module.getAttributeNames(), (std::vector<std::string>{"CustomBodyColour", "state"}));
    EXPECT_EQ(module.getAttribute("CustomBodyColour"), "0;0;1;1");
    EXPECT_EQ(module.getAttribute("state"), "opaque blob");
    ASSERT_EQ(module.getPresets().size(), 1u);
    EXPECT_EQ(module.getPresets()[0]->name, "Saved preset");
    std::string feedback;
    EXPECT_TRUE(module.getPrivateText("MIDIFeedback", feedback));
    EXPECT_EQ(feedback, "UID_1,UID_2");
    EXPECT_FALSE(module.getPrivateText("other", feedback));
    // Private text is held apart from the attributes, so its key must not show up among them.
    EXPECT_FALSE(module.hasAttribute("MIDIFeedback"));
}

TEST(UnknownVorbelTest, CablesStayAndCarrySilence) {
    FakeVorbelContext context;
    auto placeholder = std::make_unique<UnknownVorbel>("com.example.Source");
    test::RampSource ramp(5.0);
    test::GainModule gain(2.0);
    ASSERT_TRUE(placeholder->init(&context, context.getDSPInfo()));
    ASSERT_TRUE(ramp.init(&context, context.getDSPInfo()));
    ASSERT_TRUE(gain.init(&context, context.getDSPInfo()));
    placeholder->setPortCounts({.sampleIn = 1, .sampleOut = 1});
    ASSERT_TRUE(placeholder->createChannels());
    // The ramp feeds the placeholder so that input leaking through to its output would reach the
    // gain.
    test::linkModules(ramp, 0, *placeholder, 0);
    test::linkModules(*placeholder, 0, gain, 0);

    const Sample* out = test::pullSampleBlock(gain, 0, 0);
    ASSERT_NE(out, nullptr);
    for (std::int32_t i = 0; i < context.getDSPInfo()->bufferSize; ++i)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(gain.getConnections().size(), 1u);
    // The placeholder has a cable on each side yet reports one connection: a module lists only the
    // cables coming into it.
    EXPECT_EQ(placeholder->getConnections().size(), 1u);

    // The gain outlives the placeholder here, so its cable has to go before the placeholder is
    // destroyed.
    test::unlinkModules(*placeholder, 0, gain, 0);
    placeholder.reset();
}

} // namespace unknown_vorbel_test
} // namespace kestro
