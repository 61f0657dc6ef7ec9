/*
 * Passes the preset file commands on to PresetSerializer, with a new serializer for each load.
 */
#include "persistence/SerializerPresetFiles.h"

#include "persistence/PresetSerializer.h"

namespace kestro {

void SerializerPresetFiles::savePresetsToFile(Vorbel& module, const std::string& path) {
    PresetSerializer::savePresetsToFile(module, path);
}

bool SerializerPresetFiles::presetsBelongsToVorbel(Vorbel& module, const std::string& path) {
    return PresetSerializer::presetsBelongsToVorbel(module, path);
}

void SerializerPresetFiles::loadPresetsFromFile(Vorbel& module, const std::string& path) {
    PresetSerializer serializer;
    serializer.loadPresetsFromFile(module, path);
}

void SerializerPresetFiles::install() {
    // A local static is built once and lives until the program ends, so the installed pointer
    // stays valid and repeated calls pass the same object.
    static SerializerPresetFiles files;
    PresetFiles::install(&files);
}

} // namespace kestro
