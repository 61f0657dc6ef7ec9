/*
 * Checks that two probes of the processor agree, and that a set of five feature flags handed to
 * setCurrent comes back unchanged from current.
 */
#include "platform/cpu/ProcessorFeatures.h"

#include <gtest/gtest.h>

namespace kestro {
namespace processor_features_test {

TEST(ProcessorFeatures, ProbeOnThisMachine) {
    const ProcessorFeatures f = ProcessorFeatures::probe();
#if defined(__x86_64__)
    // Part of every x86-64 processor.
    EXPECT_TRUE(f.mmx);
    EXPECT_TRUE(f.sse);
    EXPECT_TRUE(f.sse2);
#endif
    EXPECT_EQ(ProcessorFeatures::probe(), f);
}

TEST(ProcessorFeatures, CurrentKeepsEachFlagApart) {
    // The current set outlives this test, so it is put back at the end.
    const ProcessorFeatures saved = ProcessorFeatures::current();
    // With one flag set at a time, two flags that were swapped or shared a place would compare
    // unequal; the first and last sets cover all clear and all set.
    const ProcessorFeatures sets[] = {
        {},
        {true, false, false, false, false},
        {false, true, false, false, false},
        {false, false, true, false, false},
        {false, false, false, true, false},
        {false, false, false, false, true},
        {true, true, true, true, true},
    };
    for (const ProcessorFeatures& set : sets) {
        ProcessorFeatures::setCurrent(set);
        EXPECT_EQ(ProcessorFeatures::current(), set);
    }
    ProcessorFeatures::setCurrent(saved);
}

} // namespace processor_features_test
} // namespace kestro
