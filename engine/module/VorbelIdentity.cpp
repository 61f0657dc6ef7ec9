// Vorbel: UID and registry, names, geometry, windows, the save and load
// sequences, attachment to an instance, lifecycle hooks, processing mode.

#include "engine/module/Vorbel.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/module/ModuleWindows.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <ctime>
#include <locale>
#include <map>
#include <sstream>

namespace kestro {

namespace {

const char* const kCustomBodyColour = "CustomBodyColour";

// Process-wide and unguarded: modules are created, renamed and destroyed on
// one thread at a time.
std::int64_t uidCounter = 0;

// Built on the first call, so it is ready even for a module created during static initialisation.
// The map does not own the modules.
std::map<std::string, Vorbel*>& registry() {
    static std::map<std::string, Vorbel*> map;
    return map;
}

// A function pointer does not convert to one with another return type, so this wrapper turns the
// Vorbel pointer into a ParameterSource pointer.
ParameterSource* findSourceByUID(const std::string& uid) { return findVorbelByUID(uid); }

// Seconds since 1 January 1970 local midnight. Measured from 5 January, as
// the 1st can lie before the epoch east of UTC, where mktime may fail.
std::int64_t clockStart() {
    std::tm base{};
    base.tm_year = 70;
    base.tm_mon = 0;
    base.tm_mday = 5;
    base.tm_isdst = -1;
    const std::time_t start = std::mktime(&base);
    const std::time_t now = std::time(nullptr);
    if (start == static_cast<std::time_t>(-1) || now == static_cast<std::time_t>(-1))
        return -1;
    // 345600 is four days of 86400 seconds, which moves the origin from the 5th back to the 1st.
    return static_cast<std::int64_t>(std::difftime(now, start)) + 345600;
}

} // namespace

// --- UID registry --------------------------------------------------------------------------

std::string makeUID() {
    // Zero means not started: the clock is read on the first call and again after resetUIDCounter.
    if (uidCounter == 0)
        uidCounter = clockStart();
    for (;;) {
        // The counter moves on even when the name is taken: at 500, with UID_500 and UID_501
        // registered to modules, the result is UID_502. The name is not registered here.
        std::string text = "UID_" + std::to_string(uidCounter++);
        const auto it = registry().find(text);
        if (it == registry().end() || !it->second)
            return text;
    }
}

void registerVorbelUID(const std::string& uid, Vorbel* module) {
    // The static initialiser runs once, at the first registration, and gives the pool its way to
    // look up modules by UID.
    static const bool finderInstalled = (ParameterPool::setSourceFinder(&findSourceByUID), true);
    (void)finderInstalled;
    // emplace leaves an existing entry alone, so with a duplicate UID the module registered first
    // stays the one found.
    registry().emplace(uid, module);
}

void unregisterVorbelUID(const std::string& uid, const Vorbel* module) {
    const auto it = registry().find(uid);
    // The pointer is compared because a module whose UID was already taken has no entry of its own
    // and must not remove the other module's.
    if (it != registry().end() && it->second == module)
        registry().erase(it);
}

Vorbel* findVorbelByUID(const std::string& uid) {
    const auto it = registry().find(uid);
    return it == registry().end() ? nullptr : it->second;
}

void getRegisteredVorbels(std::vector<Vorbel*>& out) {
    // Appends without clearing the list. The order is that of the UID texts, so UID_10 comes
    // before UID_9.
    for (const auto& entry : registry())
        out.push_back(entry.second);
}

void resetUIDCounter() { uidCounter = 0; }

void Vorbel::setUID(const std::string& text) {
    // Must come before the assignment, since the old text is the key of the entry to remove.
    unregisterVorbelUID(uid, this);
    uid = text;
    registerVorbelUID(uid, this);
}

const std::string& Vorbel::getUID() const { return uid; }

// --- names -----------------------------------------------------------------------------------

void Vorbel::setName(const std::string& name) {
    if (!getContext()) {
        TraceLog::errorf("Vorbel::setName %s: no instance, rename to \"%s\" dropped", uid.c_str(), name.c_str());
        return;
    }
    // The name does not change here: the event carries the UID and the new text, and applyName is
    // what sets it.
    InstanceEvent event{};
    event.setUID(uid);
    event.setText(name);
    postInstanceEvent(Rename, &event);
}

void Vorbel::applyName(const std::string& name) {
    NamedObject::setName(name);
    if (window)
        ModuleWindows::get().setTitle(window, name);
}

void Vorbel::setParentGroup(VorbelGroup* group) { parentGroup = group; }

// --- geometry --------------------------------------------------------------------------------

Geometry* Vorbel::getGeometry(std::uint32_t index) {
    if (index >= geometries.size()) {
        TraceLog::errorf("Vorbel::getGeometry %s: no box %u", uid.c_str(), index);
        return nullptr;
    }
    // Points into the vector, so a later call that grows or replaces the list can leave it
    // dangling.
    return &geometries[index];
}

void Vorbel::setGeometry(Geometry geometry, std::int32_t index) {
    if (index < 0) {
        TraceLog::errorf("Vorbel::setGeometry %s: no box %d", uid.c_str(), index);
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    // Setting box 3 in a list of one grows it to four, with boxes 1 and 2 value-initialised.
    if (geometries.size() <= at)
        geometries.resize(at + 1);
    geometries[at] = geometry;
}

void Vorbel::addGeometry(Geometry geometry) { geometries.push_back(geometry); }
std::vector<Geometry>& Vorbel::getGeometries() { return geometries; }

void Vorbel::setGeometries(const std::vector<Geometry>& list) {
    if (&list != &geometries)
        geometries = list;
}

std::int32_t Vorbel::getGuiState() { return guiState; }
void Vorbel::setWindowGeometry(Geometry geometry) { windowGeometry = geometry; }
Geometry& Vorbel::getWindowGeometry() { return windowGeometry; }

// --- window ------------------------------------------------------------------------------------

ContainedGUI* Vorbel::createContainedGUI(wxWindow* parent) {
    return ModuleWindows::get().createGenericPanel(*this, parent);
}

VorbelGUI* Vorbel::getGUI() { return window ? ModuleWindows::get().getGUI(window) : nullptr; }

void Vorbel::openUI(wxWindow* parent) {
    ModuleWindows& windows = ModuleWindows::get();
    // The listener is added only when the container is created, so a repeated call just shows the
    // window and closeUI has one listener to remove.
    if (guiState == 0 && !window) {
        window = windows.createContainer(*this, windowGeometry, parent);
        VorbelContext* context = getContext();
        if (window && context)
            context->addGuiIdleListener(windows.idleListener(window));
    }
    if (window)
        windows.show(window, true);
}

void Vorbel::showUI(bool show) {
    if (window)
        ModuleWindows::get().show(window, show);
}

void Vorbel::closeUI() {
    // The parameter is reset even when no window exists.
    if (Parameter* openUI = getParameter(ParamOpenUI)) {
        setParameter(openUI, false);
        fireParameterUpdate(openUI, false);
    }
    if (!window)
        return;
    // Forgotten first: updates queued while it closes must not reach it.
    GUIContainer* closing = window;
    window = nullptr;
    // The idle listener is looked up through the container, so it is removed before the container
    // is destroyed.
    ModuleWindows& windows = ModuleWindows::get();
    if (VorbelContext* context = getContext())
        context->removeGuiIdleListener(windows.idleListener(closing));
    windows.destroy(closing);
}

// --- save and load ---------------------------------------------------------------------------

void Vorbel::preSave() {}
// Counts the loaded mode as already reached, so applyMode starts no fade after a load.
void Vorbel::postLoad() { settledMode = requestedMode; }
void Vorbel::internalSave() {}
void Vorbel::internalLoad() {}

void Vorbel::prepareSave() {
    if (hasCustomColour) {
        // The stream's default form: six significant digits, no trailing zeros.
        std::ostringstream text;
        // The classic locale keeps the decimal point a point whatever the global locale is. A
        // colour of 0.25, 1, 0, 1 becomes "0.25;1;0;1".
        text.imbue(std::locale::classic());
        text << customColour[0] << ';' << customColour[1] << ';' << customColour[2] << ';' << customColour[3];
        setAttribute(kCustomBodyColour, text.str());
    }
    preSave();
    saveState();
}

void Vorbel::finishLoad() {
    const auto it = attributes.find(kCustomBodyColour);
    if (it != attributes.end()) {
        std::vector<std::string> parts;
        splitString(it->second, ";", parts);
        if (parts.size() == 4) {
            for (std::size_t i = 0; i < 4; ++i) {
                double value = 0.0;
                KStringToDouble(parts[i].c_str(), value);
                customColour[i] = static_cast<float>(value);
            }
            hasCustomColour = 1;
        } else {
            TraceLog::errorf("Vorbel %s: body colour \"%s\" dropped", uid.c_str(), it->second.c_str());
        }
        // Erased whether or not it was usable. The colour now lives in customColour, and
        // prepareSave writes the attribute anew.
        attributes.erase(kCustomBodyColour);
    }
    postLoad();
    loadState();
}

void Vorbel::setCustomColour(const float rgba[4]) {
    for (std::size_t i = 0; i < 4; ++i)
        customColour[i] = rgba[i];
    hasCustomColour = 1;
}

void Vorbel::clearCustomColour() {
    hasCustomColour = 0;
    // prepareSave leaves its text in the attributes and does not touch it when no colour is set,
    // so without this the old colour would be saved again and return on load.
    attributes.erase(kCustomBodyColour);
}

// --- attachment and lifecycle ------------------------------------------------------------------

bool Vorbel::init(VorbelContext* context, DSPInfo* info) {
    // The context and DSP info are set before the channels are created, and they stay set when
    // that fails.
    setContext(context);
    dspInfo = info;
    if (!createChannels())
        return false;
    initDSP();
    // Reads ParamUseFades into useFades, which applyMode consults for each mode change.
    parameterChanged(ParamAllChanged, nullptr);
    return true;
}

void Vorbel::initDSP() {}
void Vorbel::acquire() {}
void Vorbel::release() {}
void Vorbel::start() {}
void Vorbel::stop() { clearChannels(1, PortKind::AllKinds); }
bool Vorbel::isActive() { return active != 0; }
void Vorbel::setActive(bool on) {
    // Runs only on the step from inactive to active, so it must precede the assignment to the
    // flag.
    if (on && !active)
        keepEndsMissedWhileInactive();
    active = on ? 1 : 0;
}

void Vorbel::setProcessingMode(std::int32_t mode, bool notify) {
    const bool changed = mode != requestedMode;
    if (changed) {
        // A fade starts from the mode the last block ran in. If a block ran in ModeProcess and the
        // mode goes to mute and back before the next one, settledMode equals requestedMode again
        // and nothing fades.
        settledMode = blockMode;
        if (mode != blockMode && mode >= ModeProcess && mode <= ModeBypass)
            fadePosition = 0;
    }
    // Stored before the parameter is set: should that lead back here through parameterChanged, the
    // nested call sees no change and neither restarts the fade nor posts a redraw.
    requestedMode = mode;
    if (Parameter* modeParameter = getParameter(ParamMode)) {
        setParameter(modeParameter, mode);
        if (notify)
            fireParameterUpdate(modeParameter, true);
    }
    if (changed)
        postInstanceEvent(RedrawRequest);
}

} // namespace kestro
