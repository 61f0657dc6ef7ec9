// Edits into and out of polyphonic containers and DSP adapters: links
// across a wrapped group's edge through save and reopen, paste, delete and
// undo, the group taken out and the undo; the settings of a nested
// container. Checked in the pool's links and the layout's text.

#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "tests/editing/EditingFixture.h"
#include "tests/editing/LayoutTextChecks.h"
#include "tests/fixtures/TempFolder.h"

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace kestro::test {

namespace container_paste_test {

using ContainerPaste = EditingTest;

// The first UID the command printed by out made.
std::string firstMade(const std::string& out) {
    const auto stored = out.find(": stored modified=");
    const auto space = stored == std::string::npos ? std::string::npos : out.find(' ', stored + 18);
    return space == std::string::npos ? std::string() : out.substr(space + 1, out.find_first_of(" \n", space + 1) - space - 1);
}

bool has(const std::vector<std::string>& links, const std::string& link) {
    return std::find(links.begin(), links.end(), link) != links.end();
}

// A link the user makes across a container's edge, into or out of the
// wrapped group's modules (the inner constant UID_107), is in the editor's
// saved file as it is in the host's state: the opened layout has it too.
TEST_F(ContainerPaste, ALinkAcrossAContainersEdgeIsInTheSavedLayout) {
    struct Case {
        const char* wrap;
        const char* outside;
        std::int32_t parameter;
        bool intoTheGroup;
    };
    const Case cases[] = {
        {"polyphonize UID_105 voices=2", "UID_102", 1, true},
        {"polyphonize UID_105 voices=2", "UID_104", 0, false},
        {"adapt UID_105 2", "UID_102", 1, true},
        {"adapt UID_105 one-sample", "UID_104", 0, false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string where = std::string(c.wrap) + ", " + c.outside;
        open(richLayout());
        run(c.wrap);
        ASSERT_TRUE(c.intoTheGroup ? linkByUID(c.outside, c.parameter, "UID_107", 1)
                                   : linkByUID("UID_107", 0, c.outside, c.parameter))
            << where;
        const std::string end = std::string(c.outside) + ":" + std::to_string(c.parameter);
        const std::string link = c.intoTheGroup ? end + ">UID_107:1" : "UID_107:0>" + end;
        const std::string path = folder / "linked.vorbel";
        ASSERT_TRUE(document().saveDocument(path, nullptr, false, false, false, true)) << where;
        const std::string saved = withoutDeviceNumber(text());
        open(path);
        EXPECT_TRUE(has(poolLinks(), link)) << where << ": the opened layout lacks " << link;
        EXPECT_EQ(textDifference(withoutDeviceNumber(text()), saved), "") << where;
    }
}

// A link that wrapping the group dropped is held by the container until
// the group is taken out. A module copied with such a link: its pasted copy
// holds it the same way, the module deleted and given back by the undo
// holds it still, and both are linked once the group is out. A text
// written before links were marked held makes the link at once.
TEST_F(ContainerPaste, LinksAContainerHoldsStayHeldThroughPasteAndUndo) {
    struct Case {
        const char* wrap;
        const char* unwrap;
        const char* module;  // outside, linked by parameter 1 to...
        const char* to;      // ...this parameter of the group or of a module in it
    };
    // The layout links UID_103 to the group's own exported parameter, which
    // only an adapter holds.
    const Case cases[] = {{"polyphonize UID_105 voices=2 -> $w", "unpolyphonize $w", "UID_102", "UID_107:1"},
                          {"adapt UID_105 2 -> $w", "unadapt $w", "UID_102", "UID_107:1"},
                          {"adapt UID_105 one-sample -> $w", "unadapt $w", "UID_103", "UID_105:0"}};
    for (const Case& c : cases) {
        const std::string where = std::string(c.wrap) + ", " + c.module;
        const std::string link = std::string(c.module) + ":1>" + c.to;
        open(richLayout());
        if (std::string(c.module) == "UID_102")
            ASSERT_TRUE(linkByUID("UID_102", 1, "UID_107", 1));
        ASSERT_TRUE(has(poolLinks(), link)) << where;
        run(std::string(c.wrap) + "\nselect " + c.module + "\ncopy");
        ASSERT_FALSE(has(poolLinks(), link)) << where;
        const std::string copy = firstMade(run("paste"));
        ASSERT_FALSE(copy.empty()) << where;
        const std::string copied = copy + ":1>" + c.to;
        EXPECT_FALSE(has(poolLinks(), copied)) << where << ": the pasted copy's link is made";
        const std::string before = text();
        run(std::string("select ") + c.module + "\ndelete\nundo");
        EXPECT_FALSE(has(poolLinks(), link)) << where << ": the undo made the held link";
        EXPECT_EQ(textDifference(text(), before), "") << where;
        run(c.unwrap);
        EXPECT_TRUE(has(poolLinks(), link)) << where;
        EXPECT_TRUE(has(poolLinks(), copied)) << where;
    }
    // The same copy as an older text wrote it, pasted while the group is wrapped.
    open(richLayout());
    ASSERT_TRUE(linkByUID("UID_102", 1, "UID_107", 1));
    run("polyphonize UID_105 voices=2\nselect UID_102\ncopy");
    std::string older;
    ASSERT_TRUE(script->clipboard().getText(older));
    const std::string mark = " held=\"true\"";
    ASSERT_NE(older.find(mark), std::string::npos);
    older.erase(older.find(mark), mark.size());
    script->clipboard().setText(older);
    const std::string copy = firstMade(run("paste"));
    EXPECT_TRUE(has(poolLinks(), copy + ":1>UID_107:1"));
}

// A link made across the edge of a group a container runs, then the group
// taken out and the undo: the container back runs the group with the link
// made, as it was before, not held until the group is taken out again.
TEST_F(ContainerPaste, TheUndoOfTakingAGroupOutKeepsTheLinksMadeAcrossItsEdge) {
    const char* const scripts[] = {"polyphonize UID_105 voices=2 -> $w\n#\nunpolyphonize $w",
                                   "adapt UID_105 2 -> $w\n#\nunadapt $w",
                                   "adapt UID_105 one-sample -> $w\n#\nunadapt $w\nundo\nredo"};
    for (const char* lines : scripts) {
        open(richLayout());
        const std::string script(lines);
        const auto mark = script.find("#");
        run(script.substr(0, mark));
        ASSERT_TRUE(linkByUID("UID_102", 1, "UID_107", 1)) << lines;
        ASSERT_TRUE(linkByUID("UID_107", 0, "UID_104", 0)) << lines;
        const std::string linked = text();
        run(script.substr(mark + 2) + "\nundo");
        for (const char* link : {"UID_102:1>UID_107:1", "UID_107:0>UID_104:0"})
            EXPECT_TRUE(has(poolLinks(), link)) << lines << ": " << link << " is not made";
        EXPECT_EQ(textDifference(text(), linked), "") << lines;
    }
}

// The voices and note protection of the container in each voice of outer,
// as "4/2 2/2 2/2".
std::string innerSettings(const std::string& outer) {
    auto* container = dynamic_cast<PolyphonicVorbel*>(findVorbelByUID(outer));
    if (!container)
        return outer + " is no container";
    std::string settings;
    for (VorbelGroup* voice : container->getVoices())
        for (const auto& [uid, child] : voice->getChildren())
            if (auto* inner = dynamic_cast<PolyphonicVorbel*>(child.get()))
                settings += (settings.empty() ? "" : " ") + std::to_string(inner->getPolyphony()) + "/" +
                            std::to_string(inner->getNoteProtection());
    return settings;
}

// A polyphonic container inside another's first voice: a change of its
// settings reaches its copies in the other voices at once, through the undo
// and the redo, as the saved layout opened again has them.
TEST_F(ContainerPaste, SettingsOfANestedContainerReachTheCopiesOfIt) {
    run("polyphonize UID_105 voices=2 -> $p\nselect $p\ngroup name=G -> $g");
    const std::string outer = firstMade(run("polyphonize $g voices=2"));
    ASSERT_EQ(innerSettings(outer), "2/2 2/2 2/2");
    run("polyphony $p voices=4 protection=0");
    EXPECT_EQ(innerSettings(outer), "4/0 4/0 4/0");
    const std::string edited = text();
    run("undo");
    EXPECT_EQ(innerSettings(outer), "2/2 2/2 2/2") << "undone";
    run("redo");
    EXPECT_EQ(innerSettings(outer), "4/0 4/0 4/0") << "redone";
    EXPECT_EQ(textDifference(text(), edited), "");
    TempFolder folder;
    const std::string path = folder / "nested.vorbel";
    ASSERT_TRUE(document().saveDocument(path, nullptr, false, false, false, true));
    open(path);
    EXPECT_EQ(innerSettings(outer), "4/0 4/0 4/0") << "reopened";
}

} // namespace container_paste_test

} // namespace kestro::test
