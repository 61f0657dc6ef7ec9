// Moving a saved per-bin curve onto the bins of another context.
//
// A curve is saved with the rate R and FFT size S it was drawn at. Loaded
// at rate r and size F (n = F / 2 bins):
//  - same rate: the bin widths differ by the ratio of the sizes, so bins
//    are averaged in groups (S > F) or repeated with a straight line to the
//    next saved bin (S < F);
//  - another rate: every saved bin goes to the current bin of its
//    frequency (the mean frequency of a group when S > F), later ones
//    winning, and the bins between two placed ones get a straight line;
//    with S < F each saved bin covers the span of current bins its width
//    reaches.
// The arithmetic (float sums, truncations) is kept as the curves were
// always loaded, so saved layouts sound the same.

#include "modules/spectral/BinCurveResampling.h"

#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kestro {

namespace {
namespace bin_curve {

constexpr double kMaxRate = 1e7;

// The leading base-10 integer of text, 0 when there is none.
long long leadingInteger(const std::string& text) {
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : v;
}

// The p[t] of the placement for a target t: the curve's value, or, past
// the bins, the value that would have gone there.
struct Placement {
    std::vector<double>& p;
    std::int64_t n;
    std::int64_t previous = 0;

    void place(std::int64_t t, float value) {
        if (t < n)
            p[static_cast<std::size_t>(t)] = static_cast<double>(value);
        if (t > previous + 1 && previous < n) {
            const double a = t < n ? p[static_cast<std::size_t>(t)] : static_cast<double>(value);
            const double b = p[static_cast<std::size_t>(previous)];
            const float slope = static_cast<float>((a - b) / static_cast<double>(t - previous));
            for (std::int64_t k = previous + 1; k < t && k < n; ++k)
                p[static_cast<std::size_t>(k)] =
                    static_cast<double>(static_cast<float>(k - previous) * slope) + p[static_cast<std::size_t>(previous)];
        }
        previous = t;
    }
};

std::int64_t target(double x) {
    // Far beyond any bin; keeps the conversion defined.
    if (!(x < 1e15))
        return static_cast<std::int64_t>(1e15);
    return x > 0.0 ? static_cast<std::int64_t>(std::trunc(x)) : 0;
}

void sameRate(const SavedBinCurve& v, std::uint32_t S, std::uint32_t F, std::int32_t n, std::vector<double>& p) {
    if (S == F) {
        for (std::int32_t i = 0; i < n; ++i)
            p[static_cast<std::size_t>(i)] = v.at(static_cast<std::size_t>(i));
    } else if (S > F) {
        const std::uint32_t k = S / F;
        for (std::int32_t i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (std::uint32_t q = 0; q < k; ++q)
                sum += v.at(static_cast<std::size_t>(i) * k + q);
            p[static_cast<std::size_t>(i)] = sum / static_cast<float>(k);
        }
    } else {
        const std::uint32_t k = F / S;
        const std::uint32_t m = S / 2;
        for (std::uint32_t i = 0; i < m; ++i) {
            const float vi = v.at(i);
            const float slope = i + 1 == m ? 0.0f : (v.at(i + 1) - vi) / static_cast<float>(k);
            for (std::uint32_t j = 0; j < k; ++j) {
                const std::uint64_t at = static_cast<std::uint64_t>(i) * k + j;
                if (at < static_cast<std::uint64_t>(n))
                    p[at] = j == 0 ? vi : static_cast<float>(j) * slope + vi;
            }
        }
    }
}

void otherRate(const SavedBinCurve& v, double R, std::uint32_t S, const BinCurveContext& c, std::vector<double>& p) {
    const double r = c.rateExact;
    const std::uint32_t F = c.fftSize;
    const std::int32_t n = c.bins;
    const double bwSaved = R / static_cast<double>(S);
    const double bwCurrent = r / static_cast<double>(F);
    if (S >= F) {
        Placement placement{p, n};
        const std::uint32_t k = S / F;
        for (std::int32_t i = 0; i < n; ++i) {
            if (S == F) {
                placement.place(target(static_cast<double>(i) * (bwSaved * S) / r), v.at(static_cast<std::size_t>(i)));
                continue;
            }
            float sum = 0.0f;
            float hz = 0.0f;
            for (std::uint32_t q = 0; q < k; ++q) {
                const std::size_t bin = static_cast<std::size_t>(i) * k + q;
                sum += v.at(bin);
                hz += static_cast<float>(static_cast<double>(bin) * bwSaved);
            }
            const float mean = hz / static_cast<float>(k);
            placement.place(target(static_cast<double>(mean) * F / r), sum / static_cast<float>(k));
        }
        return;
    }
    const std::uint32_t m = S / 2;
    for (std::uint32_t i = 0; i < m; ++i) {
        const std::int64_t lo = target(std::floor(static_cast<float>(i * bwSaved) / bwCurrent));
        const std::int64_t hi = target(std::floor(static_cast<float>((i + 1) * bwSaved) / bwCurrent));
        const std::int64_t span = std::min<std::int64_t>(hi, n) - lo;
        const float vi = v.at(i);
        if (lo < n)
            p[static_cast<std::size_t>(lo)] = vi;
        if (span >= 2) {
            const float slope = i + 1 == m ? 0.0f : (v.at(i + 1) - vi) / static_cast<float>(span);
            for (std::int64_t j = 1; j < span; ++j)
                p[static_cast<std::size_t>(lo + j)] = static_cast<float>(j) * slope + vi;
        }
    }
}

} // namespace bin_curve
} // namespace

