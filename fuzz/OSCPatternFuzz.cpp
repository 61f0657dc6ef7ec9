// Splits the input at its first zero byte into an address pattern part and
// a name and matches them; a pattern without wildcards must match exactly
// itself.
#include "engine/osc/OSCPatternMatch.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string pattern = input.substr(0, zero);
    const std::string name = zero == std::string::npos ? std::string() : input.substr(zero + 1);
    const bool matched = kestro::oscPatternMatch(pattern.c_str(), name.c_str());
    if (pattern.find_first_of("*?[]{}\\") == std::string::npos &&
        matched != (pattern == std::string(name.c_str())))
        std::abort();
    return 0;
}
