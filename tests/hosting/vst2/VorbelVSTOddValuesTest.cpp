// A plug-in that reports nonsense counts, pins or chunks (the odd fixture,
// whose values the test picks before the module loads it) leaves the host
// running, its ports as they were and the layout's last good state.

#include "hosting/vst2/VorbelVST.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/vst2/VST2FixtureOdd.h"
#include "tests/hosting/vst2/VST2Fixtures.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace kestro::vorbelvstodd_test {

using test::vst2Fixture;


constexpr const char* kOdd = "odd/odd.so";
constexpr const char* kOddId = "1447458884";

// Holds the library open so the values set before the load stay.
class OddPlugin {
public:
    // A failed dlopen or dlsym leaves odd_ null, and operator-> does not check it, so each test
    // asserts ok() before writing a value.
    OddPlugin() : handle_(dlopen(vst2Fixture(kOdd).c_str(), RTLD_NOW | RTLD_LOCAL)) {
        auto get = handle_ ? reinterpret_cast<VST2FixtureOdd* (*)()>(dlsym(handle_, "fixtureOdd")) : nullptr;
        odd_ = get ? get() : nullptr;
        if (odd_)
            *odd_ = VST2FixtureOdd{};
    }
    // The values go back to their defaults while the library is still held, since odd_ points at
    // data the library handed out. The tests declare OddPlugin before the module, so it is
    // destroyed after it.
    ~OddPlugin() {
        if (odd_)
            *odd_ = VST2FixtureOdd{};
        if (handle_)
            dlclose(handle_);
    }
    VST2FixtureOdd* operator->() { return odd_; }
    bool ok() const { return odd_ != nullptr; }

private:
    void* handle_;
    VST2FixtureOdd* odd_ = nullptr;
};

// Only builds the module. The library is loaded by init, which the refused cases call themselves
// and the others leave to ModuleHarness, so values written before that step are the ones the load
// meets.
std::unique_ptr<VorbelVST> makeOdd() {
    return std::make_unique<VorbelVST>(kOddId, "Fixture", "Vorbel Tests", vst2Fixture(kOdd));
}

