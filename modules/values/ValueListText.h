#pragma once

#include <string>
#include <vector>

namespace kestro::value_list_text {

// The numbers of a list text: trimmed at both ends, cut at every ";", each
// piece kept only when it parses whole as a number (KStringToDouble), so
// empty pieces, words and pieces with blanks around are dropped. Not the
// render thread.
std::vector<double> parse(const std::string& text);

// The list as "Shuffled version" holds it: six significant digits ("%g"),
// a "." as decimal point whatever the locale, each followed by ";".
std::string format(const std::vector<double>& values);

} // namespace kestro::value_list_text
