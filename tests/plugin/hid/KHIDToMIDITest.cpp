/*
 * Runs a KHIDToMIDI module against a fake set of HID devices and checks the MIDI, parameter
 * values, texts and log lines it makes of them. A typical test starts the module on the joystick,
 * sends values by element cookie, runs one block and reads outMsgs(). Values wait in a queue
 * between a send and the next run, and are only taken once the module is started, so the order
 * start, send, run matters. Work that must stay off the render thread, such as logging and naming
 * parameters, shows up after onNonGuiIdle().
 */
#include "engine/parameters/Parameter.h"
#include "plugin/app/services/KHIDDevice.h"
#include "plugin/hid/KHIDToMIDI.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/plugin/hid/HIDFixture.h"

#include <atomic>
#include <thread>

namespace kestro::test {
namespace khid_to_midi_test {

using Module = MIDIDriven<KHIDToMIDI>;

class KHIDToMIDITest : public HIDFixture {
protected:
    // The order of this list is what the tests count on: DeviceId 1 is the keyboard, 2 the
    // joystick and 3 the mouse, while 0 means that no device is chosen.
    void SetUp() override {
        HIDFixture::SetUp();
        state_->devices = {keyboard(), joystick(), mouse()};
    }

    // A started module on the joystick (position 2).
    std::unique_ptr<Module> onStick(std::vector<std::pair<std::int32_t, double>> settings = {}) {
        // The settings go in before the device and the start, so they already hold for the first
        // value that arrives.
        auto m = std::make_unique<Module>();
        for (const auto& [id, value] : settings)
            m->set(id, value);
        m->set(KHIDToMIDI::DeviceId, 2);
        m->start();
        return m;
    }
    // The fake state counts devices from 0, so index 1 here is the joystick that DeviceId calls 2.
    // A failed ASSERT leaves only this helper; the calling test runs on.
    void send(std::uint64_t cookie, std::int64_t value) { ASSERT_TRUE(state_->send(1, cookie, value)); }
};

TEST_F(KHIDToMIDITest, ElementsBecomeTheirFixedMessages) {
    // One row is a fresh module with its settings, the (cookie, value) pairs sent before a single
    // block, and the messages expected as status, data1, data2 and offset.
    struct Case {
        const char* what;
        MIDICase::Settings settings;
        std::vector<std::pair<std::uint64_t, std::int64_t>> values;
        std::vector<Msg> out;
    };
    const std::int32_t bend = KHIDToMIDI::PitchBendId;
    const std::int32_t triggers = KHIDToMIDI::TriggersId;
    // Scaling truncates: 128 of 255 gives 128 * 127 / 255 = 63.75, so 63. The offset is the
    // event's place in the queue, not the message's: the wheel goes 120, 125, 127, its fourth step
    // changes nothing and sends nothing, yet the Y value after it lands on offset 4. A value above
    // the maximum takes no place at all, which is why the Y value following 256 has offset 0.
    const Case cases[] = {
        {"axis 0 at its maximum bends fully", {}, {{kStickX, 255}}, {{0xE0, 0x7F, 0x7F, 0}}},
        {"axis 0 at 0 bends to 0", {}, {{kStickX, 0}}, {{0xE0, 0, 0, 0}}},
        {"without the bend option axis 0 is controller 0", {{bend, 0}}, {{kStickX, 255}}, {{0xB0, 0, 127, 0}}},
        {"axis 1 is controller 1, truncated", {}, {{kStickY, 128}}, {{0xB0, 1, 63, 0}}},
        {"a relative axis steps from its stored value up to 127",
         {},
         {{kStickWheel, 120}, {kStickWheel, 5}, {kStickWheel, 5}, {kStickWheel, 5}, {kStickY, 255}},
         {{0xB0, 2, 120, 0}, {0xB0, 2, 125, 1}, {0xB0, 2, 127, 2}, {0xB0, 1, 127, 4}}},
        {"a relative axis stops at 0", {}, {{kStickWheel, -5}}, {}},
        {"a button sends note on and off", {}, {{kStickTrigger, 1}, {kStickThumb, 1}, {kStickTrigger, 0}},
         {{0x90, 0, 127, 0}, {0x90, 1, 127, 1}, {0x80, 0, 0, 2}}},
        {"triggers send the note on only", {{triggers, 1}}, {{kStickTrigger, 1}, {kStickTrigger, 0}},
         {{0x90, 0, 127, 0}}},
        {"a value above the maximum is ignored", {}, {{kStickY, 256}, {kStickY, 0}}, {{0xB0, 1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = onStick(c.settings);
        for (const auto& [cookie, value] : c.values)
            send(cookie, value);
        // The empty list means no incoming MIDI, so whatever comes out was made from the queued
        // HID values.
        m->run(std::vector<Msg>{});
        EXPECT_EQ(m->outMsgs(), c.out);
        m->run(std::vector<Msg>{});
        EXPECT_TRUE(m->outMsgs().empty()) << "the queue was emptied";
    }
}

TEST_F(KHIDToMIDITest, ParametersFollowTheElements) {
    auto m = onStick({{KHIDToMIDI::TriggersId, 1}});
    const std::int32_t y = KHIDToMIDI::FirstAxisId + 1;
    const std::int32_t trigger = KHIDToMIDI::FirstButtonId;
    send(kStickY, 51);
    // Parameters change on the send itself, with no block run. The expected value is divided as
    // float and then widened, because 0.2f and the double 0.2 differ by far more than
    // EXPECT_DOUBLE_EQ tolerates.
    EXPECT_DOUBLE_EQ(m->get(y), static_cast<double>(51.0f / 255.0f));
    send(kStickY, 300);
    EXPECT_DOUBLE_EQ(m->get(y), static_cast<double>(51.0f / 255.0f)) << "above the maximum";
    send(kStickTrigger, 1);
    send(kStickTrigger, 0);
    EXPECT_EQ(m->get(trigger), 1.0) << "a trigger stays up";
    // The option is read when a value arrives: switching it leaves the parameter at 1, and only
    // the next release brings it to 0.
    m->set(KHIDToMIDI::TriggersId, 0);
    send(kStickTrigger, 0);
    EXPECT_EQ(m->get(trigger), 0.0);
}

TEST_F(KHIDToMIDITest, SeventyEventsInABlockOf64KeepTheFirst64AndLogOneLine) {
    auto m = onStick();
    // The values 0 to 69 double as sequence numbers, so the output shows which events survived.
    for (int i = 0; i < 70; ++i)
        send(kStickY, i);
    m->run(std::vector<Msg>{});
    const std::vector<Msg> out = m->outMsgs();
    ASSERT_EQ(out.size(), 64u);
    // Each event gets the next sample as its offset, so a block of 64 samples has room for 64
    // events. The last one kept is value 63, sent as 63 * 127 / 255 = 31.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(out[i].offset, i);
        EXPECT_EQ(out[i].data2, static_cast<std::uint8_t>(i * 127 / 255));
    }
    EXPECT_EQ(m->droppedEvents(), 6u);
    // The block only counts what it drops; the line is written by the idle tick, since logging
    // does not belong on the render thread.
    EXPECT_FALSE(log_.contains("KHIDToMIDI::process() too many events!!! 6 dropped")) << "not on the render thread";
    m->onNonGuiIdle();
    EXPECT_TRUE(log_.contains("KHIDToMIDI::process() too many events!!! 6 dropped"));
    const auto lines = log_.messages();
    // Matching at position 0 counts lines that begin with the prefix. Six lost events must give
    // one line, not six.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& s) { return s.rfind("KHIDToMIDI::process()", 0) == 0; }),
              1);
}

// A release dropped with the flood would leave its note sounding for good.
TEST_F(KHIDToMIDITest, AButtonReleasedPastTheBlocksRoomEndsItsNoteInTheNextBlock) {
    struct Case {
        const char* what;
        MIDICase::Settings settings;
        std::vector<Msg> next;
        std::uint64_t dropped;
    };
    // Either way 73 events are queued: one press, 70 axis values and two releases. The block takes
    // the press and Y values 0 to 62, which leaves 9. Normally the two releases are held back and
    // 7 axis values are dropped; with triggers a release means nothing, so all 9 are dropped. The
    // thumb's release is kept although its note never started.
    const Case cases[] = {
        {"the release waits", {}, {{0x80, 0, 0, 0}, {0x80, 1, 0, 1}}, 7},
        {"a trigger has no release to keep", {{KHIDToMIDI::TriggersId, 1}}, {}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = onStick(c.settings);
        send(kStickTrigger, 1);
        for (int i = 0; i < 70; ++i)
            send(kStickY, i);
        send(kStickTrigger, 0);
        send(kStickThumb, 0);
        m->run(std::vector<Msg>{});
        const std::vector<Msg> first = m->outMsgs();
        ASSERT_EQ(first.size(), 64u);
        EXPECT_EQ(first[0], (Msg{0x90, 0, 127, 0}));
        // The press used offset 0, so the Y value i sits at offset i + 1 and the last slot holds i
        // = 62.
        EXPECT_EQ(first[63], (Msg{0xB0, 1, static_cast<std::uint8_t>(62 * 127 / 255), 63}));
        // A new press of the same button must come after the release that waited, or that release
        // would cut the new note short.
        send(kStickThumb, 1);
        m->run(std::vector<Msg>{});
        std::vector<Msg> next = c.next;
        // Held releases take the first offsets, so the new press lands at 2 in the first case and
        // at 0 in the second.
        next.push_back({0x90, 1, 127, static_cast<std::int32_t>(next.size())});
        EXPECT_EQ(m->outMsgs(), next);
        EXPECT_EQ(m->droppedEvents(), c.dropped);
        // A held release is sent once; a further block must stay silent.
        m->run(std::vector<Msg>{});
        EXPECT_TRUE(m->outMsgs().empty());
    }
}

TEST_F(KHIDToMIDITest, TheQueueIsBoundedAndOnlyFillsWhileStarted) {
    auto m = std::make_unique<Module>();
    m->set(KHIDToMIDI::DeviceId, 2);
    // Sent while the module is attached but not yet started, so it must leave nothing behind for
    // the first block.
    send(kStickY, 1);
    m->run(std::vector<Msg>{});
    EXPECT_TRUE(m->outMsgs().empty()) << "not started";
    m->start();
    // The same value is repeated on purpose: every send takes a place in the queue even when the
    // button does not change, so exactly the last 10 find no room.
    for (std::size_t i = 0; i < KHIDToMIDI::kQueueCapacity + 10; ++i)
        send(kStickTrigger, 1);
    EXPECT_EQ(m->droppedEvents(), 10u);
    m->onNonGuiIdle();
    EXPECT_TRUE(log_.contains("KHIDToMIDI: queue full, 10 events dropped"));
    // The queue is still full here. Without emptying it, the restarted module would play presses
    // from before the stop.
    m->stop();
    m->start();
    m->run(std::vector<Msg>{});
    EXPECT_TRUE(m->outMsgs().empty()) << "stop and start empty the queue";
}

// What the tables and the scaling cannot hold is left out, whatever the
// device reports.
TEST_F(KHIDToMIDITest, ElementsBeyondTheTablesOrWithoutAMaximumAreIgnored) {
    hid::HIDDeviceRecord odd;
    odd.product = "Odd";
    // Axes are numbered in the order they are listed, whether usable or not: these 20 are 0 to 19,
    // the two without a positive maximum are 20 and 21, and cookie 0x600 is 22.
    for (std::uint32_t i = 0; i < 20; ++i)
        odd.elements.push_back(hidElement(1, 0x30, hid::kMiscInput, 0x100 + i, -1, 1, true));
    odd.elements.push_back(hidElement(1, 0x31, hid::kAxisInput, 0x200, 0, 0));
    odd.elements.push_back(hidElement(1, 0x31, hid::kAxisInput, 0x201, -10, -1));
    // MIDI has notes 0 to 127, so the last two of these 130 buttons have no note to play.
    for (std::uint32_t i = 0; i < 130; ++i)
        odd.elements.push_back(hidElement(9, 1, hid::kButtonInput, 0x300 + i, 0, 1));
    odd.elements.push_back(hidElement(9, 1, hid::kButtonInput, 0x500, 0, 0));
    odd.elements.push_back(hidElement(1, 0x31, hid::kAxisInput, 0x600, -100, 100));
    state_->devices = {odd};
    Module m;
    m.set(KHIDToMIDI::DeviceId, 1);
    m.start();
    // The odd device is the only one in the list, so it has index 0, and the fixture's send(),
    // which is tied to index 1, cannot be used.
    const auto sendOdd = [&](std::uint64_t cookie, std::int64_t value) { ASSERT_TRUE(state_->send(0, cookie, value)); };
    sendOdd(0x113, 3);   // relative axis 19: no table slot
    sendOdd(0x200, 0);   // maximum 0
    sendOdd(0x201, -5);  // maximum below 0
    sendOdd(0x300 + 129, 1); // button 129: no note
    sendOdd(0x500, 0);   // button with maximum 0
    sendOdd(0x600, -50); // negative values scale to nothing below 0
    sendOdd(0x300 + 5, 1);
    m.run(std::vector<Msg>{});
    // Axis 22 becomes controller 22, with -50 held at 0. The offsets start at 2 because two of the
    // five ignored values still took a place in the block.
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 22, 0, 2}, {0x90, 5, 127, 3}}));
    for (std::int32_t id = KHIDToMIDI::FirstAxisId; id < KHIDToMIDI::FirstButtonId; ++id)
        EXPECT_GE(m.get(id), 0.0) << id;
}

