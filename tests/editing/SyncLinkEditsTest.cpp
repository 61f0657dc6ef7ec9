// The sync links of groups around the edited ones: wrapping a group in a
// container or adapter and taking it out again, undone and redone, keeps
// what the groups around it follow; links into a container's group from a
// group around it come back when the layout is opened; a paste makes no
// link that opening the layout would refuse, nor one between modules it
// did not give; every voice of a container follows what its first voice
// follows, also when the container comes back from a replace after that
// source was made anew.

#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/sync/SyncSource.h"
#include "tests/editing/EditingFixture.h"
#include "tests/editing/LayoutTextChecks.h"
#include "tests/fixtures/TempFolder.h"

#include <regex>
#include <string>
#include <vector>

namespace kestro::test {

namespace sync_link_edits_test {

using SyncLinkEdits = EditingTest;

// The UID of what the module follows, "none", or "missing" for no module.
std::string sourceOf(const std::string& uid) {
    Vorbel* module = findVorbelByUID(uid);
    if (!module)
        return "missing";
    auto* source = dynamic_cast<Vorbel*>(module->getSyncSource());
    return source ? source->getUID() : "none";
}

// The group G made inside UID_105 holds UID_110, UID_105's only module that
// follows a source: wrapped, UID_105 has no following child for a moment.
constexpr char kInnerGroup[] = "enter UID_105\nselect UID_110\ngroup name=G -> $g\n";

TEST_F(SyncLinkEdits, WrappingAGroupInsideAGroupKeepsTheOuterGroupsSource) {
    const struct {
        const char* wrap;
        const char* unwrap;
    } cases[] = {
        {"adapt $g 2 -> $w", "unadapt $w"},
        {"adapt $g one-sample -> $w", "unadapt $w"},
        {"polyphonize $g voices=2 -> $w", "unpolyphonize $w"},
    };
    for (const auto& c : cases) {
        open(richLayout());
        run(kInnerGroup);
        const std::string steps[] = {c.wrap, c.unwrap, "undo", "undo", "redo", "redo"};
        std::string where;
        for (const std::string& step : steps) {
            run(step);
            where += step + "; ";
            EXPECT_EQ(sourceOf("UID_105"), "UID_101") << where;
            EXPECT_EQ(sourceOf("UID_110"), "UID_105") << where;
        }
    }
}

TEST_F(SyncLinkEdits, AModuleInAContainerFollowsTheGroupAroundItAfterAReopen) {
    const char* const wraps[] = {"polyphonize $g voices=3", "adapt $g 2", "adapt $g one-sample"};
    TempFolder folder;
    for (const char* wrap : wraps) {
        open(richLayout());
        run(std::string(kInnerGroup) + wrap);
        const std::string saved = withoutDeviceNumber(text());
        ASSERT_NE(saved.find("<SyncLink source=\"UID_105\" destination=\"UID_110\"/>"), std::string::npos) << wrap;
        const std::string path = folder / "reopened.vorbel";
        ASSERT_TRUE(document().saveDocument(path, nullptr, false, false, false, true));
        open(path);
        EXPECT_EQ(sourceOf("UID_110"), "UID_105") << wrap;
        EXPECT_EQ(textDifference(withoutDeviceNumber(text()), saved), "") << wrap;
    }
}

// A module copied out of the group it follows and pasted outside that
// group follows nothing, as one added there; pasted inside it, it follows
// the group as the original does.
TEST_F(SyncLinkEdits, APasteMakesNoLinkFromAGroupToAModuleOutsideIt) {
    const struct {
        const char* where;  // lines after the copy of UID_110 inside UID_105
        const char* follows;
    } cases[] = {
        {"parent\npaste", "none"},
        {"parent\nselect UID_102\ngroup name=H -> $h\nenter $h\npaste", "none"},
        {"paste", "UID_105"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        open(richLayout());
        const std::string made = run(std::string("enter UID_105\nselect UID_110\ncopy\n") + c.where);
        const std::string pasted = made.substr(made.rfind(' ') + 1, made.size() - made.rfind(' ') - 2);
        EXPECT_EQ(sourceOf(pasted), c.follows) << c.where;
        const std::string saved = withoutDeviceNumber(text());
        const std::string path = folder / "pasted.vorbel";
        ASSERT_TRUE(document().saveDocument(path, nullptr, false, false, false, true));
        open(path);
        EXPECT_EQ(textDifference(withoutDeviceNumber(text()), saved), "") << c.where;
        EXPECT_EQ(sourceOf(pasted), c.follows) << c.where;
    }
}

// The cut host device cannot come back by a paste once an insert gave the
// layout another under its UID: the modules it led follow nothing still,
// and the undo of the paste gives the layout of before.
TEST_F(SyncLinkEdits, APasteLeadsNoModuleToASourceItDidNotGive) {
    const char* const wraps[] = {"", "polyphonize UID_105 voices=2"};
    for (const char* wrap : wraps) {
        open(richLayout());
        run(std::string(wrap) + "\nselect UID_101 UID_108\ncut\ninsert " + richLayout());
        const std::string before = text();
        run("paste");
        EXPECT_EQ(sourceOf("UID_109"), "none") << wrap;
        EXPECT_EQ(sourceOf("UID_105"), "none") << wrap;
        run("undo");
        EXPECT_EQ(textDifference(text(), before), "") << wrap;
    }
}

// The modules of group that follow source, those of the voices of the
// containers inside it included.
int followersOf(VorbelGroup* group, const std::string& source) {
    int count = 0;
    for (const auto& [uid, child] : group->getChildren()) {
        auto* followed = dynamic_cast<Vorbel*>(child->getSyncSource());
        count += followed && followed->getUID() == source ? 1 : 0;
        if (auto* container = dynamic_cast<PolyphonicVorbel*>(child.get()))
            for (VorbelGroup* voice : container->getVoices())
                count += followersOf(voice, source);
        else if (auto* wrapper = dynamic_cast<GroupWrapper*>(child.get()))
            count += wrapper->wrappedGroup() ? followersOf(wrapper->wrappedGroup(), source) : 0;
        else if (auto* nested = dynamic_cast<VorbelGroup*>(child.get()))
            count += followersOf(nested, source);
    }
    return count;
}

// For each voice of the outermost container around module, how many of
// its modules follow source.
std::string followersByVoice(const std::string& module, const std::string& source) {
    PolyphonicVorbel* outermost = nullptr;
    for (Vorbel* at = findVorbelByUID(module); at;) {
        VorbelGroup* group = at->getParentGroup();
        Vorbel* owner = group && group->isContained() ? findVorbelByUID(group->getContainerOwnerId()) : nullptr;
        if (auto* container = dynamic_cast<PolyphonicVorbel*>(owner))
            outermost = container;
        at = owner ? owner : group;
    }
    if (!outermost)
        return "no container";
    std::string counts;
    for (VorbelGroup* voice : outermost->getVoices())
        counts += (counts.empty() ? "" : " ") + std::to_string(followersOf(voice, source));
    return counts;
}

// The copies of a container's first voice are read before the container
// lies in the group around it: once it is placed, they follow that group
// as the first voice does, live, after an undo and redo, and after a
// reopen; a host device leads them all as well.
TEST_F(SyncLinkEdits, EveryVoiceOfAContainerFollowsWhatItsFirstVoiceFollows) {
    const struct {
        const char* steps;  // after G is made inside UID_105
        const char* module;
        const char* source;
        const char* followers;
    } cases[] = {
        {"polyphonize $g voices=2", "UID_110", "UID_105", "1 1 1"},
        {"polyphonize $g voices=1 -> $w\npolyphony $w voices=3", "UID_110", "UID_105", "1 1 1 1"},
        {"polyphonize $g voices=2 -> $w\nunpolyphonize $w\nundo", "UID_110", "UID_105", "1 1 1"},
        {"polyphonize $g voices=2 -> $w\nundo\nredo", "UID_110", "UID_105", "1 1 1"},
        {"polyphonize $g voices=2 -> $w\nselect $w\ngroup name=H -> $h\nadapt $h 2", "UID_110", "UID_105", "1 1 1"},
        {"polyphonize $g voices=1 -> $w\nselect $w\ngroup name=H -> $h\npolyphonize $h voices=2", "UID_110",
         "UID_105", "2 2 2"},
        {"parent\nselect UID_109\ngroup name=K -> $k\npolyphonize $k voices=2", "UID_109", "UID_101", "1 1 1"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        open(richLayout());
        run(std::string(kInnerGroup) + c.steps);
        EXPECT_EQ(followersByVoice(c.module, c.source), c.followers) << c.steps;
        run("undo\nredo");
        EXPECT_EQ(followersByVoice(c.module, c.source), c.followers) << c.steps << "; undo; redo";
        const std::string path = folder / "voices.vorbel";
        ASSERT_TRUE(document().saveDocument(path, nullptr, false, false, false, true));
        open(path);
        EXPECT_EQ(followersByVoice(c.module, c.source), c.followers) << c.steps << "; reopened";
    }
}

// What each voice of the container that runs group follows.
std::string voiceSources(const std::string& group) {
    Vorbel* module = findVorbelByUID(group);
    auto* inner = dynamic_cast<VorbelGroup*>(module);
    Vorbel* owner = inner && inner->isContained() ? findVorbelByUID(inner->getContainerOwnerId()) : nullptr;
    auto* container = dynamic_cast<PolyphonicVorbel*>(owner);
    if (!container)
        return "no container";
    std::string sources;
    for (VorbelGroup* voice : container->getVoices()) {
        auto* source = dynamic_cast<Vorbel*>(voice->getSyncSource());
        sources += (sources.empty() ? "" : " ") + (source ? source->getUID() : std::string("none"));
    }
    return sources;
}

// A container replaced (or re-initialised) waits out of the layout; the
// host device its group follows, cut or grouped meanwhile and given back
// by an undo, is a new module under the old UID. The undo of the replace
// puts the container back following it, in every voice, and the layout
// text is as it was.
TEST_F(SyncLinkEdits, AContainerPutBackByAnUndoFollowsTheSourceMadeAgainMeanwhile) {
    const struct {
        const char* wrap;
        const char* replace;
        const char* again;  // makes UID_101 anew
        const char* voices;
    } cases[] = {
        {"polyphonize UID_105 voices=2 -> $w", "reinit $w",
         "select UID_101 UID_108 UID_108:0>UID_101:1\ngroup name=G\nundo", "UID_101 UID_101 UID_101"},
        {"polyphonize UID_105 voices=2 -> $w", "reinit $w", "select UID_101\ncut\nundo", "UID_101 UID_101 UID_101"},
        {"polyphonize UID_105 voices=1 -> $w", "replace $w com.kestro.Constant", "select UID_101\ndelete\nundo",
         "UID_101 UID_101"},
        {"adapt UID_105 one-sample -> $w", "reinit $w", "select UID_101\ncut\nundo", "no container"},
        {"adapt UID_105 2 -> $w", "replace $w com.kestro.Constant", "select UID_101\ncut\nundo", "no container"},
    };
    for (const auto& c : cases) {
        const std::string steps = std::string(c.wrap) + "; " + c.replace + "; " + c.again;
        open(richLayout());
        run(c.wrap);
        const std::string before = withoutDeviceNumber(text());
        run(c.replace);
        run(c.again);
        run("undo");
        EXPECT_EQ(sourceOf("UID_105"), "UID_101") << steps;
        EXPECT_EQ(sourceOf("UID_110"), "UID_105") << steps;
        EXPECT_EQ(voiceSources("UID_105"), c.voices) << steps;
        EXPECT_EQ(textDifference(withoutDeviceNumber(text()), before), "") << steps;
    }
}

} // namespace sync_link_edits_test
} // namespace kestro::test
