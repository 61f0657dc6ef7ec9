// Every command: do then undo gives the layout text of before, redo that of
// the first do (with the same UIDs), and after each step the view mirrors
// the shown group.

#include "tests/editing/EditingFixture.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kestro::test {

namespace undo_exact_test {

struct Case {
    const char* name;
    const char* setup;  // lines run before the command
    const char* command;  // one or more lines, undone and redone together
    bool changesText = true;  // false: only the view changes
    // The undo makes one module again under a fresh UID: the texts of
    // before and after the undo then hold the same lines with that UID for
    // the old one (the group lists its children in UID order).
    bool remakes = false;
};

const Case kCases[] = {
    {"link", "", "link UID_103:0>UID_108:0"},
    {"link_beside_existing", "", "link UID_101:0>UID_104:0 UID_103:0>UID_108:0"},
    {"unlink", "", "unlink UID_104:0>UID_105:0 UID_102:0>UID_108:0"},
    {"add", "", "add com.kestro.Constant 500 60"},
    {"add_group_file_free_type", "", "add com.kestro.Counter -20 -30"},
    {"cut", "select UID_102 UID_103", "cut"},
    {"copy", "select UID_102", "copy", false},
    {"delete_group_and_linked", "select UID_104 UID_105", "delete"},
    {"delete_placeholder", "select UID_108", "delete"},
    {"delete_cable_only", "select UID_102:0>UID_104:1", "delete"},
    {"paste", "select UID_102 UID_104 UID_102:0>UID_104:1\ncopy", "paste"},
    {"paste_at_point", "select UID_102 UID_104\ncopy", "paste 600 -50"},
    {"paste_after_cut", "select UID_103\ncut", "paste"},
    {"copy_paste", "select UID_105 UID_104", "copy-paste"},
    {"insert", "", "insert @rich.vorbel"},
    {"group", "select UID_102 UID_104", "group name=Grouped author=me version=2.3 ports=1,1,0,0,0,0,0,0,0,0 at=5,6"},
    {"group_with_defaults", "select UID_105 UID_103", "group"},
    {"enter", "", "enter UID_105", false},
    {"parent", "enter UID_105", "parent", false},
    {"cut_inside_group", "enter UID_105\nselect UID_107", "cut"},
    {"delete_inside_group", "enter UID_105\nselect UID_106 UID_107", "delete"},
    {"delete_last_synced_inside_group", "enter UID_105\nselect UID_110", "delete"},
    {"cut_synced_and_placeholder", "select UID_109 UID_108", "cut"},
    {"replace_synced", "", "replace UID_109 com.kestro.Constant"},
    {"group_synced", "select UID_109 UID_102", "group name=Synced"},
    // The group made takes the last following child of a group that follows.
    {"group_last_synced_inside_group", "enter UID_105\nselect UID_110", "group name=Synced"},
    {"paste_only_synced_inside_group", "enter UID_105\nselect UID_110\ncut", "paste"},
    {"add_only_synced_inside_group", "enter UID_105\nselect UID_110\ndelete",
     "add com.kestro.GraphicalTriggeredEnvelopeSynced 10 10"},
    {"insert_only_synced_inside_group", "enter UID_105\nselect UID_110\ndelete", "insert @rich.vorbel"},
    {"align_left", "select UID_102 UID_103 UID_104", "align left"},
    {"align_right", "select UID_102 UID_103 UID_104", "align right"},
    {"align_top", "select UID_102 UID_103 UID_104", "align top"},
    {"align_bottom", "select UID_102 UID_103 UID_104", "align bottom"},
    {"align_center_h", "select UID_102 UID_103 UID_104", "align center-h"},
    {"align_center_v", "select UID_102 UID_103 UID_104", "align center-v"},
    {"align_distribute_h", "select UID_102 UID_103 UID_104", "align distribute-h"},
    {"align_distribute_v", "select UID_102 UID_103 UID_104", "align distribute-v"},
    {"colour", "select UID_103 UID_104", "colour 10 20 30 128"},
    // 102 has a colour of its own, and both its boxes are selected.
    {"colour_over_own_colour", "select UID_102 UID_102/1 UID_103", "colour 10 20 30 128"},
    {"reset_colour", "select UID_102 UID_103", "reset-colour"},
    {"replace", "", "replace UID_104 com.kestro.BinaryLogicOperator"},
    {"replace_fewer_ports", "", "replace UID_104 com.kestro.Constant"},
    {"reinit", "", "reinit UID_103"},
    {"reinit_user_group", "", "reinit UID_105"},
    // Nothing in it to make again; the undo still is one.
    {"reinit_empty_user_group", "select\ngroup name=Empty -> $e", "reinit $e", false},
    {"replace_paste", "select UID_103\ncopy", "replace-paste UID_102"},
    {"properties_ports_and_texts", "", "properties UID_105 name=Renamed author=A path=P version=3.4 ports=3,1,1,0,0,0,0,0,0,0"},
    {"properties_fewer_ports", "", "properties UID_105 ports=1,1,0,0,0,0,0,0,0,0"},
    {"properties_top_group", "", "properties UID_100 name=Top author=B ports=9,9,9,9,0,0,0,0,0,0"},
    {"polyphonize", "", "polyphonize UID_105 voices=3 protection=1 stealing=4 retrigger=1"},
    {"polyphony", "polyphonize UID_105 voices=2 -> $p", "polyphony $p voices=5 protection=3 stealing=0 retrigger=1"},
    {"unpolyphonize", "polyphonize UID_105 voices=2 -> $p", "unpolyphonize $p"},
    {"adapt_rate", "", "adapt UID_105 0.5"},
    {"adapt_one_sample", "", "adapt UID_105 one-sample"},
    {"unadapt", "adapt UID_105 2 -> $a", "unadapt $a"},
    // 103 copied before the wrap: its link into the group's own parameter
    // is pasted made, not held, and the undo makes it again.
    {"unadapt_after_paste_into_own_parameter", "select UID_103\ncopy\nadapt UID_105 one-sample -> $a\npaste",
     "unadapt $a"},
    {"unadapt_rate_after_paste_into_own_parameter", "select UID_103\ncopy\nadapt UID_105 2 -> $a\npaste",
     "unadapt $a"},
    {"unpolyphonize_after_paste_into_own_parameter",
     "select UID_103\ncopy\npolyphonize UID_105 voices=2 -> $p\npaste", "unpolyphonize $p"},
    // The inserted constant takes the deleted one's UID; undone, the insert
    // keeps it as text only, so the delete's undo makes the constant again
    // under its own UID, and the group's export follows it.
    {"delete_exported_then_insert_same_file", "enter UID_105\nselect UID_107",
     "delete\nparent\ninsert @rich.vorbel"},
};

std::string withData(const std::string& line, const std::string& folder) {
    std::string out = line;
    const auto at = out.find('@');
    if (at != std::string::npos)
        out.replace(at, 1, folder + "/");
    return out;
}

std::set<std::string> uidsIn(const std::string& text) {
    static const std::regex uid("UID_[0-9]+");
    return {std::sregex_token_iterator(text.begin(), text.end(), uid), std::sregex_token_iterator()};
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Empty when undone holds the lines of before, but for one UID of before
// that is a fresh one in undone; else what differs.
std::string remadeDifference(const std::string& undone, const std::string& before) {
    const std::set<std::string> was = uidsIn(before), is = uidsIn(undone);
    std::vector<std::string> gone, fresh;
    std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::back_inserter(gone));
    std::set_difference(is.begin(), is.end(), was.begin(), was.end(), std::back_inserter(fresh));
    if (gone.size() != 1 || fresh.size() != 1)
        return "UIDs gone: " + std::to_string(gone.size()) + ", new: " + std::to_string(fresh.size());
    const std::string mapped = std::regex_replace(undone, std::regex(fresh[0] + "\\b"), gone[0]);
    const auto a = sortedLines(mapped), b = sortedLines(before);
    if (a == b)
        return "";
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    return "only after the undo: " + (onlyA.empty() ? std::string("-") : onlyA[0]) +
           " | only before: " + (onlyB.empty() ? std::string("-") : onlyB[0]);
}

// The rich layout with preset banks on a module, a group and a module
// inside the group.
class UndoExact : public EditingTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        for (const char* uid : {"UID_102", "UID_105", "UID_107"}) {
            Vorbel* module = findVorbelByUID(uid);
            ASSERT_NE(module, nullptr);
            module->addPreset(false, true);
            module->addPreset(true, true);
        }
        // Read back, so that the banks are what the reader makes of them.
        const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/presets.vorbel";
        ASSERT_TRUE(document().saveDocument(path, nullptr, false, false, false, true));
        open(path);
        instance().layoutModified = 0;
    }
};

