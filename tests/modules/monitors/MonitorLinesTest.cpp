// The monitors' joined text stops at capacity - 2 characters (4094 of the
// MIDI monitors' 4096): when the lines would pass it, the oldest are left
// out, whatever the join; what fits exactly is kept.

#include "modules/monitors/MonitorLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace monitor_lines_test {

TEST(MonitorLines, TheBoundIsCapacityLessTwo) {
    const std::string line(63, 'a');
    struct Case {
        const char* name;
        std::size_t prefix, capacity;
        MonitorLines::Join join;
        std::size_t leftOut, length;
    };
    using J = MonitorLines::Join;
    const Case cases[] = {
        // prefix + 63 + "\n" + 63 against capacity - 2.
        {"two lines fit exactly", 10, 10 + 64 + 63 + 2, J::AfterNonEmpty, 0, 10 + 64 + 63},
        {"one character short", 10, 10 + 64 + 63 + 1, J::AfterNonEmpty, 1, 10 + 63},
        {"between all, exactly", 10, 10 + 63 + 1 + 63 + 2, J::BetweenAll, 0, 10 + 63 + 1 + 63},
        {"between all, short", 10, 10 + 63 + 1 + 63 + 1, J::BetweenAll, 1, 10 + 63},
        // The MIDI monitors' 4096 bytes: a text of 4094 characters is whole.
        {"4094 characters", 4094 - 64 - 63, 4096, J::AfterNonEmpty, 0, 4094},
        {"4095 would be", 4095 - 64 - 63, 4096, J::AfterNonEmpty, 1, 4095 - 64},
    };
    for (const Case& c : cases) {
        MonitorLines lines(2);
        lines.add(line.c_str());
        lines.add(line.c_str());
        const std::string prefix(c.prefix, 'p');
        std::vector<char> text(c.capacity, 'x');
        EXPECT_EQ(lines.compose(text.data(), text.size(), prefix.c_str(), c.join), c.leftOut) << c.name;
        EXPECT_EQ(std::string(text.data()).size(), c.length) << c.name;
    }
}

// A full text holds the newest lines, oldest first, and none of the older
// ones: "a" (oldest) is left out, not "d".
TEST(MonitorLines, ATextTooShortKeepsTheNewestLines) {
    using J = MonitorLines::Join;
    struct Case {
        const char* name;
        J join;
        std::size_t lineCount;
        std::size_t capacity;
        std::size_t leftOut;
        const char* text;
    };
    const Case cases[] = {
        {"after non-empty", J::AfterNonEmpty, 4, 2 + 3 * 11 + 2, 1, "P:bbbbbbbbbb\ncccccccccc\ndddddddddd"},
        {"between all", J::BetweenAll, 4, 2 + 3 * 11 + 2, 1, "P:bbbbbbbbbb\ncccccccccc\ndddddddddd"},
        {"room for one", J::AfterNonEmpty, 4, 2 + 10 + 2, 3, "P:dddddddddd"},
        // Empty slots before the lines take no room unless joined by breaks.
        {"empty slots, after non-empty", J::AfterNonEmpty, 6, 2 + 3 * 11 + 2, 1,
         "P:bbbbbbbbbb\ncccccccccc\ndddddddddd"},
        {"empty slots, between all", J::BetweenAll, 6, 2 + 3 * 11 + 2, 3, "P:bbbbbbbbbb\ncccccccccc\ndddddddddd"},
    };
    for (const Case& c : cases) {
        MonitorLines lines(c.lineCount);
        for (char letter : {'a', 'b', 'c', 'd'})
            lines.add(std::string(10, letter).c_str());
        std::vector<char> text(c.capacity, 'x');
        EXPECT_EQ(lines.compose(text.data(), text.size(), "P:", c.join), c.leftOut) << c.name;
        EXPECT_EQ(std::string(text.data()), c.text) << c.name;
    }
}

} // namespace monitor_lines_test
} // namespace kestro
