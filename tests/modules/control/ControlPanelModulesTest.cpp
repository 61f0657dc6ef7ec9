// The modules behind the control panels: key stroke and key sender, the XY
// pad and the clock.
#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncSource.h"
#include "modules/control/KeySender.h"
#include "modules/control/KeyStroke.h"
#include "modules/control/VorbelClock.h"
#include "modules/control/XY.h"
#include "platform/keys/KeyPoster.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <string>
#include <utility>
#include <vector>

namespace kestro {
namespace control_panel_modules_test {

using test::MIDIDriven;
using test::Msg;

// Waiting keys come out one per sample in ascending key number, not in order of arrival: 66 is
// pressed before 65 here, yet 65 is expected first.
TEST(KeyStrokeTest, PressesAndReleasesOneSampleEachInKeyOrder) {
    MIDIDriven<KeyStroke> m;
    m.keyEvent(66, true);
    m.keyEvent(65, true);
    m.keyEvent(65, true);   // auto-repeat
    m.keyEvent(67, true);
    m.keyEvent(67, false);  // pressed and released: the release only
    m.keyEvent(314, true);  // the left arrow: key 0
    m.run(std::vector<Msg>{});
    const std::vector<double> number = m.audioOut(0), down = m.audioOut(1), up = m.audioOut(2);
    // Read the three lists by column: sample 0 is key 0 pressed, samples 1 and 2 are 65 and 66
    // pressed, sample 3 is 67 released. Number 0 also stands for an idle sample, so the down and
    // up outputs are what tell key 0 from no key.
    EXPECT_EQ(std::vector<double>(number.begin(), number.begin() + 5), (std::vector<double>{0, 65, 66, 67, 0}));
    EXPECT_EQ(std::vector<double>(down.begin(), down.begin() + 5), (std::vector<double>{1, 1, 1, 0, 0}));
    EXPECT_EQ(std::vector<double>(up.begin(), up.begin() + 5), (std::vector<double>{0, 0, 0, 1, 0}));
    m.keyEvent(65, true);  // still down: nothing
    m.keyEvent(65, false);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.audioOut(0)[0], 65.0);
    EXPECT_EQ(m.audioOut(2)[0], 1.0);
    EXPECT_EQ(m.audioOut(2)[1], 0.0);
}

TEST(KeyStrokeTest, KeysWaitWhenTheLockIsBusyOrTheBlockIsFull) {
    MIDIDriven<KeyStroke> m;
    // With four samples per block and one key per sample, six keys need two blocks: 10 to 13, then
    // 14 and 15.
    m.changeContext(4, 48000);
    for (int key = 10; key < 16; ++key)
        m.keyEvent(key, true);
    // The test holds the mutex on the thread that renders, so run() can return only if the module
    // gives up on a busy lock instead of waiting. The keys must then still be there for the next
    // block.
    m.keyMutex().lock();
    m.run(std::vector<Msg>{});
    m.keyMutex().unlock();
    EXPECT_EQ(m.audioOut(1), (std::vector<double>{0, 0, 0, 0}));
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.audioOut(0), (std::vector<double>{10, 11, 12, 13}));
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.audioOut(0), (std::vector<double>{14, 15, 0, 0}));
    EXPECT_EQ(m.audioOut(1), (std::vector<double>{1, 1, 0, 0}));
}

// Records the keys instead of posting them.
class RecordingPoster : public KeyPoster {
public:
    // The destructor sets the current poster to null and does not restore an earlier one, so two
    // of these must not overlap. The tests declare it before the module, so it outlives the
    // module.
    RecordingPoster() { KeyPoster::setCurrent(this); }
    ~RecordingPoster() override { KeyPoster::setCurrent(nullptr); }
    void postKey(std::uint16_t macCode, bool down) override { keys.emplace_back(macCode, down); }
    std::vector<std::pair<int, bool>> keys;
};

