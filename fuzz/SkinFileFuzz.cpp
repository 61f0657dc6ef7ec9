// Feeds arbitrary text as a "skin" file (skins come from the user's
// folders): every key must come out trimmed and without a line end, and
// every value must parse as a colour and a stipple without harm.
#include "plugin/app/services/Skin.h"

#include <cstdlib>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> values;
    kestro::Skin::readSkinText(text, values, true);
    for (const auto& [key, value] : values) {
        if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            std::abort();
        if (!key.empty() && (key.front() == ' ' || key.back() == ' '))
            std::abort();
        const kestro::SkinColour colour = kestro::Skin::parseColour(value);
        (void)colour;
        (void)kestro::Skin::parseStipple(value);
    }
    return 0;
}
