/*
 * Toggles controllers from a table of latches that process reads and updates. A reset request is
 * only flagged in parameterChanged; process carries it out before it takes the block's events, so
 * a press in that block starts from a cleared latch.
 */
#include "modules/midi/MIDICCLatch.h"

#include "engine/parameters/Parameter.h"

#include <cstring>

namespace kestro {

MIDICCLatch::MIDICCLatch()
    : MIDIModule({.typeId = "com.kestro.MIDICCLatch", .typeName = "CC Latch", .ports = {.midiIn = 1, .midiOut = 1},
                  .capabilitiesOff = CapRandomize | CapPresets}) {
    if (Parameter* p = declare(ResetId, FlagDecl{.name = "Reset all CCs", .gui = GuiButton})) {
        p->setSaveable(false);
        p->setStrict(true);
    }
}

void MIDICCLatch::initDSP() {
    MIDIModule::initDSP();
    std::memset(latchedChannel_, 0, sizeof latchedChannel_);
}

void MIDICCLatch::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    if (id == ResetId && value<bool>(ResetId, false))
        resetPending_ = 1;
}

void MIDICCLatch::sendResets() {
    for (std::uint8_t cc = 0; cc < 128; ++cc) {
        if (latchedChannel_[cc] == 0)
            continue;
        // The table holds channel + 1 so that channel 0 differs from "off": a latch stored as 3 is
        // reset with status 0xB2.
        send(0, makeMIDIEvent(static_cast<std::uint8_t>(0xB0 | (latchedChannel_[cc] - 1)), cc, 0, 0));
        latchedChannel_[cc] = 0;
    }
}

void MIDICCLatch::process() {
    if (resetPending_) {
        resetPending_ = 0;
        sendResets();
    }
    for (MIDIEvent e : input()) {
        // Releases are dropped, so a press and its release toggle once.
        if (kindOf(e) != 0xB0 || e.data2 != 127 || e.data1 >= 128)
            continue;
        const bool wasOn = latchedChannel_[e.data1] != 0;
        latchedChannel_[e.data1] = wasOn ? 0 : static_cast<std::uint8_t>(channelOf(e) + 1);
        e.data2 = wasOn ? 0 : 127;
        send(0, e);
    }
}

} // namespace kestro
