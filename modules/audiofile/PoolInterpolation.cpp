/*
 * Reads a sample between frames by splitting the position into a whole frame and a fraction t,
 * then weighing the neighbouring frames with the chosen method. The caller keeps the upper end of
 * the position in range; atClamped only raises the lower end.
 */
#include "modules/audiofile/PoolInterpolation.h"

#include <algorithm>
#include <cmath>

namespace kestro::pool_interpolation {

const char* const kNames[6] = {"Truncation",      "Rounding",        "2-point linear",
                               "4-point spline4", "4-point hermite", "6-point spline"};

double at(const Sample* x, double p, std::int32_t type) {
    // The cast rounds towards zero, so t lies in [0, 1) only for positions from 0 up.
    const auto i = static_cast<std::int64_t>(p);
    const double t = p - static_cast<double>(i);
    const auto s = [x, i](std::int64_t k) { return static_cast<double>(x[i + k]); };
    switch (type) {
    case Truncation:
        return s(0);
    case Rounding:
        // Position 3.5 reads frame 4, so this type can reach one frame past i.
        return static_cast<double>(x[static_cast<std::int64_t>(std::floor(p + 0.5))]);
    case Linear2:
        return s(0) + (s(1) - s(0)) * t;
    case Spline4: {
        const double xm1 = s(-1), x0 = s(0), x1 = s(1), x2 = s(2);
        const double p1 = x1 - xm1, p2 = xm1 - 2.0 * x0 + x1, p3 = 3.0 * (xm1 - x2) + 9.0 * (x1 - x0);
        const double p4 = 5.0 * (x2 - xm1) + 15.0 * (x0 - x1), p5 = 2.0 * (xm1 - x2) + 6.0 * (x1 - x0);
        // At t = 1 the p3, p4 and p5 terms cancel and p1 + p2 is 2 * (x1 - x0), so the curve meets
        // the next frame.
        return x0 + 0.5 * t * (p1 + t * (p2 + t * (p3 + t * (p4 + t * p5))));
    }
    case Hermite4: {
        const double xm1 = s(-1), x0 = s(0), x1 = s(1), x2 = s(2);
        // c1 is the slope at x0, half the difference between its two neighbours.
        const double c1 = 0.5 * (x1 - xm1), c2 = xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2;
        const double c3 = 0.5 * (x2 - xm1) + 1.5 * (x0 - x1);
        return ((c3 * t + c2) * t + c1) * t + x0;
    }
    case Spline6: {
        const double xm2 = s(-2), xm1 = s(-1), x0 = s(0), x1 = s(1), x2 = s(2), x3 = s(3);
        const double k1 = 16.0 * (x1 - xm1) + 2.0 * (xm2 - x2);
        const double k2 = 16.0 * (xm1 + x1) - 30.0 * x0 - xm2 - x2;
        const double k3 = 39.0 * xm1 - 9.0 * xm2 - 70.0 * x0 + 66.0 * x1 - 33.0 * x2 + 7.0 * x3;
        const double k4 = 13.0 * xm2 - 64.0 * xm1 + 126.0 * x0 - 124.0 * x1 + 61.0 * x2 - 12.0 * x3;
        const double k5 = 5.0 * (x3 - xm2) + 25.0 * (xm1 - x2) + 50.0 * (x1 - x0);
        // 1/24 as the single-precision constant it has always been.
        return x0 + (t * 0.0416666679084301) * (k1 + t * (k2 + t * (k3 + t * (k4 + t * k5))));
    }
    default:
        return 0.0;
    }
}

double atClamped(const Sample* x, double p, std::int32_t type) {
    // Position 0.4 becomes 1.0 here, so the four taps are frames 0 to 3.
    if (type == Spline4 || type == Hermite4)
        p = std::max(p, 1.0);
    else if (type == Spline6)
        p = std::max(p, 2.0);
    return at(x, p, type);
}

} // namespace kestro::pool_interpolation
