// Long edit sequences walked back and forth: after every undo the layout
// saves as it did before that step, after every redo as it did after it,
// parameter links a container holds across its group's edge included.

#include "tests/editing/EditingFixture.h"
#include "tests/editing/LayoutTextChecks.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kestro::test {

namespace undo_sequence_test {

struct Sequence {
    const char* name;
    bool heldLinks;  // links into and out of the inner constant UID_107 first
    std::vector<const char*> steps;  // each one undo step
};

const Sequence kSequences[] = {
    {"cables_links_colours_and_renames",
     false,
     {"unlink UID_104:0>UID_105:0", "link UID_104:0>UID_105:0", "link UID_103:0>UID_108:0",
      "properties UID_105 name=Renamed", "select UID_102 UID_104\ncolour 1 2 3 4", "select UID_102\nreset-colour",
      "select UID_102\ndelete", "properties UID_105 name=Again"}},
    // A module moved out of one group into another by a cut and a paste.
    {"groups_made_and_modules_moved_between",
     false,
     {"select UID_102 UID_104\ngroup name=G -> $g", "enter UID_105", "select UID_107\ncut", "parent", "enter $g",
      "paste", "parent", "select $g UID_105\ngroup name=Outer", "select UID_103\ndelete"}},
    {"container_with_held_links",
     true,
     {"polyphonize UID_105 voices=2 -> $w", "select $w UID_104\ngroup name=G -> $g", "select UID_102\ndelete",
      "select UID_103\ncut", "paste", "enter $g", "polyphony $w voices=3", "unpolyphonize $w", "parent"}},
    {"adapter_with_held_links",
     true,
     {"adapt UID_105 2 -> $w", "select UID_102 UID_103\ngroup name=G", "reinit UID_104",
      "select $w UID_104\ngroup name=H", "select UID_108\ndelete"}},
};

class UndoSequence : public EditingTest, public ::testing::WithParamInterface<Sequence> {
protected:
    std::string saved() { return withoutDeviceNumber(text()); }
};

TEST_P(UndoSequence, EveryUndoAndRedoSavesTheTextOfItsPoint) {
    const Sequence& s = GetParam();
    if (s.heldLinks) {
        ASSERT_TRUE(linkByUID("UID_102", 1, "UID_107", 1));
        ASSERT_TRUE(linkByUID("UID_107", 0, "UID_104", 0));
        ASSERT_TRUE(linkByUID("UID_103", 1, "UID_107", 1));
    }
    std::vector<std::string> texts{saved()};
    for (const char* step : s.steps) {
        const std::string output = run(step);
        ASSERT_EQ(output.find("refused"), std::string::npos) << step << ": " << output;
        texts.push_back(saved());
    }
    ASSERT_EQ(history().position(), s.steps.size());
    for (std::size_t i = s.steps.size(); i > 0; --i) {
        ASSERT_TRUE(history().undo()) << s.steps[i - 1];
        EXPECT_EQ(textDifference(saved(), texts[i - 1]), "") << "undo of " << s.steps[i - 1];
    }
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
        ASSERT_TRUE(history().redo()) << s.steps[i];
        EXPECT_EQ(textDifference(saved(), texts[i + 1]), "") << "redo of " << s.steps[i];
    }
    EXPECT_EQ(mirror(), "");
}

INSTANTIATE_TEST_SUITE_P(Sequences, UndoSequence, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

} // namespace undo_sequence_test

} // namespace kestro::test
