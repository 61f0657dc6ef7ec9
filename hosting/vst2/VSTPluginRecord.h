#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// One catalogue candidate found by the probe; one line of "vst_x64.cache".
struct VSTPluginRecord {
    std::string path;        // the library, full path
    std::string fileName;    // last component without ".so"
    std::string effectName;  // the plug-in's (or sub-plug-in's) name, else its product text
    std::string vendor;      // "Unknown vendor" when the plug-in gives none
    std::string subFolder;   // folder relative to the searched folder; empty at its top
    std::string typeId;      // unique id in decimal, or id_ins_outs for a configuration
    std::string idText;      // the id as four characters
    std::uint8_t isSynth = 0;
    std::uint32_t hasConfig = 0;
    std::int32_t ins = 0;
    std::int32_t outs = 0;

    bool operator==(const VSTPluginRecord&) const = default;
};

} // namespace kestro
