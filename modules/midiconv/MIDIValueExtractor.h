#pragma once

#include "engine/dsp/DSPInfo.h"
#include "engine/module/EventSteps.h"
#include "engine/module/TwinModule.h"
#include "modules/midiconv/NoteRules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace kestro {

// The MIDI-to-value extractors: Module::take(event, set) calls set(output,
// value) for what a message says. The audio variant holds each output's
// value from the message's offset on, across blocks (a walk cut short by
// badly ordered input holds the last values to the block's end); the
// discrete variant emits one event per value at the message's offset.
template <class Module>
class MIDIValueExtractor : public TwinModule<Module> {
public:
    static constexpr std::size_t kMaxOutputs = 128;

protected:
    // GUI thread.
    MIDIValueExtractor(const ModuleShape& shape, bool discrete) : TwinModule<Module>(shape, discrete) {
        steps_.reserve(32);
    }

    // Audio variant: whether output k is written (all, unless overridden).
    bool writes(std::uint32_t) const { return true; }

    std::array<double, kMaxOutputs> held_{};

private:
    friend class TwinModule<Module>;

    Module& self() { return static_cast<Module&>(*this); }
    std::uint32_t outputCount() const { return std::min<std::uint32_t>(this->sampleOutCount, kMaxOutputs); }

    void processAudioSample() {}

    void write(std::int32_t from, std::int32_t count) {
        for (std::uint32_t k = 0; k < outputCount(); ++k) {
            if (self().writes(k))
                std::fill_n(this->sampleOut[k] + from, count, static_cast<Sample>(held_[k]));
        }
    }

    void processAudio() {
        const std::int32_t block = this->dspInfo->bufferSize;
        buildMIDIEventSteps(this->midiIn[0], steps_, static_cast<std::uint32_t>(block), 1);
        walkMIDIEventSteps(
            steps_, block,
            [this](const MIDIEvent& e) { self().take(e, [this](std::uint32_t k, double v) { held_[k] = v; }); },
            [this](std::int32_t from, std::int32_t count) { write(from, count); });
    }

#if VORBEL_HAS_DISCRETE
    void processDiscrete() {
        const std::int32_t block = this->dspInfo->bufferSize;
        buildMIDIEventSteps(this->midiIn[0], steps_, static_cast<std::uint32_t>(block), 1);
        for (const MIDIEventStep& step : steps_) {
            if (step.kind != MIDIEventStep::kEvent)
                continue;
            // An offset from outside beyond the block goes to its last sample.
            const auto offset = static_cast<std::uint32_t>(std::clamp(step.event.offset, 0, std::max(block - 1, 0)));
            self().take(step.event, [this, offset](std::uint32_t k, double v) { this->emitValue(k, offset, v); });
        }
    }
#endif

    std::vector<MIDIEventStep> steps_;
};

} // namespace kestro
