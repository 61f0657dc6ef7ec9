// The Vorbel element: one module with its boxes, port counts, window,
// presets, parameters and custom data; reading re-binds saved devices by
// name and falls back to placeholders for types nothing can create.

#include "persistence/XMLSerializer.h"

#include "engine/config/Config.h"
#include "engine/device/DeviceManager.h"
#include "engine/factory/Factory.h"
#include "engine/factory/InstantiationException.h"
#include "engine/factory/MIDIDeviceFactory.h"
#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/UnknownVorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"
#include "engine/util/StringUtils.h"
#include "persistence/LateParameters.h"
#include "persistence/LayoutText.h"
#include "persistence/LayoutUI.h"
#include "persistence/ReWireDevicePorts.h"
#include "persistence/UnloadedPlugin.h"
#include "platform/log/TraceLog.h"

#include <tinyxml.h>

#include <cstring>
#include <optional>
#include <string>

namespace kestro {

using namespace layout_text;
namespace prop = ParameterProperty;

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The four numbers go through general() as bare text without escaping. The same element serves for
// a module's boxes and, nested in Gui, for its window.
void writeGeometry(std::ostream& out, const Geometry& g, int depth) {
    tabs(out, depth);
    out << "<Geometry x=\"" << general(g.x) << "\" y=\"" << general(g.y) << "\" w=\"" << general(g.w) << "\" h=\""
        << general(g.h) << "\"/>\n";
}

// A placeholder answers with its own counts, which buildVorbel gave it from the layout, so an
// unknown type is saved with the port numbers it was read with. For other modules the channels are
// tallied by kind, once for each direction.
UnknownVorbel::PortCounts countPorts(Vorbel* module) {
    if (auto* placeholder = dynamic_cast<UnknownVorbel*>(module))
        return placeholder->getPortCounts();
    UnknownVorbel::PortCounts c;
    for (const ChannelInfo& port : module->getChannels(DirectionInput)) {
        switch (port.kind) {
        case PortKind::Sample: ++c.sampleIn; break;
        case PortKind::MIDI: ++c.midiIn; break;
        case PortKind::Frequency: ++c.frequencyIn; break;
        case PortKind::Magnitude: ++c.magnitudeIn; break;
        case PortKind::Discrete: ++c.discreteIn; break;
        // ChannelConfig has attributes for five kinds only; a port of another kind is left out of
        // the counts.
        default: break;
        }
    }
    for (const ChannelInfo& port : module->getChannels(DirectionOutput)) {
        switch (port.kind) {
        case PortKind::Sample: ++c.sampleOut; break;
        case PortKind::MIDI: ++c.midiOut; break;
        case PortKind::Frequency: ++c.frequencyOut; break;
        case PortKind::Magnitude: ++c.magnitudeOut; break;
        case PortKind::Discrete: ++c.discreteOut; break;
        default: break;
        }
    }
    return c;
}

// buildVorbel reads these attributes back by the same names: all ten for a placeholder or an
// unloaded plug-in, numMidiIn and numSampleOut for a module with ReWireDevicePorts, numMidiOut for
// a MidiVirtual_ type. A name changed here must change there too.
void writeChannelConfig(std::ostream& out, Vorbel* module, int depth) {
    const UnknownVorbel::PortCounts c = countPorts(module);
    tabs(out, depth);
    out << "<ChannelConfig numSampleIn=\"" << c.sampleIn << "\" numSampleOut=\"" << c.sampleOut << "\" numMidiIn=\""
        << c.midiIn << "\" numMidiOut=\"" << c.midiOut << "\" numFreqIn=\"" << c.frequencyIn << "\" numFreqOut=\""
        << c.frequencyOut << "\" numMagIn=\"" << c.magnitudeIn << "\" numMagOut=\"" << c.magnitudeOut
        << "\" numDiscIn=\"" << c.discreteIn << "\" numDiscOut=\"" << c.discreteOut << "\"/>\n";
}

// Accepts null, because setParams asks about the result of getParameter before it knows whether
// the id exists. Both the text type and the IsFilename property are required.
bool isFilenameText(const Parameter* p) { return p && p->getType() == TypeString && p->hasProperty(prop::IsFilename); }

// A placeholder's parameters are texts, which take no user range: the
// range as read is kept beside them so that the module finds it again.
std::string keptRangeKey(const char* bound, std::int32_t id) {
    // The bound "userMin" of id 7 gives "Parameter.userMin.7". setParams stores under this key and
    // writeUserBound looks it up, so both must build it here.
    return std::string("Parameter.") + bound + "." + std::to_string(id);
}

// Text kept from the layout wins over the number: first a placeholder's private text, then an
// unloaded plug-in's range text, and only then the given value through boundText. A stored "0.10"
// therefore returns as "0.10", whatever the text parameter reports as its bound. Kept text comes
// from the document unchecked, hence the escaping.
void writeUserBound(std::ostream& out, Vorbel* module, const Parameter* p, const char* bound, double value) {
    std::string kept;
    auto* unloaded = dynamic_cast<UnloadedPlugin*>(module);
    if (auto* placeholder = dynamic_cast<UnknownVorbel*>(module);
        placeholder && placeholder->getPrivateText(keptRangeKey(bound, p->getId()), kept))
        SerializerBase::writeEscaped(out, kept);
    else if (unloaded && unloaded->keptRangeText(p->getId(), bound, kept))
        SerializerBase::writeEscaped(out, kept);
    else
        out << boundText(value);
}

// A hosted plug-in that did not load has none of its own parameters: each
// one the layout stored becomes a text holding the value as read, its user
// range kept as read beside it, so that the next save writes them back.
// The first element of an id stands, as for a plug-in that loads.
void keepUnloadedParameters(UnloadedPlugin& unloaded, Vorbel& module, const TiXmlElement* element) {
    for (const TiXmlElement* child = element->FirstChildElement("Parameter"); child;
         child = child->NextSiblingElement("Parameter")) {
        const std::int32_t id = leadingInt(attribute(child, "id"));
        // The module's own parameters (negative ids) were set as read.
        if (id < 0 || module.getParameter(id))
            continue;
        // Null means that no parameter was made for this id; its range, lock and factor then have
        // nothing to attach to and are skipped as well.
        Parameter* p = unloaded.keepStoredParameter(id, firstText(child));
        if (!p)
            continue;
        // A bound the element lacks is not kept, and writeUserBound then falls back to the
        // parameter's own number.
        for (const char* bound : {"userMin", "userMax"})
            if (const char* stored = attribute(child, bound))
                unloaded.keepRangeText(id, bound, stored);
        if (const char* locked = attribute(child, "lockedForRandom"))
            p->setLockedForRandom(std::string(locked) == "true");
        // The factor is set only when its text parses; an absent or unreadable one leaves the new
        // parameter's own factor in place.
        double factor = 0.0;
        if (const char* text = attribute(child, "mutationFactor"); text && KStringToDouble(text, factor))
            p->setMutationFactor(factor);
    }
}

// The device name of a saved device module: its "DeviceName" custom data,
// else its display name as written.
std::string savedDeviceName(const TiXmlElement* element, const std::string& writtenName) {
    for (const TiXmlElement* c = element->FirstChildElement("CustomData"); c; c = c->NextSiblingElement("CustomData"))
        if (attributeText(c, "name") == "DeviceName") {
            // The first DeviceName entry decides, even when it is empty: the written name is then
            // used and later entries are not looked at.
            const std::string text = firstText(c);
            return text.empty() ? writtenName : text;
        }
    return writtenName;
}

// A placeholder, or a hosted plug-in that did not load, has no window, yet
// the layout's window element is the module's: it is kept as read and
// written back.
constexpr char kKeptGui[] = "Gui";

// Absent attributes get defaults: normal state, hidden, not generic. An attribute that is present
// but empty stays empty, since only a null pointer selects the default.
UnloadedPlugin::KeptWindow readKeptWindow(const TiXmlElement* element) {
    const auto text = [element](const char* name, const char* otherwise) {
        const char* stored = attribute(element, name);
        return std::string(stored ? stored : otherwise);
    };
    return {text("state", "normal"), text("hidden", "true"), text("generic", "false")};
}

// Stores the window as private texts: "Gui" holds "1" as a marker, and "Gui.state", "Gui.hidden"
// and "Gui.generic" hold the attributes. The geometry is not among them: buildGUIForVorbel sets it
// on the module, and saveVorbel takes it from there.
void keepGui(UnknownVorbel& placeholder, const TiXmlElement* element) {
    const UnloadedPlugin::KeptWindow window = readKeptWindow(element);
    placeholder.setPrivateText(kKeptGui, "1");
    placeholder.setPrivateText(std::string(kKeptGui) + ".state", window.state);
    placeholder.setPrivateText(std::string(kKeptGui) + ".hidden", window.hidden);
    placeholder.setPrivateText(std::string(kKeptGui) + ".generic", window.generic);
}

std::string keptGuiText(const UnknownVorbel& placeholder, const char* name) {
    std::string text;
    placeholder.getPrivateText(std::string(kKeptGui) + "." + name, text);
    return text;
}

// Only the marker tells whether the layout had a window element. Without it the result is empty
// and saveVorbel writes no Gui, so a placeholder does not gain a window element it never had.
std::optional<UnloadedPlugin::KeptWindow> keptWindowOf(const UnknownVorbel& placeholder) {
    std::string marker;
    if (!placeholder.getPrivateText(kKeptGui, marker))
        return std::nullopt;
    return UnloadedPlugin::KeptWindow{keptGuiText(placeholder, "state"), keptGuiText(placeholder, "hidden"),
                                      keptGuiText(placeholder, "generic")};
}

// State and generic are written as kept. The hidden flag is too, but only while window visibility
// is being kept; otherwise it becomes "true", the same rule saveGui applies to a real window.
void writeKeptGui(std::ostream& out, const UnloadedPlugin::KeptWindow& window, const Geometry& geometry,
                  bool keepVisibility, int depth) {
    tabs(out, depth);
    out << "<Gui state=\"";
    SerializerBase::writeEscaped(out, window.state);
    out << "\" hidden=\"";
    SerializerBase::writeEscaped(out, keepVisibility ? window.hidden : std::string("true"));
    out << "\" generic=\"";
    SerializerBase::writeEscaped(out, window.generic);
    out << "\">\n";
    writeGeometry(out, geometry, depth + 1);
    tabs(out, depth);
    out << "</Gui>\n";
}

// A number attribute of Geometry: 0 when absent or unreadable.
float geometryValue(const TiXmlElement* e, const char* name, const char* error) {
    const char* text = attribute(e, name);
    if (!text)
        return 0.0f;
    double value = 0.0;
    // An absent attribute gives 0 silently, while text that does not parse is logged with the
    // caller's message, which names the coordinate.
    if (!KStringToDouble(text, value)) {
        TraceLog::error(error);
        return 0.0f;
    }
    return static_cast<float>(value);
}

// The file name a locate dialog proposes for a stored path.
std::string locateName(const std::string& path) {
    std::string name;
    // One forward slash is enough to take this branch, even if the path holds backslashes too.
    if (path.find('/') != std::string::npos) {
        getFileName(path, name, false);
        return name;
    }
    // A path with backslashes only is cut by hand after the last one: "C:\kits\kick.wav" proposes
    // "kick.wav". A bare "kick.wav" has no separator and proposes an empty name.
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

} // namespace

// Writes the window of a module that is really there. The module's stored geometry is the starting
// value, and moduleWindow receives it together with the shown flag so that an existing window can
// supply its current state.
void XMLSerializer::saveGui(std::ostream& out, Vorbel* module, int depth) {
    bool shown = false;
    Geometry window = module->getWindowGeometry();
    const bool hasWindow = LayoutUI::get().moduleWindow(*module, shown, window);
    // The window is saved as visible only if visibility is kept, a window exists and it is shown;
    // a single failing condition writes hidden="true", and buildGUIForVorbel will then not queue
    // it for reopening.
    const bool hidden = !keepWindowVisibility || !hasWindow || !shown;
    tabs(out, depth);
    out << "<Gui state=\"normal\" hidden=\"" << (hidden ? "true" : "false") << "\" generic=\""
        << (module->getGuiState() == 0 ? "true" : "false") << "\">\n";
    writeGeometry(out, window, depth + 1);
    tabs(out, depth);
    out << "</Gui>\n";
}

// Writes one module in the form buildVorbel reads. saveContainer is asked first, and when it
// returns true nothing more is written here. For other modules the element holds boxes, port
// counts, an optional window, presets if the module has them, then parameters and custom data.
void XMLSerializer::saveVorbel(std::ostream& out, Vorbel* module, int depth) {
    if (saveContainer(out, module, depth))
        return;
    std::string type = module->getTypeId();
    // A placeholder is saved under the type it stands for, not its own, so that the next load
    // tries to create the real module again.
    if (type == UnknownVorbel::kTypeId) {
        if (auto* placeholder = dynamic_cast<UnknownVorbel*>(module))
            type = placeholder->getMissingType();
        else
            TraceLog::error("Smells like teen spirit. Simili unknown vorbel.");
    }
    std::string convertedType;
    std::string name;
    // buildVorbel undoes this with fromLatin1 for both type and display name; the two conversions
    // have to stay paired.
    toLatin1(convertedType, type);
    toLatin1(name, module->getName());
    tabs(out, depth);
    out << "<Vorbel id=\"" << module->getUID() << "\" type=\"";
    writeEscaped(out, convertedType);
    out << "\" displayName=\"";
    writeEscaped(out, name);
    out << "\" processingMode=\"" << processingModeText(module->getRequestedMode()) << "\">\n";
    // Each box is a direct child of the Vorbel element, which is how setParams tells it from the
    // window geometry nested inside Gui.
    for (const Geometry& g : module->getGeometries())
        writeGeometry(out, g, depth + 1);
    writeChannelConfig(out, module, depth + 1);
    // The window has three sources. A hosted plug-in that did not load writes what was kept from
    // the layout, or nothing if nothing was kept. Another module whose gui state is not 2 writes
    // its live window. With state 2, only a placeholder that kept a window element writes one.
    auto* unloaded = dynamic_cast<UnloadedPlugin*>(module);
    if (unloaded && unloaded->pluginUnloaded()) {
        if (const auto& window = unloaded->keptWindow())
            writeKeptGui(out, *window, module->getWindowGeometry(), keepWindowVisibility, depth + 1);
    } else if (module->getGuiState() != 2) {
        saveGui(out, module, depth + 1);
    } else if (auto* placeholder = dynamic_cast<UnknownVorbel*>(module)) {
        if (const auto window = keptWindowOf(*placeholder))
            writeKeptGui(out, *window, placeholder->getWindowGeometry(), keepWindowVisibility, depth + 1);
    }
    if (module->hasCapabilities(CapPresets))
        savePresetsToStreamCompressed(out, *module, depth + 1);
    saveParameters(out, module, depth + 1);
    tabs(out, depth);
    out << "</Vorbel>\n";
}

// Writes parameters first, then the custom data. Parameters that are not saveable are left out, so
// a later load leaves them as the module sets them up itself.
void XMLSerializer::saveParameters(std::ostream& out, Vorbel* module, int depth) {
    ParameterList parameters;
    module->getParameters(parameters);
    for (Parameter* p : parameters) {
        if (!p->isSaveable())
            continue;
        std::string value;
        p->getValueAsString(value);
        // File names are stored in Latin-1 and setParams converts them back. The source is a copy
        // because value is also the destination, and the conversion must not read from the string
        // it is writing.
        if (isFilenameText(p))
            toLatin1(value, std::string(value));
        tabs(out, depth);
        out << "<Parameter id=\"" << p->getId() << "\" userMin=\"";
        writeUserBound(out, module, p, "userMin", p->getUserMin());
        out << "\" userMax=\"";
        writeUserBound(out, module, p, "userMax", p->getUserMax());
        out << "\" lockedForRandom=\"" << (p->isLockedForRandom() ? "true" : "false")
            << "\" mutationFactor=\"" << general(p->getMutationFactor()) << "\">";
        writeElementText(out, value);
        out << "</Parameter>\n";
    }
    for (const std::string& name : module->getAttributeNames()) {
        const std::string& value = module->getAttribute(name);
        // An empty attribute is not written: setParams takes custom data only from an element with
        // a text child, so an empty one could not be read back.
        if (value.empty())
            continue;
        tabs(out, depth);
        out << "<CustomData name=\"";
        writeEscaped(out, name);
        out << "\">";
        writeElementText(out, value);
        out << "</CustomData>\n";
    }
}

// Creates the module in stages whose order matters: find or create it, set name and stored values,
// request port counts, init, then presets, window and placeholder ports, and finally acquire and
// start. Returns null when there is no element, no factory, or nothing could create the type; a
// failed init still returns the module, inactive.
Vorbel* XMLSerializer::buildVorbel(const TiXmlElement* element, VorbelGroup* parent) {
    if (!element)
        return nullptr;
    std::string type;
    fromLatin1(type, attributeText(element, "type"));
    const std::string id = attributeText(element, "id");
    const std::int32_t mode = readProcessingMode(attribute(element, "processingMode"));
    const std::string writtenName = attributeText(element, "displayName");
    std::string name;
    fromLatin1(name, writtenName);
    TraceLog::info("XMLSerializer::buildVorbel of type: " + type + " with ID: " + id);

    Factory* factory = Factory::get();
    if (!factory) {
        problem("XMLSerializer::buildVorbel: no factory for " + type);
        return nullptr;
    }
    // May be null if the serializer's instance is of another class; the message box, the notice
    // and the start at the end are then skipped.
    auto* instance = dynamic_cast<VorbelInstance*>(serializerInstance);
    // A refusal is recorded as a problem in each case. The user is told only if the instance has a
    // main window: by a pending notice, and by a message box as well when withBox is set, which
    // only the lookup of a device by name does.
    const auto refused = [&](const InstantiationException& ex, bool withBox) {
        problem("buildVorbel: cannot create vorbel " + type + " " + ex.what());
        if (instance && instance->mainWindow) {
            if (withBox)
                showMessage(std::string("Cannot create vorbel") + "\n" + ex.what(), kMessageError);
            LayoutUI::get().setPendingNotice(serializerInstance, "Cannot create vorbel");
        }
    };
    // The placeholder is created with the saved type and id, so it is saved again under the same
    // type. The type name set on it is a separate text: the device name, or the display name for a
    // virtual port.
    const auto placeholder = [&](const std::string& typeName) {
        Vorbel* module = Factory::newUnknownInstance(serializerInstance, type, id);
        if (auto* unknown = dynamic_cast<UnknownVorbel*>(module))
            unknown->setTypeName(typeName);
        return module;
    };

    Vorbel* module = nullptr;
    // The markers are searched for anywhere in the type, not just at its start.
    if (contains(type, "MidiInput_") || contains(type, "MidiOutput_") || contains(type, "AudioOutput_") ||
        contains(type, "AudioDuplex_") || contains(type, "SlaveDuplex_")) {
        const std::string device = savedDeviceName(element, writtenName);
        // A SlaveDuplex_ type is not looked up by device name; it goes straight to the general
        // newInstance call further down.
        if (!contains(type, "SlaveDuplex_")) {
            try {
                module = factory->newDeviceInstanceByName(serializerInstance, device, type, id);
                if (!module)
                    TraceLog::error("buildVorbel nothing found for name: " + device + " (type: " + type + ")");
            } catch (const InstantiationException& ex) {
                refused(ex, true);
            }
            if (!module) {
                // Starts at 0, so substitution stays allowed unless the configuration supplies 1.
                // With 1, an unfound device becomes a placeholder at once; otherwise module stays
                // null and newInstance below gets to create something from the type alone.
                std::int32_t never = 0;
                readConfigInt(kCfgMIDINeverSubstituteDevice, never);
                if (never == 1) {
                    TraceLog::info("Never substitute is on, creating an unknown for: " + writtenName);
                    module = placeholder(device);
                }
            }
        }
    }
    if (!module && contains(type, "MidiVirtual_")) {
        const TiXmlElement* config = element->FirstChildElement("ChannelConfig");
        bool available = false;
        std::int32_t direction = 0;
        MIDIDeviceFactory* midi = MIDIDeviceFactory::get();
        // Without stored port counts, a MIDI factory or a matching saved device there is nothing
        // to bind to, so a placeholder under the display name takes the place.
        if (!config || !midi || !midi->findSavedDevice(type, available, direction)) {
            module = placeholder(name);
        } else {
            const std::int32_t outputs = leadingInt(attribute(config, "numMidiOut"));
            // No stored outputs together with direction 1 skips the device lookup and leaves
            // module null, so the general newInstance call handles it. In the other cases the
            // device is asked for by name, and a failure gives a placeholder, except with stored
            // outputs and direction 0, which also go on to newInstance.
            if (!(outputs == 0 && direction == 1)) {
                try {
                    module = factory->newDeviceInstance(serializerInstance, savedDeviceName(element, writtenName),
                                                        type, id, outputs);
                } catch (const InstantiationException& ex) {
                    refused(ex, false);
                }
                // An input port may come back as another device of its type.
                if (!module && !(outputs != 0 && direction == 0))
                    module = placeholder(name);
            }
        }
    }
    // The last resort for device types and the normal way for all others. If this fails too, the
    // module is left out of the layout and the caller gets null.
    if (!module) {
        try {
            module = factory->newInstance(serializerInstance, type, id);
        } catch (const InstantiationException& ex) {
            refused(ex, false);
            return nullptr;
        }
        if (!module) {
            problem("XMLSerializer::buildVorbel: nothing could create " + type);
            return nullptr;
        }
        // As with never substituting: the placeholder of a missing MIDI port
        // waits for its device by the saved name, not by the type.
        if (auto* unknown = dynamic_cast<UnknownVorbel*>(module);
            unknown && (contains(type, "MidiInput_") || contains(type, "MidiOutput_")))
            unknown->setTypeName(savedDeviceName(element, writtenName));
    }

    // The factory may have given another id than the saved one. If "A" was saved and the module
    // got "B", renamedIds["A"] becomes "B", so references to the saved id can still be followed.
    if (module->getUID() != id)
        renamedIds[id] = module->getUID();
    module->setProcessingMode(mode, false);
    // An empty stored name leaves the name the module was created with.
    if (!name.empty())
        module->setName(name);
    // Runs before init, so a module whose parameters are not there yet cannot take all values now.
    // For a LateParameters module setParams therefore also queues each value, bound, lock and
    // factor.
    setParams(module, element);

    if (auto* rewire = dynamic_cast<ReWireDevicePorts*>(module))
        if (const TiXmlElement* config = element->FirstChildElement("ChannelConfig")) {
            // The stored port counts are requested before init. A count above kMaxPortCount is
            // ignored, leaving the module's current request, and an equal count causes no call.
            const std::uint32_t midiIn = leadingUnsigned(attribute(config, "numMidiIn"));
            const std::uint32_t audioOut = leadingUnsigned(attribute(config, "numSampleOut"));
            if (midiIn <= kMaxPortCount && midiIn != rewire->getRequestedMIDIInputs())
                rewire->setRequestedMIDIPorts(midiIn);
            if (audioOut <= kMaxPortCount && audioOut != rewire->getRequestedAudioOutputs())
                rewire->setRequestedAudioOutputs(audioOut);
        }

    // A failed init does not drop the module: it is recorded, set inactive and carried through the
    // remaining steps, so its place and data in the layout survive.
    if (!module->init(serializerInstance, dspFor(parent))) {
        problem("ERROR!! eff->init failed!");
        module->setActive(false);
    }

    // Before the presets, so that they find the parameters a loaded plug-in
    // would have.
    auto* unloaded = dynamic_cast<UnloadedPlugin*>(module);
    // Asked after init, which has had its chance to load the plug-in by then. Clearing the pointer
    // for a loaded one lets the rest of the method test unloaded alone.
    if (unloaded && !unloaded->pluginUnloaded())
        unloaded = nullptr;
    if (unloaded)
        keepUnloadedParameters(*unloaded, *module, element);

    // The element is used only if the module supports presets. A failed load adds to readProblems
    // and reading goes on.
    if (const TiXmlElement* presets = element->FirstChildElement("Presets");
        presets && module->hasCapabilities(CapPresets)) {
        ParameterList dropped;
        module->getExportedParameters(dropped);
        if (!loadPresetsCompressed(presets, *module))
            ++readProblems;
        pooledPresetChoices(*module);
        if (Parameter* number = module->getParameter(ParamPresetNumber))
            module->fireParameterUpdate(number, true);
    }

    // A second pass over the same children, for the two kinds setParams ignores: the window and
    // the port counts.
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& childName = child->ValueStr();
        // Both spellings are accepted; saving writes "Gui".
        if (childName == "GUI" || childName == "Gui") {
            buildGUIForVorbel(module, child);
            if (auto* unknown = dynamic_cast<UnknownVorbel*>(module))
                keepGui(*unknown, child);
            if (unloaded)
                unloaded->keepWindow(readKeptWindow(child));
        } else if (childName == "ChannelConfig") {
            auto* unknown = dynamic_cast<UnknownVorbel*>(module);
            // A module that really exists has its own ports, so the stored counts matter only to a
            // placeholder or an unloaded plug-in.
            if (!unknown && !unloaded)
                continue;
            UnknownVorbel::PortCounts counts;
            // The two arrays run in parallel: entry i of names fills entry i of fields. Inserting
            // or moving one without the other would put counts on the wrong kind of port, and the
            // loop's 10 has to match their length.
            std::uint32_t* fields[] = {&counts.sampleIn,    &counts.sampleOut,    &counts.midiIn,  &counts.midiOut,
                                       &counts.frequencyIn, &counts.frequencyOut, &counts.magnitudeIn,
                                       &counts.magnitudeOut, &counts.discreteIn,  &counts.discreteOut};
            const char* names[] = {"numSampleIn", "numSampleOut", "numMidiIn", "numMidiOut", "numFreqIn",
                                   "numFreqOut",  "numMagIn",     "numMagOut", "numDiscIn",  "numDiscOut"};
            for (std::size_t i = 0; i < 10; ++i) {
                *fields[i] = leadingUnsigned(attribute(child, names[i]));
                // A count beyond the limit is reported and becomes 0, so a damaged number cannot
                // ask for a huge number of ports; the other kinds keep their counts.
                if (*fields[i] > kMaxPortCount) {
                    problem("XMLSerializer::buildVorbel: " + std::string(names[i]) + " of " + module->getUID() +
                            " out of range: " + attributeText(child, names[i]));
                    *fields[i] = 0;
                }
            }
            if (unloaded) {
                if (!unloaded->keepStoredPorts(counts))
                    problem("XMLSerializer::buildVorbel: the ports of " + module->getUID() + " could not be built");
                // Must leave here: for an unloaded plug-in the unknown pointer may be null, and
                // the lines below use it unchecked.
                continue;
            }
            // The old channels go first, then the counts change, then channels are built from the
            // new counts.
            unknown->freeChannels();
            unknown->setPortCounts(counts);
            if (!unknown->createChannels())
                problem("XMLSerializer::buildVorbel: the ports of " + module->getUID() + " could not be built");
        }
    }