TEST(VorbelVSTOddValuesTest, NonsenseCountsAtLoadAreRefusedOrIgnored) {
    // For a case with loads false the last two fields are not read: the loop checks the refusal
    // and goes on to the next case.
    struct Case {
        const char* name;
        int inputs, outputs, params, programs;
        bool loads;
        std::int32_t parameters;
        std::size_t programNames;
    };
    const Case cases[] = {
        {"negative inputs", -1, 2, 2, 3, false, 0, 0},
        {"negative outputs", 2, -2, 2, 3, false, 0, 0},
        {"huge inputs", 1 << 30, 2, 2, 3, false, 0, 0},
        {"huge outputs", 2, 0x7FFFFFFF, 2, 3, false, 0, 0},
        {"negative parameters", 2, 2, -7, 3, true, 0, 3},
        {"huge parameters", 2, 2, 0x7FFFFFF0, 3, true, 0, 3},
        // Every index answers a name: the list stops at what a bank holds.
        {"huge programs", 2, 2, 2, 1 << 24, true, 2, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OddPlugin odd;
        ASSERT_TRUE(odd.ok());
        odd->set = 1;
        odd->numInputs = c.inputs;
        odd->numOutputs = c.outputs;
        odd->numParams = c.params;
        odd->numPrograms = c.programs;
        auto m = makeOdd();
        // A refused load calls init directly, so that its false result can be checked together
        // with the empty port lists.
        if (!c.loads) {
            test::FakeVorbelContext context(64, 48000);
            EXPECT_FALSE(m->init(&context, context.getDSPInfo()));
            EXPECT_FALSE(m->isLoaded());
            EXPECT_TRUE(m->getChannels(DirectionInput).empty());
            EXPECT_TRUE(m->getChannels(DirectionOutput).empty());
            continue;
        }
        test::ModuleHarness harness(*m, 64, 48000);
        ASSERT_TRUE(m->isLoaded());
        EXPECT_EQ(m->getParameterCount(), c.parameters);
        // Ids count from 0, so the id equal to the count is the first one past the end: 2 for two
        // parameters, 0 when none were made.
        EXPECT_EQ(m->getParameter(c.parameters), nullptr);
        // The program names are the choices of the preset parameter. A count of 1 << 24, or
        // 16777216, is cut to 65536 choices, while a count of 3 is taken as it is.
        EXPECT_EQ(m->getParameter(ParamPresetNumber)->getChoices().size(), c.programNames);
        harness.setConstantInput(0, 0.25, 128);
        const test::HarnessOutputs out = harness.runBlocks(128);
        // The product is 0.25, which binary floating point holds exactly, so plain equality works.
        // Sample 100 lies in the second block of 64.
        EXPECT_EQ(out.samples[0][100], 0.25 * 2.0 * 0.5);
    }
}

TEST(VorbelVSTOddValuesTest, PinsChangedToNonsenseKeepThePorts) {
    // Each pair spoils one side and leaves the other at 2, so a check of only the inputs or only
    // the outputs would let two of the pairs through.
    const int pins[][2] = {{-1, 2}, {2, -1}, {1 << 30, 2}, {2, 1 << 30}};
    OddPlugin odd;
    ASSERT_TRUE(odd.ok());
    auto m = makeOdd();
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->isLoaded());
    using Change = void (*)(int, int, int);
    auto change = test::fixtureFunction<Change>(vst2Fixture(kOdd), "fixtureChangeIO");
    ASSERT_NE(change, nullptr);
    // Taken once, before the loop: the bad changes are applied one after another to the same
    // module, and after each one the ports must still be those of the load.
    const std::size_t inputs = m->getChannels(DirectionInput).size();
    const std::size_t outputs = m->getChannels(DirectionOutput).size();
    for (const auto& p : pins) {
        SCOPED_TRACE(std::to_string(p[0]) + " in " + std::to_string(p[1]) + " out");
        change(p[0], p[1], 0);
        m->applyIOChange();
        EXPECT_EQ(m->getChannels(DirectionInput).size(), inputs);
        EXPECT_EQ(m->getChannels(DirectionOutput).size(), outputs);
        // This count covers the plug-in's own audio outputs, without the latency output the module
        // may add, so it is checked apart from the channels.
        EXPECT_EQ(m->getPluginOutputCount(), 2u);
    }
}

TEST(VorbelVSTOddValuesTest, AChunkWithoutBytesOrBeyondAnyFileIsNotSaved) {
    struct Case {
        const char* name;
        long long size;
        int null;
    };
    // The two large sizes catch narrowing to 32 bits: 0x80000000 would turn negative as a signed
    // value, and 1LL << 40 would become 0 and look like an empty chunk.
    const Case cases[] = {
        {"negative size", -5, 0},
        {"a size and no data", 100, 1},
        {"beyond 32 bits of size", 0x80000000LL, 0},
        {"far beyond", 1LL << 40, 0},
    };
    test::TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OddPlugin odd;
        ASSERT_TRUE(odd.ok());
        auto m = makeOdd();
        test::ModuleHarness harness(*m, 64, 48000);
        ASSERT_TRUE(m->isLoaded());
        m->preSave();  // the fixture's own 64 bytes
        ASSERT_EQ(m->getAttribute("VSTChunkSize"), "64");
        // The first save gives the last good state. The save with the bad chunk must leave both
        // the size and the text as they are here.
        const std::string good = m->getAttribute("VSTChunk");
        odd->chunkSize = c.size;
        odd->chunkNull = c.null;
        m->preSave();
        EXPECT_EQ(m->getAttribute("VSTChunkSize"), "64");
        EXPECT_EQ(m->getAttribute("VSTChunk"), good);
        // Both formats are tried, and no file at all may appear, not even an empty one. The folder
        // is shared by the cases, so a file left by one would fail the next as well.
        for (const char* ext : {"fxp", "fxb"}) {
            const std::string path = dir.path() + "/odd." + ext;
            m->saveFx(path);
            EXPECT_FALSE(std::filesystem::exists(path)) << ext;
        }
    }
}

