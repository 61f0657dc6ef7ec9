/*
 * Finds the default preset file for a module's type, first under the user's application support
 * folder and then under the application's base directory, and loads the first usable one into the
 * module. Both candidates go through the same path builder and the same check. The module's
 * existing presets are cleared after a candidate has passed, so a false result leaves them as they
 * were.
 */
#include "editing/DefaultPreset.h"

#include "engine/config/ApplicationBaseDir.h"
#include "engine/files/FileUtils.h"
#include "engine/files/StandardFolders.h"
#include "engine/module/Vorbel.h"
#include "persistence/PresetSerializer.h"
#include "platform/log/TraceLog.h"

namespace kestro {

std::string defaultPresetPath(const std::string& folder, const std::string& typeId) {
    // The explicit length 3 keeps the NUL in the search set; without it the string would end after
    // the backslash.
    if (typeId.empty() || typeId[0] == '.' || typeId.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        std::string shown;
        for (char c : typeId)
            shown += c == '\0' ? '?' : c;
        TraceLog::error("loadDefaultPreset: no preset file for the type id \"" + shown + "\"");
        return {};
    }
    return folder + "/presets/default/" + typeId + ".vprs";
}

bool loadDefaultPreset(Vorbel& module) {
    if (!module.hasCapabilities(32))
        return false;
    // Only a file of presets for the module counts: a damaged one or one of
    // another type would leave the module without the presets it came with
    // (a library group brings its own).
    const auto usable = [&module](const std::string& path) {
        return !path.empty() && fileExists(path) && PresetSerializer::presetsBelongsToVorbel(module, path);
    };
    std::string support;
    std::string path;
    if (getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, support) && !support.empty())
        path = defaultPresetPath(support + "/Kestro/Vorbel", module.getTypeId());
    // An empty path counts as unusable too, so a missing support folder leads on to the base
    // directory.
    if (!usable(path))
        path = defaultPresetPath(ApplicationBaseDir::read(), module.getTypeId());
    if (!usable(path))
        return false;
    module.clearPresets();
    PresetSerializer serializer;
    serializer.loadPresetsFromFile(module, path);
    module.loadState();
    // With an empty preset list or no such parameter the recall is skipped and the result is still
    // true.
    if (!module.getPresets().empty())
        if (Parameter* number = module.getParameter(ParamPresetNumber)) {
            module.setParameter(number, std::int32_t{0});
            module.fireParameterUpdate(number, true);
        }
    return true;
}

} // namespace kestro
