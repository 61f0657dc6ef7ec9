// The preset table of a hosted unit: its factory presets (their own
// numbers), the preset files found for it (kind -2) and, last, "User", the
// state the unit had when the layout was loaded (kind -1). Parameter -5
// selects among them. Preset files live in Audio/Presets/<manufacturer>/
// <unit> below the local data folder, then the user one; a name that would
// leave that folder is refused.

#include "hosting/au/VorbelAU.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/files/RemotePathCheck.h"
#include "engine/files/StandardFolders.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "hosting/au/AUEditorWindow.h"
#include "platform/au/AUConstants.h"
#include "platform/au/PropertyListXml.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/files/SafeFiles.h"
#include "platform/files/WholeFile.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <strings.h>

namespace kestro {

using namespace au;

namespace {
namespace aupresets {

// Keeps one numbered list of presets in step between the unit, the files on disk, the preset
// parameter and the editor. buildPresetTables fills maps keyed by choice number, selectPreset acts
// on the kind stored under a number, and saveAUPreset fits a new file in and renumbers the maps.
// Notifications enter at propertyChanged, which also rebuilds parameters and refreshes their info,
// strings, latency and tail. presetChanging_, presetEchoDue_ and presetFromUnit_ are shared by
// these paths and keep a selection from running in circles. OSC messages become events whose texts
// match the commands in executeCommand.
constexpr const char* kSaveMethod = "aupreset_save";
constexpr const char* kImpulseMethod = "impulse_set";
// Kept without the dot: presetFilesBelow puts one in front to compare, and writePresetFile counts
// it as one extra byte.
constexpr const char* kExtension = "aupreset";

// Accepts plain ASCII shorter than room and refuses all else, null included. ok must be checked,
// since an accepted empty name looks the same as a refusal.
std::string asciiName(const PropertyList* name, std::size_t room, bool& ok) {
    ok = false;
    if (!name || !name->is(PropertyList::Kind::String) || name->asString().size() >= room)
        return {};
    for (unsigned char c : name->asString())
        if (c >= 0x80)
            return {};
    ok = true;
    return name->asString();
}

// Walks the folder and its subfolders. Errors arrive in ec and do not throw; one that stops the
// walk leaves the files found so far in the result.
std::vector<std::string> presetFilesBelow(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return out;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == std::string(".") + kExtension)
            out.push_back(it->path().string());
    // A directory walk has no fixed order, but the position here decides the preset number, so the
    // paths are sorted.
    std::sort(out.begin(), out.end());
    return out;
}

// Beside the file and renamed over it: a preset saved over another keeps
// the old one when the write fails.
bool writeText(const std::string& path, const std::string& text) {
    return writeFileSafely(path, text.data(), text.size(), &text);
}

} // namespace aupresets
} // namespace

// Domain 0 is the user's library folder, any other value the local one. An empty result means that
// the base folder is unknown. A failure to create the folder is not reported here; it shows when a
// file is written into it.
std::string VorbelAU::presetsFolder(int domain, bool create) const {
    std::string base;
    if (!getStandardFolder(kLibraryFolder, domain == 0 ? kUserFolderDomain : kLocalFolderDomain, base) || base.empty())
        return {};
    const std::string folder = base + "/Audio/Presets/" + manufacturerName_ + "/" + displayName_;
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    return folder;
}

