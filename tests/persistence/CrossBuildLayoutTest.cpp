#include "tests/persistence/LayoutFixture.h"

#include <set>

// Layouts written by the 64-bit build, read and written again by the build
// the test runs in: what that build cannot hold is kept for the way back.

namespace kestro::test {
namespace cross_build_layout_test {

class CrossBuildLayoutTest : public LayoutFixture {
protected:
    static std::multiset<std::string> cableLines(const std::string& text) {
        std::multiset<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.find("<Link ") != std::string::npos)
                lines.insert(line);
        return lines;
    }
};

// Two modules this build may lack, wired by their discrete ports: the
// 32-bit build builds no such ports, yet the cables go out again with the
// layout, read or written twice.
TEST_F(CrossBuildLayoutTest, CablesAtDiscretePortsOfPlaceholdersAreWrittenBack) {
    const std::string fixture = readFile(dataFile("discrete-wired.vorbel"));
    ASSERT_EQ(cableLines(fixture).size(), 4u);
    std::size_t problems = 99;
    top = load(dataFile("discrete-wired.vorbel"), &problems);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(problems, 0u) << ::testing::PrintToString(log.messages());
    const std::string first = save(*top, "first.vorbel");
    EXPECT_EQ(cableLines(first), cableLines(fixture));
#if VORBEL_HAS_DISCRETE
    EXPECT_EQ(first, fixture);
#endif
    top.reset();
    top = load(folder / "first.vorbel", &problems);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(problems, 0u);
    EXPECT_EQ(save(*top, "second.vorbel"), first);
}

// A kept cable goes with the module at its other end.
TEST_F(CrossBuildLayoutTest, AKeptCableGoesWithTheModuleAtItsOtherEnd) {
    top = load(dataFile("discrete-wired.vorbel"));
    ASSERT_NE(top, nullptr);
    ASSERT_NE(top->removeChild("UID_201", true, true), nullptr);
    const std::multiset<std::string> left = cableLines(save(*top, "saved.vorbel"));
    EXPECT_EQ(left.size(), 1u);
    for (const std::string& line : left)
        EXPECT_EQ(line.find("UID_201"), std::string::npos) << line;
}

} // namespace cross_build_layout_test
} // namespace kestro::test
