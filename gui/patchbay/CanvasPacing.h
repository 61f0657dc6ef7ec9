#pragma once

namespace kestro {

// When the patchbay paints and handles hover: at most "GL.maxFPS" paints
// and "GL.maxMouseFPS" hover steps a second (RateLimiter's rule), except
// that a paint someone asked for always goes through. Times are seconds of
// one monotonic clock.
//
// GUI thread only.
class CanvasPacing {
public:
    CanvasPacing(double paintRate, double hoverRate, double startSeconds);

    // A frame rate setting; missing, zero or below gives 30 (logged).
    static double rateSetting(const char* key);

    // forced: a redraw, an engine redraw request or a resize is pending.
    bool paintDue(bool forced, double nowSeconds);
    bool hoverDue(double nowSeconds);

    double paintPeriod() const { return paintPeriod_; }
    double hoverPeriod() const { return hoverPeriod_; }

private:
    struct Limiter {
        double period, last, accumulated = 0.0;
        bool due(double now);
    };
    double paintPeriod_, hoverPeriod_;
    Limiter paint_, hover_;
};

} // namespace kestro
