/*
 * Sends a MIDI event for each note whose state in a table of atomics differs from the state last
 * sent.
 */
#include "modules/stepseq/MIDIParticleArpegiator.h"

#include <cstring>

namespace kestro {

MIDIParticleArpegiator::MIDIParticleArpegiator()
    : KitModule({.typeId = "com.kestro.MidiParticleArpegiator", .typeName = "MIDI Particle Arpegiator",
                 .ports = {.midiOut = 1}}) {
    declare(NumParticlesId, NumberDecl{.name = "Num Particles", .value = 64.0, .min = 0.0, .max = 127.0, .step = 1.0,
                                       .precision = 0});
    declare(FlowId, NumberDecl{.name = "Flow", .value = 50.0, .min = 0.0, .max = 100.0, .step = 0.01});
    declare(GravityId, NumberDecl{.name = "Gravity", .value = -5.0, .min = -10.0, .max = 0.0, .step = 0.01});
    declare(ShowBallsId, FlagDecl{.name = "Show Balls", .value = true});
    declare(SpectrumColoursId, FlagDecl{.name = "Spectrum Colors/Blue", .value = true});
    declare(FountainId, FlagDecl{.name = "Fountain/Waterfall"});
    declare(PointSizeId, NumberDecl{.name = "Point Size", .value = 5.0, .min = 0.0, .max = 10.0, .step = 0.01});
}

void MIDIParticleArpegiator::initDSP() {
    KitModule::initDSP();
    // Relaxed order is enough because each note state stands alone and announces no other data.
    for (std::atomic<std::uint8_t>& state : current_)
        state.store(0, std::memory_order_relaxed);
    std::memset(sent_, 0, sizeof sent_);
}

void MIDIParticleArpegiator::process() {
    for (int n = 0; n < kNotes; ++n) {
        // Read once, so that the comparison, the event and sent_ use one value even if the GUI
        // thread stores another meanwhile.
        const std::uint8_t state = current_[n].load(std::memory_order_relaxed);
        // A note that goes on and off again between two blocks matches sent_ here and sends
        // nothing.
        if (state == sent_[n])
            continue;
        midiOut[0].push_back(makeMIDIEvent(state ? 0x90 : 0x80, static_cast<std::uint8_t>(n), state, 0));
        sent_[n] = state;
    }
}

} // namespace kestro
