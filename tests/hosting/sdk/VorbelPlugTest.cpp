/*
 * Brings SDK fixture plug-ins up inside a VorbelPlug module and checks what passes in each
 * direction: descriptors that become parameters, notifications that go in, and host callbacks that
 * come out. A module is made from a bundle name and a type id, then initialised with a fake
 * context or by the harness, and only after that does it have the plug-in's own parameters. What
 * the plug-in saw is read from counters in the loaded library: stats[1] counts inits without an
 * answer pointer, stats[2] parameter notifications, with their ids in a ring from stats[4]. The
 * tests compare counter differences, because the counts may already be above zero.
 */
#include "hosting/sdk/VorbelPlug.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"
#include "hosting/vst2/VSTDLLCache.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/hosting/sdk/SDKFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro::vorbelplug_test {

using test::fixtureStats;
using test::makePlug;
using test::sdkLibrary;

// Every descriptor type becomes its parameter with the flags the interface
// gives it; a second descriptor of an id is dropped, an unknown type is
// logged and skipped, a list of no items is a choice without choices.
TEST(VorbelPlugTest, DescriptorsBecomeParameters) {
    // Capture has to start before the module comes up, since the unknown descriptor type is logged
    // while the parameters are being made.
    test::LogCapture log;
    auto m = makePlug("misc", "com.kestro.test.SDKParams");
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->isRunning());
    EXPECT_EQ(VorbelPlugAccess::guiState(*m), 0);
    EXPECT_TRUE(log.containsError("Vorbel SDK: unknown parameter type!!"));
    EXPECT_EQ(m->getParameter(6), nullptr);

    Parameter* level = m->getParameter(0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getName(), "Level");
    EXPECT_EQ(level->getType(), TypeDouble);
    EXPECT_EQ(level->getGuiKind(), GuiSlider);
    EXPECT_TRUE(level->isExported());
    EXPECT_FALSE(level->isSaveable());
    EXPECT_TRUE(level->getFlagB());
    EXPECT_EQ(level->getMin(), -1.0);
    EXPECT_EQ(level->getMax(), 2.0);
    // This is 0.01f widened to double: the step passes through a float, so comparing with the
    // double 0.01 would fail.
    EXPECT_EQ(level->getStep(), 0.009999999776482582);
    EXPECT_EQ(level->getUnit(), "dB");
    EXPECT_EQ(level->getPrecision(), 2);
    EXPECT_EQ(level->getCurve(), CurveCubeGain);

    Parameter* label = m->getParameter(1);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getStringValue(), "hello");
    EXPECT_FALSE(label->isExported());
    EXPECT_EQ(label->getGuiKind(), GuiTextBox);

    Parameter* on = m->getParameter(2);
    ASSERT_NE(on, nullptr);
    bool value = false;
    on->getValue(value);
    EXPECT_TRUE(value);
    EXPECT_TRUE(on->isStrict());
    EXPECT_EQ(on->getGuiKind(), GuiLED);

    Parameter* shape = m->getParameter(3);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->getChoices(), (ChoiceList{"Sine", "Square", "Saw"}));
    EXPECT_EQ(shape->getGuiKind(), GuiChoice);
    EXPECT_TRUE(shape->isExported());
    EXPECT_TRUE(shape->isSaveable());
    // Starting at -1 shows that getValue really wrote the index; 1 selects "Square", the second
    // choice.
    std::int32_t index = -1;
    shape->getValue(index);
    EXPECT_EQ(index, 1);

    Parameter* sample = m->getParameter(4);
    ASSERT_NE(sample, nullptr);
    // The leading spaces belong to the value and are compared exactly.
    EXPECT_EQ(sample->getStringValue(), "        None");
    EXPECT_TRUE(sample->hasProperty(ParameterProperty::IsFilename));
    EXPECT_TRUE(sample->hasProperty(ParameterProperty::IsMediaPoolAudio));

    // The duplicate of id 0 was a text parameter: the first one stayed.
    EXPECT_EQ(m->getParameter(0)->getType(), TypeDouble);
    Parameter* empty = m->getParameter(7);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->getChoices().empty());
    // An unknown control kind and curve fall back to none and linear.
    EXPECT_EQ(m->getParameter(8)->getGuiKind(), GuiNone);
    EXPECT_EQ(m->getParameter(8)->getCurve(), CurveLinear);
    std::int32_t columns = 0;
    m->getParameter(ParamNumColumns)->getValue(columns);
    EXPECT_EQ(columns, 2);
}