// Numbers are given out by the growing size of presetKinds_, so they have no gaps. With 3 factory
// presets and 2 files, the factory ones get 0 to 2, the files 3 and 4, and "User" 5. The
// parameter's choices are pushed in the same order, so a choice's position is its preset number.
void VorbelAU::buildPresetTables() {
    presetKinds_.clear();
    factoryPresetToNumber_.clear();
    presetNames_.clear();
    std::vector<std::string> choices;
    PropertyList* presets = nullptr;
    UInt32 size = sizeof presets;
    const bool haveFactory = AudioUnitGetProperty(au_, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0,
                                                  &presets, &size) == noErr &&
                             presets;
    // The list belongs to the caller, so it is held before its kind is tested and is freed even if
    // it is no array.
    std::unique_ptr<PropertyList> owned(presets);
    if (haveFactory && owned->is(PropertyList::Kind::Array)) {
        for (std::size_t k = 0; k < owned->size(); ++k) {
            const PropertyList& p = owned->item(k);
            const PropertyList* number = p.find(kAUPresetNumberKey);
            bool ok = false;
            const std::string name = aupresets::asciiName(p.find(kAUPresetNameKey), 512, ok);
            if (!number || !ok)
                continue;
            // Factory numbers are 0 or more: below them are the table's own
            // kinds (-1 the stored state, -2 a file), and a number past 32
            // bits would land on another preset.
            const std::int64_t wide = number->asInteger();
            if (wide < 0 || wide > std::numeric_limits<std::int32_t>::max()) {
                TraceLog::error(displayName_ + " factory preset \"" + name + "\" numbered " + std::to_string(wide) +
                                " left out");
                continue;
            }
            const auto i = static_cast<std::int32_t>(presetKinds_.size());
            const auto n = static_cast<std::int32_t>(wide);
            // The choice number and the unit's own number are separate. If the entries kept are
            // numbered 0 and 7, choice 1 has kind 7, and factoryPresetToNumber_ leads from 7 back
            // to 1.
            presetKinds_[i] = n;
            factoryPresetToNumber_[n] = i;
            presetNames_[i] = name;
            choices.push_back(name);
        }
        TraceLog::info(displayName_ + " factory: " + std::to_string(presetKinds_.size()));
    }
    // The files begin here. saveAUPreset starts its search for a place at this number, which keeps
    // new files behind the factory presets.
    firstUserPresetIndex_ = static_cast<std::int32_t>(presetKinds_.size());
    scanPresetFiles();
    const auto files = static_cast<std::int32_t>(presetKinds_.size()) - firstUserPresetIndex_;
    if (files > 0)
        TraceLog::info(displayName_ + (haveFactory ? " +files: " : " no factory but files: ") +
                       std::to_string(presetKinds_.size()));
    for (std::int32_t i = firstUserPresetIndex_; i < static_cast<std::int32_t>(presetKinds_.size()); ++i)
        choices.push_back(userPresetNames_[i]);
    const auto user = static_cast<std::int32_t>(presetKinds_.size());
    presetKinds_[user] = kStoredState;
    factoryPresetToNumber_[kStoredState] = user;
    // The name is filed under kStoredState and not under the choice number, so it stays valid when
    // saving a file moves "User" up.
    presetNames_[kStoredState] = "User";
    choices.push_back("User");

    std::int32_t current = user;
    if (haveFactory) {
        AUPreset present{};
        UInt32 ps = sizeof present;
        OSStatus r =
            AudioUnitGetProperty(au_, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &present, &ps);
        // Only a unit that rejects the first property as invalid is asked with the other one. The
        // answer is remembered, because selectPreset has to set the same property and
        // presetPropertyChanged has to listen to it.
        if (r == kAudioUnitErr_InvalidProperty) {
            usesCurrentPreset_ = true;
            TraceLog::info(displayName_ + " uses kAudioUnitProperty_CurrentPreset");
            ps = sizeof present;
            r = AudioUnitGetProperty(au_, kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0, &present, &ps);
        }
        delete present.presetName;
        const auto found = factoryPresetToNumber_.find(present.presetNumber);
        // The stored state is already in the map, so a unit reporting -1 comes out at "User". A
        // failed query or an unknown number falls back to choice 0.
        current = r == noErr && found != factoryPresetToNumber_.end() ? found->second : 0;
    }
    currentAUPreset_ = presetKinds_[current];
    if (Parameter* p = getParameter(ParamPresetNumber)) {
        p->setExported(true);
        p->setFlagB(true);
        p->clearChoices();
        p->addChoices(choices);
        p->setMax(static_cast<double>(choices.size() - 1));
        // selectPreset returns at once while this flag is set, so showing the current preset in
        // the parameter does not load it again.
        presetChanging_ = true;
        p->setValue(current);
        presetChanging_ = false;
    }
}