// Parameters the plug-in says it added or removed through the vendor
// call: only ids from 0 up to 65535 are made, whatever the range.
TEST(VorbelVSTOddValuesTest, DynamicParameterRangesStayWithinThePluginIds) {
    OddPlugin odd;
    ASSERT_TRUE(odd.ok());
    auto m = makeOdd();
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->isLoaded());
    // Sends the pair of first id and signed count: a positive count adds parameters, a negative
    // one removes them. The call answers 1 even when part or all of the range is ignored.
    auto announce = [&](std::int32_t start, std::int32_t delta) {
        std::int32_t pair[2] = {start, delta};
        return VorbelVST::audioMaster(m->getEffect(), vst2::audioMasterVendorSpecific,
                                      static_cast<std::int32_t>(0xdeadbeefu), 0, pair, 0.0f);
    };
    // From 65530, a count of 100 would run to 65629: 65535 is made and 65536 is not. In the first
    // and last case id 1 lies outside the range and shows that the existing parameters stay.
    const struct {
        const char* name;
        std::int32_t start, delta;
        std::int32_t made;     // now a parameter
        std::int32_t notMade;  // still none
    } cases[] = {
        {"negative ids", -20, 10, 1, -15},
        {"past the last id", 65530, 100, 65535, 65536},
        {"a range that wraps", 0x7FFFFFFE, 4, 1, 0x7FFFFFFE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(announce(c.start, c.delta), 1);
        EXPECT_NE(m->getParameter(c.made), nullptr);
        EXPECT_EQ(m->getParameter(c.notMade), nullptr);
    }
    // Removals: a range that wraps removes nothing, one through negative
    // ids leaves the module's own parameters.
    EXPECT_EQ(announce(0x7FFFFFF0, -0x7FFFFFFF - 1), 1);
    // The count just sent, -0x7FFFFFFF - 1, is the lowest 32-bit value and has no positive
    // counterpart in 32 bits. The parameter made in the loop must survive it.
    EXPECT_NE(m->getParameter(65535), nullptr);
    // A removal also counts upward from its first id, so this one reaches 65535 although its range
    // ends beyond the last id.
    EXPECT_EQ(announce(65530, -100), 1);
    EXPECT_EQ(m->getParameter(65535), nullptr);
    // From -20, a hundred ids run to 79, so id 1 goes while the two parameters checked below it
    // stay.
    EXPECT_EQ(announce(-20, -100), 1);
    EXPECT_EQ(m->getParameter(1), nullptr);
    EXPECT_NE(m->getParameter(ParamPresetNumber), nullptr);
    EXPECT_NE(m->getParameter(VorbelVST::kSendNotesOffId), nullptr);
}

// The plug-in changes its latency from a thread of its own while blocks
// run: the latency output holds one of the values it reported.
TEST(VorbelVSTOddValuesTest, LatencyChangedFromAnotherThreadReachesTheOutput) {
    OddPlugin odd;
    ASSERT_TRUE(odd.ok());
    using Change = void (*)(int);
    auto change = test::fixtureFunction<Change>(vst2Fixture(kOdd), "fixtureChangeLatency");
    ASSERT_NE(change, nullptr);
    odd->set = 1;
    odd->numInputs = 2;
    odd->numOutputs = 2;
    odd->numParams = 2;
    odd->numPrograms = 3;
    // A delay other than zero at load gives the module its latency output, which the loop below
    // reads as sample output 2.
    odd->initialDelay = 16;
    auto m = makeOdd();
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_EQ(m->getChannels(DirectionOutput).size(), 4u);  // 2 audio, latency, MIDI
    std::atomic<bool> done{false};
    std::thread plugin([&] {
        // i runs through 0 to 3, so the plug-in reports 16 to 19, the same bounds the checks use.
        // The first value equals the delay at load, so a block that runs before any change passes
        // too.
        for (int i = 0; !done.load(); i = (i + 1) % 4)
            change(16 + i);
    });
    for (int block = 0; block < 200; ++block) {
        const test::HarnessOutputs out = harness.runBlocks(64);
        const double latency = out.samples[2][0];
        ASSERT_TRUE(latency >= 16.0 && latency <= 19.0) << latency;
    }
    // The thread is joined before getLatency is read, so the value no longer moves, and before
    // done and the library, which the thread uses, go away.
    done.store(true);
    plugin.join();
    const float last = m->getLatency();
    EXPECT_TRUE(last >= 16.0f && last <= 19.0f) << last;
}

} // namespace kestro::vorbelvstodd_test
