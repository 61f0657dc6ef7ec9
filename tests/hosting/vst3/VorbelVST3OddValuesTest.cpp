// A plug-in that declares nonsense bus, channel or parameter counts (the
// Odd fixture, whose counts the test picks before the load) is refused or
// loads without them, instead of taking the host down.

#include "hosting/vst3/VorbelVST3.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/vst3/VST3FixtureOdd.h"
#include "tests/hosting/vst3/VST3Fixtures.h"
#include "tests/hosting/vst3/VorbelVST3Access.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

namespace kestro::vorbelvst3odd_test {

using test::kFixtureClass;
using test::vst3Fixture;


// Holds the library open so the counts set before the load stay.
class OddPlugin {
public:
    // Opens the very file the module will load later. The dynamic loader keeps one image per file,
    // so counts written through this handle are the ones the module's own load sees. When the open
    // or the symbol lookup fails, odd_ stays null.
    OddPlugin()
        : handle_(dlopen((vst3Fixture("odd/Odd.vst3") + "/Contents/x86_64-linux/Odd.so").c_str(),
                         RTLD_NOW | RTLD_LOCAL)) {
        auto get = handle_ ? reinterpret_cast<VST3FixtureOdd* (*)()>(dlsym(handle_, "fixtureOdd")) : nullptr;
        odd_ = get ? get() : nullptr;
    }
    ~OddPlugin() {
        // Puts the default counts back before the handle goes, because the image stays in memory
        // while anything else still has it open.
        if (odd_)
            *odd_ = VST3FixtureOdd{};
        if (handle_)
            dlclose(handle_);
    }
    VST3FixtureOdd* get() { return odd_; }

private:
    void* handle_;
    // Points into the library, so it is valid only while handle_ is open.
    VST3FixtureOdd* odd_ = nullptr;
};

TEST(VorbelVST3OddValuesTest, NonsenseBusChannelAndParameterCounts) {
    struct Case {
        const char* name;
        VST3FixtureOdd odd;
        bool loads;
        std::uint32_t inputs;
        bool extraParameters;
    };
    // The wrapping row has 3 buses of 0x55555556 channels: the product is 0x100000002, whose low
    // 32 bits are 2, so a 32-bit total would pass for plain stereo. The largest accepted row gives
    // 2 * 2048 = 4096 inputs.
    const Case cases[] = {
        {"the plain counts", {1, 1, 2, 1, 4}, true, 2, false},
        {"a few more buses than a host takes", {1, 4097, 0, 1, 4}, false, 0, false},
        {"far too many audio buses", {1, 1 << 30, 1, 1, 4}, false, 0, false},
        {"a bus of 2^31-1 channels", {1, 1, 0x7FFFFFFF, 1, 4}, false, 0, false},
        {"channels that wrap to two", {1, 3, 0x55555556, 1, 4}, false, 0, false},
        {"more channels than a host takes", {1, 2, 2049, 1, 4}, false, 0, false},
        {"too many event buses", {1, 1, 2, 5000, 4}, false, 0, false},
        {"the most channels a host takes", {1, 2, 2048, 1, 4}, true, 4096, false},
        {"parameters past what a host takes", {1, 1, 2, 1, 70000}, true, 2, false},
        {"parameters within", {1, 1, 2, 1, 10}, true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the module, so it is destroyed after it and the counts stay in place for
        // the module's whole life.
        OddPlugin holder;
        ASSERT_NE(holder.get(), nullptr);
        *holder.get() = c.odd;
        // Built only after the counts are written, since they have to be there when the plug-in is
        // loaded.
        auto m = std::make_unique<VorbelVST3>(kFixtureClass, "Fixture", "Vorbel Tests", vst3Fixture("odd/Odd.vst3"));
        if (!c.loads) {
            test::FakeVorbelContext context(64, 48000);
            EXPECT_FALSE(m->init(&context, context.getDSPInfo()));
            EXPECT_FALSE(m->isLoaded());
            EXPECT_EQ(VorbelVST3Access::sampleInCount(*m), 0u);
            EXPECT_EQ(VorbelVST3Access::midiInCount(*m), 0u);
            continue;
        }
        test::ModuleHarness harness(*m, 64, 48000);
        ASSERT_TRUE(m->isLoaded());
        EXPECT_EQ(VorbelVST3Access::sampleInCount(*m), c.inputs);
        // The plain four are there only with the others.
        EXPECT_EQ(m->getParameter(0) != nullptr, c.odd.parameters <= 65536);
        // Number 104 appears with 10 declared parameters, but neither with 4 nor with 70000.
        EXPECT_EQ(m->getParameter(104) != nullptr, c.extraParameters);
        harness.setConstantInput(0, 0.25, 128);
        const test::HarnessOutputs out = harness.runBlocks(128);
        // The factors are powers of two, so 0.25 comes out exactly and needs no tolerance. Audio
        // has to run even when the parameters were left out.
        EXPECT_EQ(out.samples[0][100], 0.25 * 2.0 * 0.5);
    }
}

} // namespace kestro::vorbelvst3odd_test