TEST_F(KHIDToMIDITest, TheMappingTextListsEveryElementInCookieOrder) {
    hid::HIDDeviceRecord pad = joystick();
    // Added after the joystick's buttons but with a lower cookie than theirs, so it only appears
    // fourth if the text is sorted by cookie.
    pad.elements.push_back(hidElement(1, 0x99, hid::kAxisInput, 0x13, 0, 1));
    // With the joystick's own two this makes 129 buttons. Cookie 0x107D is button 127, the highest
    // note, G10 (127 = 10 * 12 + 7); 0x107E is button 128 and has no note left.
    for (std::uint32_t i = 0; i < 127; ++i)
        pad.elements.push_back(hidElement(9, 2, hid::kButtonInput, 0x1000 + i, 0, 1));
    state_->usageNames[{1, 0x99}] = "A Very Long Element Name";
    state_->devices = {pad};
    Module m;
    m.set(KHIDToMIDI::DeviceId, 1);
    std::string text;
    ASSERT_TRUE(m.getParameter(KHIDToMIDI::MappingId)->getValueText(text));
    // Each line holds the cookie as four hex digits, the name cut to 16 characters and padded, and
    // then the target.
    const std::string head = "0010 X                Pitch Bend(abs)\n"
                             "0011 Y                CC: 1(abs)\n"
                             "0012 Wheel            CC: 2(rel)\n"
                             "0013 A Very Long Elem CC: 3(abs)\n"
                             "0020 Trigger          NOTE:C0\n"
                             "0021 Thumb            NOTE:C#0\n"
                             "1000 Thumb            NOTE:D0\n";
    ASSERT_GE(text.size(), head.size());
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("1006 Thumb            NOTE:G#0\n"), std::string::npos);
    EXPECT_NE(text.find("107D Thumb            NOTE:G10\n"), std::string::npos);
    EXPECT_NE(text.find("107E Thumb            NOTE:WRAP\n"), std::string::npos);

    m.set(KHIDToMIDI::PitchBendId, 0);
    ASSERT_TRUE(m.getParameter(KHIDToMIDI::MappingId)->getValueText(text));
    // 32 characters are the whole first line without its line break: 5 for the cookie, 17 for the
    // name column and 10 for the target.
    EXPECT_EQ(text.substr(0, 32), "0010 X                CC: 0(abs)");
    m.set(KHIDToMIDI::DeviceId, 0);
    ASSERT_TRUE(m.getParameter(KHIDToMIDI::MappingId)->getValueText(text));
    EXPECT_EQ(text, "no info yet, device not chosen");
    EXPECT_EQ(m.attachedDevice(), nullptr);
}