    module->acquire();
    // A module that joins an instance already playing has to be started here; otherwise it stays
    // acquired only.
    if (instance && DeviceManager::instance().isPlaying(instance, true))
        module->start();
    // Records the id the module actually has, which may differ from the saved one.
    loadedIds.insert(module->getUID());
    return module;
}

// Applies the Parameter, CustomData and Geometry children in document order and ignores other
// elements. A LateParameters module gets each parameter setting twice: directly if the parameter
// exists, and queued. For a placeholder the user range is kept as text too, for writeUserBound.
void XMLSerializer::setParams(Vorbel* module, const TiXmlElement* element) {
    auto* late = dynamic_cast<LateParameters*>(module);
    auto* placeholder = dynamic_cast<UnknownVorbel*>(module);
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& name = child->ValueStr();
        if (name == "Parameter") {
            const std::int32_t id = leadingInt(attribute(child, "id"));
            // May be null for an id the module does not have, or does not have yet.
            Parameter* p = module->getParameter(id);
            std::string text = firstText(child);
            const bool pooled = isPoolChoice(p);
            if (isFilenameText(p)) {
                fromLatin1(text, std::string(text));
                std::string operation;
                p->getProperty(prop::FileOperation, operation);
                // Only a file to be loaded, and not one chosen from the pool, is searched for. The
                // existence test uses the path in system encoding, but text itself changes only if
                // the user picks a file; cancelling keeps the stored path.
                if (!pooled && operation == "load") {
                    std::string path;
                    toSystemEncoding(text, path);
                    if (!path.empty() && !fileExists(path)) {
                        const std::string file = locateName(path);
                        std::string chosen;
                        if (LayoutUI::get().chooseFile("Locate file " + file, std::string(), file, chosen))
                            text = chosen;
                    }
                }
            }
            // The file the document's pool named so may have another name here.
            if (pooled)
                text = pooledChoice(text);
            // With a LateParameters module a refusal is no problem, because the value is queued
            // just below.
            if (!module->setParameter(id, text) && !late)
                problem("Failed to setParameter(" + std::to_string(id) + ", " + text + ")");
            if (late)
                late->addPendingValue(id, text);
            // Looked up again after setParameter, so that the steps below do not rely on the
            // pointer taken before it.
            p = module->getParameter(id);
            double read = 0.0;
            // The value as the module holds it before the bounds are applied. It is compared bit
            // for bit further down, so even a NaN counts as unchanged when it stayed the same.
            const bool number = p && (p->getType() == TypeDouble || p->getType() == TypeInt) && p->getValue(read);
            // Only the text parameters of a placeholder need this; writeUserBound returns these
            // texts unchanged on the next save.
            if (placeholder && p && p->getType() == TypeString)
                for (const char* bound : {"userMin", "userMax"})
                    if (const char* stored = attribute(child, bound))
                        placeholder->setPrivateText(keptRangeKey(bound, id), stored);
            if (const char* userMin = attribute(child, "userMin")) {
                double value = 0.0;
                if (!KStringToDouble(userMin, value))
                    problem("XML KStringToDouble uMin");
                if (p)
                    p->setUserMin(value);
                if (late)
                    late->addUserMin(id, value);
            }
            if (const char* userMax = attribute(child, "userMax")) {
                double value = 0.0;
                if (!KStringToDouble(userMax, value))
                    problem("XML KStringToDouble uMax");
                if (p)
                    p->setUserMax(value);
                if (late)
                    late->addUserMax(id, value);
            }
            // With a range of 0 to 1 and stored bounds 5 and 10, the first try at 5 fails against
            // the maximum 1, then the maximum becomes 10, and this second try succeeds. Parse
            // errors were reported and the bound queued the first time, so neither is repeated.
            if (const char* userMin = attribute(child, "userMin")) {
                // A new minimum above the old maximum was refused above.
                double value = 0.0;
                KStringToDouble(userMin, value);
                if (p)
                    p->setUserMin(value);
            }
            // Bounds of older layouts kept six significant digits: one that
            // reads back inside the value (a range end such as
            // -3.4028234663852886e38) would move it, yet the value was saved
            // as the module held it.
            if (double now = read; number && p->getValue(now) && std::memcmp(&now, &read, sizeof now) != 0) {
                // If 0.123456789 was saved with a minimum rounded to 0.123457, applying the bound
                // lifts the value to 0.123457; this sets it back to 0.123456789. An integer
                // parameter needs the cast, as its value was read as a double.
                if (p->getType() == TypeInt)
                    module->setParameter(p, static_cast<std::int32_t>(read));
                else
                    module->setParameter(p, read);
            }
            // Only the exact text "true" locks; other text unlocks, and an absent attribute leaves
            // the flag as it was.
            if (const char* locked = attribute(child, "lockedForRandom")) {
                const bool on = std::string(locked) == "true";
                if (p)
                    p->setLockedForRandom(on);
                if (late)
                    late->addLockedForRandom(id, on);
            }
            if (const char* factor = attribute(child, "mutationFactor")) {
                double value = 0.0;
                if (!KStringToDouble(factor, value))
                    problem("XML mutationFactor");
                if (p)
                    p->setMutationFactor(value);
                if (late)
                    late->addMutationFactor(id, value);
            }
        } else if (name == "CustomData") {
            const char* key = attribute(child, "name");
            // The entry counts only if it has a name and its first child is text; otherwise the
            // module's attribute stays untouched.
            const TiXmlNode* first = child->FirstChild();
            if (key && first && first->ToText())
                module->setAttribute(key, first->Value());
        } else if (name == "Geometry") {
            Geometry g{0.0f, 0.0f, 0.0f, 0.0f};
            g.x = geometryValue(child, "x", "XML setparams x KStringToDouble");
            g.y = geometryValue(child, "y", "XML setparams y KStringToDouble");
            g.w = geometryValue(child, "w", "XML setparams w KStringToDouble");
            g.h = geometryValue(child, "h", "XML setparams h KStringToDouble");
            // A width or height outside 1 to 10000 becomes 0, while the box and its position are
            // still added: 0.5 turns into 0, 10000 stays.
            if (g.w < 1.0f || g.w > 10000.0f)
                g.w = 0.0f;
            if (g.h < 1.0f || g.h > 10000.0f)
                g.h = 0.0f;
            // Only the position is converted, not the size. A file at scale 1 opened at scale 2
            // moves x from 100 to 200, and the reverse halves it; other pairs of factors change
            // nothing.
            if (currentScaleFactor == 2.0 && fileScaleFactor == 1.0) {
                g.x *= 2.0f;
                g.y *= 2.0f;
            } else if (currentScaleFactor == 1.0 && fileScaleFactor == 2.0) {
                g.x /= 2.0f;
                g.y /= 2.0f;
            }
            // Boxes accumulate in document order, the order in which saveVorbel wrote them.
            module->addGeometry(g);
        }
    }
}

