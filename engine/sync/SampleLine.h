#pragma once

#include <cstdint>
#include <limits>

namespace kestro {

// A position in quarter notes counted in samples since the tempo or the
// rate last changed, or since it was set elsewhere, rounded once: a sum of
// block advances drifts a sample off within a minute in short blocks.
// Render thread.
class SampleLine {
public:
    // The position b samples after `from`, where the last block started.
    double after(double from, std::int32_t b, double rate, double tempo) {
        if (!(rate > 0))
            return from;
        if (tempo != tempo_ || rate != rate_ || from != end_) {
            tempo_ = tempo;
            rate_ = rate;
            start_ = from;
            samples_ = 0;
        }
        samples_ += b;
        end_ = start_ + static_cast<double>(samples_) * tempo / (60.0 * rate);
        return end_;
    }

private:
    double start_ = 0.0, tempo_ = 0.0, rate_ = 0.0;
    double end_ = std::numeric_limits<double>::quiet_NaN();  // the first call takes its anchor
    std::int64_t samples_ = 0;
};

} // namespace kestro
