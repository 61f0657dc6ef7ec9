#pragma once

#include "modules/midiconv/MIDIParamsModule.h"
#include "modules/midiconv/MIDIParamsSource.h"

namespace kestro {

// The parser shared by RPN and NRPN To Params: the selection controllers
// (high H: 101 or 99, low L: 100 or 98) pick parameter H x 128 + L, each
// controller keeping its last value between messages and blocks; data
// entry (6, with 38 as its low part), increment (96) and decrement (97)
// act on the selected parameter. The null number 127/127 selects none.
class MIDIParameterNumberToParams : public MIDIParamsModule<MIDIParamsSource> {
public:
    static constexpr std::int32_t kNumbers = 16384;
    static constexpr std::int32_t kValuesAre7BitId = kNumbers;

    void parameterChanged(std::int32_t id, Parameter* parameter) override;

protected:
    MIDIParameterNumberToParams(const ModuleShape& shape, bool passthrough, std::uint8_t high, std::uint8_t low,
                                const char* nameFormat);
    void decode(const std::vector<MIDIEvent>& events) override;

private:
    void select();

    const std::uint8_t high_;
    const std::uint8_t low_;
    RelaxedAtomic<std::uint8_t> valuesAre7Bit_{0};
    std::int32_t highValue_ = 0;
    std::int32_t lowValue_ = 0;
    Parameter* current_ = nullptr;
};

// "RPN To Params".
class MIDIRPNToParams : public MIDIParameterNumberToParams {
public:
    explicit MIDIRPNToParams(bool passthrough = false);
};

// "NRPN To Params".
class MIDINRPNToParams : public MIDIParameterNumberToParams {
public:
    explicit MIDINRPNToParams(bool passthrough = false);
};

} // namespace kestro
