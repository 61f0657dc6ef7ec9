// Temporary stand-ins for the identity, parameter, preset, command and OSC
// operations of Vorbel, so that the module base links and its ports and
// processing can be exercised. They do the least that keeps a module
// usable; the real operations replace this whole file.

#include "engine/module/Preset.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"

#include <map>

namespace kestro {

namespace {
// Keeps a process-wide table from uid text to module, and gives Vorbel its plain state setters and
// mostly empty hooks for saving, windows, presets and OSC. A module enters the table through
// setUID, which swaps its old entry for the new one; the table only points at modules and does not
// own them. init ties the set-up together: it stores the DSP context, builds the ports, then pulls
// the fade setting in through parameterChanged. Later mode changes also arrive through
// parameterChanged and end in setProcessingMode.
std::map<std::string, Vorbel*>& registry() {
    static std::map<std::string, Vorbel*> map;
    return map;
}
std::int64_t uidCounter = 0;
} // namespace

// The counter moves on at every try, so two calls differ even if the first result is never
// registered. Texts held by a module are skipped: with the counter at 0 and UID_1 taken, the call
// returns UID_2 and leaves the counter at 2. The result is not registered here; setUID does that.
std::string makeUID() {
    for (;;) {
        std::string text = "UID_" + std::to_string(++uidCounter);
        auto it = registry().find(text);
        if (it == registry().end() || !it->second)
            return text;
    }
}

// emplace leaves an existing entry alone, so the first module registered under a uid stays the one
// that is found.
void registerVorbelUID(const std::string& uid, Vorbel* module) { registry().emplace(uid, module); }
void unregisterVorbelUID(const std::string& uid) { registry().erase(uid); }
Vorbel* findVorbelByUID(const std::string& uid) {
    auto it = registry().find(uid);
    return it == registry().end() ? nullptr : it->second;
}

// --- identity, geometry, save hooks --------------------------------------------------------
void Vorbel::preSave() {}
void Vorbel::postLoad() { settledMode = requestedMode; }
void Vorbel::internalSave() {}
void Vorbel::internalLoad() {}
void Vorbel::setParentGroup(VorbelGroup* group) { parentGroup = group; }
ContainedGUI* Vorbel::createContainedGUI(wxWindow*) { return nullptr; }
void Vorbel::setName(const std::string& name) { NamedObject::setName(name); }
void Vorbel::applyName(const std::string& name) { NamedObject::setName(name); }
// The old entry has to go before uid is overwritten, because uid is its key. Setting the same text
// again works too: the entry is erased and put back.
void Vorbel::setUID(const std::string& text) {
    unregisterVorbelUID(uid);
    uid = text;
    registerVorbelUID(uid, this);
}
const std::string& Vorbel::getUID() const { return uid; }
// The index must be below the number of geometries, as nothing checks it. The pointer goes into
// the vector, so it may dangle once setGeometry or addGeometry makes the vector grow.
Geometry* Vorbel::getGeometry(std::uint32_t index) { return &geometries[index]; }
void Vorbel::setGeometry(Geometry geometry, std::int32_t index) {
    if (index < 0)
        return;
    // Grows just far enough for the index: with 2 entries and index 4 the size becomes 5, and
    // entries 2 and 3 hold default geometries.
    if (geometries.size() <= static_cast<std::size_t>(index))
        geometries.resize(static_cast<std::size_t>(index) + 1);
    geometries[static_cast<std::size_t>(index)] = geometry;
}
void Vorbel::addGeometry(Geometry geometry) { geometries.push_back(geometry); }
std::vector<Geometry>& Vorbel::getGeometries() { return geometries; }
void Vorbel::setGeometries(const std::vector<Geometry>& list) { geometries = list; }
std::int32_t Vorbel::getGuiState() { return guiState; }
void Vorbel::setWindowGeometry(Geometry geometry) { windowGeometry = geometry; }
Geometry& Vorbel::getWindowGeometry() { return windowGeometry; }
void Vorbel::prepareSave() { preSave(); }
void Vorbel::finishLoad() { postLoad(); }
void Vorbel::acquire() {}
void Vorbel::release() {}
void Vorbel::start() {}
// Side 1 is the outputs: their samples and spectra are zeroed and their event lists emptied, so
// readers do not get the last block again. Input buffers are left as they are.
void Vorbel::stop() { clearChannels(1, PortKind::AllKinds); }
bool Vorbel::isActive() { return active != 0; }
void Vorbel::setActive(bool on) { active = on ? 1 : 0; }

// Asking again for the requested mode changes nothing. A real change records blockMode as the
// settled mode and restarts the fade only if the new mode differs from it. For example, with
// blockMode at ModeProcess, a request for ModeBypass sets fadePosition to 0; going back to
// ModeProcess while blockMode is unchanged does not reset it again. The unnamed flag has no
// effect.
void Vorbel::setProcessingMode(std::int32_t mode, bool) {
    if (mode != requestedMode) {
        settledMode = blockMode;
        if (mode != blockMode && mode >= ModeProcess && mode <= ModeBypass)
            fadePosition = 0;
    }
    requestedMode = mode;
}

bool Vorbel::init(VorbelContext* context, DSPInfo* info) {
    // The context and dspInfo must be set first, since createChannels fails without a DSP context.
    // After a failure initDSP does not run.
    setContext(context);
    dspInfo = info;
    if (!createChannels())
        return false;
    initDSP();
    // Null is fine with ParamAllChanged, because that branch looks the parameter up itself.
    parameterChanged(ParamAllChanged, nullptr);
    return true;
}
void Vorbel::initDSP() {}
void Vorbel::clearCustomColour() { hasCustomColour = 0; }

// --- windows ---------------------------------------------------------------------------------
VorbelGUI* Vorbel::getGUI() { return nullptr; }
void Vorbel::openUI(wxWindow*) {}
void Vorbel::showUI(bool) {}
void Vorbel::closeUI() {}

// --- parameter interface --------------------------------------------------------------------
void Vorbel::setAttribute(const std::string& name, const std::string& value) { attributes[name] = value; }
// Reading an unknown name inserts it with an empty value, after which hasAttribute returns true
// for it. Test with hasAttribute first.
std::string& Vorbel::getAttribute(const std::string& name) { return attributes[name]; }
bool Vorbel::hasAttribute(const std::string& name) { return attributes.count(name) != 0; }
std::vector<std::string> Vorbel::getAttributeNames() {
    std::vector<std::string> names;
    for (const auto& entry : attributes)
        names.push_back(entry.first);
    return names;
}
// The base class is named in each of these forwards because an unqualified call would come
// straight back to the same overload.
bool Vorbel::setParameter(std::int32_t id, const std::string& text) { return ParameterSource::setParameter(id, text); }
bool Vorbel::setParameter(Parameter* p, float v) { return ParameterSource::setParameter(p, v); }
bool Vorbel::setParameter(Parameter* p, std::int32_t v) { return ParameterSource::setParameter(p, v); }
bool Vorbel::setParameter(Parameter* p, const std::string& v) { return ParameterSource::setParameter(p, v); }
bool Vorbel::setParameter(Parameter* p, bool v) { return ParameterSource::setParameter(p, v); }
bool Vorbel::setParameter(Parameter* p, Parameter* other) { return ParameterSource::setParameter(p, other); }
bool Vorbel::setParameter(Parameter* p, double v) { return ParameterSource::setParameter(p, v); }
bool Vorbel::incrementParameter(Parameter* p, std::int32_t steps, double v) {
    return ParameterSource::incrementParameter(p, steps, v);
}
bool Vorbel::decrementParameter(Parameter* p, std::int32_t steps, double v) {
    return ParameterSource::decrementParameter(p, steps, v);
}
void Vorbel::setParameterEditable(Parameter* p, bool editable) { ParameterSource::setParameterEditable(p, editable); }
void Vorbel::choicesChanged(Parameter* p) { ParameterSource::choicesChanged(p); }
void Vorbel::randomize() {}
void Vorbel::mutate() {}

void Vorbel::parameterChanged(std::int32_t id, Parameter* parameter) {
    if (id == ParamAllChanged) {
        if (Parameter* fades = getParameter(ParamUseFades)) {
            // Stays true, meaning fades on, if getValue does not write to it.
            bool on = true;
            fades->getValue(on);
            useFades = on ? 1 : 0;
        }
        return;
    }
    if (!parameter)
        return;
    if (id == ParamUseFades) {
        bool on = true;
        parameter->getValue(on);
        useFades = on ? 1 : 0;
    } else if (id == ParamMode) {
        std::int32_t mode = 0;
        parameter->getValue(mode);
        setProcessingMode(mode, false);
    }
}
void Vorbel::getExportedParameters(ParameterList& out) { ParameterSource::getExportedParameters(out); }
void Vorbel::getParametersFlagB(ParameterList& out) { ParameterSource::getParametersFlagB(out); }

// --- presets ------------------------------------------------------------------------------------
void Vorbel::updateCurrentPreset() {}
void Vorbel::recallPreset(std::uint32_t) {}
void Vorbel::getPresetNames(std::vector<std::string>&) {}
void Vorbel::saveState() {}
void Vorbel::loadState() {}
std::int32_t Vorbel::addPreset(bool, bool) { return static_cast<std::int32_t>(presets.size()); }
void Vorbel::resetPreset(std::uint32_t) {}
void Vorbel::copyPreset(std::uint32_t, std::uint32_t) {}
void Vorbel::removePreset(std::uint32_t) {}
void Vorbel::renamePreset(std::uint32_t, const std::string&) {}
void Vorbel::reorderPresets(const std::vector<std::int64_t>&, const std::map<std::int64_t, bool>&) {}
std::vector<Preset*>& Vorbel::getPresets() { return presets; }
void Vorbel::setPresetParameterRange(std::uint32_t, std::int32_t, Parameter*, const std::string&, bool, double, double,
                                     double) {}
void Vorbel::setParameterRangeInAllPresets(std::int32_t, bool, double, double, double) {}
void Vorbel::setPresetAttribute(std::uint32_t, const std::string&, const std::string&) {}
// The module owns its presets, so each pointer in the list must come from new and appear once.
// getPresets hands out this same list, and pointers taken from it are dead after this call. The
// index goes to -1 so that it names no deleted entry.
void Vorbel::clearPresets() {
    for (Preset* preset : presets)
        delete preset;
    presets.clear();
    currentPreset = -1;
}

// --- commands and OSC ----------------------------------------------------------------------------
bool Vorbel::executeCommand(const std::string&, const std::string&) { return false; }
void Vorbel::getOSCMethods(std::vector<std::string>&) {}
bool Vorbel::getOSCMethodHelp(const std::string&, std::string&) { return false; }
void Vorbel::handleOSCMessage(const std::string&, const std::vector<OSCArgument>&) {}
bool Vorbel::queryFlag() { return false; }
void Vorbel::configChanged(const std::string&, const std::string&) {}
void Vorbel::updateOSCParameters() {}

} // namespace kestro
