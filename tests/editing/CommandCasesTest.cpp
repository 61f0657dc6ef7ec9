// The commands' own cases: refusals, paste offsets, alignment, colours,
// port maps, adapter contexts, failed lookups and cancelled dialogs.

#include "editing/AlignCommand.h"
#include "editing/ChangeColourCommand.h"
#include "editing/DSPAdaptCommandBase.h"
#include "editing/LinkVorbelsBundleCommand.h"
#include "editing/PortMap.h"
#include "engine/device/DeviceManager.h"
#include "engine/device/PluginDeviceInterface.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/sync/SyncSource.h"
#include "tests/editing/EditingFixture.h"
#include "tests/editing/LayoutTextChecks.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace kestro::test {

namespace command_cases_test {

using CommandCases = EditingTest;

Geometry placeOf(const std::string& uid) {
    Vorbel* module = findVorbelByUID(uid);
    return module && module->getGeometry(0) ? *module->getGeometry(0) : Geometry{};
}

TEST_F(CommandCases, LinksThatAreAllRefusedStoreNothingButMarkTheLayout) {
    const struct {
        const char* cable;
        const char* why;
    } refused[] = {
        {"UID_101:0>UID_104:0", "already there"},
        {"UID_102:0>UID_108:1", "sample output to MIDI input"},
        {"UID_102:5>UID_104:0", "no such output"},
        {"UID_102:0>UID_104:9", "no such input"},
        {"UID_102:0>UID_999:0", "no such module"},
        {"UID_106:0>UID_104:0", "module of another group"},
    };
    for (const auto& c : refused) {
        instance().layoutModified = 0;
        const std::string before = text();
        const std::size_t position = history().position();
        EXPECT_EQ(run(std::string("link ") + c.cable), "Multi-Link vorbels: refused modified=1\n") << c.why;
        EXPECT_EQ(history().position(), position) << c.why;
        EXPECT_EQ(textDifference(text(), before), "") << c.why;
        EXPECT_EQ(mirror(), "");
    }
}

// A group that a container or adapter runs is no child of the group shown:
// wrapping it again, or changing its ports, which the wrapper and the other
// voices were made with, is refused, with the reason in the log, and
// neither the layout nor the history changes.
TEST_F(CommandCases, WrappingAGroupThatIsWrappedAlreadyIsRefused) {
    const struct {
        const char* wrap;
        const char* again;
    } cases[] = {
        {"polyphonize UID_105 voices=2", "polyphonize UID_105 voices=2"},
        {"polyphonize UID_105 voices=2", "adapt UID_105 2"},
        {"adapt UID_105 2", "polyphonize UID_105 voices=2"},
        {"adapt UID_105 2", "adapt UID_105 one-sample"},
        {"polyphonize UID_105 voices=2", "properties UID_105 ports=0,0,0,0,0,0,0,0,0,0"},
        {"adapt UID_105 2", "properties UID_105 ports=1,1,0,0,0,0,0,0,0,0"},
    };
    for (const auto& c : cases) {
        open(richLayout());
        run(c.wrap);
        const std::string before = text();
        const std::size_t position = history().position();
        LogCapture log;
        EXPECT_NE(run(c.again).find(": refused"), std::string::npos) << c.wrap << " | " << c.again;
        EXPECT_EQ(history().position(), position) << c.wrap << " | " << c.again;
        EXPECT_EQ(textDifference(text(), before), "") << c.wrap << " | " << c.again;
        const std::vector<std::string> messages = log.messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("UID_105 is run by a container or adapter") != std::string::npos;
        })) << c.wrap << " | " << c.again;
        EXPECT_EQ(mirror(), "");
    }
}

TEST_F(CommandCases, UnlinkOfCablesAlreadyGoneIsStoredAndItsUndoMakesNone) {
    const std::string before = text();
    EXPECT_EQ(run("unlink UID_102:0>UID_108:0"), "Multi-Unlink vorbels: stored modified=1\n");
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(textDifference(text(), before), "");
}

TEST_F(CommandCases, PasteOffsetsFollowThePasteCounter) {
    // Cut then paste twice: the old place, then moved by (10, 10).
    run("select UID_103\ncut");
    const std::string first = run("paste");
    EXPECT_NE(first.find("UID_103"), std::string::npos) << "the cut module comes back under its UID";
    EXPECT_EQ(placeOf("UID_103").x, 40.0f);
    EXPECT_EQ(placeOf("UID_103").y, 240.0f);
    std::string second = run("paste");
    const std::string copyUID = second.substr(second.rfind(' ') + 1, second.size() - second.rfind(' ') - 2);
    EXPECT_EQ(placeOf(copyUID).x, 50.0f);
    EXPECT_EQ(placeOf(copyUID).y, 250.0f);

    // Copy then paste: (10, 10), then (20, 20).
    run("select UID_104\ncopy");
    for (const float offset : {10.0f, 20.0f}) {
        const std::string out = run("paste");
        const std::string uid = out.substr(out.rfind(' ') + 1, out.size() - out.rfind(' ') - 2);
        EXPECT_EQ(placeOf(uid).x, 200.0f + offset);
        EXPECT_EQ(placeOf(uid).y, 100.0f + offset);
    }
    EXPECT_EQ(mirror(), "");
}

TEST_F(CommandCases, PasteAtAPointPutsTheSingleModuleThere) {
    run("select UID_104\ncopy");
    const std::string out = run("paste 600 -50");
    const std::string uid = out.substr(out.rfind(' ') + 1, out.size() - out.rfind(' ') - 2);
    EXPECT_EQ(placeOf(uid).x, 600.0f);
    EXPECT_EQ(placeOf(uid).y, -50.0f);
}

TEST_F(CommandCases, CopyOfACableOnlyPastesTheSelectedCables) {
    run("select UID_102 UID_104 UID_102:0>UID_104:1\ncopy");
    const std::string out = run("paste");
    // Two new modules, one cable between them; none to the rest.
    const std::size_t cables = top()->getLinks().size();
    EXPECT_EQ(cables, 8u) << out;
}

// A clipboard with nothing to paste in it: empty, another program's text,
// an element of another kind, a selection of nothing or of elements it
// does not know: none is an undo step or a change of the layout.
TEST_F(CommandCases, PasteOfNothingStoresNothingAndLeavesTheFlag) {
    const std::string before = text();
    const char* const texts[] = {
        nullptr,
        "no element here",
        "<?xml version=\"1.0\"?>\n<Other/>\n",
        "<?xml version=\"1.0\"?>\n<VorbelSelection/>\n",
        "<?xml version=\"1.0\"?>\n<VorbelSelection parentGroup=\"UID_100\">\n\t<Other/>\n</VorbelSelection>\n",
    };
    for (const char* clip : texts) {
        if (clip)
            script->clipboard().setText(clip);
        instance().layoutModified = 0;
        EXPECT_EQ(run("paste"), "Paste Selection: refused modified=0\n") << (clip ? clip : "(empty)");
        EXPECT_EQ(run("paste 100 100"), "Paste Selection: refused modified=0\n") << (clip ? clip : "(empty)");
    }
    EXPECT_EQ(history().position(), 0u);
    // What a copy of an empty selection leaves there.
    run("select\ncopy");
    const std::size_t steps = history().position();
    instance().layoutModified = 0;
    EXPECT_EQ(run("paste"), "Paste Selection: refused modified=0\n");
    EXPECT_EQ(history().position(), steps);
    EXPECT_EQ(textDifference(text(), before), "");
}

