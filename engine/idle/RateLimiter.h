#pragma once

namespace kestro {

// Lets work through at most `rate` times a second. All times are seconds on
// the host's monotonic clock. Each update adds the time since the previous
// one, clamped to one period, to an accumulator; when the sum reaches a
// period the limiter fires and the accumulator restarts at 0 (the excess is
// dropped). A long pause therefore counts as one period, and a clock that
// runs backwards counts as no time.
//
// Not locked: one thread owns a limiter (the GUI thread for the idle groups).
class RateLimiter {
public:
    // Starts at the current host time. A rate that is not positive is logged
    // as an error and gives a limiter that never fires.
    explicit RateLimiter(double ratePerSecond);
    // Starts at startSeconds; for callers (and tests) that bring their own time.
    RateLimiter(double ratePerSecond, double startSeconds);

    // The host's monotonic clock in seconds (nanoseconds × 1e-9).
    static double hostSeconds();

    // True when a period has passed. When it fires and total is given,
    // *total gets the accumulated time in seconds (below two periods).
    bool update(double* total = nullptr);
    bool updateAt(double nowSeconds, double* total = nullptr);

    double period() const { return period_; }
    double lastTime() const { return lastTime_; }
    double accumulated() const { return accumulated_; }
    double elapsed() const { return elapsed_; }
    double now() const { return now_; }

private:
    double period_;
    double lastTime_;
    double accumulated_ = 0.0;
    double elapsed_ = 0.0;
    double now_ = 0.0;
};

} // namespace kestro
