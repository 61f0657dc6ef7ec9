/*
 * Runs the two OSC creator modules block by block and compares the messages they send, written out
 * as text. A MessageRecorder installs itself as the sender, a ModuleHarness supplies value and
 * trigger inputs, and clockTick makes the module read them and send. Settings written with
 * setParameter need settle, or the queued module command, before a tick uses them. Other tests go
 * the opposite way and pass incoming OSC messages to the module to change its address or argument
 * values.
 */
#include "modules/osc/OSCCreator.h"
#include "modules/osc/OSCCreator2.h"

#include "engine/osc/OSCSender.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"
#include "tests/fixtures/AllocationCounter.h"
#include "modules/osc/OSCModuleParts.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace osc_creator_test {

// Every message as "address arg arg ...".
class MessageRecorder : public OSCSender {
public:
    // Installs itself for as long as it lives, so only one can be in use at a time. Tests declare
    // it before the module, which makes it outlast the module.
    MessageRecorder() { install(this); }
    ~MessageRecorder() override { install(nullptr); }
    void sendParameter(Parameter*) override {}
    void sendModuleMessage(Vorbel*, const char*, std::span<const OSCSendArgument>) override {}
    void sendMessage(const std::string&, const char* address, std::span<const OSCSendArgument> arguments) override {
        std::string line = address;
        for (const OSCSendArgument& a : arguments) {
            // Floats print with the six decimals of std::to_string, so 0.5 becomes "f:0.500000". A
            // kind other than Text or Float is written as an integer.
            if (a.kind == OSCSendArgument::Text)
                line += std::string(" s:") + a.text;
            else if (a.kind == OSCSendArgument::Float)
                line += " f:" + std::to_string(a.floatValue);
            else
                line += " i:" + std::to_string(a.intValue);
        }
        sent.push_back(line);
    }
    std::vector<std::string> sent;
};

constexpr std::int32_t kBlock = 8;

// Makes the module read all its settings again. Call it after setParameter and before the tick
// that should use the new values.
void settle(Vorbel& module) { module.parameterChanged(ParamAllChanged, nullptr); }

// One block: the trigger input at 1.0 on the first sample only.
void triggerOnce(test::ModuleHarness& harness, std::uint32_t triggerInput) {
    std::vector<double> trigger(kBlock, 0.0);
    trigger[0] = 1.0;
    harness.setInput(triggerInput, trigger);
}

TEST(OSCCreator, ATriggerOfExactlyOneSendsPerSample) {
    // The trigger is a level, not an edge: 1.0 held for the block sends on all eight samples.
    // Values just below or above 1.0 send nothing.
    for (const double level : {1.0, 0.999, 1.5}) {
        SCOPED_TRACE(level);
        MessageRecorder recorder;
        OSCCreator module(1);
        test::ModuleHarness harness(module, kBlock);
        module.setParameter(OSCCreatorBase::AddressId, "x/y");
        settle(module);
        harness.setConstantInput(0, 0.5, kBlock);
        harness.setConstantInput(1, level, kBlock);
        module.clockTick(0, false);
        EXPECT_EQ(recorder.sent.size(), level == 1.0 ? static_cast<std::size_t>(kBlock) : 0u);
        if (!recorder.sent.empty()) {
            // The address was set as "x/y"; the leading slash is added when sending.
            EXPECT_EQ(recorder.sent[0], "/x/y f:0.500000");
        }
    }
}

TEST(OSCCreator, ConnectedInputsOnlyAndForcedInts) {
    MessageRecorder recorder;
    OSCCreator module(4);
    test::ModuleHarness harness(module, kBlock);
    module.setParameter(OSCCreatorBase::AddressId, "/a");
    settle(module);
    // Inputs 1 and 3 stay unconnected and must be left out of the message, not sent as zeros. The
    // trigger is input 4, after the four values.
    harness.setConstantInput(0, 2.9, 2 * kBlock);
    harness.setConstantInput(2, -2.9, 2 * kBlock);
    std::vector<double> trigger(2 * kBlock, 0.0);
    trigger[0] = trigger[kBlock] = 1.0;
    harness.setInput(4, trigger);
    module.clockTick(0, false);
    // Changed between two blocks, so the same inputs go out first as floats and then as ints. The
    // conversion cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    module.setParameter(OSCCreatorBase::ForceIntId, "1");
    settle(module);
    module.clockTick(kBlock, false);
    EXPECT_EQ(recorder.sent, (std::vector<std::string>{"/a f:2.900000 f:-2.900000", "/a i:2 i:-2"}));
}