TEST_F(CommandCases, UndoOfACopyEmptiesTheClipboardAndOfADeleteLeavesIt) {
    run("select UID_102\ncopy");
    std::string text;
    ASSERT_TRUE(script->clipboard().getText(text));
    run("undo");
    EXPECT_FALSE(script->clipboard().getText(text));
    run("copy\nselect UID_103\ndelete\nundo");
    EXPECT_TRUE(script->clipboard().getText(text));
}

TEST(AlignArrange, ModesPlaceTheBoxesAsTheirTablesSay) {
    using Key = AlignCommand::Key;
    using Place = AlignCommand::Place;
    const struct {
        AlignCommand::Mode mode;
        std::map<Key, Place> boxes;
        std::map<Key, std::pair<float, float>> expected;
    } cases[] = {
        {AlignCommand::Top,
         {{{"A", 0}, {0, -300, 80, 20}}, {{"B", 0}, {100, -120, 40, 20}}},
         {{{"A", 0}, {0, -120}}, {{"B", 0}, {100, -120}}}},
        {AlignCommand::Bottom,
         {{{"A", 0}, {0, -300, 80, 20}}, {{"B", 0}, {100, -120, 40, 20}}},
         {{{"A", 0}, {0, -300}}, {{"B", 0}, {100, -300}}}},
        {AlignCommand::Right,
         {{{"A", 0}, {0, 0, 80, 20}}, {{"B", 0}, {100, 50, 40, 20}}},
         {{{"A", 0}, {60, 0}}, {{"B", 0}, {100, 50}}}},
        {AlignCommand::Left,
         {{{"A", 0}, {30, 0, 80, 20}}, {{"B", 0}, {-10, 50, 40, 20}}},
         {{{"A", 0}, {-10, 0}}, {{"B", 0}, {-10, 50}}}},
        {AlignCommand::CenterVertically,
         {{{"A", 0}, {0, 0, 80, 20}}, {{"B", 0}, {100, 50, 40, 20}}},
         {{{"A", 0}, {30, 0}}, {{"B", 0}, {50, 50}}}},
        {AlignCommand::CenterHorizontally,
         {{{"A", 0}, {0, 0, 80, 20}}, {{"B", 0}, {100, 60, 40, 40}}},
         {{{"A", 0}, {0, 50}}, {{"B", 0}, {100, 50}}}},
        {AlignCommand::DistributeHorizontally,
         {{{"A", 0}, {10.7f, 0, 80, 20}}, {{"B", 0}, {-3.2f, 5, 60, 20}}, {{"C", 0}, {50, 9, 40, 20}}},
         {{{"A", 0}, {77, 0}}, {{"B", 0}, {-3, 5}}, {{"C", 0}, {177, 9}}}},
        {AlignCommand::DistributeVertically,
         {{{"A", 0}, {0, 0, 80, 30}}, {{"B", 0}, {5, 10, 60, 30}}, {{"C", 0}, {9, 20, 40, 30}}},
         {{{"A", 0}, {0, 0}}, {{"B", 0}, {5, 80}}, {{"C", 0}, {9, 160}}}},
        // Two boxes of one module on one line: the second moves 25 right.
        {AlignCommand::Top,
         {{{"A", 0}, {0, 0, 80, 20}}, {{"A", 1}, {40, 100, 80, 20}}},
         {{{"A", 0}, {0, 100}}, {{"A", 1}, {65, 100}}}},
    };
    for (const auto& c : cases) {
        const auto placed = AlignCommand::arrange(c.boxes, c.mode);
        for (const auto& [key, xy] : c.expected) {
            EXPECT_FLOAT_EQ(placed.at(key).x, xy.first) << "mode " << c.mode << " box " << key.first;
            EXPECT_FLOAT_EQ(placed.at(key).y, xy.second) << "mode " << c.mode << " box " << key.first;
        }
    }
}

TEST_F(CommandCases, AlignUndoAfterSeveralAlignsRestoresEachStart) {
    run("select UID_102 UID_103 UID_104");
    const std::string start = text();
    run("align left");
    const std::string afterLeft = text();
    run("align top\nundo");
    EXPECT_EQ(textDifference(text(), afterLeft), "");
    run("undo");
    EXPECT_EQ(textDifference(text(), start), "");
}

TEST_F(CommandCases, ColourCommandsStoreFloatsAndMarkTheLayoutModified) {
    EXPECT_FLOAT_EQ(ChangeColourCommand::toFloats({128, 0, 255, 128})[0], 0.5019608f);
    EXPECT_FLOAT_EQ(ChangeColourCommand::toFloats({128, 0, 255, 128})[2], 1.0f);
    instance().layoutModified = 0;
    EXPECT_EQ(run("select UID_103 UID_104\ncolour 128 0 255 128"), "Change vorbels colour: stored modified=1\n");
    const float* colour = findVorbelByUID("UID_103")->getCustomColour();
    EXPECT_FLOAT_EQ(colour[0], 0.5019608f);
    EXPECT_FLOAT_EQ(colour[3], 0.5019608f);
    EXPECT_TRUE(script->view().boxes().at({"UID_104", 0}).coloured);
    run("undo");
    EXPECT_EQ(instance().layoutModified.load(), 0);
    EXPECT_FALSE(findVorbelByUID("UID_103")->hasCustomBodyColour());

    // Undo of a change gives back the colour the module had before.
    run("select UID_102\ncolour 1 2 3 4\nundo");
    ASSERT_TRUE(findVorbelByUID("UID_102")->hasCustomBodyColour());
    EXPECT_FLOAT_EQ(findVorbelByUID("UID_102")->getCustomColour()[1], 0.501961f);
    EXPECT_TRUE(script->view().boxes().at({"UID_102", 0}).coloured);
}

TEST_F(CommandCases, ResetColourUndoGivesOnlyTheClearedColoursBack) {
    run("select UID_102 UID_103\nreset-colour");
    EXPECT_FALSE(findVorbelByUID("UID_102")->hasCustomBodyColour());
    run("undo");
    EXPECT_TRUE(findVorbelByUID("UID_102")->hasCustomBodyColour());
    EXPECT_FALSE(findVorbelByUID("UID_103")->hasCustomBodyColour());
    EXPECT_FLOAT_EQ(findVorbelByUID("UID_102")->getCustomColour()[1], 0.501961f);
}

