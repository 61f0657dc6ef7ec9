#include "modules/osc/OSCExtractor.h"
#include "modules/osc/OSCExtractor2.h"

#include "engine/osc/OSCRegistry.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace kestro {
namespace osc_extractor_test {

// The paths modules register.
class PathRegistry : public OSCRegistry {
public:
    PathRegistry() { install(this); }
    ~PathRegistry() override { install(nullptr); }
    void addParameter(Parameter*) override {}
    void removeParameter(Parameter*) override {}
    bool addMethod(const std::string&, const std::string&, OSCCallback*) override { return false; }
    bool removeMethod(const std::string&, const std::string&) override { return false; }
    void removeVorbel(ParameterSource*) override {}
    bool addMethodAtPath(const std::string& path, OSCCallback*) override {
        calls.push_back("add " + path);
        return true;
    }
    bool removeMethodAtPath(const std::string& path, OSCCallback*) override {
        calls.push_back("remove " + path);
        return true;
    }
    std::vector<std::string> calls;
};

OSCArgument i(std::int32_t v) {
    OSCArgument a;
    a.type = OSCArgument::Int32;
    a.intValue = v;
    return a;
}
OSCArgument f(float v) {
    OSCArgument a;
    a.type = OSCArgument::Float;
    a.floatValue = v;
    return a;
}
OSCArgument s(const char* v) {
    OSCArgument a;
    a.type = OSCArgument::String;
    a.stringValue = v;
    return a;
}

void listen(OSCExtractorBase& module, const char* address) {
    module.setParameter(OSCExtractorBase::AddressId, address);
    module.executeCommand("OSCE_setAddress", "");
}

// The held values after one block.
std::vector<double> heldAfter(OSCExtractorBase& module, test::ModuleHarness& harness) {
    const test::HarnessOutputs out = harness.runBlocks(4);
    std::vector<double> held;
    for (std::uint32_t k = 0; k < module.valueCount(); ++k)
        held.push_back(out.samples[k].back());
    return held;
}

TEST(OSCExtractor, RegistersItsAddressAndFollowsChanges) {
    PathRegistry registry;
    {
        OSCExtractor module(4);
        test::ModuleHarness harness(module, 4);
        listen(module, "a/b");
        listen(module, "/a/b");
        listen(module, "");
        listen(module, "c");
        EXPECT_EQ(module.getTypeId(), "com.kestro.OSCExtractor_4");
    }
    EXPECT_EQ(registry.calls, (std::vector<std::string>{"add a/b", "remove a/b", "add a/b", "remove a/b", "add c",
                                                        "remove c"}));
}

// Whatever was typed, every path registered is removed again by the next
// address or by the module's end: the server keeps no callback of a module
// that is gone.
TEST(OSCExtractor, EveryRegisteredPathIsRemovedAgain) {
    const std::vector<const char*> sequences[] = {
        {"/"}, {"/", "/"}, {"/", "a"}, {"/", ""}, {"a", "/", "a"}, {"//"},
    };
    for (const auto& addresses : sequences) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(addresses.begin(), addresses.end())));
        PathRegistry registry;
        {
            OSCExtractor module(4);
            test::ModuleHarness harness(module, 4);
            for (const char* address : addresses)
                listen(module, address);
        }
        std::map<std::string, int> registered;
        for (const std::string& call : registry.calls)
            registered[call.substr(call.find(' ') + 1)] += call.rfind("add ", 0) == 0 ? 1 : -1;
        for (const auto& [path, count] : registered)
            EXPECT_EQ(count, 0) << "path \"" << path << "\"";
        EXPECT_FALSE(registry.calls.empty());
    }
}

TEST(OSCExtractor, NumericArgumentsInOrderOnlyAtTheExactAddress) {
    PathRegistry registry;
    OSCExtractor module(4);
    test::ModuleHarness harness(module, 4);
    listen(module, "a/b");
    module.handleOSCMessage("/a/*", {i(9)});
    EXPECT_EQ(heldAfter(module, harness), (std::vector<double>{0, 0, 0, 0}));
    module.handleOSCMessage("/a/b", {i(1), s("x"), f(2.5f)});
    EXPECT_EQ(heldAfter(module, harness), (std::vector<double>{1, 2.5, 0, 0}));
}

TEST(OSCExtractor2, AsIsKeepsArgumentPositions) {
    PathRegistry registry;
    OSCExtractor2 module(4);
    test::ModuleHarness harness(module, 4);
    listen(module, "a/b");
    module.handleOSCMessage("/a/b", {i(1), s("x"), f(2.5f)});
    EXPECT_EQ(heldAfter(module, harness), (std::vector<double>{1, 0, 2.5, 0}));
}