TEST_F(KHIDToMIDITest, TheIdleTickNamesTheElementParameters) {
    auto m = onStick();
    EXPECT_EQ(m->getParameter(KHIDToMIDI::FirstAxisId)->getName(), "Axis1");
    // Names are only taken over in the idle tick; until then the parameters keep their numbered
    // defaults.
    m->onNonGuiIdle();
    EXPECT_EQ(m->getParameter(KHIDToMIDI::FirstAxisId)->getName(), "X");
    EXPECT_EQ(m->getParameter(KHIDToMIDI::FirstAxisId + 2)->getName(), "Wheel");
    // The joystick has three axes, so the fourth parameter keeps its default name.
    EXPECT_EQ(m->getParameter(KHIDToMIDI::FirstAxisId + 3)->getName(), "Axis4");
    EXPECT_EQ(m->getParameter(KHIDToMIDI::FirstButtonId + 1)->getName(), "Thumb");
    m->set(KHIDToMIDI::DeviceId, 3);
    m->onNonGuiIdle();
    // A change of device must not leave the joystick's "Y" behind.
    EXPECT_EQ(m->getParameter(KHIDToMIDI::FirstAxisId + 1)->getName(), "Axis2");
}

TEST_F(KHIDToMIDITest, ASavedDeviceKindIsFoundAgainWhereItIsNow) {
    {
        Module saved;
        saved.set(KHIDToMIDI::DeviceId, 3);
        saved.preSave();
        // The attribute holds the kind of device, not its name: the same mouse is called "Rodent"
        // further down.
        EXPECT_EQ(saved.getAttribute("deviceType"), "Mouse");
        saved.set(KHIDToMIDI::DeviceId, 1);
        saved.preSave();
        EXPECT_EQ(saved.getAttribute("deviceType"), "Keyboard");
    }
    struct Case {
        const char* type;
        std::int32_t found;
        const char* line;
    };
    // The position stored below is 5, but only three devices exist. The mouse is found at its new
    // position 2 and no keyboard is left. Two joysticks are present, and neither is attached.
    const Case cases[] = {
        {"Mouse", 2, "Found an equivalent device"},
        {"Keyboard", 0, "Didn't find any equivalent device"},
        {"Joystick", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The manager is shared between modules, so it is released to make the next one start from
        // the changed device list.
        KHIDManager::release();
        state_->devices = {joystick(), mouse(), joystick("Other")};
        log_.clear();
        Module m;
        // Must be set before DeviceId, because setting an id that no longer exists is what starts
        // the search for this kind.
        m.setAttribute("deviceType", c.type);
        m.set(KHIDToMIDI::DeviceId, 5);
        EXPECT_TRUE(log_.contains("This device is no longer there"));
        if (c.line) {
            EXPECT_TRUE(log_.contains(c.line));
        }
        if (c.found) {
            EXPECT_EQ(m.get(KHIDToMIDI::DeviceId), c.found);
            ASSERT_NE(m.attachedDevice(), nullptr);
            EXPECT_EQ(m.attachedDevice()->getName(), "Rodent");
        } else {
            EXPECT_EQ(m.get(KHIDToMIDI::DeviceId), 5) << "the stored value stays";
            EXPECT_EQ(m.attachedDevice(), nullptr);
        }
    }
}

TEST_F(KHIDToMIDITest, WithoutHIDDevicesInitFails) {
    state_->devices.clear();
    KHIDToMIDI m;
    FakeVorbelContext context(64, 48000);
    EXPECT_FALSE(m.init(&context, context.getDSPInfo()));
    EXPECT_TRUE(log_.containsError("KHIDToMIDI::init() HID failure, returning false!"));
    EXPECT_EQ(m.getChannels(DirectionOutput).size(), 1u);
    // The context is declared after the module and so is destroyed first; the module has to let go
    // of it before that.
    m.setContext(nullptr);
}

TEST_F(KHIDToMIDITest, ARebuildMovesTheModuleToTheNewDevice) {
    auto m = onStick();
    state_->devices = {keyboard(), joystick("Stick again"), mouse()};
    // The module is not started again: it has to move to the new joystick and go on queueing its
    // values by itself.
    KHIDManager::instance().rebuild();
    ASSERT_NE(m->attachedDevice(), nullptr);
    EXPECT_EQ(m->attachedDevice()->getName(), "Stick again");
    send(kStickTrigger, 1);
    m->run(std::vector<Msg>{});
    EXPECT_EQ(m->outMsgs(), (std::vector<Msg>{{0x90, 0, 127, 0}}));
}

TEST_F(KHIDToMIDITest, TheRenderSideNeitherAllocatesNorWaitsForTheMainThread) {
    auto m = onStick();
    // Room for a full queue up front, so that growth of the test's own list is not counted as an
    // allocation of the render side.
    m->out().reserve(KHIDToMIDI::kQueueCapacity);
    m->run(std::vector<Msg>{});
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    // Values arrive while blocks run; each one becomes a message or a count.
    std::thread main([&] {
        for (int i = 0; i < 3000; ++i) {
            send(kStickTrigger, i % 2);
            sent.fetch_add(1);
        }
        done.store(true);
    });
    std::size_t messages = 0;
    std::size_t allocations = 0;
    while (!done.load()) {
        // A new counter for each pass, so only what happens during this block is added.
        AllocationCounter counter;
        m->runHeld();
        allocations += counter.count();
        messages += m->out().size();
    }
    main.join();
    // Releases past a block's room wait for the next block: run until the
    // queue is empty.
    do {
        m->runHeld();
        messages += m->out().size();
    } while (!m->out().empty());
    if (AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
    // Holds only if no value is lost unseen or sent twice: a full queue and a full block both have
    // to count what they drop.
    EXPECT_EQ(messages + m->droppedEvents(), 3000u);
}

} // namespace khid_to_midi_test
} // namespace kestro::test