// plugParameterChanged for every own id ascending at the end of creation,
// then for each change of an own parameter, never for a built-in one.
TEST(VorbelPlugTest, ThePluginHearsOfItsOwnParameters) {
    test::FakeVorbelContext context(64, 48000);
    auto m = makePlug("misc", "com.kestro.test.SDKParams");
    // The first lookup may give null, and counting then starts from 0. The pointer is fetched
    // again after init, when it has to be there.
    std::int64_t* stats = nullptr;
    std::int64_t before = 0;
    if ((stats = fixtureStats(sdkLibrary("misc"))))
        before = stats[2];
    ASSERT_TRUE(m->init(&context, context.getDSPInfo()));
    stats = fixtureStats(sdkLibrary("misc"));
    ASSERT_NE(stats, nullptr);
    const std::int64_t told = stats[2] - before;
    // Only a lower bound, because creation may notify more often than the final round of seven;
    // the order check below looks at the last seven alone.
    ASSERT_GE(told, 7);
    const std::int64_t order[] = {0, 1, 2, 3, 4, 7, 8};
    // The ids lie in a ring of 16 slots behind four leading counters. With stats[2] at 20 the last
    // seven are notifications 13 to 19, found at stats[17] to stats[19] and then, after the wrap,
    // at stats[4] to stats[7].
    for (std::int64_t i = 0; i < 7; ++i)
        EXPECT_EQ(stats[4 + (stats[2] - 7 + i) % 16], order[i]) << i;
    const std::int64_t afterInit = stats[2];
    // Neither setting the built-in mode nor announcing its change may move the counter.
    m->setParameter(m->getParameter(ParamMode), static_cast<std::int32_t>(ModeMute));
    m->parameterChanged(ParamMode, m->getParameter(ParamMode));
    EXPECT_EQ(stats[2], afterInit);
    m->parameterChanged(3, m->getParameter(3));
    EXPECT_EQ(stats[2], afterInit + 1);
    // ParamAllChanged comes with a null parameter and is spread over the seven own ids, so the
    // total is one single change plus seven.
    m->parameterChanged(ParamAllChanged, nullptr);
    EXPECT_EQ(stats[2], afterInit + 1 + 7);
}

TEST(VorbelPlugTest, APluginWithoutParametersHasNoWindow) {
    auto m = makePlug("sync", "com.kestro.test.SDKFollower");
    test::ModuleHarness harness(*m, 64, 48000);
    EXPECT_EQ(VorbelPlugAccess::guiState(*m), 2);
    EXPECT_EQ(VorbelPlugAccess::count(*m, PortKind::Sample, DirectionOutput), 2u);
}

