#include "modules/monitors/DiscreteMonitor.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kestro {
namespace discrete_monitor_test {

#if VORBEL_HAS_DISCRETE

// Runs the block formatter as the clock would once the input is pulled.
class Driven : public test::MIDIDriven<DiscreteMonitor> {
public:
    void format(const std::vector<std::pair<double, std::uint32_t>>& values) {
        discreteInput(0).clear();
        for (const auto& [value, offset] : values) {
            DiscreteEvent e;
            e.value = value;
            e.offset = offset;
            discreteInput(0).push_back(e);
        }
        formatBlock(0);
    }
    std::string published() {
        onNonGuiIdle();
        std::string text;
        getParameter(ActivityId)->getValueAsString(text);
        return text;
    }
};

TEST(DiscreteMonitorTest, LinesJoinedByLineBreaks) {
    Driven m;
    EXPECT_EQ(m.published(), "nothing");
    m.format({{0.5, 3}, {-2.0, 9}});
    const std::string text = m.published();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 62);
    EXPECT_EQ(text.substr(text.size() - 40), std::string("\nReal value 0.500000 @ 3\nReal value -2.000000 @ 9").substr(9));

    m.setParameter(m.getParameter(EventMonitor::ClearId), true);
    m.fireParameterUpdate(m.getParameter(EventMonitor::ClearId), true);
    m.format({});
    EXPECT_EQ(m.published(), std::string(62, '\n'));
}

// 63 lines of 63 characters do not fit the 2048-byte text: the lines that
// would overflow are left out and one error is logged per idle tick.
TEST(DiscreteMonitorTest, OverlongRingIsBoundedAndLogged) {
    Driven m;
    std::vector<std::pair<double, std::uint32_t>> values;
    for (std::uint32_t k = 0; k < 63; ++k)
        values.push_back({1e40 + k, k});  // "%f" of 1e40 is cut at 63 characters
    test::LogCapture log;
    m.format(values);
    const std::string text = m.published();
    EXPECT_LE(text.size(), 2046u);
    EXPECT_GT(text.size(), 1900u);
    EXPECT_EQ(log.count("DISCRETEMONITOR NOT ENOUGH SPACE IN CHAR ARRAY"), 1u);
}

// Values of a million at offsets of four digits make lines of 32
// characters: 63 of them pass the text's bound. The text still ends with
// the latest event; the oldest lines are the ones left out.
TEST(DiscreteMonitorTest, AFullTextEndsWithTheNewestEvent) {
    Driven m;
    std::vector<std::pair<double, std::uint32_t>> values;
    for (std::uint32_t k = 0; k < 63; ++k)
        values.push_back({1000000.0 + k, 1000 + k});
    test::LogCapture log;
    m.format(values);
    const std::string text = m.published();
    EXPECT_LE(text.size(), 2046u);
    const std::string newest = "Real value 1000062.000000 @ 1062";
    ASSERT_GE(text.size(), newest.size());
    EXPECT_EQ(text.substr(text.size() - newest.size()), newest);
    EXPECT_EQ(text.find("Real value 1000000.000000 @ 1000"), std::string::npos);
    EXPECT_EQ(log.count("DISCRETEMONITOR NOT ENOUGH SPACE IN CHAR ARRAY"), 1u);
}

// Blocks of lines too long for the text, each handed over once the idle
// side took the last: the blocks neither allocate nor log; the idle tick
// logs the overflow.
TEST(DiscreteMonitorTest, RenderPathDoesNotAllocateNorLog) {
    Driven m;
    std::vector<std::pair<double, std::uint32_t>> values;
    for (std::uint32_t k = 0; k < 63; ++k)
        values.push_back({1e40 + k, k});
    m.format(values);
    m.published();
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    test::LogCapture log;
    std::size_t allocations = 0;
    for (int b = 0; b < 8; ++b) {
        {
            test::AllocationCounter counter;
            m.format(values);
            allocations += counter.count();
        }
        EXPECT_TRUE(log.messages().empty()) << b;
        if (b % 2) {
            m.published();
            EXPECT_EQ(log.count("DISCRETEMONITOR NOT ENOUGH SPACE IN CHAR ARRAY"), 1u) << b;
            log.clear();
        }
    }
    EXPECT_EQ(allocations, 0u);
}

#endif

} // namespace discrete_monitor_test
} // namespace kestro
