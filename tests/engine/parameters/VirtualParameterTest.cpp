/*
 * Checks proxies, which are parameters in a group that stand for a parameter of a module or for
 * another proxy. Reads and definition changes pass through to the target, and a value set on a
 * proxy is announced first by the module and then by the group. The fixture's sources write to one
 * shared journal, so its order shows the path of a change, while their lists of changed parameters
 * show whether a linked copy was taken or dropped. The fixture's member order destroys the groups,
 * and with them their proxies, before the module that owns the targets.
 */
#include "engine/parameters/VirtualParameter.h"

#include "engine/names/NameChangeBroadcaster.h"
#include "engine/names/NameChangeListener.h"
#include "engine/parameters/ParameterProperties.h"

#include "tests/fixtures/DecimalCommaLocale.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/RecordingParameterSource.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestro {
namespace virtual_parameter_test {

using test::Journal;
using test::RecordingOSCSender;
using test::RecordingSource;

// A group of proxies over a module's parameters.
class ProxyTest : public ::testing::Test {
protected:
    // The group takes ownership of the new proxy, so the returned pointer is borrowed and ends
    // with the group or with deleteParameter.
    VirtualParameter* proxyOf(Parameter* target, std::int32_t id, RecordingSource& group) {
        return static_cast<VirtualParameter*>(group.addParameter(std::make_unique<VirtualParameter>(&group, id, target)));
    }

