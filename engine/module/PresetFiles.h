#pragma once

#include <string>

namespace kestro {

class Vorbel;

// How a module reaches the preset file reader and writer, which live with
// the layout files. The persistence side installs its implementation at
// start-up; the default reads and writes nothing: saving logs an error and
// no file suits any module. GUI thread.
class PresetFiles {
public:
    virtual ~PresetFiles() = default;

    // Writes the module's bank to a preset file at path; errors are the
    // writer's to report.
    virtual void savePresetsToFile(Vorbel& module, const std::string& path) = 0;
    // True when the file at path holds presets of the module's type.
    virtual bool presetsBelongsToVorbel(Vorbel& module, const std::string& path) = 0;
    // Reads the file's presets into the module's bank, which the caller has
    // emptied.
    virtual void loadPresetsFromFile(Vorbel& module, const std::string& path) = 0;

    // Not owned; null restores the default.
    static void install(PresetFiles* files);
    static PresetFiles& get();
};

} // namespace kestro
