/*
 * Computes the points that ramps, quick mouse drags and pasted text set in a table, as lists of
 * index and value. The functions share no state and write to no table: each returns its points and
 * leaves applying them to the caller. The ramps list their two ends first and the inner points
 * after, while the two skipped functions return just the entries strictly between two positions.
 * tableText and parseTableText are a pair in which a number's place in the text is its point's
 * index.
 */
#include "gui/panels/GraphFill.h"

#include "engine/util/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestro::graph_fill {

std::vector<PointValue> tableRamp(int startPoint, double startValue, int endPoint, double endValue, int function,
                                  int pointCount) {
    // The indices are sorted but the values are not swapped with them: from point 10 at 0.5 to
    // point 2 at -0.5, point 2 gets 0.5 and point 10 gets -0.5. With both points equal, the index
    // is listed twice, endValue last.
    const int lo = std::min(startPoint, endPoint);
    const int hi = std::max(startPoint, endPoint);
    const int len = hi - lo;
    const double a = startValue;
    const double e = endValue;
    const double n = pointCount;
    std::vector<PointValue> out{{lo, std::clamp(a, -1.0, 1.0)}, {hi, std::clamp(e, -1.0, 1.0)}};
    // A linear ramp between equal values goes on and writes each inner point.
    if ((function == kExponential || function == kLog10) && a == e)
        return out;
    for (int k = 1; k < len; ++k) {
        double v = a;
        if (function == kLinear) {
            v = a + k * (e - a) / len;
        } else if (function == kExponential) {
            // The base is the height of the ramp times pointCount, raised to the fraction of the
            // way. With 100 points, from 0 to 1, the middle gives 100^0.5 / 100 = 0.1, so the
            // curve stays near the start and turns steep at the end.
            const float t = static_cast<float>(k) / static_cast<float>(len);
            if (e > a) {
                const float b = static_cast<float>(n * (e - a));
                v = (std::pow(static_cast<double>(b), static_cast<double>(t)) + n * a) / n;
            } else {
                const float b = static_cast<float>(n * (a - e));
                v = (n * a - std::pow(static_cast<double>(b), static_cast<double>(t))) / n;
            }
        } else {
            // r reaches 3 at the far end, hence the division by 3. A tenth of the way gives
            // log10(100) = 2, already two thirds of the height.
            const double r = std::log10(1000.0 * k / len);
            v = e > a ? a + (e - a) / 3.0 * r : a - (a - e) / 3.0 * r;
        }
        out.push_back({lo + k, std::clamp(v, -1.0, 1.0)});
    }
    return out;
}

std::vector<PointValue> midiRamp(int startPoint, int startValue, int endPoint, int endValue, int function) {
    const int lo = std::min(startPoint, endPoint);
    const int hi = std::max(startPoint, endPoint);
    const int sv = startValue;
    const int ev = endValue;
    // The ends are stored as given and only inner entries are clamped, so callers pass both values
    // within 0..127.
    std::vector<PointValue> out{{lo, static_cast<double>(sv)}, {hi, static_cast<double>(ev)}};
    if (function != kLinear && sv == ev)
        return out;
    for (int j = lo + 1; j < hi; ++j) {
        const float t = static_cast<float>(j - lo) / static_cast<float>(hi - lo);
        double v = 0.0;
        if (function == kLinear) {
            // Fractions are cut, not rounded: 0 to 10 over entries 0 to 4 has slope 2.5 and gives
            // 2, 5 and 7.
            const float slope = static_cast<float>(ev - sv) / static_cast<float>(hi - lo);
            v = std::trunc(static_cast<float>(j - lo) * slope + static_cast<float>(sv));
        } else if (function == kExponential) {
            v = ev > sv ? std::trunc(std::pow(static_cast<double>(ev - sv), static_cast<double>(t)) + sv)
                        : std::trunc(sv - std::pow(static_cast<double>(sv - ev), static_cast<double>(t)));
        } else {
            const double r = std::log10(1000.0 * static_cast<double>(t));
            const double d = std::abs(ev - sv) * 0.3333333333333333;
            const float dr = static_cast<float>(d * r);
            v = ev > sv ? std::trunc(sv + dr) : std::trunc(sv - dr);
        }
        out.push_back({j, std::clamp(v, 0.0, 127.0)});
    }
    return out;
}

std::vector<PointValue> skippedColumns(int lastX, int lastY, int x, int y, int margin, int top, int bottom) {
    std::vector<PointValue> out;
    const int d = lastX - x;
    const int i = x - margin;
    const int j0 = lastX - margin;
    auto put = [&](int j, double yj) { out.push_back({j, std::clamp(yj, double(top), double(bottom))}); };
    if (d <= -2 && j0 + 1 < i) {
        // The slope is cut to whole pixels: from (100, 50) to (104, 60) it is 2, not 2.5, and the
        // three columns between get 52, 54 and 56.
        const double slope = std::trunc(static_cast<double>(y - lastY) / static_cast<double>(x - lastX));
        for (int j = j0 + 1; j < i; ++j)
            put(j, lastY + (j - j0) * slope);
    } else if (d >= 2 && i + 1 < j0) {
        // A move to the left counts up from the new position, so columns still come out ascending
        // and the cut remainder ends up beside the old position.
        const double slope = std::trunc(static_cast<double>(lastY - y) / static_cast<double>(d));
        for (int j = i + 1; j < j0; ++j)
            put(j, y + (j - i) * slope);
    }
    return out;
}

std::vector<PointValue> skippedEntries(int lastIndex, int lastValue, int index, int value, int lo, int hi) {
    std::vector<PointValue> out;
    auto put = [&](int k, int v) { out.push_back({k, static_cast<double>(std::clamp(v, lo, hi))}); };
    if (index >= lastIndex + 2) {
        // Integer division cuts towards zero, so a change smaller than the distance gives step 0
        // and a flat run. The branch conditions keep the divisor at 2 or more.
        const int step = (value - lastValue) / (index - lastIndex);
        for (int k = lastIndex + 1; k < index; ++k)
            put(k, lastValue + (k - lastIndex) * step);
    } else if (index <= lastIndex - 2) {
        const int step = (lastValue - value) / (lastIndex - index);
        for (int k = index + 1; k < lastIndex; ++k)
            put(k, value + (k - index) * step);
    }
    return out;
}

std::string tableText(const std::vector<double>& values) {
    std::string text;
    std::string one;
    for (double v : values) {
        // Six decimals would paste back other values (1/3 as 0.333333).
        KDoubleToSavedString(one, v);
        text += one;
        text += ';';
    }
    return text;
}

std::vector<PointValue> parseTableText(const std::string& text, int pointCount) {
    std::vector<std::string> pieces;
    splitString(text, ";", pieces);
    std::vector<PointValue> out;
    const int count = std::min(pointCount, static_cast<int>(pieces.size()));
    for (int i = 0; i < count; ++i) {
        double v = 0.0;
        // std::clamp would let NaN through and turn infinity into an end of the range, so both are
        // dropped here. The index still advances: a skipped piece leaves its own point alone and
        // does not shift the later ones.
        if (!KStringToDouble(pieces[static_cast<std::size_t>(i)].c_str(), v) || !std::isfinite(v))
            continue;
        out.push_back({i, std::clamp(v, -1.0, 1.0)});
    }
    return out;
}

} // namespace kestro::graph_fill
