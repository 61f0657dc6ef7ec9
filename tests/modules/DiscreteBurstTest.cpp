#include "modules/basic/Counter.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

namespace kestro {
namespace discrete_burst_test {

#if VORBEL_HAS_DISCRETE

// A discrete counter told to step on every sample fills its output port
// with one event per sample of the block; the port was sized for that when
// the context was made, so the first such block allocates nothing.
TEST(DiscreteBurstTest, AnEventOnEverySampleOfALargeBlockAllocatesNothing) {
    constexpr std::int32_t kBurstBlock = 4096;
    Counter module(1);
    // The period (below one: every sample steps) arrives with the second
    // block, so the first burst is counted, not a warmed one.
    test::EventPlayer periods({test::TimedEvent{kBurstBlock, 0.0, DiscreteEvent::kValue}});
    test::ModuleHarness harness(module, kBurstBlock);
    periods.playInto(harness.context(), module, 0);
    module.setParameter(module.getParameter(0), 1.0);
    module.setParameter(module.getParameter(1), 1000000.0);
    module.parameterChanged(ParamAllChanged, nullptr);
    test::expectSecondBlockAllocatesNothing(harness);
    const auto events = harness.runBlocks(kBurstBlock).events[0];
    EXPECT_EQ(events.size(), static_cast<std::size_t>(kBurstBlock));
}

#endif

} // namespace discrete_burst_test
} // namespace kestro