TEST_P(UndoExact, DoUndoRedoGiveTheTextsOfBeforeAndAfter) {
    const Case& c = GetParam();
    const std::string folder = dataFile("");
    run(c.setup);
    const std::string before = text();
    ASSERT_NE(before.find("<Presets "), std::string::npos);
    const std::size_t position = history().position();
    const std::string output = run(withData(c.command, folder.substr(0, folder.size() - 1)));
    ASSERT_NE(output.find(": stored"), std::string::npos) << output;
    EXPECT_EQ(mirror(), "");
    const std::string after = text();
    if (c.changesText) {
        EXPECT_NE(textDifference(after, before), "") << "the command changed nothing";
    }
    VorbelGroup* shownAfter = script->view().shownGroup();

    const std::size_t steps = history().position() - position;
    ASSERT_GE(steps, 1u);
    auto undo = [&] {
        for (std::size_t i = 0; i < steps; ++i) {
            ASSERT_TRUE(history().undo()) << i;
        }
    };
    auto undoneDifference = [&] {
        return c.remakes ? remadeDifference(text(), before) : textDifference(text(), before);
    };
    undo();
    EXPECT_EQ(history().position(), position);
    EXPECT_EQ(undoneDifference(), "");
    EXPECT_EQ(mirror(), "");

    for (std::size_t i = 0; i < steps; ++i) {
        ASSERT_TRUE(history().redo()) << i;
    }
    EXPECT_EQ(textDifference(text(), after), "");
    EXPECT_EQ(mirror(), "");
    EXPECT_EQ(script->view().shownGroup(), shownAfter);

    undo();
    EXPECT_EQ(undoneDifference(), "");
    EXPECT_EQ(mirror(), "");
}

