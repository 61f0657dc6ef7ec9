/*
 * Rescales note-on velocities and filters out notes that become silent. parameterChanged reduces
 * the parameters to a low bound, a span and a factor, which process reads once per call and
 * applies to every event in it. A dropped note-on leaves its key in suppressed_, and the matching
 * end is then dropped too. All other messages pass unchanged.
 */
#include "modules/midiconv/MIDIVelocityScaler.h"

#include "modules/midiconv/NoteRules.h"

#include <cmath>
#include <cstdlib>

namespace kestro {

MIDIVelocityScaler::MIDIVelocityScaler()
    : MIDIModule({.typeId = "com.kestro.MidiVelocityScaler", .typeName = "Velocity Scaler",
                  .ports = {.midiIn = 1, .midiOut = 1}}) {
    declare(LowestId, NumberDecl{.name = "Lowest Velocity", .value = 0.0, .min = 0.0, .max = 127.0, .step = 1.0,
                                 .precision = 0});
    declare(HighestId, NumberDecl{.name = "Highest Velocity", .value = 127.0, .min = 0.0, .max = 127.0, .step = 1.0,
                                  .precision = 0});
    declare(AttenuationId, NumberDecl{.name = "Master Attenuation", .value = 1.0, .min = 0.0, .max = 2.0,
                                      .step = 0.01, .precision = 3});
}

void MIDIVelocityScaler::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    const bool all = id == ParamAllChanged;
    if (all || id == LowestId || id == HighestId) {
        // The bounds may come in either order: lowest 100 with highest 20 gives low 20 and span
        // 80.
        const std::int32_t a = intInRange(LowestId, 0, 127), b = intInRange(HighestId, 0, 127, 127);
        low_ = std::min(a, b);
        span_ = static_cast<float>(std::abs(a - b));
    }
    if (all || id == AttenuationId) {
        // Held to 0 .. 2: a negative factor would write a velocity byte of 128 or more.
        const double g = value<double>(AttenuationId, 1.0);
        // Not a number has to be caught first, because clamp would hand it back unchanged.
        attenuation_ = std::isnan(g) ? 1.0 : std::clamp(g, 0.0, 2.0);
    }
}

void MIDIVelocityScaler::process() {
    const float low = static_cast<float>(static_cast<std::int32_t>(low_));
    const float span = span_;
    const double attenuation = attenuation_;
    for (MIDIEvent e : input()) {
        const NoteKey key{note_rules::low7(e.data1), e.cents, note_rules::channelOf(e)};
        if (note_rules::isNoteOn(e)) {
            // With low 20, span 80 and factor 1, velocity 64 becomes 20 + 64 / 127 * 80 = 60.3,
            // sent as 60.
            const float scaled = low + static_cast<float>(note_rules::low7(e.data2)) * note_rules::kInv127 * span;
            const auto v = std::min(static_cast<std::int32_t>(static_cast<double>(scaled) * attenuation), 127);
            // A note-on with velocity 0 means a note end to receivers, so the note is held back
            // instead of being sent with 0.
            if (v <= 0) {
                suppressed_.insert(key, {});
                continue;
            }
            e.data2 = static_cast<std::uint8_t>(v);
        } else if (note_rules::isNoteEnd(e)) {
            NoteTarget unused;
            // Only an end whose note-on was dropped is found here; ends of notes that were sent go
            // on to the output.
            if (suppressed_.take(key, unused))
                continue;
        }
        send(0, e);
    }
}

} // namespace kestro
