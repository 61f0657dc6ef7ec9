#include "modules/monitors/DiscreteMonitor.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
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

// A line the fixed form would cut at 63 characters takes the exponent
// form, keeping its magnitude and offset; a line that fits stays fixed.
TEST(DiscreteMonitorTest, HugeValuesKeepTheirMagnitudeAndOffset) {
    struct Case {
        double value;
        std::uint32_t offset;
        const char* line;
    };
    const Case cases[] = {
        {1e60, 3, "Real value 1.000000e+60 @ 3"},
        {-1e40, 12, "Real value -1.000000e+40 @ 12"},
        {-1.7976931348623157e308, 4095, "Real value -1.797693e+308 @ 4095"},
        {1e40, 3, "Real value 10000000000000000303786028427003666890752.000000 @ 3"},  // 63: fits
        {-2.5e15, 4095, "Real value -2500000000000000.000000 @ 4095"},
        {std::numeric_limits<double>::infinity(), 1, "Real value inf @ 1"},
    };
    for (const Case& c : cases) {
        Driven m;
        m.format({{c.value, c.offset}});
        const std::string text = m.published();
        const std::string line = text.substr(text.rfind('\n') + 1);
        EXPECT_EQ(line, c.line) << c.value;
    }
}

// 63 lines of 41 characters do not fit the 2048-byte text: the lines that
// would overflow are left out and one error is logged per idle tick.
TEST(DiscreteMonitorTest, OverlongRingIsBoundedAndLogged) {
    Driven m;
    std::vector<std::pair<double, std::uint32_t>> values;
    for (std::uint32_t k = 0; k < 63; ++k)
        values.push_back({-1e14 - 0.5 - k, 1000 + k});  // "Real value -100000000000000.500000 @ 1000"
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
// side took the last, huge values among them: the blocks neither allocate
// nor log; the idle tick logs the overflow.
TEST(DiscreteMonitorTest, RenderPathDoesNotAllocateNorLog) {
    Driven m;
    std::vector<std::pair<double, std::uint32_t>> values;
    for (std::uint32_t k = 0; k < 63; ++k)
        values.push_back({k % 3 ? -1e14 - 0.5 - k : -1.7976931348623157e308, 1000 + k});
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