// Filling the inputs is split from queueing the triggers, so a test can take the queue's lock or
// count allocations around queueTriggers() alone.
struct Sender : MIDIDriven<KeySender> {
    void block(std::vector<std::pair<int, double>> downs, std::vector<std::pair<int, double>> ups) {
        prepare(std::move(downs), std::move(ups));
        queueTriggers();
    }
    void prepare(std::vector<std::pair<int, double>> downs, std::vector<std::pair<int, double>> ups) {
        // Samples not listed are 0, so each call also wipes the triggers of the block before.
        // Indices must stay below 64.
        std::vector<double> d(64, 0.0), u(64, 0.0);
        for (auto [i, v] : downs)
            d[static_cast<std::size_t>(i)] = v;
        for (auto [i, v] : ups)
            u[static_cast<std::size_t>(i)] = v;
        setAudio(0, d);
        setAudio(1, u);
    }
};

TEST(KeySenderTest, TriggersPostTheModifierAndKeyInOrderOnTheIdleTick) {
    RecordingPoster poster;
    Sender m;
    m.set(KeySender::ModifierId, 4);  // COMMAND
    m.set(KeySender::KeyId, 3);       // c
    // Just the exact value 1 triggers: 0.5 and 2.0 add no keys. Down and up share sample 5, and
    // the down goes first: modifier then key pressed, key then modifier released.
    m.block({{5, 1.0}, {9, 0.5}, {10, 2.0}}, {{5, 1.0}});
    EXPECT_TRUE(poster.keys.empty());
    m.OnIdle(16);
    EXPECT_EQ(poster.keys, (std::vector<std::pair<int, bool>>{{55, true}, {8, true}, {8, false}, {55, false}}));
    poster.keys.clear();
    m.set(KeySender::ModifierId, 3);  // SHIFT
    m.set(KeySender::KeyId, 0);       // None
    m.block({{0, 1.0}}, {});
    m.OnIdle(16);
    EXPECT_EQ(poster.keys, (std::vector<std::pair<int, bool>>{{56, true}}));
}

TEST(KeySenderTest, KeyCodesOfTheChoices) {
    // Code 0 belongs to a real key (choice 1), so "no key" has to be -1; choice 0 and choice 81
    // both give it.
    const std::pair<int, int> cases[] = {{0, -1}, {1, 0}, {3, 8}, {26, 6}, {27, 29}, {36, 25}, {37, 123},
                                         {41, 51}, {42, 117}, {44, 76}, {67, 76}, {47, 114}, {68, 122},
                                         {80, 105}, {81, -1}};
    for (auto [choice, code] : cases)
        EXPECT_EQ(KeySender::keyCode(choice), code) << choice;
    EXPECT_EQ(KeySender::modifierCode(4), 55);
    EXPECT_EQ(KeySender::modifierCode(0), -1);
    EXPECT_NE(keysymForMacCode(76), 0u);
    EXPECT_EQ(keysymForMacCode(55), keysymForMacCode(59));  // Command is Control here
}

TEST(KeySenderTest, ABusyQueueKeepsTheTriggersForTheNextBlockWithoutAllocating) {
    RecordingPoster poster;
    Sender m;
    m.set(KeySender::KeyId, 1);
    m.block({{0, 1.0}}, {});  // warm
    m.OnIdle(16);
    poster.keys.clear();
    m.prepare({{1, 1.0}}, {{2, 1.0}});
    m.queueMutex().lock();
    {
        // The counter covers queueTriggers() alone, because prepare() builds vectors of its own.
        test::AllocationCounter counter;
        m.queueTriggers();
        EXPECT_EQ(counter.count(), 0u);
    }
    m.queueMutex().unlock();
    m.OnIdle(16);
    EXPECT_TRUE(poster.keys.empty());
    // This block overwrites the inputs, so the down at 1 and the up at 2 can come only from what
    // the module kept. They are posted ahead of the new up at 3.
    m.block({}, {{3, 1.0}});
    m.OnIdle(16);
    EXPECT_EQ(poster.keys, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}, {0, false}}));
}

