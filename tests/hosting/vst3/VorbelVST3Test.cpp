/*
 * Runs real plug-ins from the zam-plugins set through the module and compares the results with
 * values known beforehand. One test checks the audio against a formula, one carries saved state
 * from one module to another, and one checks that the reported latency also comes out as a signal.
 * Each test is skipped when its first makeVST3 call returns null, so a machine without the
 * plug-ins does not fail.
 */
#include "hosting/vst3/VorbelVST3.h"
#include "tests/hosting/vst3/VorbelVST3Access.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/hosting/vst3/VST3Peers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>


namespace kestro::vorbelvst3_test {

using test::makeVST3;
using test::zamBundle;

// Runs from -1 to 1 with both ends included. It needs n of at least 2, since n = 1 would divide
// zero by zero.
std::vector<double> ramp(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = -1.0 + 2.0 * static_cast<double>(i) / static_cast<double>(n - 1);
    return x;
}

TEST(VorbelVST3Test, AutoSatFollowsItsClosedForm) {
    auto m = makeVST3(zamBundle("ZamAutoSat"));
    if (!m)
        GTEST_SKIP() << "zam-plugins is not installed";
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->isLoaded());
    // 32-bit only: settled before the first setup.
    EXPECT_TRUE(m->uses32Bit());
    const std::uint32_t ins = VorbelVST3Access::sampleInCount(*m);
    ASSERT_GE(ins, 1u);
    const auto x = ramp(1024);
    for (std::uint32_t k = 0; k < ins; ++k)
        harness.setInput(k, x);
    const auto out = harness.runBlocks(1024);
    ASSERT_GE(out.samples.size(), ins);
    for (std::uint32_t k = 0; k < ins; ++k)
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The input is rounded to float first, as the plug-in gets it in 32 bits; the formula
            // then runs in double and is rounded once at the end. For 0.5 it gives 2 * 0.5 * 0.75
            // = 0.75, and -1 stays -1.
            const double xf = static_cast<float>(x[i]);
            const float expected = static_cast<float>(2.0 * xf * (1.0 - std::fabs(xf) / 2.0));
            // The comparison is exact, and ASSERT stops at the first wrong sample instead of
            // reporting up to 1024 per output.
            ASSERT_EQ(static_cast<float>(out.samples[k][i]), expected) << "output " << k << " sample " << i;
        }
}

} // namespace kestro::vorbelvst3_test

namespace kestro::vorbelvst3_test {

// A plug-in with a controller of its own (which keeps no state apart from
// the component's here): the attributes a reload hands back and a second
// save keeps, with the parameter values read back.
TEST(VorbelVST3Test, StateOfASeparateControllerSurvivesReloadAndSave) {
    auto first = makeVST3(zamBundle("ZamEQ2"));
    if (!first)
        GTEST_SKIP() << "zam-plugins is not installed";
    // The controller's three may be absent, so only the attributes that exist are collected.
    const char* names[] = {"VST3ComponentState", "VST3ComponentStateCheckSum", "VST3ComponentStateSize",
                           "VST3ControllerState", "VST3ControllerStateCheckSum", "VST3ControllerStateSize"};
    std::map<std::string, std::string> saved;
    double boost = 0;
    {
        // Lives in an inner block so that it is gone before first.reset() destroys the module it
        // drives.
        test::ModuleHarness harness(*first, 64, 48000);
        ASSERT_TRUE(first->isLoaded());
        EXPECT_FALSE(first->controllerIsComponent());
        Parameter* p = first->getParameter(3);  // Boost/Cut 1
        ASSERT_NE(p, nullptr);
        first->setParameter(p, 0.85);
        first->fireParameterUpdate(p, true);
        // The change has to pass through a block and an idle call before preSave, and the
        // attributes are read only after preSave.
        harness.pullBlock();
        first->OnIdle(0.0);
        first->preSave();
        for (const char* name : names)
            if (first->hasAttribute(name))
                saved[name] = first->getAttribute(name);
        ASSERT_EQ(saved.count("VST3ComponentState"), 1u);
        // Each state comes with its checksum and size, so the total is 3 with the component alone
        // or 6 with the controller too.
        ASSERT_TRUE(saved.size() == 3 || saved.size() == 6) << saved.size();
        // Keeps the value the parameter reports after the block, not the 0.85 that was asked for,
        // as the reference for the reload.
        p->getValue(boost);
    }
    first.reset();
    auto second = makeVST3(zamBundle("ZamEQ2"));
    test::ModuleHarness harness(*second, 64, 48000);
    for (const auto& [name, value] : saved)
        second->setAttribute(name, value);
    // All attributes must be set before this call, which restores the plug-in from them.
    second->postLoad();
    double back = 0;
    second->getParameter(3)->getValue(back);
    // The second module never had this parameter set, so a match shows that the value came from
    // the saved state.
    EXPECT_NEAR(back, boost, 1e-6);
    // Saving again without a change must give the same text for each attribute, checksum and size
    // included.
    second->preSave();
    for (const auto& [name, value] : saved)
        EXPECT_EQ(second->getAttribute(name), value) << name;
}

} // namespace kestro::vorbelvst3_test

namespace kestro::vorbelvst3_test {

// 480 samples are 10 ms at 48000 Hz. The latency is checked twice: as the number the module
// reports, and as the signal on the third sample output, index 2.
TEST(VorbelVST3Test, MaximiserLatencyHasAnOutputOfItsOwn) {
    auto m = makeVST3(zamBundle("ZaMaximX2"));
    if (!m)
        GTEST_SKIP() << "zam-plugins is not installed";
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->isLoaded());
    EXPECT_EQ(m->latencySamples(), 480u);
    const std::uint32_t outs = VorbelVST3Access::sampleOutCount(*m);
    ASSERT_EQ(outs, 3u);
    std::string name;
    for (const ChannelInfo& c : m->getChannels(DirectionOutput))
        if (c.kind == PortKind::Sample && c.indexInKind == 2)
            name = c.name;
    EXPECT_EQ(name, "Latency in samples");
    const auto out = harness.runBlocks(128);
    EXPECT_EQ(out.samples[2][0], Sample(480));
    // Checking the first and the last of the 128 samples shows that the value is there from the
    // start and still holds at the end.
    EXPECT_EQ(out.samples[2][127], Sample(480));
}

} // namespace kestro::vorbelvst3_test