INSTANTIATE_TEST_SUITE_P(Commands, UndoExact, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

using UndoExactScript = EditingTest;

// A long mixed script undone to its start and redone to its end.
TEST_F(UndoExactScript, MixedScriptUndoneAndRedoneGivesBothEnds) {
    const std::string start = text();
    const std::string lines =
        "insert " + dataFile("rich.vorbel") + "\n"
        "add com.kestro.Constant 500 60 -> $c\n"
        "link $c:0>UID_108:0\n"
        "select UID_102 UID_103\n"
        "cut\n"
        "paste\n"
        "unlink UID_104:0>UID_105:0\n"
        "select UID_104 $c\n"
        "group name=G\n"
        "enter UID_105\n"
        "select UID_107\n"
        "delete\n"
        "parent\n"
        "select UID_108\n"
        "colour 1 2 3 4\n"
        "align right\n"
        "replace UID_108 com.kestro.Constant\n"
        "reinit UID_105\n";
    const std::string output = run(lines);
    EXPECT_EQ(output.find("refused"), std::string::npos) << output;
    const std::string end = text();
    const std::size_t steps = history().position();
    ASSERT_EQ(steps, 14u);
    for (std::size_t i = 0; i < steps; ++i) {
        ASSERT_TRUE(history().undo()) << "undo " << i << " " << history().undoLabel();
        EXPECT_EQ(mirror(), "") << "after undo " << i;
    }
    EXPECT_EQ(textDifference(text(), start), "");
    for (std::size_t i = 0; i < steps; ++i) {
        ASSERT_TRUE(history().redo()) << "redo " << i << " " << history().redoLabel();
        EXPECT_EQ(mirror(), "") << "after redo " << i;
    }
    EXPECT_EQ(textDifference(text(), end), "");
}

} // namespace undo_exact_test
} // namespace kestro::test
