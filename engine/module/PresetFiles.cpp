/*
 * Sends preset file work to the installed implementation, or to a default that does none. Saving
 * through the default returns normally after logging, so the caller learns of it only from the
 * log.
 */
#include "engine/module/PresetFiles.h"

#include "platform/log/TraceLog.h"

#include <atomic>

namespace kestro {

namespace {

class NoPresetFiles : public PresetFiles {
public:
    void savePresetsToFile(Vorbel&, const std::string& path) override {
        TraceLog::errorf("Presets not saved to %s: no preset file writer", path.c_str());
    }
    bool presetsBelongsToVorbel(Vorbel&, const std::string&) override { return false; }
    void loadPresetsFromFile(Vorbel&, const std::string&) override {}
};

NoPresetFiles noPresetFiles;
std::atomic<PresetFiles*> installedPresetFiles{nullptr};

} // namespace

void PresetFiles::install(PresetFiles* files) { installedPresetFiles.store(files); }

PresetFiles& PresetFiles::get() {
    // Acquire matches the store in install, so the implementation is seen fully built.
    PresetFiles* f = installedPresetFiles.load(std::memory_order_acquire);
    return f ? *f : noPresetFiles;
}

} // namespace kestro
