/*
 * Converts between a list of numbers and its semicolon-separated text; what format writes, parse
 * reads back, to the six digits kept.
 */
#include "modules/values/ValueListText.h"

#include "engine/util/StringUtils.h"

#include <algorithm>
#include <cstdio>

namespace kestro::value_list_text {

std::vector<double> parse(const std::string& text) {
    std::string trimmed;
    trimString(text, trimmed);
    std::vector<std::string> pieces;
    splitString(trimmed, ";", pieces);
    std::vector<double> values;
    values.reserve(std::max<std::size_t>(32, pieces.size()));
    for (const std::string& piece : pieces) {
        double v = 0.0;
        if (KStringToDouble(piece.c_str(), v))
            values.push_back(v);
    }
    return values;
}

std::string format(const std::vector<double>& values) {
    std::string text;
    char number[64];
    for (double v : values) {
        std::snprintf(number, sizeof number, "%g", v);
        // snprintf follows the locale, so 0.5 may come out as "0,5"; the comma is replaced because
        // a list text has to read the same everywhere.
        for (char* c = number; *c; ++c)
            if (*c == ',')
                *c = '.';
        text += number;
        text += ';';
    }
    return text;
}

} // namespace kestro::value_list_text
