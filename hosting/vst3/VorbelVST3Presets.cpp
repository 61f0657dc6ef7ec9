// The plug-in's presets in one numbered sequence: the programs of its root
// unit's program list, then the .vstpreset files of the user and local
// preset folders (Audio/Presets/<vendor>/<plug-in> below each domain's
// library folder), then presets saved later. "Preset Number" offers them;
// a program is chosen through the program-change parameter, a file is
// loaded on the GUI thread through the module command "VST3_LoadPreset".

#include "hosting/vst3/VorbelVST3.h"

#include "engine/files/FileUtils.h"
#include "engine/files/StandardFolders.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "hosting/vst3/VST3PresetFile.h"
#include "platform/log/TraceLog.h"

#include <set>

namespace kestro {

using namespace vst3;

namespace {
namespace vst3presets {

// Cuts at the last dot if it belongs to the last path component: "Bass/Deep.vstpreset" gives
// "Bass/Deep", while "Bank.v2/Lead" stays whole because its dot lies before the slash.
std::string withoutExtension(const std::string& text) {
    const auto dot = text.rfind('.');
    const auto slash = text.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return text;
    return text.substr(0, dot);
}

} // namespace vst3presets
} // namespace

// Location 0 is the user folder and 1 the local one; other values fail before any folder is looked
// up. On success the folder is also requested to be created, so a call is not a pure query. On
// failure path keeps its old content.
bool VorbelVST3::presetFolder(std::int32_t location, std::string& path) const {
    std::string base;
    const int domain = location == 0 ? kUserFolderDomain : kLocalFolderDomain;
    if (location < 0 || location > 1 || !getStandardFolder(kLibraryFolder, domain, base) || base.empty())
        return false;
    path = base + "/Audio/Presets/" + vendor_ + "/" + pluginName_;
    createFolder(path, true);
    return true;
}

// Expects the caller to have stored the name under number and to have moved nextPresetNumber_ past
// it, since the new maximum is taken from that counter: after number 12 is added the counter is 13
// and the maximum 12.
void VorbelVST3::addPresetChoice(std::int32_t number) {
    Parameter* preset = getParameter(ParamPresetNumber);
    if (!preset)
        return;
    preset->addChoices({presetNames_[number]});
    preset->setExported(true);
    preset->setFlagB(true);
    preset->setMax(static_cast<double>(nextPresetNumber_ - 1));
}

// Numbers the presets and then rebuilds the choices of the preset parameter. unitInfo_ must be
// set. The order of the two parts matters: programs get their numbers before files do.
void VorbelVST3::collectPresets() {
    const std::int32_t lists = unitInfo_->getProgramListCount();
    TraceLog::info("there are " + std::to_string(lists) + " program lists");
    if (lists > 0) {
        UnitInfo root{};
        if (vendor_ != "iZotope, Inc.")
            unitInfo_->getUnitInfo(0, root);
        for (std::int32_t l = 0; l < lists; ++l) {
            ProgramListInfo list{};
            if (unitInfo_->getProgramListInfo(l, list) != kResultOk)
                continue;
            TraceLog::info("program list : " + std::to_string(list.id) + " has " + std::to_string(list.programCount) +
                           " programs ");
            // The cap bounds the loop when a plug-in reports an absurd program count.
            for (std::int32_t p = 0; p < list.programCount && p < 100000; ++p) {
                String128 name{};
                unitInfo_->getProgramName(list.id, p, name);
                const std::string text = toUtf8(name);
                TraceLog::info("program " + std::to_string(p) + " is " + text);
                // Programs of lists other than the root unit's are logged but get no preset
                // number.
                if (list.id != root.programListId)
                    continue;
                const std::int32_t k = nextPresetNumber_++;
                presetPrograms_[k] = p;
                presetNames_[k] = text;
                presetDisplayNames_[k] = text;
            }
        }
    }
    std::vector<std::string> folders;
    for (std::int32_t location = 0; location < 2; ++location) {
        std::string folder;
        if (!presetFolder(location, folder))
            continue;
        folders.push_back(folder);
        std::set<std::string> found;
        findFilesByExtension(folder, "*.vstpreset", found, false);
        // A std::set iterates in sorted order, so the files of one folder are numbered by path and
        // not in the order the file system returns them.
        for (const std::string& path : found) {
            const std::int32_t k = nextPresetNumber_++;
            const auto slash = path.rfind('/');
            // The value -1 marks a preset that is a file; choosePreset then looks for its path
            // instead of a program.
            presetPrograms_[k] = -1;
            // The plain name is the file name alone, while the display name below keeps the path
            // under the preset folder: Bass/Deep.vstpreset is "Deep" in one and "Bass/Deep" in the
            // other.
            presetNames_[k] = vst3presets::withoutExtension(slash == std::string::npos ? path : path.substr(slash + 1));
            presetPaths_[k] = path;
            for (const std::string& f : folders)
                if (path.size() > f.size() + 1 && path.compare(0, f.size(), f) == 0) {
                    std::string shown = vst3presets::withoutExtension(path.substr(f.size() + 1));
                    if (shown.size() > 2047)
                        shown.resize(2047);
                    presetDisplayNames_[k] = shown;
                    break;
                }
        }
    }
    Parameter* preset = getParameter(ParamPresetNumber);
    if (!preset)
        return;
    preset->clearChoices();
    // With nothing to choose from, the parameter is hidden from export until savePreset adds the
    // first preset through addPresetChoice.
    if (presetNames_.empty()) {
        preset->setExported(false);
        preset->setFlagB(false);
        return;
    }
    ChoiceList names;
    for (const auto& [k, name] : presetNames_)
        names.push_back(name);
    preset->addChoices(names);
    preset->setExported(true);
    preset->setFlagB(true);
    preset->setMax(static_cast<double>(presetNames_.size() - 1));
}

// Fills pcToParam_ with the first program-change parameter whose unit serves the bus and channel.
// The key has the channel from bit 32 and the bus below, as gatherMidi forms it: channel index 9
// of bus 1 is 0x900000001. Depends on programChangeInfos_ from importParameters.
void VorbelVST3::collectProgramChangeAssignments() {
    for (std::uint32_t b = 0; b < midiInCount; ++b)
        for (std::int32_t ch = 0; ch < 16; ++ch) {
            UnitID unit = 0;
            if (unitInfo_->getUnitByBus(kMediaEvent, kDirInput, static_cast<std::int32_t>(b), ch, unit) != kResultOk)
                continue;
            for (const ParameterInfo& info : programChangeInfos_)
                if (info.unitId == unit) {
                    pcToParam_.emplace((static_cast<std::uint64_t>(ch) << 32) | b, info.id);
                    break;
                }
        }
}

// Only asks for the preset; nothing has been loaded on return. Called from parameterChanged,
// possibly on the render thread, so a file is handed on as a module command and a program as a
// queued parameter change. Unknown numbers are ignored.
void VorbelVST3::choosePreset(std::int32_t number) {
    auto program = presetPrograms_.find(number);
    if (program == presetPrograms_.end())
        return;
    if (program->second == -1) {
        auto path = presetPaths_.find(number);
        if (path == presetPaths_.end())
            return;
        InstanceEvent event{};
        event.setUID(getUID());
        event.setTexts("VST3_LoadPreset", path->second);
        postInstanceEvent(ModuleCommand, &event);
        return;
    }
    if (!hasProgramChange_)
        return;
    // Normalizes by the step count: number 64 with 127 steps is 64/127, about 0.504. A step count
    // of 0 would divide by zero and gives 0 instead.
    const double v = programChangeSteps_ > 0 ? static_cast<double>(number) / programChangeSteps_ : 0.0;
    queueChange(toProcessor_, programChangeId_, v);
    queueChange(toController_, programChangeId_, v);
}

// Pulls the controller's value into every mapped parameter, changed or not, unlike
// restartComponent, which compares first.
void VorbelVST3::refreshFromController() {
    if (!controller_)
        return;
    for (const auto& [moduleId, pid] : paramIds_)
        if (Parameter* p = getParameter(moduleId)) {
            const double v = controller_->getParamNormalized(pid);
            reflectFromPlugin(p, v);
        }
}

bool VorbelVST3::loadPresetFile(const std::string& path) {
    if (!component_)
        return false;
    if (!VST3PresetFile::load(path, classId_, component_, controller_))
        return false;
    // The state came from the file and not through the parameters, so the module's copies are
    // stale until they are read back.
    refreshFromController();
    return true;
}

bool VorbelVST3::savePreset(const std::string& name) {
    std::string folder;
    if (!component_ || !presetFolder(0, folder))
        return false;
    const std::string path = folder + "/" + name + ".vstpreset";
    TraceLog::info("saving to " + path);
    // When one object is both component and controller, no separate controller is passed on.
    if (!VST3PresetFile::save(path, classId_, component_, controllerIsComponent_ ? nullptr : controller_))
        return false;
    // The number is taken after the file was written, so a failed save leaves no gap in the
    // sequence. The maps must be filled before addPresetChoice reads the name from them.
    const std::int32_t k = nextPresetNumber_++;
    presetPrograms_[k] = -1;
    presetNames_[k] = name;
    presetPaths_[k] = path;
    presetDisplayNames_[k] = name;
    addPresetChoice(k);
    return true;
}

} // namespace kestro
