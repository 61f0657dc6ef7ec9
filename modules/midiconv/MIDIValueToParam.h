#pragma once

#include "modules/midiconv/MIDIParamsModule.h"

namespace kestro {

// Channel Pressure, Program Change and Note Number To Param: one "Value"
// parameter from one kind of message.
class MIDIValueToParam : public MIDIParamsModule<KitModule> {
protected:
    MIDIValueToParam(const ModuleShape& shape, bool passthrough) : MIDIParamsModule(shape, passthrough) {}
};

// "Channel Pressure To Param": the raw pressure 0..127.
class MIDICPToParam : public MIDIValueToParam {
public:
    enum ParameterIds : std::int32_t { ValueId = 0 };
    explicit MIDICPToParam(bool passthrough = false);

protected:
    void decode(const std::vector<MIDIEvent>& events) override;
};

// "Program Change To Param": the raw program number 0..127.
class MIDIPCToParam : public MIDIValueToParam {
public:
    enum ParameterIds : std::int32_t { ValueId = 0 };
    explicit MIDIPCToParam(bool passthrough = false);

protected:
    void decode(const std::vector<MIDIEvent>& events) override;
};

// "Note Number To Param": note / 127 of note-ons; note ends reset it to 0
// with the reset option, whatever else is held.
class MIDINoteNumberToParam : public MIDIValueToParam {
public:
    enum ParameterIds : std::int32_t { ResetId = 0, ValueId = 1 };
    explicit MIDINoteNumberToParam(bool passthrough = false);
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

protected:
    void decode(const std::vector<MIDIEvent>& events) override;

private:
    RelaxedAtomic<std::uint8_t> resetOnZero_{0};
};

} // namespace kestro
