// Arbitrary layout attributes of a hosted Audio Unit's state to their
// decoder: the input splits at the first two NUL bytes into "ClassInfo",
// "ClassInfoSum" and "ClassInfoSize". Whatever is accepted must have
// exactly the stored size; the XML it gives then goes to the property list
// reader, as postLoad hands it on.
#include "hosting/au/VorbelAU.h"
#include "platform/au/PropertyListXml.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 3)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    parts.resize(3);
    std::string xml;
    std::int64_t sum = 0;
    if (kestro::VorbelAU::decodeClassInfo(parts[0], parts[1], parts[2], xml, sum) ==
        kestro::VorbelAU::DecodeResult::Ok) {
        if (xml.size() != std::strtoull(parts[2].c_str(), nullptr, 10))
            std::abort();
        kestro::au::PropertyList state;
        std::string error;
        kestro::au::PropertyListXml::read(xml, state, error);
    }
    return 0;
}
