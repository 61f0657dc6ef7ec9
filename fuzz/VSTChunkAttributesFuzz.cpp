// Feeds arbitrary layout attributes of a hosted VST2 plug-in's state to
// their decoder: the input splits at the first three NUL bytes into
// "VSTChunk", "VSTChunkSize", "VSTChunkSum" and "VSTChunkCompressed".
// Whatever is accepted must have exactly the stored size.
#include "hosting/vst2/VSTChunkAttributes.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    parts.resize(4);
    kestro::VSTChunkAttributes a{&parts[0], &parts[1], &parts[2], &parts[3]};
    const kestro::VSTChunkDecoded d = kestro::decodeVSTChunk(a, "fuzz", "fuzz");
    if (d.ok && d.bytes.size() != std::strtoull(parts[1].c_str(), nullptr, 10))
        std::abort();
    return 0;
}