void VorbelAU::scanPresetFiles() {
    // The local folder comes before the user's. When both hold a file of the same name, both are
    // listed, but the lookup by file name leads to the user's, which is entered last.
    for (int domain : {1, 0}) {
        const std::string folder = presetsFolder(domain, false);
        // The trailing slash is part of the prefix that addUserPresetFile cuts off, so a folder
        // whose name merely begins the same way does not match.
        presetFolder_ = folder.empty() ? folder : folder + "/";
        for (const std::string& file : aupresets::presetFilesBelow(folder))
            addUserPresetFile(file);
        presetFolder_.clear();
    }
}

void VorbelAU::addUserPresetFile(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string name = p.stem().string();
    if (name.empty())
        return;
    // The next free number, as everywhere in these tables. It holds only while presetKinds_ has no
    // gaps.
    const auto n = static_cast<std::int32_t>(presetKinds_.size());
    presetKinds_[n] = kUserFile;
    userPresetFiles_[n] = path;
    userPresetNames_[n] = name;
    userPresetByFileName_[name] = n;
    // Keeps the subfolder for the editor's list: "Bass/Deep.aupreset" below the folder becomes
    // "Bass/Deep", while its plain name stays "Deep".
    if (!presetFolder_.empty() && path.rfind(presetFolder_, 0) == 0) {
        std::string rest = path.substr(presetFolder_.size());
        const std::size_t slash = rest.rfind('/');
        userPresetPaths_[n] = slash == std::string::npos ? name : rest.substr(0, slash + 1) + name;
    }
    std::string text;
    PropertyList state;
    std::string error;
    // A file that is too large, unreadable or not a property list is still listed by its file
    // name; only the lookup by the name stored inside it is missing.
    if (readWholeFile(path, text, 16u << 20) && PropertyListXml::read(text, state, error))
        if (const PropertyList* inner = state.find(kAUPresetNameKey); inner && inner->is(PropertyList::Kind::String))
            userPresetByName_[inner->asString().substr(0, 511)] = n;
}

// Names go before numbers. A unit that has loaded a file may report -1 together with the file's
// name; by number alone that would be "User". The result is -99 when nothing matches, a value that
// is no choice number and no preset kind.
std::int32_t VorbelAU::findPresetNumber(std::int32_t number, const std::string& name) const {
    if (const auto it = userPresetByFileName_.find(name); it != userPresetByFileName_.end())
        return it->second;
    if (const auto it = userPresetByName_.find(name); it != userPresetByName_.end())
        return it->second;
    if (const auto it = factoryPresetToNumber_.find(number); it != factoryPresetToNumber_.end())
        return it->second;
    return -99;
}

void VorbelAU::refreshStoredState() {
    PropertyList* state = nullptr;
    UInt32 size = sizeof state;
    if (AudioUnitGetProperty(au_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) != noErr ||
        !state)
        return;
    // Takes ownership and frees the state held before. When the query fails, the function has
    // already returned and the earlier state is kept.
    storedClassInfo_.reset(state);
    storedClassInfo_->set(kAUPresetNameKey, PropertyList::string(presetNames_[kStoredState]));
}

