#include "engine/idle/RateLimiter.h"
#include "tests/engine/idle/IdleTestSupport.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace kestro {
namespace rate_limiter_test {

using test::kMs;
using test::kStart;
using test::seconds;

TEST(RateLimiter, StartsWithPeriodAndStartTime) {
    RateLimiter limiter(15.0, seconds(kStart));
    EXPECT_DOUBLE_EQ(limiter.period(), 1.0 / 15.0);
    EXPECT_DOUBLE_EQ(limiter.lastTime(), seconds(kStart));
    EXPECT_EQ(limiter.accumulated(), 0.0);
    EXPECT_EQ(limiter.elapsed(), 0.0);
    EXPECT_EQ(limiter.now(), 0.0);
}

TEST(RateLimiter, HostClockStartIsRecent) {
    const double before = RateLimiter::hostSeconds();
    RateLimiter limiter(10.0);
    EXPECT_GE(limiter.lastTime(), before);
    EXPECT_LE(limiter.lastTime(), RateLimiter::hostSeconds());
}

// A timer firing every `step` drives a limiter for ten simulated seconds:
// the fires come in the given spacings (in timer calls) and never more often
// than the rate allows.
TEST(RateLimiter, FiresAtItsRateUnderAFixedTimer) {
    struct Case {
        double rate;
        std::int64_t stepNanos;
        std::set<int> spacings;
    };
    const Case cases[] = {
        {15.0, 20 * kMs, {4}},    // the process-wide GUI group: every 80 ms
        {10.0, 20 * kMs, {5, 6}}, // the non-GUI limiter: 100 ms, or one more call when rounding falls short
        {60.0, 10 * kMs, {2}},    // an instance group ticked every 10 ms
        {60.0, 5 * kMs, {4}},
        {60.0, 20 * kMs, {1}},    // slower timer than the rate: every call
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/s every " << c.stepNanos / kMs << " ms");
        RateLimiter limiter(c.rate, seconds(kStart));
        const int calls = static_cast<int>(10'000 * kMs / c.stepNanos);
        int fires = 0;
        int lastFire = 0;
        for (int k = 1; k <= calls; ++k) {
            double total = 0.0;
            if (!limiter.updateAt(seconds(kStart + k * c.stepNanos), &total))
                continue;
            ++fires;
            EXPECT_EQ(c.spacings.count(k - lastFire), 1u) << "fire at call " << k << " after " << k - lastFire;
            EXPECT_GE(total, limiter.period() - 1e-9);
            EXPECT_LT(total, 2 * limiter.period());
            lastFire = k;
        }
        EXPECT_LE(fires, static_cast<int>(c.rate * 10.0));
        EXPECT_GE(fires, 1);
    }
}

TEST(RateLimiter, LongPauseCountsAsOnePeriod) {
    RateLimiter limiter(60.0, seconds(kStart));
    EXPECT_FALSE(limiter.updateAt(seconds(kStart + 10 * kMs)));
    double total = 0.0;
    EXPECT_TRUE(limiter.updateAt(seconds(kStart + 5010 * kMs), &total));
    EXPECT_DOUBLE_EQ(limiter.elapsed(), limiter.period());
    EXPECT_NEAR(total, 0.010 + 1.0 / 60.0, 1e-9); // not five seconds
    EXPECT_EQ(limiter.accumulated(), 0.0);
    // The excess is dropped: the next period starts afresh.
    EXPECT_FALSE(limiter.updateAt(seconds(kStart + 5020 * kMs)));
}

TEST(RateLimiter, ClockRunningBackwardsCountsAsNoTime) {
    RateLimiter limiter(60.0, seconds(kStart));
    EXPECT_FALSE(limiter.updateAt(seconds(kStart + 10 * kMs)));
    EXPECT_FALSE(limiter.updateAt(seconds(kStart + 5 * kMs)));
    EXPECT_EQ(limiter.elapsed(), 0.0);
    EXPECT_DOUBLE_EQ(limiter.now(), seconds(kStart + 10 * kMs));
    EXPECT_DOUBLE_EQ(limiter.lastTime(), seconds(kStart + 10 * kMs));
    EXPECT_NEAR(limiter.accumulated(), 0.010, 1e-9);
    EXPECT_FALSE(limiter.updateAt(std::nan("")));
    EXPECT_DOUBLE_EQ(limiter.lastTime(), seconds(kStart + 10 * kMs));
}

TEST(RateLimiter, RateThatIsNotPositiveIsLoggedAndNeverFires) {
    for (double rate : {0.0, -15.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(rate);
        test::LogCapture log;
        RateLimiter limiter(rate, seconds(kStart));
        EXPECT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries().at(0).level, LogLevel::Error);
        for (int k = 1; k <= 100; ++k)
            EXPECT_FALSE(limiter.updateAt(seconds(kStart + k * 1000 * kMs)));
    }
}

} // namespace rate_limiter_test
} // namespace kestro
