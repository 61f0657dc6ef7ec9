#pragma once

#include <istream>
#include <string>
#include <vector>

// Text and number helpers shared by the whole system. All are plain
// functions of their arguments: any thread. None allocates when given
// nothing to produce, but most build std::strings, so keep them off the
// render thread.

namespace kestro {

// Parses a decimal number: optional leading white space or control bytes,
// an optional sign, digits with '.' or ',' as decimal separator, and an
// optional exponent ('e', 'E', 'd' or 'D', optional sign, digits). True
// only when the whole text was used; the value of the leading number is
// stored even then (0 when there were no digits). A null or empty text
// gives false and leaves value untouched. Overflow sets errno to ERANGE and
// stores 4294967295 (with the sign); underflow sets ERANGE and stores 0.
bool KStringToDouble(const char* text, double& value);

// "%.1f" for whole values, "%.16e" for magnitudes of at least 1e12 or at
// most 1e-6, "%f" otherwise. With dotDecimal every ',' becomes '.' (for
// saved files, whatever the locale). Replaces text.
void KDoubleToString(std::string& text, bool dotDecimal, double value);

// The form of a double for layouts, presets and saved files: KDoubleToString
// with '.', unless that reads back through KStringToDouble as another value;
// then the shortest text that gives the value back, also with '.'.
// Replaces text.
void KDoubleToSavedString(std::string& text, double value);

// Appends the items of text between occurrences of separator. A text
// without separator gives itself as the only item (even when empty).
// Empty items between separators are kept; splitString drops an empty
// last item, splitText keeps it. An empty separator counts as absent.
void splitString(const std::string& text, const std::string& separator,
                 std::vector<std::string>& items);
void splitText(const std::string& text, const std::string& separator,
               std::vector<std::string>& items);

// result := text with every non-overlapping occurrence of search, left to
// right, replaced. An empty search copies text unchanged. text and result
// may be the same object.
void replaceAll(const std::string& text, std::string& result, const std::string& search,
                const std::string& replacement);

// result := text without leading and trailing spaces, tabs, line ends,
// vertical tabs and form feeds. text and result may be the same object.
void trimString(const std::string& text, std::string& result);

// Reads one line ended by "\n", "\r" or "\r\n" (not stored). False only
// when nothing was read and the stream is at its end.
bool getLine(std::istream& in, std::string& line);

// result := text as the file system wants it. Paths are bytes here and the
// system encoding is UTF-8, so the text passes unchanged.
void toSystemEncoding(const std::string& text, std::string& result);

// log2 that passes the logarithm's domain and pole errors through: -inf
// for 0, NaN for negative x.
double log2Checked(double x);

} // namespace kestro