// Reached through parameterChanged when the preset parameter changes. The kind decides the way: -1
// restores the stored state, 0 or more sets a factory preset, -2 loads a file. The call is ignored
// while another selection is under way.
void VorbelAU::selectPreset(std::int32_t n) {
    if (presetChanging_ || !au_)
        return;
    presetChanging_ = true;
    const auto kind = presetKinds_.find(n);
    // Leaving "User" saves the unit's present state first, so edits made there are back when
    // "User" is chosen again. Choosing "User" while already on it returns before that and changes
    // nothing.
    if (currentAUPreset_ == kStoredState) {
        if (kind != presetKinds_.end() && kind->second == kStoredState) {
            presetChanging_ = false;
            TraceLog::error("//workaround weirdo infinite loop");
            return;
        }
        refreshStoredState();
    }
    if (kind == presetKinds_.end()) {
        presetChanging_ = false;
        presetFromUnit_ = false;
        return;
    }
    if (kind->second == kStoredState) {
        if (storedClassInfo_)
            restoreClassInfo(*storedClassInfo_);
        presetChanging_ = false;
        currentAUPreset_ = kStoredState;
    } else if (kind->second >= 0) {
        // The unit made this change itself, so the preset is not set on it a second time; only the
        // record of the current preset follows.
        if (presetFromUnit_) {
            presetChanging_ = false;
        } else {
            PropertyList name = PropertyList::string(presetNames_[n]);
            // The preset points to a name on this stack frame, which lives until the call below
            // has returned.
            AUPreset preset{kind->second, &name};
            const OSStatus r = AudioUnitSetProperty(
                au_, usesCurrentPreset_ ? kAudioUnitProperty_CurrentPreset : kAudioUnitProperty_PresentPreset,
                kAudioUnitScope_Global, 0, &preset, sizeof preset);
            if (r != noErr) {
                TraceLog::error(displayName_ + " kAudioUnitProperty_PresentPreset failed: " + std::to_string(r));
                presetChanging_ = false;
            } else {
                // The unit's own preset notification is swallowed when it
                // comes; a unit that sends none must not hold the next
                // selection off.
                presetEchoDue_ = true;
                // A factory preset may change many values at once, so the module reads them all
                // back and tells the listeners.
                notifyAllParametersChanged();
                presetChanging_ = false;
            }
        }
        currentAUPreset_ = kind->second;
    } else {
        const auto file = userPresetFiles_.find(n);
        if (file != userPresetFiles_.end()) {
            loadPresetFile(file->second);
            currentAUPreset_ = kUserFile;
        } else {
            TraceLog::error(displayName_ + " can't find url for: " + std::to_string(n));
        }
        presetChanging_ = false;
    }
    presetFromUnit_ = false;
}

// The file is read and parsed in full before the unit is touched, so a damaged file leaves the
// unit's state as it was.
bool VorbelAU::loadPresetFile(const std::string& path) {
    std::string text;
    PropertyList state;
    std::string error;
    if (!readWholeFile(path, text, 16u << 20) || !PropertyListXml::read(text, state, error)) {
        TraceLog::error("Error with CustomRestoreAUPresetFile: " + path + " " + error);
        return false;
    }
    // The flag is put back to what it was on entry, whatever happens to it during the restore,
    // because selectPreset still relies on it after this returns.
    const bool was = presetChanging_;
    const bool ok = restoreClassInfo(state);
    presetChanging_ = was;
    return ok;
}

// More than a query: the name found also becomes the name of the stored state, and all mirrored
// values are read back from the unit. "User" is the result when there is no state or no usable
// name in it.
std::string VorbelAU::getPresetNameFromClassInfo() {
    std::string name = "User";
    PropertyList* state = nullptr;
    UInt32 size = sizeof state;
    if (au_ &&
        AudioUnitGetProperty(au_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) == noErr &&
        state) {
        std::unique_ptr<PropertyList> owned(state);
        bool ok = false;
        const std::string text = aupresets::asciiName(owned->find(kAUPresetNameKey), 512, ok);
        if (ok)
            name = text;
    }
    presetNames_[kStoredState] = name;
    notifyAllParametersChanged();
    return name;
}

// The name is held twice, in presetNames_ and among the parameter's choices, and both are changed.
// The choice is renamed only if its position exists in the list.
void VorbelAU::setUserPresetName(const std::string& name) {
    presetNames_[kStoredState] = name;
    if (Parameter* p = getParameter(ParamPresetNumber)) {
        const std::int32_t at = factoryPresetToNumber_[kStoredState];
        if (at >= 0 && static_cast<std::size_t>(at) < p->getChoices().size())
            p->renameChoiceAt(name, static_cast<std::size_t>(at));
    }
}

bool VorbelAU::savePresetFile(const std::string& requested) { return !writePresetFile(requested).empty(); }