    // Declared first because the sources hold its address: members are destroyed in reverse order,
    // so the journal goes last, after outer, group and module.
    Journal journal;
    RecordingOSCSender osc{&journal};
    RecordingSource module{"Module", &journal};
    RecordingSource group{"Group", &journal};
    RecordingSource outer{"Outer", &journal};
};

TEST_F(ProxyTest, TakesTheTargetsNameAndKindButKeepsItsOwn) {
    struct Renames : NameChangeListener {
        void nameChanged(NamedObject*, const std::string& oldName, const std::string& newName) override {
            seen.push_back(oldName + ">" + newName);
        }
        std::vector<std::string> seen;
    } renames;
    // The listener is registered just around the two constructions, so the later setName isn't
    // recorded and the broadcaster keeps no pointer to a local object.
    NameChangeBroadcaster::instance().addListener(&renames);
    Parameter* target = module.addDouble(1, "Cutoff", 0.5, 0, 1);
    VirtualParameter* proxy = proxyOf(target, 10, group);
    auto named = std::make_unique<VirtualParameter>(&group, 11, target, "Given", GuiKnob);
    NameChangeBroadcaster::instance().removeListener(&renames);

    EXPECT_EQ(renames.seen, std::vector<std::string>{">Cutoff"}); // the second is not announced
    EXPECT_EQ(proxy->getName(), "Cutoff");
    EXPECT_EQ(proxy->getGuiKind(), GuiSlider);
    EXPECT_EQ(proxy->getId(), 10);
    EXPECT_EQ(proxy->getType(), TypeDouble);
    EXPECT_EQ(named->getName(), "Given");
    EXPECT_EQ(named->getGuiKind(), GuiKnob);
    proxy->setName("Renamed");
    EXPECT_EQ(target->getName(), "Cutoff");
}

TEST_F(ProxyTest, ReadingsAndDefinitionChangesGoToTheTarget) {
    Parameter* target = module.addText(1, "Wave", "Saw", {"Sine", "Saw"});
    VirtualParameter* proxy = proxyOf(target, 10, group);
    // Comparing addresses proves that the proxy hands out the target's own list, not a copy.
    EXPECT_EQ(&proxy->getChoices(), &target->getChoices());
    EXPECT_TRUE(proxy->addChoice("Square"));
    EXPECT_EQ(target->getChoices().size(), 3u);
    EXPECT_EQ(proxy->getMax(), 2.0);
    EXPECT_EQ(proxy->getStringValue(), "Saw");
    // "Saw" is index 1 in the range 0..2 that the third choice has just stretched, which is
    // position 0.5.
    EXPECT_DOUBLE_EQ(proxy->valueToNormalized(), 0.5);
    proxy->setProperty(ParameterProperty::IsDisabled, "1");
    EXPECT_TRUE(target->hasProperty(ParameterProperty::IsDisabled));

    // Own setters whose getters are forwarded have no visible effect.
    proxy->setStrict(true);
    proxy->setDefaultText("other");
    EXPECT_FALSE(proxy->isStrict());
    EXPECT_EQ(proxy->getDefaultText(), "Saw");
    proxy->setSaveable(true);
    EXPECT_FALSE(proxy->isSaveable());
    EXPECT_TRUE(target->isSaveable());

    // Stepping a proxy changes the target silently.
    EXPECT_TRUE(proxy->increment(1));
    EXPECT_EQ(target->getStringValue(), "Square");
    EXPECT_TRUE(journal.empty());
}

TEST_F(ProxyTest, SettingThroughTheProxyTellsTheModuleThenTheGroup) {
    Parameter* target = module.addDouble(1, "Cutoff", 0.0, 0, 1);
    VirtualParameter* proxy = proxyOf(target, 10, group);
    proxy->setValue(0.5);
    double v = 0;
    target->getValue(v);
    EXPECT_EQ(v, 0.5);
    EXPECT_EQ(journal, (Journal{"changed Module.Cutoff", "sent Module.Cutoff", "changed Group.Cutoff",
                                "sent Group.Cutoff"}));
    // The unary plus turns a lambda into a plain function pointer; without it the four lambdas
    // have four types and the braced list can't be deduced. The calls go through 1, 0.25, false
    // and "0.75", so the value differs from the one before each time.
    for (auto set : {+[](Parameter& p) { p.setValue(std::int32_t(1)); }, +[](Parameter& p) { p.setValue(0.25f); },
                     +[](Parameter& p) { p.setValue(false); }, +[](Parameter& p) { p.setValue("0.75"); }}) {
        journal.clear();
        set(*proxy);
        EXPECT_EQ(journal.size(), 4u);
    }
    target->getValue(v);
    EXPECT_DOUBLE_EQ(v, 0.75);
}

TEST_F(ProxyTest, NestedProxiesReachTheModuleAndEveryGroup) {
    Parameter* target = module.addInt(1, "Steps", 0, 0, 16);
    VirtualParameter* inner = proxyOf(target, 10, group);
    VirtualParameter* top = proxyOf(inner, 20, outer);
    top->setValue(std::int32_t(8));
    std::int32_t v = 0;
    target->getValue(v);
    EXPECT_EQ(v, 8);
    // The module once; the groups at least once (the outer proxy sets the
    // inner one, which propagates by itself before the outer one does).
    EXPECT_EQ(module.changed.size(), 1u);
    ASSERT_FALSE(group.changed.empty());
    ASSERT_FALSE(outer.changed.empty());
    // The last notice to the outer group names its own proxy, not the inner one or the target.
    EXPECT_EQ(outer.changed.back(), top);
}

// A linked copy carries the source's position and is dropped when it would move the target by less
// than its resolution. A difference of 5e-6 is under the 1e-5 of the linear curve and is lost,
// while the same 5e-6 is over the 1e-7 of the gain curve and is taken.
TEST_F(ProxyTest, LinkedChangeWithinTheTargetsResolutionIsDropped) {
    Parameter* source = module.addDouble(2, "Source", 0.5, 0, 1);
    Parameter* linear = module.addDouble(1, "Linear", 0.5, 0, 1);
    Parameter* gain = module.addDouble(3, "Gain", 0.5, 0, 1, 0.1, CurveCubeGain);
    VirtualParameter* linearProxy = proxyOf(linear, 10, group);
    VirtualParameter* gainProxy = proxyOf(gain, 11, group);
    // The cube curve turns a position into its cube, so the gain 0.5 sits at cbrt(0.5), about
    // 0.7937.
    const double base = std::cbrt(0.5);

    const struct {
        const char* what;
        VirtualParameter* proxy;
        double sourceValue;
        bool taken;
    } cases[] = {
        {"same value", linearProxy, 0.5, false},
        {"linear below 1e-5", linearProxy, 0.500005, false},
        {"linear above 1e-5", linearProxy, 0.5001, true},
        {"gain above 1e-7", gainProxy, 0.0, true}, // position set below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        journal.clear();
        module.changed.clear();
        // Setting the source parameter directly does not reach the module's changed list, so an
        // entry there comes from the copy below.
        source->setValue(c.sourceValue);
        if (c.proxy == gainProxy) {
            // A position whose cube moves the gain by about 5e-6.
            const double n = std::cbrt(0.5 + 5e-6);
            source->setValue(n);
            EXPECT_GT(n - base, 0.0);
        }
        c.proxy->copyValueFrom(source);
        EXPECT_EQ(!module.changed.empty(), c.taken);
    }
    double g = 0;
    gain->getValue(g);
    EXPECT_NEAR(g, 0.5 + 5e-6, 1e-12);
}

// The source sits at the top of 0..1, and the target takes that position in its own range: the
// last choice "C" and the count 10. A text without choices gets the number itself, "1.0".
TEST_F(ProxyTest, CopiesIntoEachTargetType) {
    Parameter* from = module.addDouble(9, "From", 1.0, 0, 1);
    Parameter* choice = module.addText(1, "Choice", "A", {"A", "B", "C"});
    Parameter* text = module.addText(2, "Text", "old");
    Parameter* flag = module.addBool(3, "Flag", false);
    Parameter* count = module.addInt(4, "Count", 0, 0, 10);
    // The proxies get the target's id plus 10, which the second pass uses to find them again.
    for (Parameter* t : {choice, text, flag, count})
        proxyOf(t, t->getId() + 10, group)->copyValueFrom(from);
    EXPECT_EQ(choice->getStringValue(), "C");
    EXPECT_EQ(text->getStringValue(), "1.0");
    bool b = false;
    flag->getValue(b);
    EXPECT_TRUE(b);
    std::int32_t i = 0;
    count->getValue(i);
    EXPECT_EQ(i, 10);
    EXPECT_EQ(module.changed.size(), 4u);

    module.changed.clear();
    for (Parameter* t : {choice, text, flag, count})
        static_cast<VirtualParameter*>(group.getParameter(t->getId() + 10))->copyValueFrom(from);
    EXPECT_TRUE(module.changed.empty()); // everything matches now
}

// A proxy of a text hands it a linked number with '.', whatever the locale.
TEST_F(ProxyTest, CopiesANumberIntoATextWithThePointInADecimalCommaLocale) {
    test::DecimalCommaLocale german;
    if (!german.set())
        GTEST_SKIP() << "no decimal-comma locale installed";
    Parameter* from = module.addDouble(9, "From", 0.25, 0, 1);
    Parameter* text = module.addText(2, "Text", "old");
    VirtualParameter* proxy = proxyOf(text, 12, group);
    proxy->copyValueFrom(from);
    EXPECT_EQ(text->getStringValue(), "0.250000");
    module.changed.clear();
    proxy->copyValueFrom(from);
    EXPECT_TRUE(module.changed.empty());  // the same text: nothing set again
}

// A step change travels over a link as a number of steps, not as a value. The target goes from 2
// to 5, and the follower makes the same three steps from its own 0. One step back takes them to 4
// and 2.
TEST_F(ProxyTest, StepSettersPropagateAsSteps) {
    Parameter* target = module.addInt(1, "Count", 2, 0, 10);
    Parameter* follower = outer.addInt(1, "Follower", 0, 0, 10);
    module.addLink(1, follower);
    VirtualParameter* proxy = proxyOf(target, 10, group);
    journal.clear();
    proxy->setIncrementedValue(3, 5.0);
    std::int32_t v = 0;
    target->getValue(v);
    EXPECT_EQ(v, 5);
    follower->getValue(v);
    EXPECT_EQ(v, 3); // three steps of its own
    // The proxy mirrors the target: the module is told about its parameter.
    EXPECT_EQ(journal, (Journal{"changed Module.Count", "changed Outer.Follower", "sent Outer.Follower",
                                "changed Group.Count", "sent Group.Count"}));
    journal.clear();
    proxy->setDecrementedValue(1, 4.0);
    follower->getValue(v);
    EXPECT_EQ(v, 2);
    module.removeLink(1, follower); // the follower's source goes first
}

class ChoiceRecorder : public RecordingSource {
public:
    using RecordingSource::RecordingSource;
    void choicesChanged(Parameter* p) override { told.push_back(p); }
    std::vector<Parameter*> told;
};

// Both proxies have id 10, in different sources, so cleaning up by id alone could hit the wrong
// one. Deleting the first has to take out its link and its place among the proxies but leave the
// second's, which alone gets the next notice.
TEST_F(ProxyTest, DeletingAProxyRemovesExactlyItsOwnEntries) {
    ChoiceRecorder first("First");
    ChoiceRecorder second("Second");
    Parameter* target = module.addText(1, "Preset", "A", {"A"});
    target->setProperty(ParameterProperty::IsDynamicChoice, "1");
    proxyOf(target, 10, first);
    VirtualParameter* kept = proxyOf(target, 10, second);
    module.choicesChanged(target);
    EXPECT_EQ(first.told.size(), 1u);
    EXPECT_EQ(second.told, std::vector<Parameter*>{kept});
    ParameterList proxies;
    module.getProxies(1, proxies);
    EXPECT_EQ(proxies.size(), 2u);
    EXPECT_EQ(module.linkCount(), 2u);

    first.deleteParameter(10);
    proxies.clear();
    module.getProxies(1, proxies);
    EXPECT_EQ(proxies, ParameterList{kept});
    EXPECT_EQ(module.linkCount(), 1u);
    module.choicesChanged(target);
    EXPECT_EQ(first.told.size(), 1u);
    EXPECT_EQ(second.told.size(), 2u);
}

TEST_F(ProxyTest, EditableFlagReachesNestedProxies) {
    Parameter* target = module.addDouble(1, "Cutoff", 0.5, 0, 1);
    VirtualParameter* inner = proxyOf(target, 10, group);
    struct EditRecorder : RecordingSource {
        using RecordingSource::RecordingSource;
        void setParameterEditable(Parameter* p, bool editable) override {
            seen.push_back(p);
            // Passes the call on, so that the flag is still set and recording changes nothing
            // else.
            RecordingSource::setParameterEditable(p, editable);
        }
        std::vector<Parameter*> seen;
    };
    // Local to the test, so the outer proxy is destroyed while the inner one it points to still
    // exists.
    EditRecorder far("Far");
    VirtualParameter* top = proxyOf(inner, 20, far);
    module.setParameterEditable(target, false);
    EXPECT_FALSE(target->isEditable());
    EXPECT_FALSE(inner->isEditable());
    EXPECT_EQ(far.seen, std::vector<Parameter*>{top}); // reached through the inner group
    // A null parameter has to be accepted; there is nothing to check beyond the call returning.
    module.setParameterEditable(nullptr, true);
}

TEST(VirtualParameterWithoutTarget, LogsAndActsAsAPlainParameter) {
    // Has to exist before the proxy, since its constructor is what logs the lack of a target.
    test::LogCapture log;
    RecordingSource group("Group");
    VirtualParameter proxy(&group, 3, nullptr, "Lost", GuiSlider);
    EXPECT_TRUE(log.containsError("VirtualParameter(3) Lost has no target with an owner"));
    // Without a target the proxy keeps the value itself instead of forwarding it.
    proxy.setValue(true);
    bool b = false;
    proxy.getValue(b);
    EXPECT_TRUE(b);
    EXPECT_EQ(proxy.getType(), TypeBool);
}

} // namespace virtual_parameter_test
} // namespace kestro
