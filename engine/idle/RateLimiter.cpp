/*
 * Turns irregular calls into a capped rate: updateAt adds up the clamped time between calls and
 * fires once a full period is gathered. There is no timer in here, so a limiter can fire only
 * while its owner calls it.
 */
#include "engine/idle/RateLimiter.h"

#include "platform/log/TraceLog.h"

#include <ctime>
#include <limits>

namespace kestro {

namespace {

double periodFor(double ratePerSecond) {
    if (ratePerSecond > 0.0)
        return 1.0 / ratePerSecond;
    // Also catches NaN. An infinite period keeps update() from ever firing.
    TraceLog::errorf("RateLimiter: rate %g per second is not positive; it never fires", ratePerSecond);
    return std::numeric_limits<double>::infinity();
}

} // namespace

RateLimiter::RateLimiter(double ratePerSecond) : RateLimiter(ratePerSecond, hostSeconds()) {}

RateLimiter::RateLimiter(double ratePerSecond, double startSeconds)
    : period_(periodFor(ratePerSecond)), lastTime_(startSeconds) {}

double RateLimiter::hostSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const double nanos = static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
    return nanos * 1e-9;
}

bool RateLimiter::update(double* total) { return updateAt(hostSeconds(), total); }

bool RateLimiter::updateAt(double nowSeconds, double* total) {
    // Written as "not later" so a NaN time also counts as no time.
    if (!(nowSeconds >= lastTime_))
        nowSeconds = lastTime_;
    now_ = nowSeconds;

    double elapsed = nowSeconds - lastTime_;
    lastTime_ = nowSeconds;
    if (elapsed > period_)
        elapsed = period_;
    elapsed_ = elapsed;

    const double sum = elapsed + accumulated_;
    // At 15 per second the period is about 0.0667 s. Calls every 0.02 s bring the sum to 0.02,
    // 0.04, 0.06 and then 0.08, which fires; the extra 0.0133 is lost, so the real rate is 12.5
    // per second.
    if (sum < period_) {
        accumulated_ = sum;
        return false;
    }
    accumulated_ = 0.0;
    if (total)
        *total = sum;
    return true;
}

} // namespace kestro