// The inserted copy of the coloured Gain (UID_102) has its colour as the
// module's own, as after the editor's Insert Layout: a reset and a change
// of it undo to the text after the insert.
TEST_F(CommandCases, AnInsertedModulesColourIsItsOwnAndItsEditsUndo) {
    run("insert " + richLayout());
    std::string copy;
    for (const auto& [uid, child] : top()->getChildren())
        if (uid != "UID_102" && child->getName() == "Gain")
            copy = uid;
    ASSERT_FALSE(copy.empty());
    ASSERT_TRUE(findVorbelByUID(copy)->hasCustomBodyColour());
    EXPECT_FLOAT_EQ(findVorbelByUID(copy)->getCustomColour()[1], 0.501961f);
    const std::string inserted = withoutDeviceNumber(text());
    for (const char* edit : {"reset-colour", "colour 1 2 3 4"}) {
        run("select " + copy + "\n" + edit + "\nundo");
        EXPECT_EQ(textDifference(withoutDeviceNumber(text()), inserted), "") << edit;
        EXPECT_TRUE(findVorbelByUID(copy)->hasCustomBodyColour()) << edit;
    }
}

ChannelInfo port(PortKind kind, std::uint32_t index) {
    ChannelInfo info;
    info.kind = kind;
    info.indexInKind = index;
    return info;
}

