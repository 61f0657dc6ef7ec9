// Vorbel: text commands and the module's OSC methods.
//
// OSC messages arrive on the OSC receive thread. Apart from the user range
// of a parameter and a rename (which only posts), everything they ask for
// is posted to the instance as a module command and carried out by
// executeCommand on the GUI thread, where windows and presets may change.

#include "engine/module/Preset.h"
#include "engine/module/Vorbel.h"

#include "engine/files/RemotePathCheck.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/module/ModuleWindows.h"
#include "engine/module/PresetFiles.h"
#include "engine/module/PresetLimit.h"
#include "engine/osc/OSCSender.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"

#include <string_view>

namespace kestro {

namespace {

// A command with this prefix goes to the open window with the prefix removed, so "UI_x" arrives
// there as "x".
constexpr std::string_view kUIPrefix = "UI_";
// Must match the start of the command literals posted by handleOSCMessage, because executeCommand
// drops any name that carries neither prefix.
constexpr std::string_view kCommandPrefix = "VOR_";

struct MethodHelp {
    const char* method;
    const char* help;
};

// Searched from the top by getOSCMethodHelp. An internal command such as syncable_state_change has
// no entry, so asking for its help gives false.
constexpr MethodHelp kMethodHelp[] = {
    {"presets_save", "Save current presets to file:\n[string]"},
    {"presets_load", "Load a presets file:\n[string]"},
    {"preset_add", "Add a new static preset (preset name(optional)):\n[string]"},
    {"preset_slot_add", "Add a new dynamic preset (preset name(optional)):\n[string]"},
    {"parameter_min_set", "Set the minimum value for a parameter (when applicable)\n paramID: [int] newMinValue: [float]"},
    {"parameter_max_set", "Set the maximum value for a parameter (when applicable)\n paramID: [int] newMaxValue: [float]"},
    {"name_set", "Rename this vorbel\n: [string]"},
    {"monitor", "Bring the monitoring window for this vorbel."},
    {"parameters_osc_update", "Will send OSC messages for all parameters to all the OSC Servers for this vorbel."},
};

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

bool isString(const OSCArgument& argument) { return argument.type == OSCArgument::String; }

// The user-range methods take an int32 id and an int32 or float value.
bool readRangeArguments(const std::vector<OSCArgument>& arguments, std::int32_t& id, double& value) {
    // The argument count must be exactly two. On failure id may already have been written, so
    // callers must not use the outputs after a false result.
    if (arguments.size() != 2 || arguments[0].type != OSCArgument::Int32)
        return false;
    id = arguments[0].intValue;
    switch (arguments[1].type) {
    case OSCArgument::Int32:
        value = arguments[1].intValue;
        return true;
    case OSCArgument::Float:
        value = arguments[1].floatValue;
        return true;
    default:
        return false;
    }
}

} // namespace

// Only a UI_ command can return true, passing on the window's own answer. A VOR_ command returns
// false even when it was carried out, so the result does not tell whether it succeeded.
bool Vorbel::executeCommand(const std::string& name, const std::string& argument) {
    ModuleWindows& windows = ModuleWindows::get();
    if (startsWith(name, kUIPrefix))
        return window && windows.executeCommand(window, name.substr(kUIPrefix.size()), argument);
    if (!startsWith(name, kCommandPrefix))
        return false;
    const std::string method = name.substr(kCommandPrefix.size());

    if (method == "presets_save") {
        // The state is stored before the file is written, so the order of these two calls matters.
        saveState();
        PresetFiles::get().savePresetsToFile(*this, argument);
    } else if (method == "presets_load") {
        PresetFiles& files = PresetFiles::get();
        // Tested before clearPresets, so a file that does not belong to this module leaves the
        // existing presets in place.
        if (!files.presetsBelongsToVorbel(*this, argument))
            return false;
        clearPresets();
        files.loadPresetsFromFile(*this, argument);
        loadState();
        Parameter* number = getParameter(ParamPresetNumber);
        // Preset numbers count from zero, so this selects the first loaded preset. The previous
        // number may lie beyond the end of the new list.
        setParameter(number, static_cast<std::int32_t>(0));
        fireParameterUpdate(number, true);
        if (window)
            windows.rebuildPresetList(window);
        choicesChanged(number);
    } else if (method == "preset_add" || method == "preset_slot_add") {
        // Asked before anything changes, so a refusal leaves the list, the selection and the
        // window as they were.
        if (refusePresetAdd(*this))
            return false;
        // addPreset gives back the new number of presets, and the added one is the last. With
        // three presets present it returns 4, so added is 3. The first argument is true for
        // preset_add and false for preset_slot_add.
        const std::int32_t count = addPreset(method == "preset_add", true);
        const auto added = static_cast<std::uint32_t>(count - 1);
        if (!argument.empty())
            renamePreset(added, argument);
        // The new preset starts as a copy of the current one, taken before the preset number moves
        // on to it. A value of -1 means there is no current preset; without the test the cast
        // would turn it into index 4294967295.
        if (currentPreset != -1)
            copyPreset(static_cast<std::uint32_t>(currentPreset), added);
        // Reads the name after the optional rename, so the window's list receives the final one.
        if (window)
            windows.executeCommand(window, "CONTAINER_Preset_Add", presets[added]->name);
        Parameter* number = getParameter(ParamPresetNumber);
        setParameter(number, count - 1);
        fireParameterUpdate(number, true);
    } else if (method == "monitor") {
        // Needs at least one sample input or output; MIDI channels alone do not open a monitor. A
        // module already being monitored is left alone.
        if ((sampleInCount > 0 || sampleOutCount > 0) && !monitoring)
            windows.openMonitor(*this, sampleInCount, sampleOutCount, midiInCount, midiOutCount);
    } else if (method == "syncable_state_change") {
        // The module started following a sync source after it was placed:
        // its group must relay one from now on.
        if (hasCapabilities(CapSyncFollower) && parentGroup)
            parentGroup->addSyncFollowerChild();
    } else if (method == "parameters_osc_update") {
        updateOSCParameters();
    } else if (name == kRandomCommand) {
        // This branch compares the whole name, prefix included, unlike the others, so
        // kRandomCommand must itself begin with VOR_ to be reached.
        takeRandomPresses();
    }
    return false;
}

void Vorbel::getOSCMethods(std::vector<std::string>& names) {
    // Appends to names without clearing it, so entries the caller already holds are kept.
    names.insert(names.end(), {"monitor", "name_set", "parameter_min_set", "parameter_max_set", "parameters_osc_update"});
    if (hasCapabilities(CapPresets))
        names.insert(names.end(), {"presets_save", "presets_load", "preset_add", "preset_slot_add"});
}

// Leaves help untouched when the method is unknown.
bool Vorbel::getOSCMethodHelp(const std::string& method, std::string& help) {
    for (const MethodHelp& entry : kMethodHelp) {
        if (method == entry.method) {
            help = entry.help;
            return true;
        }
    }
    return false;
}

void Vorbel::handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) {
    std::vector<std::string> parts;
    splitString(address, "/", parts);
    if (parts.empty() || parts.back().empty())
        return;
    // Only the last part of the address selects the method: "/a/b/monitor" gives "monitor". This
    // refers into parts, which must stay unchanged while it is used.
    const std::string& method = parts.back();

    const auto post = [this](const char* command, const std::string& argument) {
        InstanceEvent event{};
        event.setUID(uid);
        event.setTexts(command, argument);
        postInstanceEvent(ModuleCommand, &event);
    };
    const bool firstIsString = !arguments.empty() && isString(arguments[0]);

    if (method == "presets_save" || method == "presets_load") {
        // A path from the network is used only inside the product's folders,
        // and written only inside the user's; what is checked is what the
        // event's text carries of it.
        const bool saving = method == "presets_save";
        constexpr std::size_t room = InstanceEvent::kHalfTextSize - 1;
        if (firstIsString && (saving ? acceptRemoteWritePath(method, arguments[0].stringValue, room)
                                     : acceptRemotePath(method, arguments[0].stringValue, room)))
            post(saving ? "VOR_presets_save" : "VOR_presets_load", arguments[0].stringValue);
    } else if (method == "preset_add" || method == "preset_slot_add") {
        // More than one argument drops the message. A single argument that is not a string still
        // adds a preset, with an empty name that makes executeCommand skip the rename.
        if (arguments.size() > 1)
            return;
        const std::string name = firstIsString ? arguments[0].stringValue : std::string();
        post(method == "preset_add" ? "VOR_preset_add" : "VOR_preset_slot_add", name);
    } else if (method == "parameter_min_set" || method == "parameter_max_set") {
        std::int32_t id = 0;
        double value = 0.0;
        if (!readRangeArguments(arguments, id, value))
            return;
        Parameter* p = getParameter(id);
        if (!p)
            return;
        // Applied directly on the calling thread. A refused value ends here, so neither the
        // parameter update nor the window refresh is sent for it.
        const bool accepted = method == "parameter_min_set" ? p->setUserMin(value) : p->setUserMax(value);
        if (!accepted)
            return;
        fireParameterUpdate(p, true);
        // The pointer is loaded once, so the value tested is the value passed on even if window
        // changes meanwhile. The refresh is queued because this is not the GUI thread.
        if (GUIContainer* shown = window.load())
            ModuleWindows::get().queueParameterUpdate(shown, id);
    } else if (method == "name_set") {
        if (firstIsString)
            setName(arguments[0].stringValue);
    } else if (method == "monitor") {
        post("VOR_monitor", std::string());
    } else if (method == "parameters_osc_update") {
        post("VOR_parameters_osc_update", std::string());
    }
}

bool Vorbel::queryFlag() { return false; }

void Vorbel::configChanged(const std::string& key, const std::string& value) {}

// Sends every parameter that getParameters lists, whether or not its value has changed.
void Vorbel::updateOSCParameters() {
    ParameterList all;
    getParameters(all);
    OSCSender& osc = OSCSender::get();
    for (Parameter* p : all)
        osc.sendParameter(p);
}

} // namespace kestro