std::string VorbelAU::writePresetFile(const std::string& requested) {
    // A name is a file name in the unit's folder, never a way out of it.
    if (requested.empty() || requested.find('/') != std::string::npos || requested.find("..") != std::string::npos ||
        requested.find('\0') != std::string::npos) {
        TraceLog::error(displayName_ + ": preset name refused: " + requested.substr(0, 128));
        return {};
    }
    if (!au_)
        return {};
    PropertyList* state = nullptr;
    UInt32 size = sizeof state;
    if (AudioUnitGetProperty(au_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) != noErr ||
        !state)
        return {};
    std::unique_ptr<PropertyList> owned(state);
    // With its extension the name must still be a file name (255 bytes).
    std::string name = requested.substr(0, 255 - 1 - std::string(aupresets::kExtension).size());
    // The state carries the same name as the file, so findPresetNumber can recognise the preset by
    // either of them.
    owned->set(kAUPresetNameKey, PropertyList::string(name));
    const std::string folder = presetsFolder(0, true);
    if (folder.empty()) {
        TraceLog::error(displayName_ + ": no folder for preset files");
        return {};
    }
    std::string file = folder + "/" + name;
    // Any other ending counts as part of the name: "Lead.v2" becomes "Lead.v2.aupreset", and
    // "Lead.aupreset" gets no second extension.
    const std::string ext = std::filesystem::path(file).extension().string();
    if (strcasecmp(ext.c_str(), ".aupreset") != 0)
        file += ".aupreset";
    if (!aupresets::writeText(file, PropertyListXml::write(*owned))) {
        TraceLog::error(displayName_ + ": preset file not written: " + file);
        return {};
    }
    return file;
}

bool VorbelAU::saveAUPreset(const std::string& name) {
    const std::string file = writePresetFile(name);
    if (file.empty())
        return false;
    Parameter* number = getParameter(ParamPresetNumber);
    // Saved over a file the table lists: that entry is the preset, chosen.
    const std::filesystem::path written = std::filesystem::path(file).lexically_normal();
    for (const auto& [n, path] : userPresetFiles_)
        if (std::filesystem::path(path).lexically_normal() == written) {
            if (number) {
                number->setValue(n);
                updateEditorPresets();
                queueOnWindows(ParamPresetNumber);
                fireParameterUpdate(number, true);
            }
            return true;
        }
    // The new file joins the table at its alphabetical place among the
    // files, before "User".
    presetFolder_ = presetsFolder(0, false) + "/";
    // The new file is first entered behind "User" like any scanned file, and the renumbering below
    // moves it to its place.
    const auto appended = static_cast<std::int32_t>(presetKinds_.size());
    addUserPresetFile(file);
    presetFolder_.clear();
    if (static_cast<std::int32_t>(presetKinds_.size()) != appended + 1)
        return false;
    std::vector<std::string> choices;
    if (number)
        choices.assign(number->getChoices().begin(), number->getChoices().end());
    const std::string stem = userPresetNames_[appended];
    const auto last = static_cast<std::int32_t>(choices.size()) - 1;  // "User"
    // Starts at the position of "User", so a name that sorts after all the files lands just before
    // it.
    std::int32_t place = std::max(last, 0);
    // Only files are compared, without regard to case. With factory presets 0 to 2, "Bass" 3,
    // "Pad" 4 and "User" 5, a new "Lead" has appended 6 and place 4. moved then turns 4 into 5, 5
    // into 6 and 6 into 4, and leaves 0 to 3 alone.
    for (std::int32_t i = firstUserPresetIndex_; i < last; ++i)
        if (strcasecmp(choices[static_cast<std::size_t>(i)].c_str(), stem.c_str()) >= 0) {
            place = i;
            break;
        }
    // Every number from the place up moves up by one; the new file takes it.
    auto moved = [&](std::int32_t n) { return n == appended ? place : (n >= place && n < appended ? n + 1 : n); };
    // Fills a new map and swaps it in, because changing keys one by one would run into entries not
    // yet moved. presetNames_ is not among the maps below: its keys are factory choices, which lie
    // before the files, and kStoredState.
    auto rekey = [&](auto& table) {
        std::remove_reference_t<decltype(table)> out;
        for (auto& [n, value] : table)
            out.emplace(n < 0 ? n : moved(n), std::move(value));
        table.swap(out);
    };
    rekey(presetKinds_);
    rekey(userPresetFiles_);
    rekey(userPresetNames_);
    rekey(userPresetPaths_);
    // These maps hold the preset number as their value, so it can be changed in place without
    // touching the key.
    for (auto* byName : {&userPresetByFileName_, &userPresetByName_})
        for (auto& [name, n] : *byName)
            n = moved(n);
    // Factory entries lie below the place and stay as they are; the entry of the stored state
    // follows "User" up by one.
    for (auto& [kind, n] : factoryPresetToNumber_)
        n = moved(n);
    if (number) {
        choices.insert(choices.begin() + place, stem);
        number->clearChoices();
        number->addChoices(choices);
        number->setMax(static_cast<double>(choices.size() - 1));
        updateEditorPresets();
        number->setValue(place);
        queueOnWindows(ParamPresetNumber);
        fireParameterUpdate(number, true);
    }
    return true;
}

