// Processing modes and the fades between them. settledMode is the mode the
// outputs have fully reached; while it differs from requestedMode a fade
// of the context's fade length (6 ms) runs block by block along the
// quarter-sine fade table, read forwards only: a fade in multiplies by
// table[i], a fade out by 1 - table[i]. A fade shorter than a block ends
// inside the block; the last fade sample is not used.

#include "engine/dsp/DSPInfo.h"
#include "engine/module/DiscreteRoom.h"
#include "engine/module/EventSort.h"
#include "engine/module/MIDINoteRoom.h"
#include "engine/module/UnheardNotes.h"
#include "engine/module/Vorbel.h"

#include <algorithm>
#include <cstring>

namespace kestro {

void Vorbel::applyMode(bool clearMuteOnce) {
    blockMode = requestedMode;
    const std::int32_t settled = settledMode;
    switch (requestedMode) {
    case ModeMute:
        if (settled == ModeMute) {
            // The getOutputAt path clears once after the switch: nothing
            // writes the outputs while muted.
            if (!clearMuteOnce) {
                clearChannels(1, PortKind::AllKinds);
            } else if (muteClearPending) {
                clearChannels(1, PortKind::AllKinds);
                muteClearPending = 0;
            }
            endOutputNotes(0);
            blockUnheard();
        } else if (!useFades) {
            settledMode = ModeMute;
            clearChannels(1, PortKind::AllKinds);
            endOutputNotes(0);
            blockUnheard();
        } else {
            if (settled == ModeBypass) {
                bypassChannels(PortKind::AllKinds);
                blockUnheard();
            } else {
                processHeard();
                endPassedNotes();
            }
            fadeOutputs(PortKind::AllKinds, true);
            advanceFade();
            if (clearMuteOnce && settledMode == ModeMute)
                muteClearPending = 1;
        }
        break;
    case ModeBypass:
        if (settled == ModeBypass) {
            bypassChannels(PortKind::AllKinds);
            endOutputNotes(midiPairCount);
            blockUnheard();
        } else if (!useFades) {
            settledMode = ModeBypass;
            bypassChannels(PortKind::AllKinds);
            endOutputNotes(midiPairCount);
            blockUnheard();
        } else if (settled == ModeMute) {
            bypassChannels(PortKind::AllKinds);
            blockUnheard();
            fadeOutputs(PortKind::AllKinds, false);
            advanceFade();
        } else {
            processHeard();
            fadeOutputs(PortKind::AllKinds, true);
            addFadedInputs(PortKind::AllKinds, false);
            advanceFade();
        }
        break;
    case ModeProcess:
        processHeard();
        // The fade out of bypass passes the input's events itself.
        if (settled != ModeBypass || !useFades)
            endPassedNotes();
        if (settled == ModeProcess)
            break;
        if (!useFades) {
            settledMode = ModeProcess;
            break;
        }
        fadeOutputs(PortKind::AllKinds, false);
        if (settled == ModeBypass)
            addFadedInputs(PortKind::AllKinds, true);
        advanceFade();
        break;
    default:
        // A mode number outside the three processes, without fades.
        processHeard();
        endPassedNotes();
        break;
    }
}

// An output the mode empties would otherwise leave the notes it let
// through sounding downstream for good. Those still open end at the start
// of the first emptied block; outputs that bypass feeds keep what passes.
void Vorbel::endOutputNotes(std::uint32_t from) {
    for (std::uint32_t k = from; k < midiOutCount; ++k) {
        midiOutRoom[k].endOpenNotes(midiOut[k]);
        midiOutPassed[k].reset();
    }
    if (from == 0)
        passedDue = 0;
}

void Vorbel::followPassed(std::uint32_t k) {
    MIDINoteRoom::Keys& passed = midiOutPassed[k];
    for (const MIDIEvent& e : midiIn[k]) {
        if ((e.status & 0xE0) != 0x80)
            continue;
        const std::size_t key = static_cast<std::size_t>(e.status & 0x0F) * 128 + (e.data1 & 0x7F);
        passed.set(key, (e.status & 0xF0) == 0x90 && (e.data2 & 0x7F) != 0);
    }
    passedDue |= passed.any() ? 1 : 0;
}

// The notes processing sent on a pair's output would never hear their ends
// once the input passes as it comes (a transposed note outlived the
// bypass): they end as the input takes over, all but those on keys the
// input holds, whose own ends pass with it.
void Vorbel::passInputNotes(std::uint32_t k, const MIDINoteRoom& held) {
    MIDINoteRoom::Keys& passed = midiOutPassed[k];
    MIDINoteRoom& room = midiOutRoom[k];
    passed |= room.openKeys() & held.openKeys();
    room.endOpenNotesExcept(passed, midiOut[k]);
    room.append(midiOut[k], midiIn[k]);
    followPassed(k);
}

// A note bypass passed ends as it began, whatever processing makes of its
// end: its note-off goes out at its offset, unless processing ended that
// key there already.
void Vorbel::endPassedNoteOffs() {
    passedDue = 0;
    for (std::uint32_t k = 0; k < midiPairCount; ++k) {
        MIDINoteRoom::Keys& passed = midiOutPassed[k];
        if (passed.none())
            continue;
        std::vector<MIDIEvent>& out = midiOut[k];
        for (const MIDIEvent& e : midiIn[k]) {
            const bool noteOff = (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && (e.data2 & 0x7F) == 0);
            const std::size_t key = static_cast<std::size_t>(e.status & 0x0F) * 128 + (e.data1 & 0x7F);
            if (!noteOff || !passed.test(key))
                continue;
            passed.reset(key);
            if (!midiOutRoom[k].openKeys().test(key))
                continue;
            auto at = out.begin();
            bool ended = false;
            for (; at != out.end() && at->offset <= e.offset; ++at)
                ended |= (at->status & 0x0F) == (e.status & 0x0F) && (at->data1 & 0x7F) == (e.data1 & 0x7F) &&
                         (at->status & 0xE0) == 0x80 &&
                         ((at->status & 0xF0) == 0x80 || (at->data2 & 0x7F) == 0);
            // The port's room is the module's: a full one keeps what it holds.
            if (!ended && out.size() < out.capacity())
                out.insert(at, e);
        }
        passedDue |= passed.any() ? 1 : 0;
    }
}

// A module that did not hear some blocks still holds the notes it heard
// last; those whose note-offs went by meanwhile would sound for good.
void Vorbel::keepInputsBefore() {
    unheardBeforeKept = midiInUnheard ? 1 : 0;
    for (std::uint32_t k = 0; unheardBeforeKept && k < midiInCount; ++k)
        midiInUnheard[k].keepBefore(midiInRoom[k]);
}

void Vorbel::endUnheardNotes() {
    unheardDue = 0;
    for (std::uint32_t k = 0; k < midiInCount; ++k)
        midiInUnheard[k].endInto(midiIn[k], unheardBeforeKept ? midiInUnheard[k].before() : midiInRoom[k]);
}

void Vorbel::blockUnheard() {
    if (midiInUnheard) {
        for (std::uint32_t k = 0; k < midiInCount; ++k) {
            if (!unheardDue)
                midiInUnheard[k].stop(unheardBeforeKept ? &midiInUnheard[k].before() : nullptr, midiInRoom[k]);
            midiInUnheard[k].follow(midiIn[k]);
        }
        unheardDue = 1;
    }
}

void Vorbel::followMIDIOutputs() {
    for (std::uint32_t k = 0; k < midiOutCount; ++k)
        midiOutRoom[k].follow(midiOut[k]);
}

void Vorbel::advanceFade() {
    fadePosition += static_cast<std::uint32_t>(dspInfo->bufferSize);
    if (fadePosition >= static_cast<std::uint32_t>(dspInfo->fadeLength)) {
        fadePosition = 0;
        settledMode = requestedMode;
    }
}

std::int32_t Vorbel::fadeCount() const {
    const std::int64_t position = fadePosition;
    const std::int64_t block = dspInfo->bufferSize;
    const std::int64_t length = dspInfo->fadeLength;
    if (position + block < length)
        return static_cast<std::int32_t>(block);
    // A position at or past the end (the context changed to a shorter fade
    // during a fade) fades nothing rather than reading past the table.
    return static_cast<std::int32_t>(std::max<std::int64_t>(length - position - 1, 0));
}

double Vorbel::fadeGain(bool fadeOut) const {
    const double g = fadePosition < static_cast<std::uint32_t>(dspInfo->fadeLength) ? dspInfo->fadeTable[fadePosition] : 1.0;
    return fadeOut ? 1.0 - g : g;
}

void Vorbel::scaleVelocities(std::vector<MIDIEvent>& events, std::size_t from, double gain) {
    for (std::size_t i = from; i < events.size(); ++i) {
        MIDIEvent& e = events[i];
        if ((e.status & 0xF0) != 0x90)
            continue;
        const int velocity = e.data2 & 0x7F;
        int scaled = static_cast<int>(velocity * gain);
        // A note-on of velocity 0 is a note-off: the real note-off would
        // then find no note, and the note would never end downstream.
        if (velocity > 0 && scaled < 1)
            scaled = 1;
        e.data2 = static_cast<std::uint8_t>(scaled);
    }
}

void Vorbel::fadeSampleOutputs(bool fadeOut, std::int32_t n) {
    const double* table = dspInfo->fadeTable + fadePosition;
    const std::int32_t block = dspInfo->bufferSize;
    for (std::uint32_t k = 0; k < sampleOutCount; ++k) {
        Sample* out = sampleOut[k];
        if (fadeOut) {
            for (std::int32_t i = 0; i < n; ++i)
                out[i] = static_cast<Sample>(out[i] * (1.0 - table[i]));
            std::fill(out + n, out + block, Sample(0));
        } else {
            for (std::int32_t i = 0; i < n; ++i)
                out[i] = static_cast<Sample>(out[i] * table[i]);
        }
    }
}

void Vorbel::addFadedSampleInputs(bool fadeOut, std::int32_t n) {
    const double* table = dspInfo->fadeTable + fadePosition;
    const std::int32_t block = dspInfo->bufferSize;
    for (std::uint32_t k = 0; k < samplePairCount; ++k) {
        const Sample* in = sampleIn[k];
        Sample* out = sampleOut[k];
        if (fadeOut) {
            for (std::int32_t i = 0; i < n; ++i)
                out[i] = static_cast<Sample>(out[i] + (1.0 - table[i]) * in[i]);
        } else {
            for (std::int32_t i = 0; i < n; ++i)
                out[i] = static_cast<Sample>(out[i] + table[i] * in[i]);
            for (std::int32_t i = n; i < block; ++i)
                out[i] += in[i];
        }
    }
}

void Vorbel::fadeOutputs(PortKind kind, bool fadeOut) {
    const bool all = kind == PortKind::AllKinds;
    const double gain = fadeGain(fadeOut);
    if (all || kind == PortKind::Sample)
        fadeSampleOutputs(fadeOut, fadeCount());
    if (all || kind == PortKind::MIDI)
        for (std::uint32_t k = 0; k < midiOutCount; ++k)
            scaleVelocities(midiOut[k], 0, gain);
    const std::size_t planeFloats = static_cast<std::size_t>(dspInfo->framesPerBuffer) * dspInfo->numBins;
    auto scale = [&](float* storage, std::uint32_t count) {
        const std::size_t n = count * planeFloats;
        const float g = static_cast<float>(gain);
        for (std::size_t i = 0; storage && i < n; ++i)
            storage[i] *= g;
    };
    if (all || kind == PortKind::Magnitude)
        scale(magnitudeOutStorage, magnitudeOutCount);
    if (all || kind == PortKind::Frequency)
        scale(frequencyOutStorage, frequencyOutCount);
}

void Vorbel::addFadedInputs(PortKind kind, bool fadeOut) {
    const bool all = kind == PortKind::AllKinds;
    const double gain = fadeGain(fadeOut);
    if (all || kind == PortKind::Sample)
        addFadedSampleInputs(fadeOut, fadeCount());
    if (all || kind == PortKind::MIDI) {
        // The processed events and the input's may together pass the
        // port's room: the input's take what is left by the room's rule,
        // which first learns the notes the processed ones open and end.
        // Then both go out in offset order, the processed first at one offset.
        for (std::uint32_t k = 0; k < midiPairCount; ++k) {
            const std::size_t from = midiOut[k].size();
            midiOutRoom[k].follow(midiOut[k]);
            midiOutRoom[k].append(midiOut[k], midiIn[k]);
            followPassed(k);
            scaleVelocities(midiOut[k], from, gain);
            stableSortByOffset(midiOut[k], scratchMIDI, [](const MIDIEvent& e) { return e.offset; });
        }
    }
    const std::size_t frames = static_cast<std::size_t>(dspInfo->framesPerBuffer);
    const std::size_t bins = dspInfo->numBins;
    const float g = static_cast<float>(gain);
    auto add = [&](float*** out, float*** in, std::uint32_t pairs) {
        for (std::uint32_t k = 0; k < pairs; ++k)
            for (std::size_t j = 0; j < frames; ++j)
                for (std::size_t b = 0; b < bins; ++b)
                    out[k][j][b] += g * in[k][j][b];
    };
    if (all || kind == PortKind::Magnitude)
        add(magnitudeOut, magnitudeIn, magnitudePairCount);
    if (all || kind == PortKind::Frequency)
        add(frequencyOut, frequencyIn, frequencyPairCount);
}

void Vorbel::bypassChannels(PortKind kind) {
    const bool all = kind == PortKind::AllKinds;
    // Pairs are copied before the surplus outputs are silenced: in a cable
    // loop an input may read one of this module's own outputs.
    if (all || kind == PortKind::Sample) {
        const std::size_t bytes = static_cast<std::size_t>(dspInfo->bufferSize) * sizeof(Sample);
        for (std::uint32_t k = 0; k < samplePairCount; ++k)
            std::memmove(sampleOut[k], sampleIn[k], bytes);
        for (std::uint32_t k = samplePairCount; k < sampleOutCount; ++k)
            std::memset(sampleOut[k], 0, bytes);
    }
    if (all || kind == PortKind::MIDI) {
        for (std::uint32_t k = 0; k < midiOutCount; ++k)
            midiOut[k].clear();
        for (std::uint32_t k = 0; k < midiPairCount; ++k)
            passInputNotes(k, unheardBeforeKept ? midiInUnheard[k].before() : midiInRoom[k]);
    }
    const std::size_t frames = static_cast<std::size_t>(dspInfo->framesPerBuffer);
    const std::size_t planeBytes = dspInfo->numBins * sizeof(float);
    auto copyPlanes = [&](float*** out, float*** in, std::uint32_t pairs, std::uint32_t count) {
        for (std::uint32_t k = 0; k < pairs; ++k)
            for (std::size_t j = 0; j < frames; ++j)
                std::memmove(out[k][j], in[k][j], planeBytes);
        for (std::uint32_t k = pairs; k < count; ++k)
            for (std::size_t j = 0; j < frames; ++j)
                std::memset(out[k][j], 0, planeBytes);
    };
    if (all || kind == PortKind::Magnitude)
        copyPlanes(magnitudeOut, magnitudeIn, magnitudePairCount, magnitudeOutCount);
    if (all || kind == PortKind::Frequency)
        copyPlanes(frequencyOut, frequencyIn, frequencyPairCount, frequencyOutCount);
#if VORBEL_HAS_DISCRETE
    if (all || kind == PortKind::Discrete) {
        for (std::uint32_t k = 0; k < discreteOutCount; ++k)
            discreteOut[k].clear();
        // Several cables into an input can bring more than the output's room.
        for (std::uint32_t k = 0; k < discretePairCount; ++k)
            for (const DiscreteEvent& event : discreteIn[k])
                emitWithinRoom(discreteOut[k], event);
    }
#endif
}

} // namespace kestro