bool readSavedBinCurve(const std::map<std::string, std::string>& attributes, const BinCurveContext& context,
                       SavedBinCurve& out) {
    const auto list = attributes.find("valuesForBin");
    if (list == attributes.end())
        return false;
    std::vector<std::string> pieces;
    splitString(list->second, ",", pieces);
    out.values.clear();
    out.values.reserve(pieces.size());
    for (const std::string& piece : pieces) {
        double v = 0.0;
        if (!KStringToDouble(piece.c_str(), v))
            TraceLog::error("SpectralUsingGraph::internalLoad1");
        out.values.push_back(static_cast<float>(v));
    }

    out.rate = context.rate;
    if (const auto rate = attributes.find("SampleRate"); rate != attributes.end()) {
        double r = 44100.0;
        if (!KStringToDouble(rate->second.c_str(), r))
            TraceLog::error("SpectralUsingGraph::internalLoad2");
        if (r >= 1.0 && r <= bin_curve::kMaxRate)
            out.rate = static_cast<std::uint32_t>(std::trunc(r));
        else
            TraceLog::errorf("SpectralUsingGraph: saved rate \"%s\" taken as %u", rate->second.c_str(), context.rate);
    }

    out.fftSize = context.fftSize;
    if (const auto size = attributes.find("FFTSize"); size != attributes.end()) {
        const long long s = bin_curve::leadingInteger(size->second);
        if (s > 0 && s % 2 == 0 && s <= 0x40000000LL)
            out.fftSize = static_cast<std::uint32_t>(s);
        else
            TraceLog::errorf("SpectralUsingGraph: saved FFT size \"%s\" taken as %u", size->second.c_str(),
                             context.fftSize);
    }
    return true;
}

void resampleBinCurve(const SavedBinCurve& saved, const BinCurveContext& context, std::vector<double>& p) {
    if (context.fftSize == 0 || saved.fftSize == 0 || p.size() < static_cast<std::size_t>(context.bins))
        return;
    if (saved.rate == context.rate)
        bin_curve::sameRate(saved, saved.fftSize, context.fftSize, context.bins, p);
    else
        bin_curve::otherRate(saved, static_cast<double>(saved.rate), saved.fftSize, context, p);
}

void appendBinCurveValue(std::string& text, double value) {
    std::string one;
    KDoubleToSavedString(one, value);
    text += one;
    text += ',';
}

} // namespace kestro