TEST(XYTest, OutputsFollowTheParametersAndYAlwaysEqualsY) {
    MIDIDriven<XY> m;
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.audioOut(0), std::vector<double>(64, 0.5));
    m.set(XY::XId, 0.3);
    m.set(XY::YId, 0.2);
    m.set(XY::OriginId, 1);
    m.run(std::vector<Msg>{});
    // The expected value goes through Sample too, since 0.3 may be rounded there; y() below is
    // compared at full double precision.
    EXPECT_EQ(m.audioOut(0), std::vector<double>(64, static_cast<double>(Sample(0.3))));
    EXPECT_EQ(m.audioOut(1), std::vector<double>(64, static_cast<double>(Sample(0.2))));
    m.parameterChanged(ParamAllChanged, nullptr);
    EXPECT_EQ(m.y(), 0.2);
}

// A sync source whose record the test sets.
class Host : public SyncSource {
public:
    std::string getSourceUID() const override { return "host"; }
    // The record is filled in before connectListeners(), so listeners are not handed a
    // half-changed position.
    void publish(double ppq, int numerator, int denominator) {
        SyncInfo& info = getSourceSyncInfo();
        info.ppqPos = ppq;
        info.numerator = numerator;
        info.denominator = denominator;
        connectListeners();
    }
};

std::string text(Vorbel& m, std::int32_t id) {
    return m.getParameter(id)->getStringValue();
}

TEST(VorbelClockTest, MusicalTimeOfTheSource) {
    struct Case {
        double ppq;
        int numerator, denominator;
        const char* shown;
    };
    // A quarter has 120 ticks, cut to whole ones. 4.25 quarters in 6/8 are 8.5 eighths: one full
    // bar, two eighths and 30 ticks, shown as 2.03.030. The signatures 5/3 and 65/4 are counted as
    // 4/4. Positions -1 and 1e300 leave the previous text standing, so the order of the rows
    // matters.
    const Case cases[] = {{5.5, 4, 4, "2.02.060"}, {4.25, 6, 8, "2.03.030"}, {12.0, 3, 4, "5.01.000"},
                          {3.999, 4, 4, "1.04.119"}, {5.5, 5, 3, "2.02.060"}, {5.5, 65, 4, "2.02.060"},
                          {-1.0, 4, 4, "2.02.060"}, {1e300, 4, 4, "2.02.060"}, {0.0, 4, 4, "1.01.000"}};
    MIDIDriven<VorbelClock> m;
    Host host;
    m.setSyncSource(&host);
    host.addListener(&m);
    for (const Case& c : cases) {
        host.publish(c.ppq, c.numerator, c.denominator);
        m.clockTick(0, false);
        m.onNonGuiIdle();
        EXPECT_EQ(text(m, VorbelClock::MusicalTimeId), c.shown) << c.ppq << " " << c.numerator << "/" << c.denominator;
    }
    // host is declared after m and destroyed first, so the clock must let go of it here.
    m.setSyncSource(nullptr);
}

TEST(VorbelClockTest, ElapsedTimeAndReset) {
    MIDIDriven<VorbelClock> m;
    EXPECT_EQ(text(m, VorbelClock::MusicalTimeId), "00.00.00");
    // 750 ticks of 64 samples make 48000, one second at this rate.
    for (int k = 0; k < 750; ++k)  // 48000 samples
        m.clockTick(0, false);
    m.onNonGuiIdle();
    EXPECT_EQ(text(m, VorbelClock::TimeId), "00:00:01");
    EXPECT_EQ(text(m, VorbelClock::MusicalTimeId), "00.00.00");  // no source: position 0 never shown
    // 0.9 leaves the count alone and 1.0 clears it at once, while the shown time follows on the
    // next idle call.
    m.set(VorbelClock::ResetId, 0.9);
    EXPECT_EQ(m.sampleCount(), 48000);
    m.set(VorbelClock::ResetId, 1.0);
    EXPECT_EQ(m.sampleCount(), 0);
    m.onNonGuiIdle();
    EXPECT_EQ(text(m, VorbelClock::TimeId), "00:00:00");
    EXPECT_EQ(VorbelClock::timeText(3661), "01:01:01");
    // Hours are not wrapped or cut to two digits: 360000 / 3600 = 100.
    EXPECT_EQ(VorbelClock::timeText(360000), "100:00:00");
}

} // namespace control_panel_modules_test
} // namespace kestro
