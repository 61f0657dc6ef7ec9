/*
 * Holds the table of default key bindings against a copy written out here, so a changed default
 * needs its line changed in both places. The first test checks count, content and name order; the
 * others check that the mapped modifier flags keep the bindings apart and that setting the
 * defaults twice changes nothing.
 */
#include "editing/KeyBindings.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace kestro::test {

namespace key_bindings_test {

TEST(KeyBindings, TheThirtyEightDefaultsInNameOrder) {
    KeyBindings bindings;
    bindings.setDefaults();
    ASSERT_EQ(bindings.entries().size(), KeyBindings::kDefaultCount);
    const struct {
        const char* name;
        KeyBinding binding;
    } cases[] = {
        {"Parameter Pool", {8, 80, 1010}},   {"Media Pool", {8, 69, 1009}},
        {"Save", {8, 83, 1004}},             {"New", {8, 78, 1002}},
        {"Group Selected Vorbels", {8, 71, 1070}}, {"Open", {8, 79, 1003}},
        {"Undo", {8, 90, 5007}},             {"Redo", {12, 90, 5008}},
        {"Palette", {8, 66, 1011}},          {"Cut", {8, 88, 5031}},
        {"Copy", {8, 67, 5032}},             {"Paste", {8, 86, 5033}},
        {"Copy+Paste", {8, 68, 1028}},       {"Delete", {0, 127, 1034}},
        {"Delete2", {0, 8, 1034}},           {"Select All", {8, 65, 1035}},
        {"Scene Parent", {0, 9, 1044}},      {"Find vorbel", {8, 70, 1046}},
        {"Mode Processing", {8, 49, 1059}},  {"Mode Mute", {8, 50, 1060}},
        {"Mode Bypass", {8, 51, 1061}},      {"Group Properties", {8, 57, 1062}},
        {"Group Parameters", {8, 48, 1063}}, {"Monitoring", {8, 56, 1064}},
        {"Locate Parameters Source", {8, 91, 1068}}, {"Locate Parameters Target", {8, 93, 1069}},
        {"Scene Rename", {0, 341, 1045}},    {"Scene Home", {0, 313, 1042}},
        {"Scene Unselect All", {0, 27, 1043}}, {"Scene Zoom In", {2, 315, 1040}},
        {"Scene Zoom Out", {2, 317, 1041}},  {"Scene Zoom In 2", {0, 366, 1040}},
        {"Scene Zoom Out 2", {0, 367, 1041}}, {"Scene Left", {0, 314, 1036}},
        {"Scene Right", {0, 316, 1037}},     {"Scene Up", {0, 315, 1038}},
        {"Scene Down", {0, 317, 1039}},      {"Play - Stop", {2, 32, 1030}},
    };
    // With the size check above, the lookups below cover the whole table: as long as the names
    // listed here differ, a default missing from the list cannot pass unseen.
    ASSERT_EQ(std::size(cases), KeyBindings::kDefaultCount);
    for (const auto& c : cases) {
        const auto found = bindings.entries().find(c.name);
        // Fatal, because the next line reads through the iterator.
        ASSERT_NE(found, bindings.entries().end()) << c.name;
        EXPECT_EQ(found->second, c.binding) << c.name;
    }
    // Byte-wise name order: "Copy" before "Copy+Paste", "Scene Zoom In" before "Scene Zoom In 2".
    std::string previous;
    for (const auto& [name, binding] : bindings.entries()) {
        EXPECT_LT(previous, name);
        previous = name;
    }
}

TEST(KeyBindings, CommandBecomesControlAndNoTwoEntriesCollide) {
    EXPECT_EQ(KeyBindings::platformFlags(8), 2);
    // 12 is 8 + 4: the 8 becomes 2 and the 4 stays, which gives 6.
    EXPECT_EQ(KeyBindings::platformFlags(12), 6);
    EXPECT_EQ(KeyBindings::platformFlags(2), 2);
    EXPECT_EQ(KeyBindings::platformFlags(0), 0);
    // Pairs are taken after the mapping, where flags 8 and 2 are the same. Undo and Redo share key
    // 90 but stay apart as 2 and 6; Delete and Delete2 share 1034, which is no part of the pair.
    std::set<std::pair<std::int32_t, std::int32_t>> seen;
    for (const auto& entry : KeyBindings::defaults())
        EXPECT_TRUE(seen.insert({KeyBindings::platformFlags(entry.binding.flags), entry.binding.key}).second)
            << entry.name;
}

TEST(KeyBindings, SettingTheDefaultsAgainGivesTheSameTable) {
    KeyBindings bindings;
    bindings.setDefaults();
    // A copy, since auto drops a reference, so the second call cannot change it.
    const auto first = bindings.entries();
    bindings.setDefaults();
    EXPECT_EQ(bindings.entries(), first);
}

} // namespace key_bindings_test
} // namespace kestro::test
