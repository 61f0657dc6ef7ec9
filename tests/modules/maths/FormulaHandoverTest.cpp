#include "modules/maths/FormulaHandover.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestro {
namespace formula_handover_test {

std::unique_ptr<LoadedFormula> formula() { return std::make_unique<LoadedFormula>(); }

// The render thread keeps its formula until it takes a newer one; what it
// lets go waits for the GUI, and a formula it never saw is freed at once.
TEST(FormulaHandoverTest, KeepsAtMostThreeAndFreesWhatTheRenderThreadLetGo) {
    FormulaHandover h;
    EXPECT_EQ(h.take(), nullptr);
    h.publish(formula());
    const LoadedFormula* first = h.take();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(h.take(), first);
    EXPECT_EQ(h.liveCount(), 1);

    h.publish(formula());
    h.publish(formula());  // the one before was never taken: freed now
    EXPECT_EQ(h.liveCount(), 2);
    const LoadedFormula* second = h.take();
    EXPECT_NE(second, first);
    EXPECT_EQ(h.liveCount(), 2);  // the first waits to be reclaimed

    // Until the GUI reclaims the first, a newer formula waits too.
    auto third = formula();
    const LoadedFormula* thirdAddress = third.get();
    h.publish(std::move(third));  // publishing reclaims first
    EXPECT_EQ(h.liveCount(), 2);
    EXPECT_EQ(h.take(), thirdAddress);
    h.publish(formula());
    h.reclaim();
    EXPECT_EQ(h.take(), h.take());
    h.reclaim();
    EXPECT_EQ(h.liveCount(), 1);
}

} // namespace formula_handover_test
} // namespace kestro