TEST(OSCExtractor, TenMessagesLeaveOnePerSampleAcrossBlocks) {
    for (const bool distinct : {false, true}) {
        SCOPED_TRACE(distinct);
        PathRegistry registry;
        OSCExtractor module(1);
        test::ModuleHarness harness(module, 4);
        module.setParameter(OSCExtractorBase::ForceDistinctId, distinct ? "1" : "0");
        module.parameterChanged(OSCExtractorBase::ForceDistinctId, module.getParameter(OSCExtractorBase::ForceDistinctId));
        listen(module, "v");
        for (int n = 1; n <= 10; ++n)
            module.handleOSCMessage("/v", {i(n)});
        const test::HarnessOutputs out = harness.runBlocks(12);
        const std::vector<double> values = distinct
            ? std::vector<double>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}
            : std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10};
        const std::vector<double> triggers = distinct
            ? std::vector<double>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}
            : std::vector<double>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
        EXPECT_EQ(out.samples[0], values);
        EXPECT_EQ(out.samples[1], triggers);
    }
}

// A new address typed while blocks run zeroes the values held from the old
// one, on the outputs from the next block on. The render thread does it:
// the GUI thread writing them would race a block taking queued messages
// into them (ThreadSanitizer sees that in the first switch of each trial).
TEST(OSCExtractor, ANewAddressWhileRunningZeroesTheHeldValues) {
    PathRegistry registry;
    OSCExtractor module(2);
    test::ModuleHarness harness(module, 4);
    listen(module, "a");
    int kept = 0;
    for (int trial = 0; trial < 50; ++trial) {
        std::atomic<int> blocks{0};
        std::atomic<bool> stop{false};
        const auto waitBlocks = [&](int n) {
            const int until = blocks.load() + n;
            while (blocks.load() < until)
                std::this_thread::yield();
        };
        std::thread render([&] {
            while (!stop.load()) {
                harness.pullBlock();
                blocks.fetch_add(1);
            }
        });
        // Zeros, one a sample for ten blocks, with the switch among them.
        for (int n = 0; n < 40; ++n)
            module.handleOSCMessage("/a", {i(0), i(0)});
        listen(module, "b");
        waitBlocks(12);
        module.handleOSCMessage("/b", {i(3), f(2.5f)});
        // Taken, then shown again by the block after it.
        waitBlocks(3);
        listen(module, "a");
        waitBlocks(2);
        stop.store(true);
        render.join();
        if (heldAfter(module, harness) != std::vector<double>{0, 0})
            ++kept;
    }
    EXPECT_EQ(kept, 0);
}

// Messages of one value arriving all the time, as a flood of them would:
// a block that finds a message being queued keeps the held value on the
// output instead of dropping it to 0 for the block.
TEST(OSCExtractor, AMessageBeingQueuedLeavesTheHeldValues) {
    PathRegistry registry;
    OSCExtractor module(1);
    test::ModuleHarness harness(module, 4);
    listen(module, "v");
    module.handleOSCMessage("/v", {f(5.0f)});
    harness.pullBlock();
    std::atomic<bool> stop{false};
    std::thread network([&] {
        while (!stop.load())
            module.handleOSCMessage("/v", {f(5.0f)});
    });
    const test::HarnessOutputs out = harness.runBlocks(20000);
    stop.store(true);
    network.join();
    std::size_t dropped = 0;
    for (const double v : out.samples[0])
        dropped += v != 5.0;
    EXPECT_EQ(dropped, 0u);
}

// The server removes a path under its tree lock, which the receive thread
// holds while it runs a message's handlers: the removal may wait for a
// message to the module that is going. This registry delivers one there.
class LateMessageRegistry : public PathRegistry {
public:
    bool removeMethodAtPath(const std::string& path, OSCCallback* callback) override {
        callback->handleOSCMessage("/" + path, {s("red"), i(1)});
        return PathRegistry::removeMethodAtPath(path, callback);
    }
};

// The module is still whole when it leaves its path, so a message still
// arriving is taken by its own extraction, not by one of a part already
// destroyed.
TEST(OSCExtractor, AMessageWhileTheModuleGoesFindsItWhole) {
    LateMessageRegistry registry;
    {
        OSCExtractor module(2);
        listen(module, "v");
    }
    {
        OSCExtractor2 module(2);
        module.setParameter(OSCExtractor2::typeId(1), std::to_string(OSCExtractor2::IndexFromList));
        module.setParameter(OSCExtractor2::valueId(1), "green;red");
        module.parameterChanged(ParamAllChanged, nullptr);
        listen(module, "w");
    }
    EXPECT_EQ(registry.calls, (std::vector<std::string>{"add v", "remove v", "add w", "remove w"}));
}

TEST(OSCExtractor, AFullQueueDropsAndCounts) {
    PathRegistry registry;
    OSCExtractor module(1);
    test::ModuleHarness harness(module, 4);
    listen(module, "v");
    for (std::size_t n = 0; n < OSCExtractorBase::kQueueCapacity + 5; ++n)
        module.handleOSCMessage("/v", {i(1)});
    EXPECT_EQ(module.droppedMessages(), 5u);
}

TEST(OSCExtractor, EmittingAllocatesNothing) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    PathRegistry registry;
    OSCExtractor module(4);
    test::ModuleHarness harness(module, 4);
    listen(module, "v");
    harness.pullBlock();
    for (int n = 0; n < 6; ++n)
        module.handleOSCMessage("/v", {i(n), f(0.5f)});
    test::AllocationCounter counter;
    harness.pullBlock();
    harness.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

