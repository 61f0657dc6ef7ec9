/*
 * Turns wanted names into usable ones, replacing reserved characters and counting up a suffix
 * until the caller's test reports a free name.
 */
#include "engine/osc/OSCNames.h"

#include <cstring>

namespace kestro {

std::string oscSanitizedName(const std::string& name) {
    std::string out = name;
    // strchr also finds the zero that ends its list, so a zero byte is ruled out first and stays
    // unchanged.
    for (char& c : out)
        if (c != '\0' && std::strchr(" #*,/?[]{}", c))
            c = '_';
    return out;
}

std::string oscFreeName(const std::string& base, const std::function<bool(const std::string&)>& taken) {
    if (!taken(base))
        return base;
    // With base and base_1 taken, the result is base_2; the loop ends only when `taken` answers
    // false.
    for (unsigned long n = 1;; ++n) {
        std::string candidate = base + "_" + std::to_string(n);
        if (!taken(candidate))
            return candidate;
    }
}

} // namespace kestro
