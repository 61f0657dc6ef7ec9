#pragma once

#include "modules/midi/GivenNotes.h"
#include "modules/midi/MIDIModule.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// Passes every event, one byte of it overwritten by the single target of
// "Remap To": the channel of every channel message (system messages pass
// unchanged), the controller number of control changes or the note number
// of note-ons and note-offs. A note-off takes the target its note-on was
// given.
class MIDISingleRemapper : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { TargetId = 0 };
    enum class Field { Channel, Controller, Note };

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

protected:
    // GUI thread: "Remap To" over the choices, value = index.
    MIDISingleRemapper(const ModuleShape& shape, Field field, const std::vector<std::string>& choices);

private:
    const Field field_;
    const std::int32_t maxTarget_;
    RelaxedAtomic<std::uint8_t> target_{0};
    GivenNotes given_;  // render thread; Field::Note and Field::Channel
};

} // namespace kestro
