/*
 * Checks the arithmetic that ties a timeline's width in pixels to its scroll bar, with no window
 * open. Table rows set a first width; all but the first row then move the thumb, change the width
 * and compare the bar that extentChanged fills in. The bar counts in steps of 10 pixels, so the
 * offset is ten times the position. A second test covers the bar's strip and the wheel.
 */
#include "gui/views/TimelineScroll.h"

#include <gtest/gtest.h>

namespace kestro {
namespace timeline_scroll_test {

TEST(TimelineScrollTest, ScrollBarFollowsTheExtent) {
    struct Case {
        const char* what;
        std::int32_t first, thumb, second;
        bool anchored;
        std::int32_t anchorX;
        TimelineScroll::Bar want;
    };
    // A width of 2000 gives the range 2000 / 10 + 2 = 202. Thumb 100 moves to 100 * 4000 / 2000 =
    // 200 when the width doubles; an anchor at 3000 gives (3000 - 250) / 10 = 275, half the view
    // to its left.
    const Case cases[] = {
        {"500 on 2000", 2000, 0, 2000, false, 0, {0, 50, 202, 10}},
        {"doubling keeps the relative place", 2000, 100, 4000, false, 0, {200, 50, 402, 10}},
        {"an active layer's anchor is centred", 2000, 100, 4000, true, 3000, {275, 50, 402, 10}},
        {"content within the view: position 0", 2000, 100, 400, false, 0, {0, 50, 42, 10}},
        {"an anchor near the start gives no negative thumb", 2000, 10, 4000, true, 100, {0, 50, 402, 10}},
    };
    for (const Case& c : cases) {
        TimelineScroll scroll;
        scroll.resize(500, 250);
        TimelineScroll::Bar bar;
        ASSERT_TRUE(scroll.extentChanged(c.first, false, 0, 0, bar)) << c.what;
        if (c.second == c.first) {
            EXPECT_EQ(bar.position, c.want.position) << c.what;
            EXPECT_EQ(bar.thumb, c.want.thumb) << c.what;
            EXPECT_EQ(bar.range, c.want.range) << c.what;
            EXPECT_EQ(bar.page, c.want.page) << c.what;
            EXPECT_FALSE(scroll.extentChanged(c.first, false, 0, 0, bar)) << "same width: nothing";
            continue;
        }
        scroll.scrolledTo(c.thumb);
        ASSERT_TRUE(scroll.extentChanged(c.second, c.anchored, c.anchorX, c.thumb, bar)) << c.what;
        EXPECT_EQ(bar.position, c.want.position) << c.what;
        EXPECT_EQ(bar.thumb, c.want.thumb) << c.what;
        EXPECT_EQ(bar.range, c.want.range) << c.what;
        EXPECT_EQ(scroll.offset(), c.want.position * 10) << c.what;
    }
}

TEST(TimelineScrollTest, BarStripAndWheel) {
    TimelineScroll scroll;
    scroll.resize(300, 200);
    const auto r = scroll.barRect();
    EXPECT_EQ(r.y, 184);
    EXPECT_EQ(r.width, 285);
    EXPECT_EQ(r.height, 16);
    EXPECT_EQ(scroll.viewHeight(), 184);
    // Half a notch gives nothing; each whole notch counts 0.1.
    EXPECT_EQ(TimelineScroll::wheelAmount(60, 120), 0.0);
    EXPECT_DOUBLE_EQ(TimelineScroll::wheelAmount(240, 120), 0.2);
    EXPECT_DOUBLE_EQ(TimelineScroll::wheelAmount(-120, 120), -0.1);
}

} // namespace timeline_scroll_test
} // namespace kestro
