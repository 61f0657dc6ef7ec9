/*
 * Checks copying a voice by way of text: capture runs a writer callback and keeps what it wrote,
 * and makeCopy runs a paste callback on that text and hands back the group it built. capture has
 * to succeed first, since makeCopy gives null after a failed one. The tests pass in small writers
 * and pasters, some of which fail on purpose, and look at the copy, the returned flags and the
 * log. The installed cloner is reached through static calls and outlives a single test, so a test
 * that installs one puts null back.
 */
#include "engine/poly/SelectionVoiceCloner.h"

#include "engine/group/VorbelGroup.h"
#include "engine/poly/PolyphonicVorbel.h"

#include "tests/engine/poly/PolyTestSupport.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kestro {
namespace selection_voice_cloner_test {

using test::FakeEngineContext;
using test::GainModule;
using test::PortCounts;

// A stand-in document: "gain <value>" for a voice holding one gain.
bool writeVoice(VorbelGroup& voice, std::ostream& out) {
    auto* gain = test::findChildOfType<GainModule>(voice);
    if (!gain)
        return false;
    out << "gain " << gain->gain;
    return true;
}

// Builds the new group as a child of target, so makeCopy has to take it out again before handing
// it over. Text that does not parse returns false before target is touched.
bool pasteVoice(const std::string& text, VorbelGroup& target, VorbelContext* context) {
    std::istringstream in(text);
    std::string word;
    double value = 0.0;
    if (!(in >> word >> value) || word != "gain")
        return false;
    auto* group = new VorbelGroup(&target);
    group->init(context, target.getDSPInfo());
    test::setGroupPorts(*group, PortCounts{.sampleIn = 1, .sampleOut = 1});
    auto* gain = new GainModule(value);
    gain->init(context, target.getDSPInfo());
    group->addChild(std::unique_ptr<Vorbel>(gain));
    target.addChild(std::unique_ptr<Vorbel>(group));
    return true;
}

class SelectionVoiceClonerTest : public ::testing::Test {
protected:
    // The caller owns the returned voice: release gives up the unique_ptr, and the tests wrap the
    // raw pointer again at once.
    VorbelGroup* voice() {
        auto group = test::makeGroup(context, nullptr, PortCounts{.sampleIn = 1, .sampleOut = 1});
        test::addModule<GainModule>(*group, context, 2.5);
        return group.release();
    }

    FakeEngineContext context{64};
};

// Copies go through text held in memory: nothing depends on a temporary
// folder, which may be missing or unwritable.
TEST_F(SelectionVoiceClonerTest, CopiesGoThroughMemoryOnly) {
    // TMPDIR names a folder that does not exist, so a copy made through a temporary file there
    // would fail.
    test::ScopedEnv tmp("TMPDIR", std::string("/nonexistent/folder"));
    bool toMemory = false;
    SelectionVoiceCloner cloner(
        [&](VorbelGroup& v, std::ostream& out) {
            // The cast gives null for any other kind of stream, such as a file stream.
            toMemory = dynamic_cast<std::ostringstream*>(&out) != nullptr;
            return writeVoice(v, out);
        },
        pasteVoice);
    std::unique_ptr<VorbelGroup> original(voice());
    ASSERT_TRUE(cloner.capture(*original));
    EXPECT_TRUE(toMemory);
    EXPECT_EQ(cloner.text(), "gain 2.5");

    std::unique_ptr<VorbelGroup> copy(cloner.makeCopy(&context, context.getDSPInfo()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getUID(), original->getUID());
    // pasteVoice created the group with its target as parent, so null here shows that the copy was
    // detached.
    EXPECT_EQ(copy->getParentGroup(), nullptr);
    auto* gain = test::findChildOfType<GainModule>(*copy);
    ASSERT_NE(gain, nullptr);
    EXPECT_DOUBLE_EQ(gain->gain, 2.5);
    // A second copy from the same capture: making one must not use up the text.
    std::unique_ptr<VorbelGroup> second(cloner.makeCopy(&context, context.getDSPInfo()));
    EXPECT_NE(second, nullptr);
}

TEST_F(SelectionVoiceClonerTest, FailuresGiveNoCopyAndALogLine) {
    test::LogCapture log;
    std::unique_ptr<VorbelGroup> original(voice());

    SelectionVoiceCloner unwritable([](VorbelGroup&, std::ostream&) { return false; }, pasteVoice);
    EXPECT_FALSE(unwritable.capture(*original));
    EXPECT_EQ(unwritable.makeCopy(&context, context.getDSPInfo()), nullptr);

    // This writer reports success but writes nothing, so capture has to judge the text as well as
    // the returned flag.
    SelectionVoiceCloner empty([](VorbelGroup&, std::ostream&) { return true; }, pasteVoice);
    EXPECT_FALSE(empty.capture(*original));

    SelectionVoiceCloner unreadable(writeVoice, [](const std::string&, VorbelGroup&, VorbelContext*) { return false; });
    ASSERT_TRUE(unreadable.capture(*original));
    EXPECT_EQ(unreadable.makeCopy(&context, context.getDSPInfo()), nullptr);

    // A document whose first object is a plain module is no voice.
    SelectionVoiceCloner notAGroup(writeVoice, [](const std::string&, VorbelGroup& target, VorbelContext* c) {
        auto* gain = new GainModule(1.0);
        gain->init(c, target.getDSPInfo());
        return target.addChild(std::unique_ptr<Vorbel>(gain));
    });
    ASSERT_TRUE(notAGroup.capture(*original));
    EXPECT_EQ(notAGroup.makeCopy(&context, context.getDSPInfo()), nullptr);
    // Two failed captures and two failed copies from a good capture make four; the bound is open
    // above, as makeCopy after a failed capture may log too.
    EXPECT_GE(log.messages().size(), 4u);
}

TEST_F(SelectionVoiceClonerTest, AContainerWithoutAnyClonerKeepsOnlyItsFirstVoice) {
    test::LogCapture log;
    // Holds only if no earlier test left a cloner installed.
    ASSERT_EQ(VoiceCloner::installed(), nullptr);
    PolyphonicVorbel poly(&context, test::buildVoice(context, context.getDSPInfo()), 4);
    EXPECT_EQ(poly.getVoices().size(), 1u);
    EXPECT_EQ(poly.getPolyphony(), 0u);
    EXPECT_TRUE(log.containsError("Polyphonize: no voice cloner, no voices copied"));

    SelectionVoiceCloner cloner(writeVoice, pasteVoice);
    VoiceCloner::install(&cloner);
    EXPECT_EQ(VoiceCloner::installed(), &cloner);
    // cloner is a local variable, so the installed pointer must be cleared before it goes out of
    // scope.
    VoiceCloner::install(nullptr);
}

} // namespace selection_voice_cloner_test
} // namespace kestro
