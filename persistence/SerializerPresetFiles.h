#pragma once

#include "engine/module/PresetFiles.h"

namespace kestro {

// The preset files of the module commands, read and written by a
// PresetSerializer with the cache off. install() puts one process-wide
// instance in place (start-up, or a test's set-up).
//
// GUI thread only.
class SerializerPresetFiles : public PresetFiles {
public:
    void savePresetsToFile(Vorbel& module, const std::string& path) override;
    bool presetsBelongsToVorbel(Vorbel& module, const std::string& path) override;
    void loadPresetsFromFile(Vorbel& module, const std::string& path) override;

    static void install();
};

} // namespace kestro
