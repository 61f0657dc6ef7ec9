// Feeds arbitrary layout attributes of a plug-in of our own interface to
// their decoder: the input splits at the first two NUL bytes into
// "pluginData", "pluginDataSize" and "pluginDataSizeCompressed". Whatever
// is accepted must have exactly the stored size, and never more than the
// stored size's bound on what the data can inflate to.
#include "hosting/sdk/PlugChunk.h"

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
    const kestro::PlugChunk::Decoded d = kestro::PlugChunk::decode({parts[0], parts[1], parts[2]});
    if (d.ok && (d.bytes.size() != std::strtoull(parts[1].c_str(), nullptr, 10) ||
                 d.bytes.size() > kestro::PlugChunk::kMaxExpansion * parts[0].size()))
        std::abort();
    if (!d.ok && !d.bytes.empty())
        std::abort();
    return 0;
}
