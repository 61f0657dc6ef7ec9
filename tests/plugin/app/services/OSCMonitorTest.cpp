/*
 * Checks how the OSC monitor hands its lines to the views registered with it. The tests add lines
 * and then call OnIdle() by hand, because lines wait in the monitor until a tick writes them to
 * the panes. A recording view keeps the text, the clears and the tick state it was given, and the
 * expectations read them back.
 */
#include "plugin/app/services/OSCMonitor.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace osc_monitor_test {

class RecordingView : public OSCMonitorView {
public:
    void clearPane(OSCMonitorView::Pane p) override {
        text[p].clear();
        ++clears[p];
    }
    void appendToPane(OSCMonitorView::Pane p, const std::string& t) override { text[p] += t; }
    void setMonitoringTicked(bool on) override { ticked = on; }
    std::string text[3];
    int clears[3] = {};
    bool ticked = false;
};

class OSCMonitorTest : public ::testing::Test {
protected:
    // Runs after the test body, whose views are locals and gone by then, so a test has to call
    // removeView() before it ends.
    void TearDown() override { OSCMonitor::release(); }
};

TEST_F(OSCMonitorTest, NothingIsQueuedWhileMonitoringIsOff) {
    OSCMonitor& monitor = OSCMonitor::instance();
    RecordingView view;
    monitor.addView(&view);
    monitor.addIncoming("before");
    monitor.setEnabled(true, &view);
    monitor.addIncoming("after");
    monitor.addOutgoing("Mixer : /a 1");
    monitor.OnIdle(16);
    EXPECT_EQ(view.text[OSCMonitorView::Incoming], "after\n");
    EXPECT_EQ(view.text[OSCMonitorView::Outgoing], "Mixer : /a 1\n");
    monitor.removeView(&view);
}

TEST_F(OSCMonitorTest, APaneShowingMoreThan500LinesIsClearedFirst) {
    OSCMonitor& monitor = OSCMonitor::instance();
    RecordingView view;
    monitor.addView(&view);
    monitor.setEnabled(true);
    for (int n = 0; n < 501; ++n)
        monitor.addNonProcessed("x");
    monitor.OnIdle(16);
    EXPECT_EQ(view.clears[OSCMonitorView::NonProcessed], 0);
    // The first tick found an empty pane, so its 501 lines went in without a clear. Now the pane
    // shows 501, which is more than 500, and the next tick empties it before it writes y.
    monitor.addNonProcessed("y");
    monitor.OnIdle(16);
    EXPECT_EQ(view.clears[OSCMonitorView::NonProcessed], 1);
    EXPECT_EQ(view.text[OSCMonitorView::NonProcessed], "y\n");
    monitor.removeView(&view);
}

// A flood between two ticks keeps a bounded batch and says how much it left out.
TEST_F(OSCMonitorTest, LinesBeyondTheBoundAreCountedInOneLine) {
    OSCMonitor& monitor = OSCMonitor::instance();
    RecordingView view;
    monitor.addView(&view);
    monitor.setEnabled(true);
    for (std::size_t n = 0; n < OSCMonitor::kMaxWaitingLines + 7; ++n)
        monitor.addIncoming("x");
    monitor.OnIdle(16);
    std::string expected;
    for (std::size_t n = 0; n < OSCMonitor::kMaxWaitingLines; ++n)
        expected += "x\n";
    EXPECT_EQ(view.text[OSCMonitorView::Incoming], expected + "... 7 more lines not shown\n");
    monitor.addIncoming("y");
    monitor.OnIdle(16);
    EXPECT_EQ(view.text[OSCMonitorView::Incoming], "y\n"); // the full pane was cleared first
    monitor.removeView(&view);
}

TEST_F(OSCMonitorTest, TickingOneViewTicksTheOthersAndBothShowTheLines) {
    OSCMonitor& monitor = OSCMonitor::instance();
    RecordingView first;
    RecordingView second;
    monitor.addView(&first);
    monitor.addView(&second);
    monitor.setEnabled(true, &first);
    EXPECT_TRUE(second.ticked);
    // The view passed to setEnabled() is taken as the source of the change, so it is not told of
    // it; the other view is.
    EXPECT_FALSE(first.ticked);
    monitor.addIncoming("line");
    monitor.OnIdle(16);
    EXPECT_EQ(first.text[OSCMonitorView::Incoming], "line\n");
    EXPECT_EQ(second.text[OSCMonitorView::Incoming], "line\n");
    monitor.removeView(&first);
    monitor.removeView(&second);
}

} // namespace osc_monitor_test
} // namespace kestro
