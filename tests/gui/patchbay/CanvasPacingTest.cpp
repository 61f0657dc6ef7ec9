#include "gui/patchbay/CanvasPacing.h"

#include "engine/config/Config.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

namespace kestro::test {

// A burst of motion events every millisecond for two seconds gets about 30
// hover steps a second; drags are not paced here at all.
TEST(CanvasPacing, HoverStaysNearTheMouseRateUnderABurst) {
    CanvasPacing pacing(30, 30, 100.0);
    int steps = 0;
    for (int ms = 1; ms <= 2000; ++ms)
        steps += pacing.hoverDue(100.0 + ms / 1000.0);
    EXPECT_GE(steps, 58);
    EXPECT_LE(steps, 60);
}

TEST(CanvasPacing, PaintInsideTheFramePeriodDrawsOnlyWhenAskedFor) {
    CanvasPacing pacing(30, 30, 0.0);
    struct Step {
        double time;
        bool forced;
        bool paints;
    } steps[] = {
        {0.034, false, true},   // a period since the start
        {0.040, false, false},  // inside the period
        {0.045, true, true},    // asked for: always
        {0.050, false, false},
        {0.080, false, true},   // the period is full again
        {0.070, false, false},  // the clock ran backwards: no time
        {10.0, false, true},    // a long pause counts as one period
        {10.001, false, false},
    };
    for (const Step& s : steps)
        EXPECT_EQ(pacing.paintDue(s.forced, s.time), s.paints) << s.time;
}

TEST(CanvasPacing, RatesOfZeroOrBelowTakeThirty) {
    LogCapture log;
    const struct {
        std::int32_t value;
        double rate;
    } cases[] = {{60, 60.0}, {0, 30.0}, {-5, 30.0}};
    for (const auto& c : cases) {
        writeConfigInt("GL.maxMouseFPS", c.value);
        EXPECT_DOUBLE_EQ(CanvasPacing::rateSetting("GL.maxMouseFPS"), c.rate) << c.value;
    }
    EXPECT_TRUE(log.containsError("GL.maxMouseFPS is -5: using 30 a second"));
}

} // namespace kestro::test
