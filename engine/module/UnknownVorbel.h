#pragma once

#include "engine/module/Vorbel.h"

#include <cstdint>
#include <map>
#include <string>

namespace kestro {

// Stands in for a module whose type no factory can create (a plug-in that
// is not installed, an absent MIDI port, a type of a later version). It
// keeps what the layout said about the module: UID, name, geometry, port
// counts and ports (so cables survive), parameters by id and text (so
// parameter links survive), attributes and presets, and the layout is
// written back under the missing type. It is never processed: its outputs
// stay silent, and it has no window.
//
// GUI thread, like every module's construction and loading.
class UnknownVorbel : public Vorbel {
public:
    static constexpr const char* kTypeId = "com.kestro.UnknownVorbel";

    // The requested port counts a layout's ChannelConfig element holds.
    using PortCounts = kestro::PortCounts;

    // The missing type is also the placeholder's first name and type name.
    explicit UnknownVorbel(const std::string& missingType);
    // Frees the ports the layout reader built.
    ~UnknownVorbel() override;

    // Stores the context and DSP context only: no ports are built and no
    // parameter reaction runs. A placeholder of a missing MIDI input or
    // output port ("MidiInput_", "MidiOutput_") then waits in the device
    // manager for a device named like its type name; the destructor ends
    // the wait. Always true.
    bool init(VorbelContext* context, DSPInfo* dspInfo) override;
    // Never called: the placeholder is not active.
    void process() override;

    using Vorbel::setParameter;
    // A saved value always finds a parameter: an id without one gets a new
    // text parameter (see createParameter) holding the text. Always true.
    bool setParameter(std::int32_t id, const std::string& text) override;
    // The parameter of the id; when absent, a new exported text parameter
    // "Parameter <id>" with the value "0.0" and no control, for a saved
    // parameter link that names it.
    Parameter* createParameter(std::int32_t id);

    const std::string& getMissingType() const { return missingType_; }
    // The layout reader names a missing device's placeholder after the
    // device, which init then waits for. Before init.
    void setTypeName(const std::string& name) { typeName = name; }

    // Sets the requested counts before createChannels builds the ports.
    // Counts of a port kind this build does not have are kept only to be
    // written back.
    void setPortCounts(const PortCounts& counts);
    const PortCounts& getPortCounts() const { return portCounts_; }

    // Texts the layout reader keeps with the placeholder for the layout's
    // own relations ("MIDIFeedback"); not attributes, never saved as such.
    void setPrivateText(const std::string& key, const std::string& value);
    // False (out untouched) for a key without text.
    bool getPrivateText(const std::string& key, std::string& out) const;

private:
    static constexpr const char* kMIDIInput = "MidiInput_";
    static constexpr const char* kMIDIOutput = "MidiOutput_";

    // True when the missing type is a MIDI port of that kind.
    bool waitsFor(const char* portKind) const;
    Parameter* makeTextParameter(std::int32_t id, const std::string& value);

    std::string missingType_;
    PortCounts portCounts_;
    std::map<std::string, std::string> privateTexts_;
};

} // namespace kestro
