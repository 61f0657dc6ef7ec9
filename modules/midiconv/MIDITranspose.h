/*
 * Declares a note transposer whose amounts are held in three separate atomics, all starting at
 * zero, with amountsAt as the hook through which the base class asks for them at a given offset.
 */
#pragma once

#include "modules/midiconv/NoteTransposer.h"

namespace kestro {

// "Note Transposer": notes moved by the amounts of its parameters.
class MIDITranspose : public NoteTransposer {
public:
    enum ParameterIds : std::int32_t {
        NoteTransposeId = 0,
        NoteDetuneId = 1,
        NoteWrapId = 2,
        VelocityTransposeId = 3,
        VelocityWrapId = 4,
    };

    MIDITranspose();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

protected:
    Amounts amountsAt(std::int32_t offset) const override;

private:
    RelaxedAtomic<std::int32_t> semitones_{0};
    RelaxedAtomic<float> detune_{0.0f};
    RelaxedAtomic<std::int32_t> velocity_{0};
};

} // namespace kestro