// Forced ints from inputs beyond 32 bits are the nearest limit, NaN 0.
TEST(OSCCreator, ForcedIntsOfInputsBeyondIntegers) {
    MessageRecorder recorder;
    OSCCreator module(3);
    test::ModuleHarness harness(module, kBlock);
    module.setParameter(OSCCreatorBase::AddressId, "/a");
    module.setParameter(OSCCreatorBase::ForceIntId, "1");
    settle(module);
    // A plain cast of these values to a 32-bit int is undefined in C++, so the module has to limit
    // them before converting.
    harness.setConstantInput(0, 1e30, kBlock);
    harness.setConstantInput(1, -1e30, kBlock);
    harness.setConstantInput(2, NAN, kBlock);
    triggerOnce(harness, 3);
    module.clockTick(0, false);
    EXPECT_EQ(recorder.sent, (std::vector<std::string>{"/a i:2147483647 i:-2147483648 i:0"}));
}

TEST(OSCCreator, NothingIsSentWithoutAddressOrWhenMuted) {
    MessageRecorder recorder;
    OSCCreator module(1);
    test::ModuleHarness harness(module, kBlock);
    harness.setConstantInput(0, 1.0, kBlock);
    triggerOnce(harness, 1);
    // No address has been set yet, so the trigger on sample 0 must send nothing.
    settle(module);
    module.clockTick(0, false);
    module.setParameter(OSCCreatorBase::AddressId, "a");
    settle(module);
    module.setProcessingMode(1, false);
    module.clockTick(kBlock, false);
    EXPECT_TRUE(recorder.sent.empty());
}

TEST(OSCCreator2, ArgumentModes) {
    // Here expected is the recorder's line. A bare "/m" means that the argument was dropped but
    // the message still went out. Indexes are cut toward zero before the range check, so 1.9 picks
    // "b" and -0.5 picks "a", while -1 picks nothing. A format is refused when its conversion does
    // not suit the mode, as "%d" does not for FormatFloat.
    struct Case {
        const char* name;
        std::int32_t mode;
        const char* value;
        bool connected;
        double input;
        const char* expected;
    } cases[] = {
        {"text, input unconnected", OSCCreator2::Text, "hello", false, 0, "/m s:hello"},
        {"indexed", OSCCreator2::IndexedText, "a;b;c", true, 1.9, "/m s:b"},
        {"index past the list", OSCCreator2::IndexedText, "a;b;c", true, 3, "/m"},
        {"negative index", OSCCreator2::IndexedText, "a;b;c", true, -1, "/m"},
        {"float format", OSCCreator2::FormatFloat, "%.2f", true, 3.14159, "/m s:3.14"},
        {"int format", OSCCreator2::FormatInt, "#%03d", true, 7.9, "/m s:#007"},
        {"int conversion for a float", OSCCreator2::FormatFloat, "%d", true, 1, "/m"},
        {"a width that would stall", OSCCreator2::FormatFloat, "%999999999f", true, 1, "/m"},
        {"%n", OSCCreator2::FormatInt, "%n", true, 1, "/m"},
        {"int from input", OSCCreator2::IntIn, "", true, -2.9, "/m i:-2"},
        // Inputs beyond 32 bits give the nearest limit, NaN 0; no index.
        {"int from a huge input", OSCCreator2::IntIn, "", true, 1e30, "/m i:2147483647"},
        {"int from a huge negative input", OSCCreator2::IntIn, "", true, -1e30, "/m i:-2147483648"},
        {"int from NaN", OSCCreator2::IntIn, "", true, NAN, "/m i:0"},
        {"int format of a huge input", OSCCreator2::FormatInt, "%d", true, 1e30, "/m s:2147483647"},
        {"int format of NaN", OSCCreator2::FormatInt, "%d", true, NAN, "/m s:0"},
        {"indexed by NaN", OSCCreator2::IndexedText, "a;b;c", true, NAN, "/m"},
        {"indexed by a huge input", OSCCreator2::IndexedText, "a;b;c", true, 1e30, "/m"},
        {"indexed just below 0", OSCCreator2::IndexedText, "a;b;c", true, -0.5, "/m s:a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder recorder;
        OSCCreator2 module(1);
        test::ModuleHarness harness(module, kBlock);
        module.setParameter(OSCCreatorBase::AddressId, "m");
        // Arguments are numbered from 1 but inputs from 0, so the settings of argument 1 go with
        // input 0.
        module.setParameter(OSCCreator2::typeId(1), std::to_string(c.mode));
        module.setParameter(OSCCreator2::valueId(1), c.value);
        settle(module);
        // Left unconnected, a Text argument is still sent, since its text comes from the setting
        // and not from the input.
        if (c.connected)
            harness.setConstantInput(0, c.input, kBlock);
        triggerOnce(harness, 1);
        module.clockTick(0, false);
        // Guards the sent[0] below, and requires one message even where the argument is refused.
        ASSERT_EQ(recorder.sent.size(), 1u);
        EXPECT_EQ(recorder.sent[0], c.expected);
    }
}

TEST(OSCCreator2, TheTickAllocatesNothing) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    // No MessageRecorder here: the strings it builds would be counted as allocations of the tick.
    OSCCreator2 module(2);
    test::ModuleHarness harness(module, kBlock);
    module.setParameter(OSCCreatorBase::AddressId, "m");
    module.setParameter(OSCCreator2::typeId(1), std::to_string(OSCCreator2::FormatFloat));
    module.setParameter(OSCCreator2::valueId(1), "%.3f");
    module.setParameter(OSCCreator2::typeId(2), std::to_string(OSCCreator2::IndexedText));
    module.setParameter(OSCCreator2::valueId(2), "a;b;c");
    settle(module);
    harness.setConstantInput(0, 1.25, 3 * kBlock);
    harness.setConstantInput(1, 2, 3 * kBlock);
    // The trigger stays at 1.0, so all samples of the counted blocks are triggers.
    harness.setConstantInput(2, 1.0, 3 * kBlock);
    // Runs before the counter exists, so that anything allocated once on the first tick is not
    // counted.
    module.clockTick(0, false);
    test::AllocationCounter counter;
    module.clockTick(kBlock, false);
    module.clockTick(2 * kBlock, false);
    EXPECT_EQ(counter.count(), 0u);
}