// Without its bundle, its entry points or an instance, a module has no
// ports and only its built-in parameters; a refused plugInit keeps the
// instance and its ports, but nothing but DSP changes reaches it.
TEST(VorbelPlugTest, CreationsThatFail) {
    // The instance flag also decides the expected ports: one output channel when the instance is
    // kept, none otherwise. An empty error means that nothing may be logged at error level, not
    // that the text is ignored.
    struct Case {
        const char* name;
        std::string bundle;
        std::string typeId;
        bool instance;
        std::string error;
    };
    // 4294967295 is the largest 32-bit unsigned value, far above the limit of 4096, so the count
    // has to be rejected before ports are made from it.
    const Case cases[] = {
        {"missing bundle", "nowhere", "com.kestro.test.SDKGain", false, ""},
        {"no newInstance", "failindex", "com.kestro.test.Fail0", false, ""},
        {"newInstance gives null", "misc", "com.kestro.test.SDKNoInstance", false,
         "newInstance failed for com.kestro.test.SDKNoInstance"},
        {"absurd port count", "liar", "com.kestro.test.LiarPorts", false,
         "plugin com.kestro.test.LiarPorts declares 4294967295 audio outputs, more than 4096: refused"},
        {"plugInit refused", "misc", "com.kestro.test.SDKRefuses", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        test::FakeVorbelContext context(64, 48000);
        {
            // The module lives in an inner block so that it is destroyed before the library cache
            // is counted, while the context declared outside still exists.
            auto m = makePlug(c.bundle, c.typeId);
            EXPECT_FALSE(m->init(&context, context.getDSPInfo()));
            EXPECT_FALSE(m->isRunning());
            EXPECT_EQ(m->hasInstance(), c.instance);
            EXPECT_EQ(m->getChannels(DirectionOutput).size(), c.instance ? 1u : 0u);
            EXPECT_NE(m->getParameter(ParamMode), nullptr);
            if (!c.error.empty()) {
                EXPECT_TRUE(log.containsError(c.error));
            } else {
                for (const auto& entry : log.entries())
                    EXPECT_NE(entry.level, LogLevel::Error) << entry.message;
            }
            if (c.instance) {
                // The counters are taken from "misc" by name because the one case that keeps its
                // instance uses that bundle. A new case with an instance in another bundle would
                // need its own library here.
                std::int64_t* stats = fixtureStats(sdkLibrary("misc"));
                const std::int64_t reached = stats[0];
                const std::int64_t nullInits = stats[1];
                // None of these five calls may reach the refused plug-in, so stats[0] has to stay
                // as it was read above.
                m->start();
                m->process();
                m->parameterChanged(ParamAllChanged, nullptr);
                m->idle();
                m->preSave();
                // The context is replaced first so that resetDSPInfo passes on the new block size.
                // This adds one to the null inits in stats[1] but nothing to stats[0].
                context.replaceDSPInfo(128, 48000);
                m->resetDSPInfo(context.getDSPInfo());
                EXPECT_EQ(stats[0], reached);
                EXPECT_EQ(stats[1], nullInits + 1);
            }
            m->setContext(nullptr);
        }
        // The bundle reference is given back exactly once.
        EXPECT_EQ(VSTDLLCache::instance().count(test::sdkBundle(c.bundle) + "/Contents/x86_64-linux/" + c.bundle + ".so"),
                  0);
    }
}

TEST(VorbelPlugTest, HostCallbacksReadAndSetTheModulesParameters) {
    auto m = makePlug("misc", "com.kestro.test.SDKParams");
    test::ModuleHarness harness(*m, 64, 48000);
    // The callback entry is static and finds its module through the host structure, so the test
    // can call it just as a plug-in would.
    PlugHost host{&VorbelPlug::hostCallbackEntry, m.get()};
    double number = 0.0;
    VorbelPlug::hostCallbackEntry(&host, hostGetParameterValue, 0, &number);
    EXPECT_EQ(number, 0.5);
    // 1.25 lies inside Level's range of -1 to 2 and differs from the 0.5 read before, so the set
    // is visible.
    double set = 1.25;
    VorbelPlug::hostCallbackEntry(&host, hostSetParameterValue, 0, &set);
    m->getParameter(0)->getValue(number);
    EXPECT_EQ(number, 1.25);
    // Index 2 is the third of Sine, Square and Saw, which is why the text read back below is
    // "Saw".
    std::int32_t two = 2;
    VorbelPlug::hostCallbackEntry(&host, hostSetParameterInt, 3, &two);
    std::int32_t got = 0;
    VorbelPlug::hostCallbackEntry(&host, hostGetParameterInt, 3, &got);
    EXPECT_EQ(got, 2);
    // The caller supplies the buffer for the text, sized by the SDK's constant.
    char text[PLUG_PARAMETER_TEXT_SIZE];
    VorbelPlug::hostCallbackEntry(&host, hostGetParameterText, 3, text);
    EXPECT_STREQ(text, "Saw");
    VorbelPlug::hostCallbackEntry(&host, hostSetParameterText, 1, const_cast<char*>("changed"));
    EXPECT_EQ(m->getParameter(1)->getStringValue(), "changed");
    std::int32_t editable = 0;
    VorbelPlug::hostCallbackEntry(&host, hostSetParameterEditable, 1, &editable);
    EXPECT_FALSE(m->getParameter(1)->isEditable());
    // The range travels as two doubles, minimum first, behind a single pointer. The cast only
    // satisfies the callback's non-const argument.
    const double range[2] = {0.0, 1.0};
    VorbelPlug::hostCallbackEntry(&host, hostSetParameterUserRange, 0, const_cast<double*>(range));
    EXPECT_EQ(m->getParameter(0)->getUserMin(), 0.0);
    EXPECT_EQ(m->getParameter(0)->getUserMax(), 1.0);
    // Ids without a parameter and unknown opcodes change nothing.
    double before = 0.0;
    m->getParameter(0)->getValue(before);
    VorbelPlug::hostCallbackEntry(&host, hostSetParameterValue, 99, &set);
    VorbelPlug::hostCallbackEntry(&host, 77, 0, &set);
    m->getParameter(0)->getValue(number);
    EXPECT_EQ(number, before);
}

// What a layout said about a parameter that exists only once the plug-in
// is loaded is applied after plugInit.
TEST(VorbelPlugTest, LayoutValuesReachParametersMadeLater) {
    auto m = makePlug("misc", "com.kestro.test.SDKParams");
    // Parameter 0 does not exist yet, so the module has to hold these settings by id until the
    // harness brings it up. Each number differs from what the plug-in declares: the value would
    // otherwise be 0.5 and the range -1 to 2.
    m->addUserMin(0, -0.5);
    m->addUserMax(0, 1.5);
    // A pending value is kept as text and read as a number when it is applied; 1.0 lies inside the
    // user range of -0.5 to 1.5.
    m->addPendingValue(0, "1.0");
    m->addLockedForRandom(0, true);
    m->addMutationFactor(0, 0.25);
    test::ModuleHarness harness(*m, 64, 48000);
    Parameter* p = m->getParameter(0);
    ASSERT_NE(p, nullptr);
    double value = 0.0;
    p->getValue(value);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(p->getUserMin(), -0.5);
    EXPECT_EQ(p->getUserMax(), 1.5);
    EXPECT_TRUE(p->isLockedForRandom());
    EXPECT_EQ(p->getMutationFactor(), 0.25);
    // Applying the settings also empties the store, so they cannot be applied a second time.
    EXPECT_FALSE(m->hasLateParameters());
}

// The DSP context reaches the plug-in, and after a change plugInit comes
// with no answer pointer.
TEST(VorbelPlugTest, ADSPChangeIsAnnouncedWithANullInit) {
    auto m = makePlug("gain", "com.kestro.test.SDKGain");
    test::ModuleHarness harness(*m, 64, 48000);
    std::int64_t* stats = fixtureStats(sdkLibrary("gain"));
    ASSERT_NE(stats, nullptr);
    // Read after the harness is up, so that only the context change below is counted.
    const std::int64_t nullInits = stats[1];
    harness.changeContext(256, 44100);
    EXPECT_EQ(stats[1], nullInits + 1);
    harness.setConstantInput(0, 0.5, 1024);
    const test::HarnessOutputs out = harness.runBlocks(512);
    // Sample 300 lies beyond the first 256 samples, so the constant input has to come through
    // unchanged after the new block size as well.
    EXPECT_EQ(out.samples[0][300], 0.5);
}

} // namespace kestro::vorbelplug_test
