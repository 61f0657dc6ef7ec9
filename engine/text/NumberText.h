#pragma once

#include <string>

namespace kestro {

// Number parsing and formatting shared by parameters and saved files.
// Any thread; nothing here allocates except the text written by
// KDoubleToString.

// Parses a decimal number with "." or "," as the decimal separator, an
// optional sign and an optional exponent introduced by e, E, d or D. Leading
// white space and control characters are skipped. A null or empty text gives
// false and leaves value alone; otherwise value always receives the number
// made of the leading part (0 when there is none). True exactly when the
// whole text was consumed. Overflowing exponents set errno to ERANGE.
bool KStringToDouble(const char* text, double& value);

// "%.1f" for integral values below 1e12 in magnitude, "%.16e" for magnitudes
// of at least 1e12 or at most 1e-6, "%f" otherwise. The locale's decimal
// separator is kept unless dotDecimal is set, which turns every ',' into '.'.
void KDoubleToString(std::string& text, bool dotDecimal, double value);

// Base-2 logarithm; for x <= 0 the natural logarithm's answer (-inf or NaN)
// is passed through unscaled.
double log2Checked(double x);

} // namespace kestro
