/*
 * Builds the plug-in's standard driver configuration, in which the outputs carry the same port
 * names as the inputs.
 */
#include "engine/midi/MIDIDriverConfig.h"

#include <cstdio>

namespace kestro {

MIDIDriverConfig MIDIDriverConfig::standard(const std::string& processName, std::int32_t count) {
    MIDIDriverConfig config;
    config.clientName = (processName.empty() ? std::string() : processName + " - ") + "Kestro Vorbel AU";
    if (count <= 0)
        return config;
    for (std::int32_t i = 1; i <= count; ++i) {
        char name[32];
        // The width pads with a space: port 1 gets two spaces before its digit, port 12 gets one.
        std::snprintf(name, sizeof name, "Vorbel AU %2d", static_cast<int>(i));
        config.inputNames.emplace_back(name);
    }
    config.outputNames = config.inputNames;
    config.baseUniqueId = kBaseUniqueId;
    return config;
}

} // namespace kestro
