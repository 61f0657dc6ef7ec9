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

// A group with a discrete input, wired outside and inside: the 64-bit
// build writes it back as it was; the 32-bit build, which cannot hold the
// port, says so of the group and of each cable, where it said nothing of
// the port and only "invalid channel index" of the cables.
TEST_F(CrossBuildLayoutTest, AGroupsDiscretePortsAreKeptOrLeftOutWithAClearLine) {
    const std::string fixture = readFile(dataFile("discrete-group.vorbel"));
    std::size_t problems = 99;
    top = load(dataFile("discrete-group.vorbel"), &problems);
    ASSERT_NE(top, nullptr);
    const std::string saved = save(*top, "saved.vorbel");
    const auto lines = [this](const std::string& part) {
        std::size_t n = 0;
        for (const std::string& message : log.messages())
            n += message.find(part) != std::string::npos;
        return n;
    };
#if VORBEL_HAS_DISCRETE
    EXPECT_EQ(problems, 0u) << ::testing::PrintToString(log.messages());
    EXPECT_EQ(saved, fixture);
#else
    EXPECT_EQ(problems, 3u) << ::testing::PrintToString(log.messages());
    EXPECT_EQ(lines("group Inner (UID_212) has 1 discrete inputs and 0 discrete outputs, which this build does not "
                    "have: they are left out with their cables, and saving the layout here loses them"),
              1u);
    EXPECT_EQ(lines("cable UID_211:0 to UID_212:1 left out: it ends at a discrete port of UID_212"), 1u);
    EXPECT_EQ(lines("cable UID_212:1 to UID_213:0 left out: it ends at a discrete port of UID_212"), 1u);
    EXPECT_EQ(lines("invalid channel index"), 0u);
    EXPECT_EQ(cableLines(saved).size(), 0u);
#endif
}

} // namespace cross_build_layout_test
} // namespace kestro::test
