// Pull processing. A module asked for an output at a sample time processes
// itself once for that time: it asks the sources of its cables in the order
// the cables were made, combines several cables on one input into the
// input's own buffer (a single cable passes the source's buffer address),
// sorts the arrived events by offset, applies its processing mode and runs
// process(). The busy flag makes a request that comes back through a cable
// loop answer with the outputs of the previous block, so a loop costs one
// block of delay whichever module is asked first.
//
// Two gathering paths share this code: the per-kind getters (the build
// with discrete ports) and the older combined getOutputAt, which skips
// discrete ports and is the only path of the 32-bit build.

#include "engine/dsp/BlockSum.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/dsp/ShortBlockMeter.h"
#include "engine/module/EventSort.h"
#include "engine/module/MIDINoteRoom.h"
#include "engine/module/Vorbel.h"

#include <cstring>

namespace kestro {

namespace {

std::int32_t midiOffset(const MIDIEvent& e) { return e.offset; }
#if VORBEL_HAS_DISCRETE
std::uint32_t discreteOffset(const DiscreteEvent& e) { return e.offset; }
#endif

template <class T>
void appendAll(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

// --- what arrives from a source ----------------------------------------------------------------

template <Vorbel::PullPath path>
void Vorbel::gatherSample(const InputConnection& c, std::uint64_t time) {
    const std::uint32_t k = c.input->indexInKind;
    Vorbel* source = c.source;
    auto ask = [&](Sample** out) {
#if VORBEL_HAS_DISCRETE
        if constexpr (path == PullPath::PerKind) {
            source->getSampleOutput(c.sourceOutput, time, out);
            return;
        }
#endif
        source->getOutputAt(c.sourceOutput, time, out, nullptr, nullptr, nullptr);
    };
    if (c.input->connectionCount < 2) {
        ask(&sampleIn[k]);
        return;
    }
    Sample* own = sampleInBuffers[k];
    sampleIn[k] = own;
    Sample* from = dspInfo->silentBuffer;
    ask(&from);
    const std::size_t n = static_cast<std::size_t>(dspInfo->bufferSize);
    if (!c.input->mixFlag) {
        if (from != own)
            std::memcpy(own, from, n * sizeof(Sample));
        c.input->mixFlag = 1;
    } else if (from != own) {  // a source never hands out this input's own block
        addBlock(own, from, n);
    }
}

template <Vorbel::PullPath path>
void Vorbel::gatherSpectral(const InputConnection& c, std::uint64_t time, PortKind kind) {
    const std::uint32_t k = c.input->indexInKind;
    const bool magnitude = kind == PortKind::Magnitude;
    float** effective = magnitude ? magnitudeIn[k] : frequencyIn[k];
    auto ask = [&](float** planes) {
#if VORBEL_HAS_DISCRETE
        if constexpr (path == PullPath::PerKind) {
            if (magnitude)
                c.source->getMagnitudeOutput(c.sourceOutput, time, planes);
            else
                c.source->getFrequencyOutput(c.sourceOutput, time, planes);
            return;
        }
#endif
        c.source->getOutputAt(c.sourceOutput, time, nullptr, nullptr, magnitude ? planes : nullptr,
                              magnitude ? nullptr : planes);
    };
    if (c.input->connectionCount < 2) {
        ask(effective);
        return;
    }
    float** scratch = magnitude ? scratchMagnitude : scratchFrequency;
    float** own = magnitude ? magnitudeInPlanes[k] : frequencyInPlanes[k];
    ask(scratch);
    const std::size_t frames = static_cast<std::size_t>(dspInfo->framesPerBuffer);
    const std::size_t bins = dspInfo->numBins;
    const bool first = !c.input->mixFlag;
    for (std::size_t j = 0; j < frames; ++j) {
        effective[j] = own[j];
        const float* from = scratch[j];
        // A source that delivered nothing counts as silence.
        if (first) {
            if (from)
                std::memmove(own[j], from, bins * sizeof(float));
            else
                std::memset(own[j], 0, bins * sizeof(float));
        } else if (from && from != own[j]) {
            addBlock(own[j], from, bins);
        }
        scratch[j] = nullptr;
    }
    c.input->mixFlag = 1;
}

template <Vorbel::PullPath path>
void Vorbel::gatherConnections(std::uint64_t time) {
    endRemovedCableNotes();
    for (const InputConnection& c : connections) {
        switch (c.input->kind) {
        case PortKind::Sample:
            gatherSample<path>(c, time);
            break;
        case PortKind::MIDI: {
#if VORBEL_HAS_DISCRETE
            if constexpr (path == PullPath::PerKind)
                c.source->getMIDIOutput(c.sourceOutput, time, scratchMIDI);
            else
#endif
                c.source->getOutputAt(c.sourceOutput, time, nullptr, &scratchMIDI, nullptr, nullptr);
            midiInRoom[c.input->indexInKind].append(midiIn[c.input->indexInKind], scratchMIDI);
            scratchMIDI.clear();
            break;
        }
        case PortKind::Magnitude:
        case PortKind::Frequency:
            gatherSpectral<path>(c, time, c.input->kind);
            break;
#if VORBEL_HAS_DISCRETE
        case PortKind::Discrete:
            if constexpr (path == PullPath::PerKind) {
                c.source->getDiscreteOutput(c.sourceOutput, time, scratchDiscrete);
                appendAll(discreteIn[c.input->indexInKind], scratchDiscrete);
                scratchDiscrete.clear();
            }
            break;
#endif
        default:
            break;
        }
    }
}

// --- block steps -----------------------------------------------------------------------------

void Vorbel::emptyEventInputs(bool withDiscrete) {
    for (std::uint32_t k = 0; k < midiInCount; ++k)
        midiIn[k].clear();
#if VORBEL_HAS_DISCRETE
    if (withDiscrete)
        for (std::uint32_t k = 0; k < discreteInCount; ++k)
            discreteIn[k].clear();
#endif
}

void Vorbel::emptyEventOutputs(bool withDiscrete) {
    for (std::uint32_t k = 0; k < midiOutCount; ++k)
        midiOut[k].clear();
#if VORBEL_HAS_DISCRETE
    if (withDiscrete)
        for (std::uint32_t k = 0; k < discreteOutCount; ++k)
            discreteOut[k].clear();
#endif
}

void Vorbel::sortEventInputs(bool withDiscrete) {
    for (std::uint32_t k = 0; k < midiInCount; ++k)
        stableSortByOffset(midiIn[k], scratchMIDI, midiOffset);
#if VORBEL_HAS_DISCRETE
    if (withDiscrete)
        for (std::uint32_t k = 0; k < discreteInCount; ++k)
            stableSortByOffset(discreteIn[k], scratchDiscrete, discreteOffset);
#endif
}

void Vorbel::meterInputs() {
    const std::size_t n = static_cast<std::size_t>(dspInfo->bufferSize);
    double decay = meterDecay_, seconds = blockSeconds_;
    shortBlockMeterStep(*dspInfo, decay, seconds);
    for (std::uint32_t k = 0; k < sampleInCount; ++k)
        sampleInMeters[k].update(sampleIn[k], n, decay, seconds);
    for (std::uint32_t k = 0; k < midiInCount; ++k)
        markMIDIChannels(midiInActivity[k], midiIn[k].data(), midiIn[k].size());
}

void Vorbel::meterOutputs() {
    const std::size_t n = static_cast<std::size_t>(dspInfo->bufferSize);
    double decay = meterDecay_, seconds = blockSeconds_;
    shortBlockMeterStep(*dspInfo, decay, seconds);
    for (std::uint32_t k = 0; k < sampleOutCount; ++k)
        sampleOutMeters[k].update(sampleOut[k], n, decay, seconds);
    for (std::uint32_t k = 0; k < midiOutCount; ++k)
        markMIDIChannels(midiOutActivity[k], midiOut[k].data(), midiOut[k].size());
}

template <Vorbel::PullPath path>
void Vorbel::processBlock(std::uint64_t time) {
    if (!buffersReady)
        return;
    constexpr bool perKind = path == PullPath::PerKind;
    // The event steps are skipped outright for modules without event ports:
    // most modules have none, and this runs for every module every block.
#if VORBEL_HAS_DISCRETE
    const bool eventInputs = (midiInCount | (perKind ? discreteInCount : 0)) != 0;
    const bool eventOutputs = (midiOutCount | (perKind ? discreteOutCount : 0)) != 0;
#else
    const bool eventInputs = midiInCount != 0;
    const bool eventOutputs = midiOutCount != 0;
#endif
    for (ChannelInfo& port : inputs)
        port.mixFlag = 0;
    if (eventInputs)
        emptyEventInputs(perKind);
    busy = 1;
    currentTime = time;
    RenderPlan::requestMade(planDomain_);
    if (midiInCount) {
        unheardBeforeKept = 0;
        if (requestedMode != ModeProcess || settledMode != ModeProcess || unheardDue) [[unlikely]]
            keepInputsBefore();
    }
    try {
        gatherConnections<path>(time);
        if (eventOutputs)
            emptyEventOutputs(perKind);
        if (eventInputs)
            sortEventInputs(perKind);
        if (requestedMode == ModeProcess && settledMode == ModeProcess) {
            blockMode = ModeProcess;
            processHeard();
            endPassedNotes();
        } else {
            applyMode(!perKind);
        }
        if (midiOutCount)
            followMIDIOutputs();
    } catch (...) {
        // The render path reports the failure; the module must not stay
        // marked busy, or it would never process again after a restart.
        busy = 0;
        throw;
    }
    if (monitoring) {
        meterInputs();
        meterOutputs();
    }
    lastProcessedTime = time;
    busy = 0;
}

// --- halves for the render plan ------------------------------------------------------------------

void Vorbel::processThroughOutputAt(std::uint64_t time) { processBlock<PullPath::OutputAt>(time); }

void Vorbel::beginPlannedBlock(std::uint64_t time, bool older) {
#if VORBEL_HAS_DISCRETE
    const bool perKind = !older;
#else
    (void)older;
    constexpr bool perKind = false;
#endif
    for (ChannelInfo& port : inputs)
        port.mixFlag = 0;
    emptyEventInputs(perKind);
    busy = 1;
    currentTime = time;
    RenderPlan::requestMade(planDomain_);
    try {
#if VORBEL_HAS_DISCRETE
        if (perKind)
            gatherConnections<PullPath::PerKind>(time);
        else
#endif
            gatherConnections<PullPath::OutputAt>(time);
    } catch (...) {
        busy = 0;
        throw;
    }
    emptyEventOutputs(perKind);
    sortEventInputs(perKind);
}

void Vorbel::endPlannedBlock(std::uint64_t time) {
    if (midiOutCount) {
        endPassedNotes();
        followMIDIOutputs();
    }
    if (monitoring) {
        meterInputs();
        meterOutputs();
    }
    lastProcessedTime = time;
    busy = 0;
}

// --- inactive modules --------------------------------------------------------------------------

void Vorbel::deliverInactive(Sample** block, float** magnitudePlanes, float** frequencyPlanes) {
    // A module whose buffers could not be built hands out silence instead.
    if (block && sampleOutCount) {
        if (sampleOut)
            *block = sampleOut[0];
        else if (dspInfo)
            *block = dspInfo->silentBuffer;
    }
    if (!dspInfo)
        return;
    const std::int32_t frames = dspInfo->framesPerBuffer;
    if (magnitudePlanes && magnitudeOutCount)
        for (std::int32_t j = 0; j < frames; ++j)
            magnitudePlanes[j] = magnitudeOut ? magnitudeOut[0][j] : dspInfo->silentSpectrum;
    if (frequencyPlanes && frequencyOutCount)
        for (std::int32_t j = 0; j < frames; ++j)
            frequencyPlanes[j] = frequencyOut ? frequencyOut[0][j] : dspInfo->silentSpectrum;
}

// --- getters -----------------------------------------------------------------------------------

#if VORBEL_HAS_DISCRETE

void Vorbel::processAt(std::uint64_t time) { processBlock<PullPath::PerKind>(time); }

// Forced inline here, where the gathering calls it: when the compiler
// guesses that a source uses this getter, a chain of modules costs one call
// level per module instead of two, and deep call chains overflow the
// processor's return prediction.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] void Vorbel::getSampleOutput(ChannelInfo* output, std::uint64_t time, Sample** block) {
    if (!processable()) [[unlikely]] {
        deliverInactive(block, nullptr, nullptr);
        return;
    }
    if (time != lastProcessedTime && !busy)
        processAt(time);
    *block = sampleOut[output->indexInKind];
}
#pragma GCC diagnostic pop

void Vorbel::getMIDIOutput(ChannelInfo* output, std::uint64_t time, std::vector<MIDIEvent>& events) {
    if (!processable()) [[unlikely]]
        return;
    if (time != lastProcessedTime && !busy)
        processAt(time);
    appendAll(events, midiOut[output->indexInKind]);
}

void Vorbel::getMagnitudeOutput(ChannelInfo* output, std::uint64_t time, float** planes) {
    if (!processable()) [[unlikely]]
        return;
    if (time != lastProcessedTime && !busy)
        processAt(time);
    std::memcpy(planes, magnitudeOut[output->indexInKind],
                static_cast<std::size_t>(dspInfo->framesPerBuffer) * sizeof(float*));
}

void Vorbel::getFrequencyOutput(ChannelInfo* output, std::uint64_t time, float** planes) {
    if (!processable()) [[unlikely]]
        return;
    if (time != lastProcessedTime && !busy)
        processAt(time);
    std::memcpy(planes, frequencyOut[output->indexInKind],
                static_cast<std::size_t>(dspInfo->framesPerBuffer) * sizeof(float*));
}

void Vorbel::getDiscreteOutput(ChannelInfo* output, std::uint64_t time, std::vector<DiscreteEvent>& events) {
    if (!processable()) [[unlikely]]
        return;
    if (time != lastProcessedTime && !busy)
        processAt(time);
    appendAll(events, discreteOut[output->indexInKind]);
}

void Vorbel::reservedOperation1() {}
void Vorbel::reservedOperation2() {}
void Vorbel::reservedOperation3() {}
void Vorbel::reservedOperation4() {}
void Vorbel::reservedOperation5() {}

#else

void Vorbel::processAt(std::uint64_t time) { processBlock<PullPath::OutputAt>(time); }

void Vorbel::getSampleOutput(ChannelInfo* output, std::uint64_t time, Sample** block) {
    getOutputAt(output, time, block, nullptr, nullptr, nullptr);
}

void Vorbel::getMIDIOutput(ChannelInfo* output, std::uint64_t time, std::vector<MIDIEvent>& events) {
    getOutputAt(output, time, nullptr, &events, nullptr, nullptr);
}

void Vorbel::getMagnitudeOutput(ChannelInfo* output, std::uint64_t time, float** planes) {
    getOutputAt(output, time, nullptr, nullptr, planes, nullptr);
}

void Vorbel::getFrequencyOutput(ChannelInfo* output, std::uint64_t time, float** planes) {
    getOutputAt(output, time, nullptr, nullptr, nullptr, planes);
}

#endif

void Vorbel::getOutputAt(ChannelInfo* output, std::uint64_t time, Sample** block, std::vector<MIDIEvent>* midi,
                         float** magnitudePlanes, float** frequencyPlanes) {
    if (!processable()) [[unlikely]] {
        deliverInactive(block, magnitudePlanes, frequencyPlanes);
        return;
    }
    // Only what the answer needs survives the processing call, so a long
    // chain keeps its stack frames small.
    const PortKind kind = output->kind;
    const std::uint32_t k = output->indexInKind;
    void* answer = nullptr;
    switch (kind) {
    case PortKind::Sample:
        answer = block;
        break;
    case PortKind::MIDI:
        answer = midi;
        break;
    case PortKind::Magnitude:
        answer = magnitudePlanes;
        break;
    case PortKind::Frequency:
        answer = frequencyPlanes;
        break;
    default:
        break;
    }
    if (time != lastProcessedTime && !busy)
        processBlock<PullPath::OutputAt>(time);
    if (!answer)
        return;
    const std::size_t planeBytes = static_cast<std::size_t>(dspInfo->framesPerBuffer) * sizeof(float*);
    switch (kind) {
    case PortKind::Sample:
        *static_cast<Sample**>(answer) = sampleOut[k];
        break;
    case PortKind::MIDI:
        appendAll(*static_cast<std::vector<MIDIEvent>*>(answer), midiOut[k]);
        break;
    case PortKind::Magnitude:
        std::memcpy(answer, magnitudeOut[k], planeBytes);
        break;
    case PortKind::Frequency:
        std::memcpy(answer, frequencyOut[k], planeBytes);
        break;
    default:
        break;
    }
}

// --- gathering without processing --------------------------------------------------------------------

void Vorbel::gatherInputs(std::uint64_t time, bool resetInputs) {
    if (!processable() || time == lastProcessedTime || busy)
        return;
    busy = 1;
    currentTime = time;
    RenderPlan::requestMade(planDomain_);
    if (resetInputs) {
        for (ChannelInfo& port : inputs)
            port.mixFlag = 0;
        emptyEventInputs(true);
    }
#if VORBEL_HAS_DISCRETE
    gatherConnections<PullPath::PerKind>(time);
#else
    gatherConnections<PullPath::OutputAt>(time);
#endif
    if (monitoring)
        meterInputs();
    emptyEventOutputs(true);
    sortEventInputs(true);
    lastProcessedTime = time;
    busy = 0;
}

void Vorbel::gatherInputsAt(std::uint64_t time) {
    if (!processable() || time == lastProcessedTime || busy)
        return;
    busy = 1;
    currentTime = time;
    RenderPlan::requestMade(planDomain_);
    gatherConnections<PullPath::OutputAt>(time);
    if (monitoring)
        meterInputs();
    emptyEventOutputs(false);
    sortEventInputs(false);
    lastProcessedTime = time;
    busy = 0;
}

// --- sample mode ------------------------------------------------------------------------------------

#if VORBEL_HAS_DISCRETE
void Vorbel::pullSample(ChannelInfo* output, std::uint64_t time, Sample& value, std::vector<MIDIEvent>& midi,
                        std::vector<DiscreteEvent>& discrete) {
#else
void Vorbel::pullSample(ChannelInfo* output, std::uint64_t time, Sample& value, std::vector<MIDIEvent>& midi) {
#endif
    if (!processable()) [[unlikely]] {
        if (sampleOutCount)
            value = 0;
        return;
    }
    if (time != lastProcessedTime && !busy) {
        for (const ChannelInfo& port : inputs)
            if (port.kind == PortKind::Sample && port.connectionCount > 1)
                sampleInValues[port.indexInKind] = 0;
        busy = 1;
        currentTime = time;
        RenderPlan::requestMade(planDomain_);
        endRemovedCableNotes();
        for (const InputConnection& c : connections) {
            const std::uint32_t k = c.input->indexInKind;
            auto pull = [&](Sample& into) {
#if VORBEL_HAS_DISCRETE
                c.source->pullSample(c.sourceOutput, time, into, scratchMIDI, scratchDiscrete);
#else
                c.source->pullSample(c.sourceOutput, time, into, scratchMIDI);
#endif
            };
            Sample unused = 0;
            switch (c.input->kind) {
            case PortKind::Sample:
                if (c.input->connectionCount < 2) {
                    pull(sampleInValues[k]);
                } else {
                    Sample part = 0;
                    pull(part);
                    sampleInValues[k] += part;
                }
                break;
            case PortKind::MIDI:
                pull(unused);
                midiInRoom[k].append(midiIn[k], scratchMIDI);
                scratchMIDI.clear();
                break;
#if VORBEL_HAS_DISCRETE
            case PortKind::Discrete:
                pull(unused);
                appendAll(discreteIn[k], scratchDiscrete);
                scratchDiscrete.clear();
                break;
#endif
            default:
                break;
            }
        }
        // Sample mode keeps no inputs from before the sample's events.
        unheardBeforeKept = 0;
        if (requestedMode == ModeBypass || requestedMode == ModeMute) {
            if (requestedMode == ModeBypass) {
                bypassChannels(PortKind::MIDI);
#if VORBEL_HAS_DISCRETE
                bypassChannels(PortKind::Discrete);
#endif
            } else {
                clearChannels(1, PortKind::MIDI);
#if VORBEL_HAS_DISCRETE
                clearChannels(1, PortKind::Discrete);
#endif
            }
            for (std::uint32_t k = 0; k < sampleOutCount; ++k)
                sampleOutValues[k] = 0;
            if (requestedMode == ModeBypass)
                for (std::uint32_t k = 0; k < samplePairCount; ++k)
                    sampleOutValues[k] = sampleInValues[k];
            // As in blocks: the notes an emptied output let through end.
            endOutputNotes(requestedMode == ModeBypass ? midiPairCount : 0);
            // No processSample empties the inputs: events left there would
            // be passed on again at every sample, or taken late once the
            // module processes again.
            emptyEventInputs(true);
        } else {
            try {
                processSample();
            } catch (...) {
                busy = 0;
                throw;
            }
            if (midiOutCount) {
                endPassedNotes();
                followMIDIOutputs();
            }
        }
        lastProcessedTime = time;
        busy = 0;
    }
    const std::uint32_t k = output->indexInKind;
    switch (output->kind) {
    case PortKind::Sample:
        value = sampleOutValues[k];
        break;
    case PortKind::MIDI:
        appendAll(midi, midiOut[k]);
        break;
#if VORBEL_HAS_DISCRETE
    case PortKind::Discrete:
        appendAll(discrete, discreteOut[k]);
        break;
#endif
    default:
        break;
    }
}

void Vorbel::beginSampleMode() {}
void Vorbel::processSample() {}
void Vorbel::endSampleMode() {}

const std::uint8_t* Vorbel::getDeviceEvents(std::size_t&) { return nullptr; }

void Vorbel::setOffline() {}

} // namespace kestro
