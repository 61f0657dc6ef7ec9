/*
 * Checks that a controller linked to a parameter is mirrored on an output device, so that moving
 * the parameter sends the controller's new position back. SetUp joins input, output and filter,
 * and declare() then turns the feedback on from both ends. Declaring sends the current value, so
 * most tests render one output block to drain it before the step they examine. Blocks share the
 * fixture's running block time.
 */
#include "tests/modules/mididevice/MIDIDeviceFixture.h"

namespace kestro::test {
namespace {

// A controller (Keys in, Synth out) whose controller 7 on channel 1 is
// linked to a filter's cutoff, with feedback declared from Keys to Synth.
class MIDIDeviceFeedbackTest : public MIDIDeviceFixture {
protected:
    void SetUp() override {
        MIDIDeviceFixture::SetUp();
        in = &input(64);
        // Uses the context input() has just made, so both devices share one, where output() would
        // add another.
        out = &make("MidiOutput_0", synth, false, *contexts.back());
        sourceInto(*out);
        ASSERT_TRUE(filter.init(contexts.back().get(), contexts.back()->getDSPInfo()));
        in->addLink(7, filter.cutoff());
    }
    void TearDown() override {
        in = out = nullptr;
        // The base class destroys the devices here, while the filter they link to is still alive
        // as a member of this fixture.
        MIDIDeviceFixture::TearDown();
    }
    void declare() {
        in->addMIDIFeedback(out);
        out->addFeedbackSource(in);
    }
    void automate(double value) {
        filter.setParameter(filter.cutoff(), value);
        filter.fireParameterUpdate(filter.cutoff(), true);
    }
    std::size_t linksOf(Vorbel& module) {
        ParameterLinkList links;
        module.getLinks(links);
        return links.size();
    }
    double valueOf(Parameter* p) {
        // Starts outside 0..1, so a read that leaves it untouched cannot pass for a value.
        double v = -1;
        p->getValue(v);
        return v;
    }

    CutoffModule filter;
    MIDIDevice* in = nullptr;
    MIDIDevice* out = nullptr;
};

TEST_F(MIDIDeviceFeedbackTest, DeclaringItSendsTheTargetsValueOnce) {
    automate(0.5);
    declare();
    // The repeat must add neither a second destination or link nor a second message. The value
    // sent is 0.5 * 127 = 63.5, rounded to 64.
    declare();
    EXPECT_EQ(in->getFeedbackDestinations(), std::vector<Vorbel*>{out});
    EXPECT_EQ(out->getFeedbackSources(), std::vector<Vorbel*>{in});
    EXPECT_EQ(linksOf(filter), 1u);
    EXPECT_EQ(outputBlock(*out), (std::vector<SentMessage>{{{0xB0, 7, 0x40}, at(1)}}));
    EXPECT_TRUE(outputBlock(*out).empty());
}

TEST_F(MIDIDeviceFeedbackTest, AutomationMovesTheControllerButItsOwnMoveIsNotEchoed) {
    declare();
    outputBlock(*out);
    automate(0.25);
    EXPECT_EQ(outputBlock(*out), (std::vector<SentMessage>{{{0xB0, 7, 32}, at(1)}}));
    emit({0xB0, 7, 127}, 1000);
    inputBlock(*in, 2'000'000);
    EXPECT_DOUBLE_EQ(valueOf(filter.cutoff()), 1.0);
    // The output's copy follows the incoming move even though nothing is sent for it.
    EXPECT_DOUBLE_EQ(valueOf(out->getParameter(7)), 1.0);
    // inputBlock() moved the time on by 64; stepping back renders the output for the same block as
    // the input.
    blockTime -= 64;
    EXPECT_TRUE(outputBlock(*out).empty());
}

TEST_F(MIDIDeviceFeedbackTest, ALinkLearnedLaterIsMirroredAtOnce) {
    declare();
    outputBlock(*out);
    CutoffModule other;
    ASSERT_TRUE(other.init(contexts.back().get(), contexts.back()->getDSPInfo()));
    other.setParameter(other.cutoff(), 1.0);
    // Link numbers are channel * 128 + controller, counting channels from 0: 138 is controller 10
    // with status 0xB1.
    in->addLink(128 + 10, other.cutoff());
    EXPECT_EQ(outputBlock(*out), (std::vector<SentMessage>{{{0xB1, 10, 127}, at(1)}}));
    in->removeLink(128 + 10, other.cutoff());
    EXPECT_EQ(linksOf(other), 0u);
}

TEST_F(MIDIDeviceFeedbackTest, RelativeControllersAreNotMirrored) {
    // A relative controller reports steps, so it has no position to send back.
    in->setCCType(7, MIDICCSource::TwosComplement);
    declare();
    EXPECT_EQ(linksOf(filter), 0u);
    EXPECT_TRUE(outputBlock(*out).empty());
}

TEST_F(MIDIDeviceFeedbackTest, FourteenBitTypesAreHandedToTheOutput) {
    in->setCCType(7, MIDICCSource::Absolute14);
    automate(1.0);
    declare();
    EXPECT_EQ(out->ccType(7), MIDICCSource::Absolute14);
    // Full scale is 16383: the high seven bits go to controller 7, the low seven to 39 (7 + 32),
    // one sample later.
    EXPECT_EQ(outputBlock(*out),
              (std::vector<SentMessage>{{{0xB0, 7, 127}, at(1)}, {{0xB0, 39, 127}, at(2)}}));
}

TEST_F(MIDIDeviceFeedbackTest, RemovedFeedbackSendsNothing) {
    declare();
    outputBlock(*out);
    in->removeMIDIFeedback(out);
    out->removeFeedbackSource(in);
    EXPECT_TRUE(in->getFeedbackDestinations().empty());
    EXPECT_TRUE(out->getFeedbackSources().empty());
    EXPECT_EQ(linksOf(filter), 0u);
    automate(0.75);
    EXPECT_TRUE(outputBlock(*out).empty());
    // Removing it again changes nothing.
    in->removeMIDIFeedback(out);
    // The input's own link to the cutoff stays; only the mirrored one went.
    EXPECT_EQ(linksOf(*in), 1u);
}

TEST_F(MIDIDeviceFeedbackTest, DeletingTheInputRemovesTheMirroredLinks) {
    automate(0.5);
    declare();
    outputBlock(*out);
    // SetUp made the input first, so this destroys it and leaves the output.
    modules.erase(modules.begin());
    in = nullptr;
    EXPECT_EQ(linksOf(filter), 0u);
    EXPECT_TRUE(out->getFeedbackSources().empty());
    EXPECT_DOUBLE_EQ(valueOf(out->getParameter(7)), 0.5);
    automate(0.1);
    EXPECT_TRUE(outputBlock(*out).empty());
}

TEST_F(MIDIDeviceFeedbackTest, ReleasingEitherEndsItBothWays) {
    declare();
    // Only the output is released, yet the input's list must be emptied too.
    out->release();
    EXPECT_TRUE(in->getFeedbackDestinations().empty());
    EXPECT_TRUE(out->getFeedbackSources().empty());
    EXPECT_EQ(linksOf(filter), 0u);
}

} // namespace
} // namespace kestro::test
