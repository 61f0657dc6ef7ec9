/*
 * Limits painting and hover handling by adding up elapsed time in two separate limiters. A call is
 * due once a full period has gathered; a forced paint passes without touching its limiter.
 */
#include "gui/patchbay/CanvasPacing.h"

#include "engine/config/Config.h"
#include "platform/log/TraceLog.h"

#include <algorithm>

namespace kestro {

double CanvasPacing::rateSetting(const char* key) {
    std::int32_t rate = 30;
    readConfigInt(key, rate);
    if (rate <= 0) {
        TraceLog::errorf("%s is %d: using 30 a second", key, static_cast<int>(rate));
        rate = 30;
    }
    return rate;
}

CanvasPacing::CanvasPacing(double paintRate, double hoverRate, double start)
    : paintPeriod_(1.0 / paintRate), hoverPeriod_(1.0 / hoverRate),
      paint_{paintPeriod_, start}, hover_{hoverPeriod_, start} {}

bool CanvasPacing::Limiter::due(double now) {
    // A clock that runs backwards counts as no time; a long pause as one period.
    now = std::max(now, last);
    accumulated += std::min(now - last, period);
    last = now;
    if (accumulated < period)
        return false;
    // The surplus is dropped, not carried over. With a period of 0.033 and calls every 0.02, the
    // second call is due at 0.04 and counting restarts from 0.
    accumulated = 0.0;
    return true;
}

bool CanvasPacing::paintDue(bool forced, double now) {
    if (forced)
        return true;
    return paint_.due(now);
}

bool CanvasPacing::hoverDue(double now) { return hover_.due(now); }

} // namespace kestro
