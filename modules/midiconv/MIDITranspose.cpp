/*
 * Supplies the amounts for a note transposer driven by plain parameters. parameterChanged brings
 * each parameter into range and stores it in a field, and amountsAt returns the stored shifts to
 * the base class. The wrap flags are stored the same way but are not part of those amounts.
 */
#include "modules/midiconv/MIDITranspose.h"

#include <cmath>

namespace kestro {

MIDITranspose::MIDITranspose()
    : NoteTransposer({.typeId = "com.kestro.MIDITranspose", .typeName = "Note Transposer",
                      .ports = {.midiIn = 1, .midiOut = 1}}) {
    declare(NoteTransposeId, NumberDecl{.name = "Note Transpose", .value = 0.0, .min = -127.0, .max = 127.0,
                                        .step = 1.0, .unit = "semitones", .precision = 0});
    declare(NoteDetuneId, NumberDecl{.name = "Note Detune", .value = 0.0, .min = -50.0, .max = 50.0, .step = 0.01,
                                     .unit = "cents", .precision = 3});
    declare(NoteWrapId, FlagDecl{.name = "Note Wrap Around", .value = true});
    declare(VelocityTransposeId, NumberDecl{.name = "Velocity Transpose", .value = 0.0, .min = -127.0, .max = 127.0,
                                            .step = 1.0, .precision = 0});
    declare(VelocityWrapId, FlagDecl{.name = "Velocity Wrap Around", .value = false});
}

void MIDITranspose::parameterChanged(std::int32_t id, Parameter* parameter) {
    NoteTransposer::parameterChanged(id, parameter);
    // One call may stand for a change of all parameters, so each test below also accepts that
    // case; otherwise some fields would keep old values.
    const bool all = id == ParamAllChanged;
    // Values a layout stored out of range are held to the parameters' ranges.
    if (all || id == NoteTransposeId)
        semitones_ = truncatedInRange(value<double>(NoteTransposeId, 0.0), -127, 127);
    if (all || id == NoteDetuneId) {
        const double d = value<double>(NoteDetuneId, 0.0);
        // NaN passes through std::clamp unchanged, so it is turned into no detune first.
        detune_ = std::isnan(d) ? 0.0f : static_cast<float>(std::clamp(d, -50.0, 50.0));
    }
    if (all || id == NoteWrapId)
        noteWrap_ = value<bool>(NoteWrapId, true) ? 1 : 0;
    if (all || id == VelocityTransposeId)
        velocity_ = truncatedInRange(value<double>(VelocityTransposeId, 0.0), -127, 127);
    if (all || id == VelocityWrapId)
        velocityWrap_ = value<bool>(VelocityWrapId, false) ? 1 : 0;
}

// The argument is ignored: the amounts depend on the parameters alone. Their order must match the
// members of Amounts: semitones, detune in cents, velocity.
NoteTransposer::Amounts MIDITranspose::amountsAt(std::int32_t) const {
    return {semitones_, detune_, velocity_};
}

} // namespace kestro