// The render thread moves setting id from 0 to 1 (float to int): no
// allocation there and no lock; the trigger of that block still sends a
// float, the one module command, run as the GUI thread runs it, reads the
// settings, and the next trigger sends an int.
template <class M>
void settingChangedOnTheRenderThread(std::int32_t id) {
    MessageRecorder recorder;
    M module(1);
    test::ModuleHarness harness(module, kBlock);
    module.setParameter(OSCCreatorBase::AddressId, "m");
    settle(module);
    harness.setConstantInput(0, 2.0, 2 * kBlock);
    std::vector<double> trigger(2 * kBlock, 0.0);
    // One trigger at the start of each block: the first is sent before the settings are read
    // again, the second after.
    trigger[0] = trigger[kBlock] = 1.0;
    harness.setInput(1, trigger);
    Parameter* p = module.getParameter(id);
    std::size_t allocations = 0;
    {
        // Makes the module treat this thread as the render thread. The old mark is put back before
        // the module commands run, since those belong to the GUI thread.
        const bool was = TraceLog::markRenderThread(true);
        // Setting 0 first, outside the count, makes the later step to 1 a real change and leaves
        // one-time work uncounted.
        module.setParameter(p, 0.0);
        module.fireParameterUpdate(p, true);
        const test::AllocationCounter counter;
        module.setParameter(p, 1.0);
        module.fireParameterUpdate(p, true);
        // Read before the tick, because the recorder allocates when it stores the message.
        allocations = counter.count();
        module.clockTick(0, false);
        TraceLog::markRenderThread(was);
    }
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
    // Two updates were fired, to 0 and to 1, but they share a single pending command.
    EXPECT_EQ(harness.context().countOf(ModuleCommand), 1u);
    harness.runModuleCommands();
    module.clockTick(kBlock, false);
    // The first message is still a float although the parameter was already 1 at that tick: the
    // module works from the settings it last read.
    EXPECT_EQ(recorder.sent, (std::vector<std::string>{"/m f:2.000000", "/m i:2"}));
}

TEST(OSCCreator, ASettingChangedOnTheRenderThreadIsReadByTheGuiThread) {
    {
        SCOPED_TRACE("OSC Creator, Force int parameters");
        settingChangedOnTheRenderThread<OSCCreator>(OSCCreatorBase::ForceIntId);
    }
    {
        SCOPED_TRACE("OSC Creator2, OSC Parameter 1 Type");
        settingChangedOnTheRenderThread<OSCCreator2>(OSCCreator2::typeId(1));
    }
}

