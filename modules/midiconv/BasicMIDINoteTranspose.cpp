/*
 * Feeds the shared note transposer with amounts taken from three audio inputs. The base class asks
 * amountsAt for the semitones, detune and velocity shift at a given offset, while parameterChanged
 * keeps the two wrap flags, inherited from the base, up to date.
 */
#include "modules/midiconv/BasicMIDINoteTranspose.h"

#include <cmath>

namespace kestro {

namespace {
namespace basic_note_transpose {
// The order must follow the Inputs enum: semitones, detune, velocity.
constexpr const char* kInputNames[] = {"Note Number transpose in semitones [-127, 127]",
                                       "Detune transpose in cents [-50.0, 50.0]",
                                       "Velocity value transpose [-127, 127]"};
} // namespace basic_note_transpose
} // namespace

BasicMIDINoteTranspose::BasicMIDINoteTranspose()
    : NoteTransposer({.typeId = "com.kestro.BasicMIDINoteTranspose", .typeName = "Note Transposer",
                      .ports = {.sampleIn = 3, .midiIn = 1, .midiOut = 1},
                      .inputNames = basic_note_transpose::kInputNames}) {
    // The two defaults differ: notes wrap, velocities do not. The fallbacks in parameterChanged
    // repeat these values and should change together with them.
    declare(NoteWrapId, FlagDecl{.name = "Note Wrap Around", .value = true});
    declare(VelocityWrapId, FlagDecl{.name = "Velocity Wrap Around", .value = false});
}

void BasicMIDINoteTranspose::parameterChanged(std::int32_t id, Parameter* parameter) {
    NoteTransposer::parameterChanged(id, parameter);
    if (id == ParamAllChanged || id == NoteWrapId)
        noteWrap_ = value<bool>(NoteWrapId, true) ? 1 : 0;
    if (id == ParamAllChanged || id == VelocityWrapId)
        velocityWrap_ = value<bool>(VelocityWrapId, false) ? 1 : 0;
}

// Offsets outside the block read its nearest sample; the inputs are limited
// as reals (not a number reads 0) before they become integers.
NoteTransposer::Amounts BasicMIDINoteTranspose::amountsAt(std::int32_t offset) const {
    const double detune = static_cast<double>(audioAt(DetuneIn, offset));
    // The members of Amounts are filled by position, so the order here matters. Detune needs its
    // own test because std::clamp returns a NaN unchanged; limits come first for the rest, so an
    // input of 300 semitones gives 127.
    return {truncatedInRange(static_cast<double>(audioAt(SemitonesIn, offset)), -127, 127),
            std::isnan(detune) ? 0.0f : static_cast<float>(std::clamp(detune, -50.0, 50.0)),
            truncatedInRange(static_cast<double>(audioAt(VelocityIn, offset)), -127, 127)};
}

} // namespace kestro
