#pragma once

#include "engine/dsp/DSPInfo.h"
#include "engine/module/EventSteps.h"
#include "engine/module/TwinModule.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestro {

// The MIDI watchers: one MIDI input passed on unchanged to one MIDI output,
// plus one signal port (audio, or discrete in the discrete variant) named
// here by kind. No parameters, no presets, no window.
template <class Module>
class MIDIWatcher : public TwinModule<Module> {
public:
    void updateChannelNames() override {
        TwinModule<Module>::updateChannelNames();
        name(this->outputs, midiOutName_);
        name(this->outputs, nullptr, signalOutName_);
        name(this->inputs, nullptr, signalInName_);
    }

protected:
    // GUI thread. A null name keeps the default one.
    MIDIWatcher(const ModuleShape& shape, bool discrete, const char* midiOutName, const char* signalInName,
                const char* signalOutName)
        : TwinModule<Module>(shape, discrete), midiOutName_(midiOutName), signalInName_(signalInName),
          signalOutName_(signalOutName) {
        steps_.reserve(32);
    }

    // Render thread.
    void passThrough() {
        this->midiOut[0].insert(this->midiOut[0].end(), this->midiIn[0].begin(), this->midiIn[0].end());
    }
    void buildSteps() {
        buildMIDIEventSteps(this->midiIn[0], steps_, static_cast<std::uint32_t>(this->dspInfo->bufferSize), 1);
    }
    // Calls event(e) for event steps and run(from, count) for the runs, the
    // runs clamped to the block; a walk cut short runs to the block's end.
    template <class Event, class Run>
    void walk(Event&& event, Run&& run) {
        walkMIDIEventSteps(steps_, this->dspInfo->bufferSize, event, run);
    }
    static std::uint32_t offsetInBlock(std::int32_t offset, std::int32_t block) {
        return static_cast<std::uint32_t>(std::clamp(offset, 0, std::max(block - 1, 0)));
    }

    void processAudioSample() {}

private:
    static void name(std::vector<ChannelInfo>& ports, const char* midiName, const char* signalName = nullptr) {
        for (ChannelInfo& port : ports) {
            const char* n = port.kind == PortKind::MIDI ? midiName : signalName;
            if (n)
                port.name = n;
        }
    }

    const char* midiOutName_;
    const char* signalInName_;
    const char* signalOutName_;
    std::vector<MIDIEventStep> steps_;
};

} // namespace kestro