TEST(OSCExtractor2, ModesTurnTextsIntoNumbers) {
    PathRegistry registry;
    OSCExtractor2 module(1);
    test::ModuleHarness harness(module, 4);
    listen(module, "v");
    struct Case {
        std::int32_t mode;
        const char* value;
        OSCArgument argument;
        double expected;
    } cases[] = {
        {OSCExtractor2::IndexFromList, "red;green;blue", s("green"), 1},
        {OSCExtractor2::IndexFromList, "red;green;blue", s("yellow"), -1},
        {OSCExtractor2::IndexFromList, "red;green;blue", i(2), 0},
        {OSCExtractor2::IndexFromList, "a;;b", s(""), 1},
        {OSCExtractor2::IndexFromList, "red; green;blue", s("green"), -1},
        {OSCExtractor2::ScanFloat, "%f", s("2.5"), 2.5},
        {OSCExtractor2::ScanFloat, "%f", s("abc"), 0},
        {OSCExtractor2::ScanFloat, "%s", s("2.5"), 0},
        {OSCExtractor2::ScanFloat, "%n%f", s("2.5"), 0},
        {OSCExtractor2::ScanInt, "id=%d", s("id=42"), 42},
        {OSCExtractor2::ScanInt, "%*d%d", s("1 2"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        module.setParameter(OSCExtractor2::typeId(1), std::to_string(c.mode));
        module.setParameter(OSCExtractor2::valueId(1), c.value);
        module.parameterChanged(ParamAllChanged, nullptr);
        module.executeCommand("OSCE_setAddress", "");
        module.handleOSCMessage("/v", {c.argument});
        EXPECT_EQ(heldAfter(module, harness)[0], c.expected);
    }
}

TEST(OSCExtractor, AddressSetNeedsAText) {
    PathRegistry registry;
    OSCExtractor module(1);
    test::ModuleHarness harness(module, 4);
    module.handleOSCMessage("/OSC_Extractor/address_set", {i(3)});
    EXPECT_EQ(module.getParameter(OSCExtractorBase::AddressId)->getStringValue(), "");
    module.handleOSCMessage("/OSC_Extractor/address_set", {s("x/y")});
    EXPECT_EQ(module.getParameter(OSCExtractorBase::AddressId)->getStringValue(), "x/y");
}

#if VORBEL_HAS_DISCRETE
TEST(OSCExtractor, DiscreteMessagesBecomeEventGroups) {
    PathRegistry registry;
    OSCExtractor module(8, 1);
    test::ModuleHarness harness(module, 4);
    EXPECT_EQ(module.getTypeId(), "com.kestro.discrete.OSCExtractor");
    listen(module, "v");
    module.handleOSCMessage("/v", {i(1), f(2.0f)});
    module.handleOSCMessage("/v", {s("text only")});
    for (int n = 0; n < 5; ++n)
        module.handleOSCMessage("/v", {i(7)});
    const test::HarnessOutputs out = harness.runBlocks(4);
    ASSERT_EQ(out.events[0].size(), 6u);
    EXPECT_EQ(out.events[1].size(), 1u);
    EXPECT_EQ(out.events[8].size(), 6u);
    const std::vector<std::uint64_t> times = {0, 2, 3, 3, 3, 3};
    for (std::size_t n = 0; n < times.size(); ++n)
        EXPECT_EQ(out.events[8][n].time, times[n]);
}

// A block of 4 samples gives each output room for 32 events; a full queue
// holds 64 messages. Those beyond the room leave with the next block, in
// order, and the outputs never grow on the render thread.
TEST(OSCExtractor, DiscreteMessagesBeyondTheOutputsRoomWaitForTheNextBlock) {
    PathRegistry registry;
    OSCExtractor module(8, 1);
    test::ModuleHarness harness(module, 4);
    listen(module, "v");
    harness.pullBlock();
    for (std::size_t n = 0; n < OSCExtractorBase::kQueueCapacity; ++n)
        module.handleOSCMessage("/v", {i(static_cast<std::int32_t>(n)), f(0.5f)});
    std::size_t allocations = 0;
    {
        test::AllocationCounter counter;
        harness.pullBlock();
        allocations = counter.count();
    }
    if (test::AllocationCounter::available())
        EXPECT_EQ(allocations, 0u);
    const test::HarnessOutputs out = harness.runBlocks(8);
    ASSERT_EQ(out.events[0].size(), OSCExtractorBase::kQueueCapacity / 2);
    for (std::size_t n = 0; n < out.events[0].size(); ++n)
        EXPECT_EQ(out.events[0][n].value, double(n + OSCExtractorBase::kQueueCapacity / 2));
    EXPECT_EQ(out.events[8].size(), OSCExtractorBase::kQueueCapacity / 2);
    EXPECT_EQ(module.droppedMessages(), 0u);
}
#endif

} // namespace osc_extractor_test
} // namespace kestro
