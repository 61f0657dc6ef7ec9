#pragma once

#include "modules/midiconv/MIDIParamsModule.h"
#include "modules/midiconv/MIDIParamsSource.h"

namespace kestro {

// Aftertouch and Note Velocity To Params: a 7-bit value per note sets the
// note's parameter (id note + 1) to value / 127; a value of 0 resets it only
// with the module's reset option.
class MIDINoteToParams : public MIDIParamsModule<MIDIParamsSource> {
public:
    enum ParameterIds : std::int32_t { ResetId = 0 };

    void parameterChanged(std::int32_t id, Parameter* parameter) override;

protected:
    MIDINoteToParams(const ModuleShape& shape, bool passthrough, const char* resetName);
    // Render thread: note and value of a message the module uses.
    virtual bool read(const MIDIEvent& e, std::uint8_t& note, std::uint8_t& value) const = 0;
    void decode(const std::vector<MIDIEvent>& events) override;

private:
    RelaxedAtomic<std::uint8_t> resetOnZero_{0};
};

// "Aftertouch To Params": polyphonic key pressure.
class MIDIAftertouchToParams : public MIDINoteToParams {
public:
    explicit MIDIAftertouchToParams(bool passthrough = false);

protected:
    bool read(const MIDIEvent& e, std::uint8_t& note, std::uint8_t& value) const override;
};

// "Note Velocity To Params": note-on velocities, note-offs as 0.
class MIDINoteVelocityToParams : public MIDINoteToParams {
public:
    explicit MIDINoteVelocityToParams(bool passthrough = false);

protected:
    bool read(const MIDIEvent& e, std::uint8_t& note, std::uint8_t& value) const override;
};

} // namespace kestro
