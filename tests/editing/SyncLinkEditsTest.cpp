// The sync links of groups around the edited ones: wrapping a group in a
// container or adapter and taking it out again, undone and redone, keeps
// what the groups around it follow; links into a container's group from a
// group around it come back when the layout is opened; a paste makes no
// link that opening the layout would refuse, nor one between modules it
// did not give.

#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/sync/SyncSource.h"
#include "tests/editing/EditingFixture.h"
#include "tests/fixtures/TempFolder.h"

#include <regex>
#include <string>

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

// The host device takes a fresh numbered name each time it is made.
std::string withoutDeviceNumber(const std::string& text) {
    static const std::regex number("displayName=\"Vorbel Plugin_[0-9]+\"");
    return std::regex_replace(text, number, "displayName=\"Vorbel Plugin\"");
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

} // namespace sync_link_edits_test
} // namespace kestro::test
