#include "modules/midiseq/MIDIDelay.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cmath>

namespace kestro {

MIDIDelay::MIDIDelay()
    : KitModule({.typeId = "com.kestro.MIDIDelay", .typeName = "MIDI Delay", .ports = {.midiIn = 1, .midiOut = 1}}) {
    declare(DelayTimeId, NumberDecl{.name = "Delay time", .value = 0.0, .min = 0.0, .max = kMaxMs, .step = 0.001,
                                    .unit = "ms", .precision = 3, .userRange = UserRange{0.0, 10000.0}});
}

void MIDIDelay::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == DelayTimeId || id == ParamAllChanged) {
        // A layout or OSC may hand in any number: keep it in the parameter's range.
        const double ms = value(DelayTimeId, 0.0);
        delayMs_ = std::isnan(ms) ? 0.0 : std::clamp(ms, 0.0, kMaxMs);
        updateDelay();
    }
}

void MIDIDelay::dspInfoChanged() {
    KitModule::dspInfoChanged();
    updateDelay();
}

void MIDIDelay::updateDelay() {
    const double rate = dspInfo ? dspInfo->sampleRate : 0.0;
    // ms x rate / 1000 is exact for whole milliseconds, where x 0.001 first is not.
    delaySamples_ = static_cast<std::int64_t>(delayMs_ * rate / 1000.0);
}

void MIDIDelay::start() {
    KitModule::start();
    line_.start();
}

void MIDIDelay::process() {
    const std::int64_t delay = delaySamples_;
    for (const MIDIEvent& e : midiIn[0])
        line_.arrive(e, delay, midiOut[0]);
    line_.leave(dspInfo->bufferSize, midiOut[0]);
}

} // namespace kestro