// Gives the editor a list from shown name to preset number. Files appear with their subfolder
// where one is known. If two presets have the same shown name, the one reached first keeps it.
void VorbelAU::updateEditorPresets() {
    if (!gui_ || presetKinds_.empty())
        return;
    std::map<std::string, std::int32_t> list;
    for (const auto& [n, kind] : presetKinds_) {
        std::string name = kind == kUserFile ? (userPresetPaths_.count(n) ? userPresetPaths_[n] : userPresetNames_[n])
                                             : presetNames_[kind == kStoredState ? kStoredState : n];
        if (!name.empty() && name[0] == '/')
            name.erase(0, 1);
        list.emplace(name, n);
    }
    gui_->enablePresets();
    gui_->setPresetList(list);
    gui_->rebuildPresetMenu();
    std::int32_t current = 0;
    if (Parameter* p = getParameter(ParamPresetNumber))
        p->getValue(current);
    // Marking the current entry in the editor must not load the preset again, so selectPreset is
    // held off meanwhile.
    presetChanging_ = true;
    gui_->selectPreset(current);
    presetChanging_ = false;
}

void VorbelAU::presetPropertyChanged(AudioUnitPropertyID id) {
    const bool current = id == kAudioUnitProperty_CurrentPreset;
    // A unit that answers to PresentPreset may announce both properties; the second announcement
    // is dropped here.
    if (current && !usesCurrentPreset_)
        return;
    TraceLog::info(displayName_ + (current ? " kAudioUnitProperty_CurrentPreset has changed"
                                           : " AudioUnitProperty_PresentPreset has changed"));
    AUPreset preset{};
    UInt32 size = sizeof preset;
    if (AudioUnitGetProperty(au_, id, kAudioUnitScope_Global, 0, &preset, &size) != noErr)
        return;
    // The name comes with the query and belongs to the caller. It is held before the return below,
    // so a swallowed notification frees it too.
    std::unique_ptr<PropertyList> name(preset.presetName);
    // This answers a selection the module made itself. It is used up here, with both flags
    // cleared, so the next notification counts as the unit's own change.
    if (presetChanging_ || presetEchoDue_) {
        presetChanging_ = false;
        presetEchoDue_ = false;
        return;
    }
    bool ok = false;
    const std::string text = aupresets::asciiName(name.get(), 512, ok);
    const std::int32_t index = findPresetNumber(preset.presetNumber, ok ? text : std::string());
    Parameter* p = getParameter(ParamPresetNumber);
    if (index == -99) {
        presetFromUnit_ = false;
    } else if (p) {
        std::int32_t now = -1;
        p->getValue(now);
        if (!current && now == index) {
            presetChanging_ = false;
            return;
        }
        // Tells selectPreset, when the new value reaches it, that the unit already has this
        // preset. It must be set before the value changes.
        presetFromUnit_ = true;
        p->setValue(index);
        fireParameterUpdate(p, true);
    }
    if (gui_) {
        if (index != -99) {
            presetChanging_ = true;
            gui_->selectPreset(index);
            presetChanging_ = false;
        }
        // The stored state's number gives no label here, and a label that already reads the same
        // is not set again.
        if (preset.presetNumber != -1 && ok && text != gui_->presetLabel())
            gui_->setPresetLabel(text);
    }
}

