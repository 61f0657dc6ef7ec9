#pragma once

#include "modules/midiconv/NoteTransposer.h"

namespace kestro {

// "Note Transpose": notes moved by audio inputs read at each note's offset.
class BasicMIDINoteTranspose : public NoteTransposer {
public:
    enum ParameterIds : std::int32_t { NoteWrapId = 0, VelocityWrapId = 1 };
    enum Inputs : std::uint32_t { SemitonesIn, DetuneIn, VelocityIn };

    BasicMIDINoteTranspose();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

protected:
    Amounts amountsAt(std::int32_t offset) const override;
};

} // namespace kestro