// "address_set" messages change the address on the OSC receive thread
// while the GUI thread reads the settings: every address read is one the
// module was sent, whole.
TEST(OSCCreator, TheAddressIsReadWholeWhileAnAddressSetArrives) {
    OSCCreator2 module(1);
    // Each address repeats one character or is a short word, and the lengths differ, so a mixture
    // of two matches none of them. The long ones do not fit inside a std::string object, so their
    // text lies on the heap, where a read during a change would do most harm.
    const std::vector<std::string> addresses = {std::string(200, 'x'), "short", std::string(90, 'Y')};
    constexpr std::size_t kMessages = 50000;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        OSCArgument a;
        a.type = OSCArgument::String;
        for (std::size_t k = 0; k < kMessages; ++k) {
            a.stringValue = addresses[k % addresses.size()];
            module.handleOSCMessage("/OSC_Creator/address_set", {a});
            // Set only after the first message is handled. Before that the address is not one of
            // the three, and reading it would count as torn.
            started = true;
        }
        done = true;
    });
    while (!started.load())
        std::this_thread::yield();
    int reads = 0;
    int torn = 0;
    for (; !done.load(); ++reads) {
        // Takes its own copy, which the receiver's next message cannot alter while it is compared.
        const std::string read = osc_parts::text(module, OSCCreatorBase::AddressId);
        if (std::find(addresses.begin(), addresses.end(), read) == addresses.end())
            ++torn;
    }
    receiver.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

TEST(OSCCreator2, OSCParameterSetChangesAnArgumentsValue) {
    OSCCreator2 module(8);
    OSCArgument n;
    n.type = OSCArgument::Int32;
    n.intValue = 3;
    OSCArgument v;
    v.type = OSCArgument::Float;
    v.floatValue = 2.5f;
    // The first argument is the number of the creator's argument, counted from 1, and the second
    // its new value, stored as text.
    module.handleOSCMessage("/OSC_Creator/osc_parameter_set", {n, v});
    EXPECT_EQ(module.getParameter(OSCCreator2::valueId(3))->getStringValue(), "2.500000");
    // A value six decimals cannot hold comes back as the float sent.
    for (const float small : {0.0000123f, 1.0f / 3.0f, -7.0e-5f}) {
        // With six decimals 0.0000123 would become 0.000012, so such values need more digits in
        // the text. Parsing it and narrowing to float must give exactly the number sent.
        v.floatValue = small;
        module.handleOSCMessage("/OSC_Creator/osc_parameter_set", {n, v});
        double back = 0.0;
        ASSERT_TRUE(KStringToDouble(module.getParameter(OSCCreator2::valueId(3))->getStringValue().c_str(), back));
        EXPECT_EQ(static_cast<float>(back), small);
    }
    // 9 is one past the last of the eight arguments. The message must be ignored, not applied to
    // argument 8, whose value stays empty.
    n.intValue = 9;
    module.handleOSCMessage("/OSC_Creator/osc_parameter_set", {n, v});
    EXPECT_EQ(module.getParameter(OSCCreator2::valueId(8))->getStringValue(), "");
}

#if VORBEL_HAS_DISCRETE
TEST(OSCCreator, DiscreteTriggersTruncatingToOneSend) {
    MessageRecorder recorder;
    OSCCreator module(8, 1);
    test::ModuleHarness harness(module, kBlock);
    EXPECT_EQ(module.getTypeId(), "com.kestro.discrete.OSCCreator");
    module.setParameter(OSCCreatorBase::AddressId, "d");
    settle(module);
    harness.setDiscreteInput(0, {{0, 4.0}});
    // Connected but without events, so it adds no argument to the message.
    harness.setDiscreteInput(1, {});
    // Events are time and value pairs. 1.0 and 1.7 both cut to 1 and send, while 2.0 and 0.9 do
    // not, unlike sample triggers, which need exactly 1.0. Both messages carry the 4.0 that
    // arrived at time 0, so a value holds until the next event.
    harness.setDiscreteInput(8, {{1, 1.0}, {2, 1.7}, {3, 2.0}, {4, 0.9}});
    module.clockTick(0, false);
    EXPECT_EQ(recorder.sent, (std::vector<std::string>{"/d f:4.000000", "/d f:4.000000"}));
}
#endif

} // namespace osc_creator_test
} // namespace kestro