// --- commands and OSC ---------------------------------------------------------------------------

bool VorbelAU::executeCommand(const std::string& name, const std::string& argument) {
    // The base class sees the command first, and its answer counts only if no command below
    // matches. Names are compared by their beginning, so text after the command name does no harm.
    const bool handled = Vorbel::executeCommand(name, argument);
    if (name.rfind("AU_SavePreset", 0) == 0) {
        savePresetFile(argument);
        return true;
    }
    if (isSIR2_ && name.rfind("AU_SIR2ImpulseSet", 0) == 0) {
        if (au_) {
            PropertyList path = PropertyList::string(argument);
            // The unit is given the address of a pointer to the string, so the size is that of the
            // pointer. The string stays alive on this frame for both calls.
            PropertyList* pointer = &path;
            AudioUnitSetProperty(au_, 164000, kAudioUnitScope_Global, 0, &pointer, sizeof pointer);
            AudioUnitSetProperty(au_, 164001, kAudioUnitScope_Global, 0, &pointer, sizeof pointer);
        }
        return true;
    }
    return handled;
}

void VorbelAU::getOSCMethods(std::vector<std::string>& out) {
    Vorbel::getOSCMethods(out);
    out.push_back(aupresets::kSaveMethod);
    if (isSIR2_)
        out.push_back(aupresets::kImpulseMethod);
}

// The base class is asked first, so its text is used for a method name it already knows. The
// impulse method is described only where getOSCMethods lists it.
bool VorbelAU::getOSCMethodHelp(const std::string& method, std::string& out) {
    if (Vorbel::getOSCMethodHelp(method, out))
        return true;
    if (method == aupresets::kSaveMethod) {
        out = "Save an aupreset file (preset name only):\n [string]";
        return true;
    }
    if (isSIR2_ && method == aupresets::kImpulseMethod) {
        out = "Set SIR2 impulse file:\n [string]";
        return true;
    }
    return false;
}

void VorbelAU::handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) {
    // Only the part after the last slash names the method, so "/rack/1/aupreset_save" and
    // "aupreset_save" are treated alike.
    const std::size_t slash = address.rfind('/');
    const std::string method = slash == std::string::npos ? address : address.substr(slash + 1);
    const bool save = method == aupresets::kSaveMethod;
    const bool impulse = isSIR2_ && method == aupresets::kImpulseMethod;
    if (!save && !impulse) {
        Vorbel::handleOSCMessage(address, arguments);
        return;
    }
    // Exactly one string is expected; any other arguments end the message without an effect.
    if (arguments.size() != 1 || arguments[0].type != OSCArgument::String)
        return;
    // An impulse argument is a path and is checked here, including its length for the event's text
    // field. A preset name is checked later, in writePresetFile.
    if (impulse && !acceptRemotePath(method, arguments[0].stringValue, InstanceEvent::kHalfTextSize - 1))
        return;
    // Nothing is carried out in this call. The command is posted as an event that carries the
    // module's UID, with the same names executeCommand compares against.
    InstanceEvent event{};
    event.setUID(getUID());
    event.setTexts(save ? "AU_SavePreset" : "AU_SIR2ImpulseSet", arguments[0].stringValue);
    postInstanceEvent(ModuleCommand, &event);
}

// --- property notifications --------------------------------------------------------------------

