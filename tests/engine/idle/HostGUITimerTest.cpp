/*
 * Drives the HostGUITimer singleton with simulated times and checks that it passes each timer call
 * on to a GUI group and a non-GUI group, which run at different rates. The groups exist only after
 * setUp or setUpAt, and addListener puts listeners into the GUI group. Times are given to setUpAt
 * and onTimerAt as offsets from kStart, so the firing pattern does not depend on the real clock.
 */
#include "engine/idle/HostGUITimer.h"
#include "tests/engine/idle/IdleTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kestro {
namespace host_gui_timer_test {

using test::JournalListener;
using test::kMs;
using test::kStart;
using test::seconds;
using Journal = std::vector<std::string>;

class HostGUITimerTest : public testing::Test {
protected:
    // The instance is shared by the whole process, so each test has to leave none behind. After a
    // test that already released it, this call finds no instance.
    void TearDown() override { HostGUITimer::release(); }
};

TEST_F(HostGUITimerTest, EmptyUntilSetUpAndEveryCallerSkipsMissingGroups) {
    Journal journal;
    JournalListener a("A", journal);
    HostGUITimer& timer = HostGUITimer::instance();
    EXPECT_TRUE(HostGUITimer::exists());
    EXPECT_EQ(&timer, &HostGUITimer::instance());
    EXPECT_EQ(timer.guiGroup(), nullptr);
    EXPECT_EQ(timer.nonGuiGroup(), nullptr);
    timer.addListener(&a);
    // False shows that the listener added before the set-up was dropped, not kept for later.
    EXPECT_FALSE(timer.removeListener(&a));
    timer.onTimerAt(seconds(kStart + 1000 * kMs));
    timer.onTimer();
    EXPECT_TRUE(journal.empty());

    HostGUITimer::release();
    EXPECT_FALSE(HostGUITimer::exists());
}

// Two simulated seconds of 20 ms timer calls: the GUI group (the application
// object first) fires every fourth call with about 80 ms, the non-GUI group
// every 100 ms or one call later, each never above its rate.
TEST_F(HostGUITimerTest, TimerDrivesBothGroupsAtTheirRates) {
    Journal guiJournal, nonGuiJournal;
    JournalListener app("App", guiJournal), panel("Panel", guiJournal), instance("Instance", nonGuiJournal);
    HostGUITimer& timer = HostGUITimer::instance();
    timer.setUpAt(seconds(kStart));
    timer.guiGroup()->setExtraListener(&app);
    timer.addListener(&panel);
    timer.nonGuiGroup()->add(&instance);

    std::vector<int> guiFires, nonGuiFires;
    for (int k = 1; k <= 100; ++k) {
        // A fire is detected by a changed call count, which gives the number of the timer call it
        // happened in.
        const int guiBefore = panel.calls, nonGuiBefore = instance.calls;
        timer.onTimerAt(seconds(kStart + k * 20 * kMs));
        if (panel.calls != guiBefore)
            guiFires.push_back(k);
        if (instance.calls != nonGuiBefore)
            nonGuiFires.push_back(k);
    }

    // 100 calls with a fire at 4, 8, up to 100 make 25. Each fire calls app and then panel, hence
    // 50 journal entries with "App" at the even indices.
    ASSERT_EQ(guiFires.size(), 25u);
    for (std::size_t i = 0; i < guiFires.size(); ++i)
        EXPECT_EQ(guiFires[i], static_cast<int>(4 * (i + 1)));
    EXPECT_NEAR(panel.lastMs, 80.0, 1e-6);
    EXPECT_NEAR(app.lastMs, 80.0, 1e-6);
    EXPECT_EQ(guiJournal.size(), 50u);
    for (std::size_t i = 0; i < guiJournal.size(); i += 2)
        EXPECT_EQ(guiJournal[i], "App");

    // Gaps of five calls throughout would give 100 / 5 = 20 fires, gaps of six 100 / 6, rounded
    // down to 16.
    EXPECT_LE(nonGuiFires.size(), 20u);
    EXPECT_GE(nonGuiFires.size(), 16u);
    // Zero stands for the set-up time, so the first fire is held to the same gap as the later
    // ones.
    int last = 0;
    for (int k : nonGuiFires) {
        EXPECT_TRUE(k - last == 5 || k - last == 6) << "fire at call " << k;
        last = k;
    }
}

TEST_F(HostGUITimerTest, SecondSetUpKeepsGroupsAndListeners) {
    Journal journal;
    JournalListener a("A", journal), n("N", journal);
    HostGUITimer& timer = HostGUITimer::instance();
    timer.setUpAt(seconds(kStart));
    GuiIdleGroup* gui = timer.guiGroup();
    NonGuiIdleGroup* nonGui = timer.nonGuiGroup();
    timer.addListener(&a);
    nonGui->add(&n);

    timer.setUp();
    EXPECT_EQ(timer.guiGroup(), gui);
    EXPECT_EQ(timer.nonGuiGroup(), nonGui);
    // 200 ms is past both intervals, so one call fires both groups, the GUI group first.
    timer.onTimerAt(seconds(kStart + 200 * kMs));
    EXPECT_EQ(journal, (Journal{"A", "N"}));
    EXPECT_TRUE(timer.removeListener(&a));
}

TEST_F(HostGUITimerTest, ReleaseRemovesTheLoopTimerAndForgetsListeners) {
    struct FakeTimer : MainLoopTimer {
        explicit FakeTimer(std::vector<std::string>& log) : log(log) {}
        ~FakeTimer() override { log.push_back("timer removed"); }
        std::vector<std::string>& log;
    };
    std::vector<std::string> log;
    Journal journal;
    JournalListener a("A", journal);
    HostGUITimer& timer = HostGUITimer::instance();
    timer.setUp();
    timer.addListener(&a);
    timer.installTimer(std::make_unique<FakeTimer>(log));
    EXPECT_TRUE(timer.hasTimer());
    // Released here and not left to TearDown, because the fake timer's destructor writes to log, a
    // local that is gone by then.
    HostGUITimer::release();
    EXPECT_EQ(log, (std::vector<std::string>{"timer removed"}));
    EXPECT_TRUE(journal.empty()); // listeners are forgotten, not called
}

} // namespace host_gui_timer_test
} // namespace kestro
