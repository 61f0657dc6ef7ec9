#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestro {

// A per-bin curve as saved: its values (curve 0 first) and the sample rate
// and FFT size it was saved at.
struct SavedBinCurve {
    std::vector<float> values;
    std::uint32_t rate = 0;     // Hz
    std::uint32_t fftSize = 0;  // S, positive and even
    // The value of saved bin i; 0 for bins the list lacks.
    float at(std::size_t i) const { return i < values.size() ? values[i] : 0.0f; }
};

// The context a curve is loaded into.
struct BinCurveContext {
    std::uint32_t rate = 0;     // Hz, as an integer
    double rateExact = 0.0;     // Hz
    std::uint32_t fftSize = 0;  // F
    std::int32_t bins = 0;      // n = F / 2
};

// Reads "valuesForBin", "SampleRate" and "FFTSize" from attributes; a
// missing rate or size is the context's. A size that is not a positive even
// number, or a rate that is not a positive number of at most 10 MHz, is the
// context's too, with an error line: the rules divide by them. Unreadable
// numbers log owner + "::internalLoad1" (values) or "::internalLoad2"
// (rate) and keep what the parser read. False when there is no list.
bool readSavedBinCurve(const std::map<std::string, std::string>& attributes, const BinCurveContext& context,
                       SavedBinCurve& out);

// Writes the saved curve 0 onto the bins 0 .. n - 1 of p (p.size() == n):
// the same rate and size copy; a larger saved size averages groups of
// bins; a smaller one repeats and interpolates; another rate moves each
// saved bin to the bin of its frequency and draws straight lines over the
// bins no saved bin reaches. Bins the rules do not reach keep their value.
void resampleBinCurve(const SavedBinCurve& saved, const BinCurveContext& context, std::vector<double>& p);

// The text of "valuesForBin": every value in its save form, each followed
// by ",".
void appendBinCurveValue(std::string& text, double value);

} // namespace kestro