void VorbelAU::propertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    if (!au_)
        return;
    switch (id) {
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
        presetPropertyChanged(id);
        return;
    case kAudioUnitProperty_ParameterList: {
        TraceLog::info(displayName_ + " kAudioUnitProperty_ParameterList has changed for " + std::to_string(scope) +
                       "," + std::to_string(element));
        if (element == 0xFFFFFFFFu) {
            TraceLog::info("received -1, let's say it's 0?");
            element = 0;
        }
        // The parameters of this scope and element are removed before the new list is read, which
        // sets their links and proxies aside under the numbers they had.
        removeScopeParameters(scope, element);
        // Counting from 0 again gives an unchanged list the same numbers, which is how
        // addAUParameter finds the waiting links. With parameters on other scopes this is not
        // done, since their numbers are still taken and the new ones would be turned away.
        if (!hasParamsOnOtherScopes_)
            nextParamId_ = 0;
        addScopeParameters(scope, element, true);
        // What is left belongs to parameters that did not come back. It must not wait for a later
        // list, where the same number may mean another parameter.
        pendingLinks_.clear();
        pendingProxies_.clear();
        return;
    }
    case kAudioUnitProperty_ParameterInfo: {
        TraceLog::info(displayName_ + " kAudioUnitProperty_ParameterInfo has changed for " + std::to_string(scope) +
                       "," + std::to_string(element));
        // For this notification the element field carries the parameter ID, so the lookup uses
        // element 0. The value strings case below does the same.
        const std::int32_t moduleId = moduleIdOf(scope, 0, element);
        Parameter* p = moduleId >= 0 ? getParameter(moduleId) : nullptr;
        if (!p)
            return;
        AudioUnitParameterInfo info{};
        UInt32 size = sizeof info;
        if (AudioUnitGetProperty(au_, kAudioUnitProperty_ParameterInfo, scope, element, &info, &size) != noErr)
            return;
        std::string name;
        if (info.flags & kAudioUnitParameterFlag_HasCFNameString) {
            bool ok = false;
            name = aupresets::asciiName(info.cfNameString, 1024, ok);
            // A name that can't be used becomes a blank rather than an empty one.
            if (!ok)
                name = " ";
            if (info.flags & kAudioUnitParameterFlag_CFNameRelease)
                delete info.cfNameString;
        } else {
            name.assign(info.name, strnlen(info.name, sizeof info.name));
        }
        delete info.unitName;
        p->setName(name);
        p->setMin(info.minValue);
        p->setMax(info.maxValue);
        return;
    }
    case kAudioUnitProperty_ParameterValueStrings: {
        TraceLog::info(displayName_ + " kAudioUnitProperty_ParameterValueStrings has changed for " +
                       std::to_string(scope) + "," + std::to_string(element));
        const std::int32_t moduleId = moduleIdOf(scope, 0, element);
        Parameter* p = moduleId >= 0 ? getParameter(moduleId) : nullptr;
        PropertyList* strings = nullptr;
        UInt32 size = sizeof strings;
        if (!p || AudioUnitGetProperty(au_, kAudioUnitProperty_ParameterValueStrings, scope, element, &strings,
                                       &size) != noErr ||
            !strings)
            return;
        // Owned from here on. Something other than an array fails the loop's condition at once,
        // and the parameter ends up with an empty list.
        std::unique_ptr<PropertyList> owned(strings);
        std::vector<std::string> choices;
        for (std::size_t i = 0; owned->is(PropertyList::Kind::Array) && i < owned->size(); ++i) {
            if (!owned->item(i).is(PropertyList::Kind::String))
                continue;
            bool ok = false;
            const std::string text = aupresets::asciiName(&owned->item(i), 512, ok);
            // A refused text stays as a blank entry, as in choicesOf, so the later choices keep
            // their positions.
            choices.push_back(ok ? text : " ");
        }
        p->clearChoices();
        p->addChoices(choices);
        choicesChanged(p);
        return;
    }
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime: {
        // Both properties are read through the same helper, and only the field that takes the
        // result differs.
        const double samples = readSamples(id);
        if (id == kAudioUnitProperty_Latency) {
            latencySamples_ = samples;
            TraceLog::info(getName() + " global latency changed to:" + std::to_string(samples) + " samples");
        } else {
            tailSamples_ = samples;
            TraceLog::info(displayName_ + " tail changed to:" + std::to_string(samples) + " samples");
        }
        return;
    }
    default:
        return;
    }
}

} // namespace kestro