// Takes over the stored window position and queues the window for reopening rather than opening it
// here. It runs for placeholders and unloaded plug-ins as well, since their saved Gui takes its
// geometry from the module. Without a Geometry child nothing happens, even if the element says the
// window was visible.
void XMLSerializer::buildGUIForVorbel(Vorbel* module, const TiXmlElement* element) {
    // Only the exact text "false" counts as visible; an absent attribute means hidden.
    const bool shown = attributeText(element, "hidden") == "false";
    const TiXmlElement* geometry = element->FirstChildElement("Geometry");
    if (!geometry)
        return;
    Geometry g{0.0f, 0.0f, 0.0f, 0.0f};
    g.x = geometryValue(geometry, "x", "XML buildGUIForVorbel x KStringToDouble");
    g.y = geometryValue(geometry, "y", "XML buildGUIForVorbel y KStringToDouble");
    g.w = geometryValue(geometry, "w", "XML buildGUIForVorbel w KStringToDouble");
    g.h = geometryValue(geometry, "h", "XML buildGUIForVorbel h KStringToDouble");
    module->setWindowGeometry(g);
    // Queued only if visibility is kept and a list was supplied; a null list means that no window
    // is reopened.
    if (shown && keepWindowVisibility && windowsToReopen)
        windowsToReopen->push_back(module);
}

} // namespace kestro
