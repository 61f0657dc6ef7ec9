// The monitors' joined text stops at capacity - 2 characters (4094 of the
// MIDI monitors' 4096): a line that would pass it is left out, whatever
// the join; what fits exactly is kept.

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
        {"one character short", 10, 10 + 64 + 63 + 1, J::AfterNonEmpty, 1, 10 + 64},
        {"between all, exactly", 10, 10 + 63 + 1 + 63 + 2, J::BetweenAll, 0, 10 + 63 + 1 + 63},
        {"between all, short", 10, 10 + 63 + 1 + 63 + 1, J::BetweenAll, 1, 10 + 63},
        // The MIDI monitors' 4096 bytes: a text of 4094 characters is whole.
        {"4094 characters", 4094 - 64 - 63, 4096, J::AfterNonEmpty, 0, 4094},
        {"4095 would be", 4095 - 64 - 63, 4096, J::AfterNonEmpty, 1, 4095 - 63},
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

} // namespace monitor_lines_test
} // namespace kestro