TEST(PortMapBuild, PortsCorrespondByKindAndIndexWithinTheKind) {
    const auto s = PortKind::Sample;
    const auto m = PortKind::MIDI;
    const struct {
        const char* what;
        std::vector<ChannelInfo> from, to;
        std::vector<std::int32_t> expected;
    } cases[] = {
        {"replacement: sample 1, sample 2, MIDI 1 onto sample 1, MIDI 1",
         {port(s, 0), port(s, 1), port(m, 0)}, {port(s, 0), port(m, 0)}, {0, -1, 1}},
        {"container: three audio and a MIDI output, the last audio one for voice activity",
         {port(s, 0), port(s, 1), port(s, 2), port(m, 0)}, {port(s, 0), port(s, 1), port(m, 0)}, {0, 1, -1, 2}},
        {"properties: a sample input added before the MIDI input",
         {port(s, 0), port(m, 0)}, {port(s, 0), port(s, 1), port(m, 0)}, {0, 2}},
        {"properties: four sample inputs reduced to two", {port(s, 0), port(s, 1), port(s, 2), port(s, 3)},
         {port(s, 0), port(s, 1)}, {0, 1, -1, -1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(port_map::build(c.from, c.to), c.expected) << c.what;
}

TEST(PortMapRemap, InputsFirstThenOutputsAndSelfCablesOnTheOutputSide) {
    const std::vector<LinkInfo> cables = {
        {"A", 0, "X", 2},  // into X's MIDI 1
        {"X", 1, "B", 0},  // out of X's second output
        {"X", 0, "X", 1},  // X to itself
        {"A", 0, "X", 1},  // into sample 2: no counterpart
        {"C", 0, "X", 2},  // a second cable on one input
    };
    const auto mapped = port_map::remap(cables, "X", "Y", {0, -1, 1}, {0, 1});
    const std::vector<LinkInfo> expected = {
        {"A", 0, "Y", 1}, {"C", 0, "Y", 1}, {"Y", 1, "B", 0}, {"Y", 0, "Y", 1}};
    EXPECT_EQ(mapped, expected);
}

TEST(AdapterContext, RateAndBlockFollowTheModeAndFactor) {
    const struct {
        std::int32_t mode;
        double factor;
        std::uint32_t rate, block;
    } cases[] = {
        {1, 0.5, 22050, 256}, {1, 16, 705600, 8192}, {1, 2, 88200, 1024}, {1, 0.0625, 2756, 32}, {0, 1, 44100, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DSPAdaptCommandBase::innerContext(44100, 512, c.mode, c.factor), std::make_pair(c.rate, c.block))
            << c.mode << " x " << c.factor;
}

TEST_F(CommandCases, FailedLookupsLeaveTheHistoryWhereItWas) {
    run("enter UID_105\nlink UID_107:0>UID_105:0\nparent");
    const std::size_t position = history().position();
    ASSERT_EQ(position, 3u);
    // The group vanishes behind the history's back.
    top()->removeChild("UID_105", true, true).reset();
    instance().layoutModified = 0;
    const auto boxes = script->view().boxes().size();
    const auto cables = script->view().cables();
    EXPECT_FALSE(history().undo());
    EXPECT_EQ(history().position(), position);
    EXPECT_EQ(history().undoLabel(), "Change active group");
    // As it was when the command was made (the link before had set it),
    // restored before the lookup.
    EXPECT_EQ(instance().layoutModified.load(), 1);
    EXPECT_EQ(script->view().boxes().size(), boxes) << "the scene is left as it was";
    EXPECT_EQ(script->view().cables(), cables);
}

TEST_F(CommandCases, CancelledDialogsStoreNothing) {
    const std::string before = text();
    EXPECT_EQ(run("select UID_102 UID_104\ngroup cancel"), "Group Selection: refused modified=1\n");
    EXPECT_EQ(run("properties UID_105 cancel"), "Edit group properties: refused modified=1\n");
    EXPECT_EQ(history().position(), 0u);
    // What a copy of an empty selection leaves there.
    run("select\ncopy");
    const std::size_t steps = history().position();
    instance().layoutModified = 0;
    EXPECT_EQ(run("paste"), "Paste Selection: refused modified=0\n");
    EXPECT_EQ(history().position(), steps);
    EXPECT_EQ(textDifference(text(), before), "");
    EXPECT_EQ(mirror(), "");
}

TEST_F(CommandCases, GroupingKeepsInnerCablesDropsOuterOnesAndRedoKeepsTheGroup) {
    const std::string out = run("select UID_102 UID_104\ngroup name=G author=me version=2.3 ports=1,1,0,0,0,0,0,0,0,0");
    const std::string uid = out.substr(out.rfind(' ') + 1, out.size() - out.rfind(' ') - 2);
    auto* group = dynamic_cast<VorbelGroup*>(findVorbelByUID(uid));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getName(), "G");
    EXPECT_EQ(group->getAuthor(), "me");
    EXPECT_EQ(group->getVersionMajor(), 2);
    EXPECT_EQ(group->getLinks().size(), 1u);  // UID_102 -> UID_104 inside
    EXPECT_EQ(group->getChannels(DirectionInput).size(), 1u);
    run("undo\nredo");
    group = dynamic_cast<VorbelGroup*>(findVorbelByUID(uid));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getName(), "G");
}

// A text without a module replaces nothing and leaves nothing of its own:
// a cut cable is not linked again between the modules left.
TEST_F(CommandCases, ReplacePasteWithoutAModuleLeavesTheModuleInPlace) {
    const struct {
        const char* setup;  // fills the clipboard
        const char* replace;
    } cases[] = {
        {"", "replace-paste UID_104"},
        {"select UID_102:0>UID_104:1\ncut", "replace-paste UID_109"},
        {"select UID_104:0>UID_105:0 UID_101:0>UID_104:0\ncut", "replace-paste UID_103"},
    };
    for (const auto& c : cases) {
        open(richLayout());
        script->clipboard().setText("<?xml version=\"1.0\"?>\n<VorbelSelection>\n</VorbelSelection>");
        run(c.setup);
        const std::string before = text();
        const std::size_t position = history().position();
        EXPECT_EQ(run(c.replace), "Replace Vorbel: refused modified=1\n") << c.setup;
        EXPECT_EQ(history().position(), position) << c.setup;
        EXPECT_EQ(textDifference(text(), before), "") << c.setup;
        EXPECT_EQ(mirror(), "") << c.setup;
    }
}

TEST_F(CommandCases, ReplaceHandsCablesOverByKindAndIndexAndUndoPutsTheModuleBackWhole) {
    // The placeholder's MIDI input keeps no cable on a type without one;
    // its sample input and output go over.
    run("link UID_102:0>UID_108:0");
    const std::string before = text();
    const std::string out = run("replace UID_108 com.kestro.BinaryOperator");
    const std::string uid = out.substr(out.rfind(' ') + 1, out.size() - out.rfind(' ') - 2);
    std::vector<LinkInfo> cables;
    collectLinksOf(top()->getLinks(), uid, cables);
    EXPECT_EQ(cables.size(), 3u);
    EXPECT_EQ(placeOf(uid).x, 200.0f);
    EXPECT_EQ(placeOf(uid).y, 300.0f);
    run("undo");
    EXPECT_EQ(textDifference(text(), before), "") << "name, parameters and UID of the placeholder are back";
}

TEST_F(CommandCases, UndoAndRedoOfAnAddKeepItsParameterLinksBothWays) {
    const std::string out = run("add com.kestro.Constant 500 60 -> $c");
    const std::string uid = out.substr(out.rfind(' ') + 1, out.size() - out.rfind(' ') - 2);
    Vorbel* added = findVorbelByUID(uid);
    ASSERT_NE(added, nullptr);
    ParameterPool& pool = ParameterPool::instance();
    ASSERT_TRUE(pool.linkParameters(findVorbelByUID("UID_103")->getParameter(1), added->getParameter(1), nullptr, true));
    ASSERT_TRUE(pool.linkParameters(added->getParameter(1), findVorbelByUID("UID_104")->getParameter(0), nullptr, true));
    const std::string withLinks = text();
    ASSERT_NE(withLinks.find("listenerId=\"" + uid + "\""), std::string::npos);
    ASSERT_NE(withLinks.find("producerId=\"" + uid + "\""), std::string::npos);
    run("undo\nredo");
    EXPECT_EQ(textDifference(text(), withLinks), "") << "incoming and outgoing links are back";
    EXPECT_EQ(mirror(), "");
}

// Modules left in place keep what they had with a removed one: the
// followers of a sync source and links from outside into a group's inside
// come back with the undo, and a group made around them keeps them. A
// replaced follower follows its source again when both are back.
TEST_F(CommandCases, RemovalsAndTheirUndoKeepTheRelationsOfTheModulesLeftInPlace) {
    const struct {
        const char* lines;
        bool keepsThemDone;  // the command moves the modules, removing none
    } cases[] = {
        {"select UID_101\ndelete", false},
        {"select UID_101 UID_104\ncut", false},
        {"select UID_101 UID_102\ngroup name=G", true},
        {"select UID_105\ndelete", false},
        {"select UID_105 UID_103\ncut", false},
        {"select UID_105 UID_104\ngroup name=G", true},
        // The follower waits in the history while its source is deleted.
        {"replace UID_109 com.kestro.Constant\nselect UID_101\ndelete", false},
    };
    auto relations = [] {
        std::string missing;
        Vorbel* device = findVorbelByUID("UID_101");
        for (const char* follower : {"UID_105", "UID_109"}) {
            Vorbel* module = findVorbelByUID(follower);
            if (!device || !module || dynamic_cast<Vorbel*>(module->getSyncSource()) != device)
                missing += std::string(" sync of ") + follower;
        }
        Vorbel* producer = findVorbelByUID("UID_102");
        Vorbel* listener = findVorbelByUID("UID_107");
        ParameterLinkList pairs;
        if (producer)
            producer->getLinks(pairs);
        if (!listener || std::none_of(pairs.begin(), pairs.end(), [&](const ParameterLinkPair& pair) {
                return pair.first == producer->getParameter(1) && pair.second == listener->getParameter(1);
            }))
            missing += " link into the group";
        return missing;
    };
    for (const auto& c : cases) {
        open(richLayout());
        ASSERT_TRUE(linkByUID("UID_102", 1, "UID_107", 1));
        ASSERT_EQ(relations(), "");
        run(c.lines);
        const std::string steps = std::to_string(history().position());
        ASSERT_NE(steps, "0") << c.lines;
        if (c.keepsThemDone) {
            EXPECT_EQ(relations(), "") << c.lines;
        }
        run("undo " + steps);
        EXPECT_EQ(relations(), "") << "undone: " << c.lines;
        run("redo " + steps + "\nundo " + steps);
        EXPECT_EQ(relations(), "") << "undone again: " << c.lines;
    }
}

// The replaced host device waits in the history for an undo: the saved
// layout, as a file and as the host's state, names it nowhere, and the
// placeholder's MIDI feedback with it is written again once it is back.
TEST_F(CommandCases, AModuleHeldForTheUndoIsNamedByNoSavedRelation) {
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/held.vorbel";
    auto saved = [&](bool endsByRegistry) {
        EXPECT_TRUE(document().saveDocument(path, nullptr, false, false, endsByRegistry, true));
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string feedback = "<MIDIFeedback source=\"UID_108\" destination=\"UID_101\"/>";
    ASSERT_NE(saved(false).find(feedback), std::string::npos);
    run("replace UID_101 com.kestro.Constant");
    ASSERT_NE(findVorbelByUID("UID_101"), nullptr) << "held by the history";
    for (const bool endsByRegistry : {false, true})
        EXPECT_EQ(saved(endsByRegistry).find("\"UID_101\""), std::string::npos) << endsByRegistry;
    run("undo");
    for (const bool endsByRegistry : {false, true})
        EXPECT_NE(saved(endsByRegistry).find(feedback), std::string::npos) << endsByRegistry;
}

// The placeholder of a missing module keeps its MIDI feedback and sync link
// with the host device while the device is deleted: edits of the
// placeholder meanwhile keep them too, for the undo of the deletion.
TEST_F(CommandCases, APlaceholderEditedWhileTheOtherEndIsGoneKeepsItsRelations) {
    const char* const scripts[] = {
        "select UID_101\ndelete\nselect UID_108\ndelete",
        "select UID_101\ndelete\nselect UID_108\ncut\npaste",
        "select UID_101\ndelete\nselect UID_108 UID_103\ngroup name=G",
    };
    const std::string feedback = "<MIDIFeedback source=\"UID_108\" destination=\"UID_101\"/>";
    const std::string sync = "<SyncLink source=\"UID_101\" destination=\"UID_108\"/>";
    for (const char* lines : scripts) {
        open(richLayout());
        ASSERT_NE(text().find(feedback), std::string::npos);
        ASSERT_NE(text().find(sync), std::string::npos);
        run(lines);
        const std::size_t steps = history().position();
        for (const char* step : {"undo", "redo", "undo"}) {
            for (std::size_t i = 0; i < steps; ++i)
                run(step);
            if (std::string(step) == "redo")
                continue;
            EXPECT_NE(text().find(feedback), std::string::npos) << lines;
            EXPECT_NE(text().find(sync), std::string::npos) << lines;
        }
    }
}

// Taking a group back out of its container or adapter, and a replaced group
// held for the undo, lose the links of the group's modules: the undo makes
// them again.
TEST_F(CommandCases, UndoOfAWrapOrReplaceGivesBackTheLinksOfTheGroupsModules) {
    const char* const commands[] = {"polyphonize UID_105 voices=2", "adapt UID_105 2",
                                    "replace UID_105 com.kestro.Constant",
                                    "select UID_103\ncopy\nreplace-paste UID_105"};
    for (const char* command : commands) {
        open(richLayout());
        ASSERT_TRUE(linkByUID("UID_107", 1, "UID_106", 0));
        ASSERT_TRUE(linkByUID("UID_102", 1, "UID_107", 1));
        const std::string before = text();
        run(command);
        const std::string steps = std::to_string(history().position());
        run("undo " + steps);
        EXPECT_EQ(textDifference(text(), before), "") << command;
        run("redo " + steps + "\nundo " + steps);
        EXPECT_EQ(textDifference(text(), before), "") << command << ", undone again";
    }
}

// Wrapping a group and taking it out again gives back its links: those
// between its modules (in every voice meanwhile), those from outside into
// and out of its modules, which the container or adapter drops, and those
// of its exported parameter; each step undone and redone keeps them.
TEST_F(CommandCases, TakingAGroupOutOfItsContainerOrAdapterGivesBackItsLinks) {
    const char* const scripts[] = {
        "polyphonize UID_105 voices=2 -> $p\nunpolyphonize $p",
        "adapt UID_105 2 -> $a\nunadapt $a",
        "adapt UID_105 one-sample -> $a\nunadapt $a\npolyphonize UID_105 voices=1 -> $p\nunpolyphonize $p",
    };
    // The groups that lack the link between the constant and the operator:
    // the one holding UID_107 and every voice of a container.
    const auto unlinked = [this] {
        Vorbel* held = findVorbelByUID("UID_107");
        if (!held)
            return std::string(" UID_107 is gone");
        std::vector<VorbelGroup*> groups{held->getParentGroup()};
        for (const auto& [uid, child] : top()->getChildren())
            if (auto* container = dynamic_cast<PolyphonicVorbel*>(child.get()))
                for (VorbelGroup* voice : container->getVoices())
                    if (std::find(groups.begin(), groups.end(), voice) == groups.end())
                        groups.push_back(voice);
        std::string where;
        for (VorbelGroup* group : groups) {
            Vorbel* constant = nullptr;
            Vorbel* operation = nullptr;
            for (const auto& [id, child] : group->getChildren()) {
                if (child->getTypeId() == "com.kestro.Constant")
                    constant = child.get();
                if (child->getTypeId() == "com.kestro.BinaryOperator")
                    operation = child.get();
            }
            ParameterLinkList links;
            if (constant && operation)
                constant->getLinks(links);
            if (!constant || !operation ||
                std::count(links.begin(), links.end(),
                           ParameterLinkPair(constant->getParameter(1), operation->getParameter(0))) != 1)
                where += " " + group->getUID();
        }
        return where;
    };
    for (const char* lines : scripts) {
        open(richLayout());
        ASSERT_TRUE(linkByUID("UID_107", 1, "UID_106", 0));
        ASSERT_TRUE(linkByUID("UID_102", 1, "UID_107", 1));
        ASSERT_TRUE(linkByUID("UID_107", 0, "UID_104", 0));
        // The layout also links UID_103 to the group's exported parameter.
        const std::string before = text();
        std::istringstream steps(lines);
        std::string line;
        std::size_t count = 0;
        while (std::getline(steps, line)) {
            run(line);
            ++count;
            EXPECT_EQ(unlinked(), "") << lines << "\nafter " << line;
            if (line.rfind("un", 0) == 0) {
                EXPECT_EQ(textDifference(text(), before), "") << lines << "\nafter " << line;
            }
        }
        ASSERT_EQ(history().position(), count) << lines;
        for (const char* step : {"undo", "redo", "undo"})
            for (std::size_t i = 0; i < count; ++i) {
                run(step);
                EXPECT_EQ(unlinked(), "") << lines << "\n" << step << " " << i + 1;
            }
        EXPECT_EQ(textDifference(text(), before), "") << lines;
    }
}

// A parameter link between two modules of a group made polyphonic is in
// every voice, and stays in every voice through the editor's save and the
// host's state.
TEST_F(CommandCases, ALinkInsideAPolyphonizedGroupIsInEveryVoiceAndComesBack) {
    ASSERT_TRUE(linkByUID("UID_107", 1, "UID_106", 0));
    const std::string out = run("polyphonize UID_105 voices=2 -> $p");
    ASSERT_NE(out.find(": stored"), std::string::npos) << out;
    const std::string uid = out.substr(out.rfind(' ') + 1, out.size() - out.rfind(' ') - 2);
    const auto expectEveryVoiceLinked = [&](const std::string& what) {
        auto* container = dynamic_cast<PolyphonicVorbel*>(findVorbelByUID(uid));
        ASSERT_NE(container, nullptr) << what;
        ASSERT_EQ(container->getVoices().size(), 3u) << what;
        for (VorbelGroup* voice : container->getVoices()) {
            Vorbel* constant = nullptr;
            Vorbel* operation = nullptr;
            for (const auto& [id, child] : voice->getChildren()) {
                if (child->getTypeId() == "com.kestro.Constant")
                    constant = child.get();
                if (child->getTypeId() == "com.kestro.BinaryOperator")
                    operation = child.get();
            }
            ASSERT_TRUE(constant && operation) << what;
            ParameterLinkList links;
            constant->getLinks(links);
            EXPECT_EQ(std::count(links.begin(), links.end(),
                                 ParameterLinkPair(constant->getParameter(1), operation->getParameter(0))),
                      1)
                << what << ", voice " << voice->getUID();
        }
    };
    expectEveryVoiceLinked("polyphonized");
    TempFolder folder;
    for (const bool hostState : {false, true}) {
        const std::string path = folder / "voices.vorbel";
        ASSERT_TRUE(document().saveDocument(path, nullptr, false, false, hostState, true));
        open(path);
        expectEveryVoiceLinked(hostState ? "host state" : "saved");
    }
}

// The host devices in group and in the groups inside it.
void collectHostDevices(VorbelGroup* group, std::vector<Vorbel*>& found) {
    for (const auto& [uid, child] : group->getChildren()) {
        if (child->getTypeId().rfind("SlaveDuplex_", 0) == 0)
            found.push_back(child.get());
        if (auto* inner = dynamic_cast<VorbelGroup*>(child.get()))
            collectHostDevices(inner, found);
    }
}

// Empty when the layout holds one host device and the instance renders
// through that one; else what is wrong.
std::string hostDeviceFault(VorbelGroup* top, VorbelInstance& instance) {
    std::vector<Vorbel*> devices;
    collectHostDevices(top, devices);
    if (devices.size() != 1)
        return std::to_string(devices.size()) + " host devices";
    if (instance.pluginDevice != dynamic_cast<PluginDeviceInterface*>(devices.front()))
        return "the instance knows another host device than the layout's";
    return "";
}

bool refusedAsSecondDevice(const LogCapture& log) {
    const std::string refusal = "Only one slave/audio device on the patchbay at the same time";
    const std::vector<std::string> messages = log.messages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(refusal) != std::string::npos; });
}

// A script as one line, for the failure messages.
std::string oneLine(std::string lines) {
    std::replace(lines.begin(), lines.end(), '\n', ';');
    return lines;
}

// The replacement of the host device waits in the history once undone, and
// goes when a later edit drops the redo: the device back in the layout is
// the instance's one and keeps the one-device hold, so a pasted copy of it
// is refused, whatever was done with it meanwhile. Each script copies it.
TEST_F(CommandCases, TheHostDevicePutBackByAnUndoKeepsTheOneDeviceHold) {
    const char* const scripts[] = {
        "select UID_101\ncopy",
        "reinit UID_101\nundo\nselect UID_101\ncopy",
        "reinit UID_101\nundo\nselect UID_103\ndelete\nselect UID_101\ncopy",
        "reinit UID_101\nundo\nadd com.kestro.Constant 500 60\nselect UID_101\ncopy",
        "reinit UID_101\nundo\nredo\nundo\nselect UID_103\ndelete\nselect UID_101\ncopy",
        "reinit UID_101\nundo\nreinit UID_101\nundo\nselect UID_103\ndelete\nselect UID_101\ncopy",
        "replace UID_101 com.kestro.Constant\nundo\nselect UID_103\ndelete\nselect UID_101\ncopy",
        "reinit UID_101\nundo\nselect UID_101\ndelete\nundo\nselect UID_101\ncopy",
        "reinit UID_101\nundo\nselect UID_101 UID_104\ncut\npaste\nselect UID_101\ncopy",
        // The device held for the undo is the one in the layout again.
        "select UID_101\ncopy\nreinit UID_101\nundo\nredo",
        "select UID_101\ncopy\nreinit UID_101\nundo\nselect UID_101 UID_102\ngroup name=G",
        "select UID_101\ncopy\nreinit UID_101\nundo\nselect UID_101 UID_102\ngroup name=G\nundo",
    };
    for (const char* lines : scripts) {
        open(richLayout());
        run(lines);
        EXPECT_EQ(hostDeviceFault(top(), instance()), "") << oneLine(lines);
        LogCapture log;
        run("paste");
        EXPECT_TRUE(refusedAsSecondDevice(log)) << oneLine(lines);
        EXPECT_EQ(hostDeviceFault(top(), instance()), "") << oneLine(lines) << ", pasted";
    }
}

// Grouping, deleting or cutting the host device an undo put back, after a
// paste of it was tried or not, and their undo and redo, give the texts of
// before and after, one device throughout.
TEST_F(CommandCases, EditsOfTheHostDevicePutBackByAnUndoUndoExactly) {
    const char* const setups[] = {"reinit UID_101\nundo",
                                  "reinit UID_101\nundo\nselect UID_103\ndelete\nselect UID_101\ncopy\npaste"};
    const struct {
        const char* lines;
        bool keepsTheDevice;  // done, the layout still holds a host device
    } commands[] = {{"select UID_101\ndelete", false},
                    {"select UID_101 UID_102\ngroup name=G", true},
                    {"select UID_101 UID_104\ncut", false},
                    {"reinit UID_101", true}};
    for (const char* setup : setups) {
        for (const auto& [command, keepsTheDevice] : commands) {
            open(richLayout());
            run(setup);
            const std::string where = oneLine(setup) + " | " + oneLine(command);
            const std::string before = withoutDeviceNumber(text());
            const std::size_t position = history().position();
            run(command);
            const std::string after = withoutDeviceNumber(text());
            const std::string steps = std::to_string(history().position() - position);
            for (const std::string step : {"undo", "redo", "undo"}) {
                run(step + " " + steps);
                const std::string& expected = step == "redo" ? after : before;
                EXPECT_EQ(textDifference(withoutDeviceNumber(text()), expected), "") << where << ", " << step;
                if (keepsTheDevice || step != "redo") {
                    EXPECT_EQ(hostDeviceFault(top(), instance()), "") << where << ", " << step;
                }
            }
        }
    }
}

// Edit by edit, each undo gives the text from before its edit and each redo
// the text after it. The container taken apart comes back with its note
// settings; modules of an undone insert follow again on its redo the host
// device that an undo rebuilt meanwhile, and hold no UID that the undo of
// an earlier delete gives back, nor does an undone replacement from a
// paste; a link from outside into a container's first voice comes back
// with the container.
TEST_F(CommandCases, EachEditOfTheseScriptsUndoesAndRedoesToItsOwnTexts) {
    const std::vector<std::vector<std::string>> scripts = {
        {"polyphonize UID_105 voices=2 protection=3 stealing=3 retrigger=1 -> $p", "unpolyphonize $p"},
        {"select UID_101 UID_102 UID_109\ngroup name=G", "insert " + dataFile("rich.vorbel")},
        {"select UID_102\ndelete", "insert " + dataFile("rich.vorbel")},
        {"select UID_109\ncut", "replace-paste UID_108"},
        {"select UID_103\ncut", "replace-paste UID_102", "select UID_103\ndelete"},
        {"polyphonize UID_105 voices=2 -> $p", "select $p\ndelete"},
        {"polyphonize UID_105 voices=2 -> $p", "select $p\ngroup name=G"},
        // The container's host device leads modules outside it; its
        // placeholder keeps the MIDI feedback to the device.
        {"select UID_101 UID_108\ngroup name=G -> $g", "polyphonize $g voices=2 -> $p", "select $p\ndelete"},
    };
    for (const auto& edits : scripts) {
        open(richLayout());
        std::string where;
        std::vector<std::string> texts{withoutDeviceNumber(text())};
        for (const std::string& edit : edits) {
            where += oneLine(edit) + " | ";
            EXPECT_EQ(run(edit).find("refused"), std::string::npos) << where;
            ASSERT_EQ(history().position(), texts.size()) << where;
            texts.push_back(withoutDeviceNumber(text()));
        }
        for (std::size_t i = edits.size(); i-- > 0;) {
            ASSERT_TRUE(history().undo()) << where;
            EXPECT_EQ(textDifference(withoutDeviceNumber(text()), texts[i]), "") << where << "undo " << i;
        }
        for (std::size_t i = 0; i < edits.size(); ++i) {
            ASSERT_TRUE(history().redo()) << where;
            EXPECT_EQ(textDifference(withoutDeviceNumber(text()), texts[i + 1]), "") << where << "redo " << i;
        }
    }
}

// The layout after these edits, saved and opened, saves the same text: a
// group that a placeholder was pasted or inserted into keeps the sync links
// it and its modules have.
TEST_F(CommandCases, LayoutsOfTheseEditsOpenAsTheyWereSaved) {
    const std::string scripts[] = {
        "select UID_108\ncut\nenter UID_105\npaste",
        "enter UID_105\ninsert " + dataFile("rich.vorbel"),
    };
    TempFolder folder;
    for (const std::string& lines : scripts) {
        open(richLayout());
        run(lines);
        const std::string saved = withoutDeviceNumber(text());
        ASSERT_NE(saved.find("<SyncLink source=\"UID_101\" destination=\"UID_105\"/>"), std::string::npos);
        const std::string path = folder / "reopened.vorbel";
        ASSERT_TRUE(document().saveDocument(path, nullptr, false, false, false, true));
        open(path);
        EXPECT_EQ(textDifference(withoutDeviceNumber(text()), saved), "") << oneLine(lines);
    }
}

// The host device grouped and polyphonized: the modules outside the
// container that followed it follow it still, in the saved layout and
// after it is opened again.
TEST_F(CommandCases, ASourceInsideAContainerLeadsModulesOutsideItAfterAReopen) {
    open(richLayout());
    run("select UID_101 UID_108\ngroup name=G -> $g\npolyphonize $g voices=2 -> $p");
    const std::string saved = withoutDeviceNumber(text());
    for (const char* follower : {"UID_105", "UID_109"})
        EXPECT_NE(saved.find(std::string("<SyncLink source=\"UID_101\" destination=\"") + follower + "\"/>"),
                  std::string::npos)
            << follower;
    TempFolder folder;
    const std::string path = folder / "reopened.vorbel";
    ASSERT_TRUE(document().saveDocument(path, nullptr, false, false, false, true));
    open(path);
    EXPECT_EQ(textDifference(withoutDeviceNumber(text()), saved), "");
    for (const char* follower : {"UID_105", "UID_109"}) {
        Vorbel* module = findVorbelByUID(follower);
        ASSERT_NE(module, nullptr) << follower;
        EXPECT_EQ(dynamic_cast<Vorbel*>(module->getSyncSource()), findVorbelByUID("UID_101")) << follower;
    }
}

// A replace with paste takes the first module of the text: the links the
// text names between modules it did not give are not made again, though
// they were there when it was copied.
TEST_F(CommandCases, AReplaceWithPasteMakesNoLinkBetweenModulesItDidNotGive) {
    const char* const copies[] = {"select UID_104 UID_105\ncopy", "select UID_103 UID_105\ncopy"};
    for (const char* copy : copies) {
        open(richLayout());
        ASSERT_TRUE(linkByUID("UID_107", 1, "UID_106", 0));
        run(copy);
        ParameterPool::instance().unlinkParameters(findVorbelByUID("UID_107")->getParameter(1),
                                                   findVorbelByUID("UID_106")->getParameter(0), nullptr);
        const std::string before = text();
        run("replace-paste UID_102");
        EXPECT_EQ(text().find("producerId=\"UID_107\" producerParamId=\"1\" listenerId=\"UID_106\""),
                  std::string::npos)
            << oneLine(copy);
        run("undo");
        EXPECT_EQ(textDifference(text(), before), "") << oneLine(copy);
    }
}

// A replacement pasted while a container holds the group its copied links
// lead into keeps them once the group is taken out, through an undo and a
// redo of all of it.
TEST_F(CommandCases, APastedLinkIntoAWrappedGroupComesBackWithTheRedo) {
    const char* const wraps[] = {"polyphonize UID_105 voices=2 -> $w\nreplace-paste UID_103\nunpolyphonize $w",
                                 "adapt UID_105 2 -> $w\nreplace-paste UID_103\nunadapt $w"};
    for (const char* lines : wraps) {
        open(richLayout());
        ASSERT_TRUE(linkByUID("UID_102", 1, "UID_107", 1));
        run("select UID_102\ncopy\n" + std::string(lines));
        const std::string after = text();
        ASSERT_NE(after.find("listenerId=\"UID_107\" listenerParamId=\"1\""), std::string::npos) << oneLine(lines);
        const std::string steps = std::to_string(history().position());
        run("undo " + steps + "\nredo " + steps);
        EXPECT_EQ(textDifference(text(), after), "") << oneLine(lines);
    }
}

// The MIDI feedback of a placeholder in a container's group is in the saved
// layout: the group taken out of the opened one still has it.
TEST_F(CommandCases, MIDIFeedbackInsideAContainerIsSavedAndOpened) {
    const std::string feedback = "<MIDIFeedback source=\"UID_108\" destination=\"UID_101\"/>";
    const struct {
        const char* wrap;
        const char* unwrap;
    } cases[] = {{"polyphonize $g voices=2", "unpolyphonize "}, {"adapt $g 2", "unadapt "}};
    TempFolder folder;
    for (const auto& c : cases) {
        open(richLayout());
        run(std::string("select UID_101 UID_108\ngroup name=G -> $g\n") + c.wrap);
        const std::string path = folder / "contained-feedback.vorbel";
        ASSERT_TRUE(document().saveDocument(path, nullptr, false, false, false, true));
        open(path);
        std::string wrapper;
        for (const auto& [uid, child] : top()->getChildren())
            if (dynamic_cast<PolyphonicVorbel*>(child.get()) || dynamic_cast<DSPAdapter*>(child.get()))
                wrapper = uid;
        ASSERT_FALSE(wrapper.empty()) << c.wrap;
        run(c.unwrap + wrapper);
        EXPECT_NE(text().find(feedback), std::string::npos) << c.wrap;
    }
}

// Empty when the playing instance stops and, unless told, starts again;
// else the step that failed.
std::string stopStartFault(VorbelInstance& instance, bool startAgain = true) {
    DeviceManager& manager = DeviceManager::instance();
    for (const bool play : {false, true}) {
        if (play && !startAgain)
            break;
        if (!manager.setPlaying(&instance, play) || manager.isPlaying(&instance, true) != play)
            return play ? "no start" : "no stop";
    }
    return "";
}

// A host device replaced by another module while the layout plays waits in
// the history for the undo, but no longer is the instance's device: the
// layout stops and starts as one without a host device, and the undo gives
// the device its place back.
TEST_F(CommandCases, AReplacedHostDeviceIsNoLongerTheInstancesUntilTheUndo) {
    const struct {
        const char* lines;
        bool keepsADevice;  // the layout holds a host device afterwards
    } cases[] = {
        {"replace UID_101 com.kestro.Constant", false},
        {"replace UID_101 com.kestro.Constant\nundo\nredo", false},
        {"reinit UID_101", true},
        {"reinit UID_101\nundo\nreplace UID_101 com.kestro.Constant", false},
    };
    DeviceManager& manager = DeviceManager::instance();
    for (const auto& [lines, keepsADevice] : cases) {
        open(richLayout());
        ASSERT_TRUE(manager.setPlaying(&instance(), true)) << oneLine(lines);
        run(lines);
        if (keepsADevice) {
            EXPECT_EQ(hostDeviceFault(top(), instance()), "") << oneLine(lines);
        } else {
            EXPECT_EQ(instance().pluginDevice, nullptr) << oneLine(lines);
        }
        EXPECT_EQ(stopStartFault(instance()), "") << oneLine(lines);
        run("undo " + std::to_string(history().position()));
        EXPECT_EQ(hostDeviceFault(top(), instance()), "") << oneLine(lines) << ", undone";
        EXPECT_EQ(stopStartFault(instance(), false), "") << oneLine(lines) << ", undone";
    }
}

// Every voice of a container, and an adapter's group, follow the host
// device as the group did, and so do their synced envelopes the voice they
// are in: after the wrap, after a removal of the device is undone, and in
// the saved layout and host state.
TEST_F(CommandCases, VoicesAndAdaptedGroupsFollowTheirSourceAfterAnUndoneRemovalAndInTheSavedLayout) {
    const char* const wraps[] = {"polyphonize UID_105 voices=2", "adapt UID_105 2", "adapt UID_105 one-sample"};
    const char* const removals[] = {"select UID_101\ndelete", "select UID_101 UID_104\ncut"};
    // The groups run by the wrapper and their envelopes that follow nothing
    // or the wrong source.
    const auto unsynced = [this] {
        auto* device = dynamic_cast<SyncSource*>(findVorbelByUID("UID_101"));
        std::vector<VorbelGroup*> groups;
        for (const auto& [uid, child] : top()->getChildren()) {
            if (auto* container = dynamic_cast<PolyphonicVorbel*>(child.get()))
                groups = container->getVoices();
            if (auto* adapter = dynamic_cast<DSPAdapter*>(child.get()))
                groups.push_back(adapter->getGroup());
        }
        if (!device || groups.empty())
            return std::string(" no device or no wrapper");
        std::string where;
        for (VorbelGroup* group : groups) {
            if (group->getSyncSource() != device)
                where += " " + group->getUID();
            for (const auto& [uid, child] : group->getChildren())
                if (child->getTypeId() == "com.kestro.GraphicalTriggeredEnvelopeSynced" &&
                    child->getSyncSource() != static_cast<SyncSource*>(group))
                    where += " " + uid;
        }
        return where;
    };
    for (const char* wrap : wraps)
        for (const char* removal : removals) {
            open(richLayout());
            run(wrap);
            EXPECT_EQ(unsynced(), "") << wrap;
            const std::size_t wrapped = history().position();
            run(removal);
            const std::string steps = std::to_string(history().position() - wrapped);
            run("undo " + steps);
            EXPECT_EQ(unsynced(), "") << wrap << "\nundone: " << removal;
            run("redo " + steps + "\nundo " + steps);
            EXPECT_EQ(unsynced(), "") << wrap << "\nundone again: " << removal;
        }
    TempFolder folder;
    for (const char* wrap : wraps)
        for (const bool hostState : {false, true}) {
            open(richLayout());
            run(wrap);
            const std::string path = folder / "wrapped.vorbel";
            ASSERT_TRUE(document().saveDocument(path, nullptr, false, false, hostState, true));
            open(path);
            EXPECT_EQ(unsynced(), "") << wrap << (hostState ? ", host state" : ", saved");
        }
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The groups the containers and adapters of top run, with what in them
// follows another source than it should: each group and its envelope "By
// device" follow the host device UID_300, the other envelope its group.
std::string lateSourceFault(VorbelGroup* top) {
    auto* device = dynamic_cast<SyncSource*>(findVorbelByUID("UID_300"));
    std::vector<VorbelGroup*> groups;
    for (const auto& [uid, child] : top->getChildren()) {
        if (auto* container = dynamic_cast<PolyphonicVorbel*>(child.get()))
            for (VorbelGroup* voice : container->getVoices())
                groups.push_back(voice);
        if (auto* adapter = dynamic_cast<DSPAdapter*>(child.get()))
            groups.push_back(adapter->getGroup());
    }
    if (!device || groups.size() != 4)
        return "no device or not 3 voices and an adapted group";
    std::string where;
    for (VorbelGroup* group : groups) {
        if (group->getSyncSource() != device)
            where += " " + group->getName();
        for (const auto& [uid, child] : group->getChildren()) {
            SyncSource* wanted = child->getName() == "By device" ? device : static_cast<SyncSource*>(group);
            if (child->getSyncSource() != wanted)
                where += " " + group->getName() + "/" + child->getName();
        }
    }
    return where;
}

// The sync source the groups of a container and an adapter and their
// modules follow is written after them: they follow it once the layout is
// read, after edits whose undo reads them back as a selection, and after the
// layout is saved as a file or as the host's state and opened, which then
// saves the same text again.
TEST_F(CommandCases, ContainedGroupsFollowASourceWrittenAfterThem) {
    const std::string fixture = dataFile("late-source.vorbel");
    {
        LogCapture log;
        open(fixture);
        EXPECT_EQ(lateSourceFault(top()), "");
        std::string unmade;
        for (const std::string& message : log.messages())
            if (message.find("sync link") != std::string::npos)
                unmade += message + "\n";
        EXPECT_EQ(unmade, "");
    }
    const char* const edits[] = {
        "select UID_200 UID_220 UID_300\ncut\nundo",
        "select UID_200 UID_220 UID_300\ncut\npaste",
        "select UID_200 UID_220 UID_300\ndelete\nundo",
        "select UID_200 UID_220 UID_300\ngroup name=G\nundo",
    };
    for (const char* lines : edits) {
        open(fixture);
        run(lines);
        EXPECT_EQ(lateSourceFault(top()), "") << oneLine(lines);
    }
    TempFolder folder;
    for (const bool hostState : {false, true}) {
        const char* const how = hostState ? "host state" : "file";
        open(fixture);
        const std::string first = folder / "first.vorbel";
        const std::string second = folder / "second.vorbel";
        ASSERT_TRUE(document().saveDocument(first, nullptr, false, false, hostState, true)) << how;
        open(first);
        EXPECT_EQ(lateSourceFault(top()), "") << how;
        ASSERT_TRUE(document().saveDocument(second, nullptr, false, false, hostState, true)) << how;
        EXPECT_EQ(textDifference(withoutDeviceNumber(canonicalLayout(fileText(first))),
                                 withoutDeviceNumber(canonicalLayout(fileText(second)))),
                  "")
            << how;
    }
}

} // namespace command_cases_test
} // namespace kestro::test
