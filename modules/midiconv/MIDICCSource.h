#pragma once

#include "modules/midiconv/MIDIParamsSource.h"
#include "persistence/MIDICCSourceDevice.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// A learn source with one parameter per channel and controller (2048) and
// a CC type per slot: absolute 7-bit, three relative encodings (stepping
// the linked parameters) or 14-bit pairs (controllers 0..31 with n + 32).
// The types are saved as the attribute "CCTypes".
class MIDICCSource : public MIDIParamsSource, public MIDICCSourceDevice {
public:
    static constexpr std::int32_t kSlots = 2048;
    enum CCType : std::int32_t { Absolute7 = 0, TwosComplement = 1, BinaryOffset = 2, SignedBit = 3, Absolute14 = 4 };

    bool isLearnSource() override { return ccParametersCreated_; }
    // GUI thread: the type the next learn gives its controller.
    virtual void setLearnCCType(std::int32_t type) { learnCCType_ = type; }
    virtual std::int32_t getCCParameterBaseId() { return ccParameterBaseId_; }
    std::int32_t getCCBaseId() override { return getCCParameterBaseId(); }
    // Render thread: decodes the CC events of one list (time order).
    virtual void applyCCEvents(const std::vector<MIDIEvent>& events);

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void preSave() override;
    void postLoad() override;

    std::int32_t ccType(std::int32_t slot) const { return ccTypes_[static_cast<std::size_t>(slot)]; }
    // GUI thread; a slot outside 0..2047 is ignored.
    void setCCType(std::int32_t slot, std::int32_t type) {
        if (slot >= 0 && slot < kSlots)
            ccTypes_[static_cast<std::size_t>(slot)] = type;
    }

    // The "CCTypes" text of the slots whose type is not 0, "index,type,..."
    std::string ccTypesText() const;
    // Reads such a text; a type outside 0..4, or a type 4 given to a
    // controller above 31 (its partner would be above 127), loads as 0, with
    // a log line.
    void readCCTypes(const std::string& text);

protected:
    explicit MIDICCSource(const ModuleShape& shape) : MIDIParamsSource(shape) {}

    // GUI thread, from the constructor: the 2048 CC parameters and "Assume
    // Channel 1" from id base on.
    void createCCParameters(std::int32_t base);

private:
    void setAbsolute(std::int32_t slot, double value, bool single);
    void step(std::int32_t slot, std::int32_t steps);
    bool captures(std::int32_t type, std::uint8_t controller, std::uint8_t value, const MIDIEvent* next) const;

    std::int32_t ccParameterBaseId_ = 0;
    std::int32_t assumeChannel1ParameterId_ = 0;
    bool ccParametersCreated_ = false;
    RelaxedAtomic<std::uint8_t> assumeChannel1_{0};
    RelaxedAtomic<std::int32_t> learnCCType_{0};
    std::array<RelaxedAtomic<std::int32_t>, kSlots> ccTypes_{};
};

} // namespace kestro
