/*
 * Checks how a source passes changes along its links and how it stores its parameters. A value
 * change is first written to the linked parameters, depth first and through their owners' setters;
 * after that each reached parameter is reported to its owner and to OSC. Steps travel the same way
 * but leave out the report of the stepped parameter. The sources and the OSC sender write to one
 * shared Journal, so the tests can compare the order of calls across objects.
 */
#include "engine/parameters/ParameterSource.h"

#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/RecordingParameterSource.h"

#include <gtest/gtest.h>

namespace kestro {
namespace parameter_source_test {

using test::Journal;
using test::label;
using test::RecordingOSCSender;
using test::RecordingSource;

// Also writes down which of its setters propagation used.
class SetterSource : public RecordingSource {
public:
    // The base gets the same journal, so setter lines and report lines appear in one sequence.
    SetterSource(const std::string& uid, Journal* journal) : RecordingSource(uid, journal), journal_(journal) {}
    using RecordingSource::setParameter;
    // The line is written before the base sets the value, so it shows the call even if the
    // parameter refuses the value. std::to_string prints six decimals, hence texts such as
    // 5.000000.
    bool setParameter(Parameter* p, double value) override {
        journal_->push_back("setDouble " + label(p) + " " + std::to_string(value));
        return RecordingSource::setParameter(p, value);
    }
    bool setParameter(Parameter* p, Parameter* other) override {
        journal_->push_back("copy " + label(p) + " from " + label(other));
        return RecordingSource::setParameter(p, other);
    }
    bool incrementParameter(Parameter* p, std::int32_t steps, double value) override {
        journal_->push_back("increment " + label(p) + " " + std::to_string(steps) + " " + std::to_string(value));
        return RecordingSource::incrementParameter(p, steps, value);
    }
    bool decrementParameter(Parameter* p, std::int32_t steps, double value) override {
        journal_->push_back("decrement " + label(p) + " " + std::to_string(steps) + " " + std::to_string(value));
        return RecordingSource::decrementParameter(p, steps, value);
    }
    // Written before the base call, which goes on to the watchers, so the owner's line precedes
    // theirs.
    void choicesChanged(Parameter* p) override {
        journal_->push_back("choices " + label(p));
        RecordingSource::choicesChanged(p);
    }

private:
    Journal* journal_;
};

class PropagationTest : public ::testing::Test {
protected:
    // Declared first because the sender and the sources hold its address; it is built before them
    // and destroyed after them.
    Journal journal;
    RecordingOSCSender osc{&journal};
    SetterSource a{"A", &journal};
    SetterSource b{"B", &journal};
    SetterSource c{"C", &journal};
    SetterSource d{"D", &journal};
};

TEST_F(PropagationTest, WithoutLinksOnlyTheParameterItselfIsReported) {
    Parameter* p = a.addDouble(1, "p", 0.5, 0, 1);
    a.fireParameterUpdate(p, true);
    EXPECT_EQ(journal, (Journal{"changed A.p", "sent A.p"}));
    journal.clear();
    // With false the owner is not told of its own change, but the value still goes out over OSC.
    a.fireParameterUpdate(p, false);
    EXPECT_EQ(journal, (Journal{"sent A.p"}));
    a.fireParameterUpdate(nullptr, true);
    // A null parameter adds nothing; the one line left is from the call before.
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(PropagationTest, ChainCarriesTheNormalisedPositionDownInOrder) {
    Parameter* pa = a.addDouble(1, "a", 0.0, 0, 10);
    Parameter* pb = b.addDouble(1, "b", 0.0, 0, 100);
    Parameter* pc = c.addInt(1, "c", 0, -10, 10);
    a.addLink(1, pb);
    b.addLink(1, pc);
    pa->setValue(7.5);
    a.fireParameterUpdate(pa, true);
    // Both copies come before the first report, so an owner that reacts to its report finds the
    // whole chain already at its new values.
    EXPECT_EQ(journal, (Journal{"copy B.b from A.a", "copy C.c from B.b", "changed A.a", "sent A.a",
                                "changed B.b", "sent B.b", "changed C.c", "sent C.c"}));
    EXPECT_EQ(test::label(pb), "B.b");
    double vb = 0;
    std::int32_t vc = 0;
    pb->getValue(vb);
    pc->getValue(vc);
    // 7.5 in 0..10 is position 0.75, which gives 75 in 0..100 and -10 + 0.75 * 20 = 5 in -10..10.
    EXPECT_DOUBLE_EQ(vb, 75.0);
    EXPECT_EQ(vc, 5);
}

TEST_F(PropagationTest, FanOutFinishesTheFirstBranchBeforeTheSecond) {
    Parameter* pa = a.addBool(1, "a", true);
    Parameter* pb = b.addBool(1, "b", false);
    Parameter* pc = c.addBool(1, "c", false);
    Parameter* pd = d.addBool(1, "d", false);
    a.addLink(1, pb);
    a.addLink(1, pc);
    b.addLink(1, pd);
    journal.clear();
    a.fireParameterUpdate(pa, false);
    EXPECT_EQ(a.changed.size(), 0u);
    // pd hangs below pb, so it comes before pc although pc is linked to pa directly.
    EXPECT_EQ(osc.sent, (std::vector<Parameter*>{pa, pb, pd, pc}));
    // The false flag holds for the starting parameter alone; owners of linked parameters are still
    // told.
    EXPECT_EQ(b.changed, std::vector<Parameter*>{pb});
}

TEST_F(PropagationTest, RemoteValueIsNotSentBack) {
    Parameter* pa = a.addDouble(1, "a", 1.0, 0, 1);
    Parameter* pb = b.addDouble(1, "b", 0.0, 0, 1);
    a.addLink(1, pb);
    a.fireParameterUpdateFromRemote(pa);
    EXPECT_EQ(a.changed, std::vector<Parameter*>{pa});
    EXPECT_EQ(b.changed, std::vector<Parameter*>{pb});
    // pa came from the remote side and is not echoed, while pb changed here as a result and has to
    // be sent.
    EXPECT_EQ(osc.sent, std::vector<Parameter*>{pb});
}

TEST_F(PropagationTest, StepsTravelAsStepsOfEachTargetsOwnSize) {
    Parameter* pa = a.addDouble(1, "a", 5.0, 0, 10, 1.0);
    Parameter* pb = b.addDouble(1, "b", 0.0, 0, 1, 0.25);
    Parameter* pc = c.addInt(1, "c", 3, 0, 10);
    a.addLink(1, pb);
    b.addLink(1, pc);
    pa->increment(2);
    // Firing passes on the step count and does not step pa itself. B moves 2 * 0.25 = 0.5, and C
    // goes from 3 to 5 by two steps of its own.
    a.fireIncrement(pa, 2);
    // The first level is stored with the step setter, deeper ones with the
    // plain double setter; the stepped parameter itself is not reported.
    EXPECT_EQ(journal, (Journal{"increment B.b 2 0.500000", "setDouble C.c 5.000000", "changed B.b", "sent B.b",
                                "changed C.c", "sent C.c"}));

    journal.clear();
    a.fireDecrement(pa, 1);
    // One step back takes 0.25 from B and 1 from C, so C lands on 4. Copying B's position of 0.25
    // into 0..10 would have given 2.5 instead.
    EXPECT_EQ(journal, (Journal{"decrement B.b 1 0.250000", "setDouble C.c 4.000000", "changed B.b", "sent B.b",
                                "changed C.c", "sent C.c"}));
}

TEST_F(PropagationTest, RefusedStepIsStillReported) {
    Parameter* pa = a.addInt(1, "a", 0, 0, 10);
    Parameter* pb = b.addInt(1, "b", 9, 0, 10);
    a.addLink(1, pb);
    a.fireIncrement(pa, 2);
    // Two steps from 9 would pass the maximum of 10, so the value stays, yet the report is made.
    // There is no increment line because a step on this integer target does not go through the
    // double overload that SetterSource records.
    EXPECT_EQ(journal, (Journal{"changed B.b", "sent B.b"}));
    std::int32_t v = 0;
    pb->getValue(v);
    EXPECT_EQ(v, 9);
}

TEST_F(PropagationTest, EntriesWithoutTargetOrOwnerAreSkippedWithAnErrorLine) {
    test::LogCapture log;
    Parameter* pa = a.addDouble(1, "a", 1.0, 0, 1);
    Parameter* pb = b.addDouble(1, "b", 0.0, 0, 1);
    Parameter ownerless(nullptr, 5, "x", GuiSlider, true, 0.0, 0.0, 1.0, 0.1, "", 0);
    a.addLink(1, nullptr);
    a.addLink(1, &ownerless);
    a.addLink(1, pb);
    a.fireParameterUpdate(pa, true);
    // One line for the null target and one for the ownerless one; the valid link after them is
    // still followed.
    EXPECT_EQ(log.count("fireParameterUpdateQueued failed!"), 2u);
    EXPECT_EQ(b.changed, std::vector<Parameter*>{pb});
    a.fireIncrement(pa, 1);
    EXPECT_EQ(log.count("incrementQueued failed!"), 2u);
    a.fireDecrement(pa, 1);
    EXPECT_EQ(log.count("decrementQueued failed!"), 2u);
}

TEST_F(PropagationTest, RemoveLinkMatchesByIdAndOwnerNotByObject) {
    Parameter* pa = a.addDouble(1, "a", 1.0, 0, 1);
    Parameter* pb = b.addDouble(1, "b", 0.0, 0, 1);
    // Has the same owner and id as pb but is a separate object that was not added to b.
    Parameter twin(&b, 1, "twin", GuiSlider, true, 0.0, 0.0, 1.0, 0.1, "", 0);
    Parameter* other = b.addDouble(2, "other", 0.0, 0, 1);
    a.addLink(1, pb);
    a.addLink(1, &twin);
    a.addLink(1, other);
    a.addLink(2, pb);
    // Links are keyed by id, so the link on id 2 could be made before this parameter existed. It
    // has to exist by the time getLinks pairs the id with a parameter.
    a.addDouble(2, "a2", 0, 0, 1);
    // Takes out the links to pb and to twin in one call, since both have owner B and id 1. The
    // link to other differs in target id, and the one on source id 2 is outside the call.
    a.removeLink(1, pb);
    ParameterLinkList links;
    a.getLinks(links);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], ParameterLinkPair(pa, other));
    EXPECT_EQ(links[1], ParameterLinkPair(a.getParameter(2), pb));
    a.removeLink(1, nullptr);
    EXPECT_EQ(a.linkCount(), 2u);
}

TEST_F(PropagationTest, ChoiceWatchersAreToldThroughTheirOwners) {
    Parameter* pa = a.addText(1, "a", "A", {"A", "B"});
    Parameter* w1 = b.addText(1, "w1", "");
    Parameter* w2 = c.addText(1, "w2", "");
    a.addChoiceWatcher(1, w1);
    a.addChoiceWatcher(1, w2);
    // w2 also watches id 2, but a change on id 1 must tell it just once.
    a.addChoiceWatcher(2, w2);
    a.choicesChanged(pa);
    EXPECT_EQ(journal, (Journal{"choices A.a", "choices B.w1", "choices C.w2"}));
    journal.clear();
    a.removeChoiceWatcher(1, w1);
    a.choicesChanged(pa);
    EXPECT_EQ(journal, (Journal{"choices A.a", "choices C.w2"}));
}

TEST(ParameterSourceMaps, ParametersAreOwnedKeyedByIdAndListedInIdOrder) {
    test::LogCapture log;
    RecordingSource s("S");
    Parameter* p3 = s.addDouble(3, "three", 0, 0, 1);
    Parameter* pm2 = s.addBool(-2, "minus two", false);
    Parameter* p1 = s.addInt(1, "one", 0, 0, 1);
    p1->setExported(false);
    pm2->setFlagB(false);
    // A taken id yields null and the new parameter is dropped; the one stored first stays, as the
    // lookup below shows.
    EXPECT_EQ(s.addBool(3, "again", true), nullptr);
    EXPECT_TRUE(log.containsError("ParameterSource::addParameter id 3 is taken, parameter again dropped"));
    EXPECT_EQ(s.getParameter(3), p3);

    ParameterList all, exported, flagB;
    s.getParameters(all);
    s.getExportedParameters(exported);
    s.getParametersFlagB(flagB);
    // The parameters were added as 3, -2, 1 but are listed by signed id, so the negative one comes
    // first.
    EXPECT_EQ(all, (ParameterList{pm2, p1, p3}));
    EXPECT_EQ(exported, (ParameterList{pm2, p3}));
    EXPECT_EQ(flagB, (ParameterList{p1, p3})); // the export flags are separate

    EXPECT_TRUE(s.deleteParameter(1));
    EXPECT_FALSE(s.deleteParameter(1));
    EXPECT_EQ(s.getParameter(1), nullptr);
}

TEST(ParameterSourceMaps, SettersAnswerFalseOnlyWithoutAParameter) {
    RecordingSource s("S");
    Parameter* p = s.addText(1, "t", "A", {"A", "B"});
    EXPECT_TRUE(s.setParameter(1, "B"));
    EXPECT_TRUE(s.setParameter(p, "nope")); // refused by the parameter, still reached
    EXPECT_EQ(p->getStringValue(), "B");
    // No parameter has id 7, so there is nothing to set; the result tells whether a parameter was
    // found, not whether the value was accepted.
    EXPECT_FALSE(s.setParameter(7, "B"));
    EXPECT_FALSE(s.setParameter(nullptr, 1.0));
    EXPECT_FALSE(s.setParameter(static_cast<Parameter*>(nullptr), true));
    EXPECT_FALSE(s.incrementParameter(nullptr, 1, 0.0));
    // An integer selects a choice of a text parameter by its index, so 0 brings back A.
    EXPECT_TRUE(s.setParameter(p, std::int32_t(0)));
    EXPECT_EQ(p->getStringValue(), "A");
}

} // namespace parameter_source_test
} // namespace kestro
