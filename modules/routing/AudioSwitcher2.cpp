/*
 * Sends one mono or stereo input to one of several outputs and silences the others. Switch
 * requests from parameters and MIDI program changes are taken at the start of a block and both go
 * through switchTo, which records the old and new output and marks their fades. The block then
 * takes one of two paths: the hard switch copies the input and clears just the outputs that need
 * it, while the fading path writes every output in full.
 */
#include "modules/routing/AudioSwitcher2.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/NumberedTypeId.h"
#include "engine/parameters/Parameter.h"
#include "modules/routing/StereoPortNames.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kestro {

namespace {
namespace audio_switcher {

PortCounts portsFor(std::int32_t count, bool stereo) {
    // Stereo with 4 outputs gives 2 inputs and 8 outputs.
    const auto n = static_cast<std::uint32_t>(count);
    return {.sampleIn = stereo ? 2u : 1u, .sampleOut = stereo ? 2 * n : n, .midiIn = 1};
}

} // namespace audio_switcher
} // namespace

// The same clamp is applied each time, so that the type id, the ports and the output count agree.
AudioSwitcher2::AudioSwitcher2(std::int32_t outputs, bool stereo)
    : AudioSwitcher2({.typeId = numberedTypeId(stereo ? "AudioSwitcher2S" : "AudioSwitcher2",
                                               std::clamp(outputs, 1, kMaxOutputs))
                                    .c_str(),
                      .typeName = "Audio Switcher",
                      .ports = audio_switcher::portsFor(std::clamp(outputs, 1, kMaxOutputs), stereo)},
                     std::clamp(outputs, 1, kMaxOutputs), stereo, kFadeWindowsId, false) {}

AudioSwitcher2::AudioSwitcher2(const ModuleShape& shape, std::int32_t outputs, bool stereo,
                               std::int32_t fadeWindowsId, bool programAnd15)
    : SwitcherModule(shape, outputs), stereo_(stereo), fadeWindowsId_(fadeWindowsId), programAnd15_(programAnd15) {
    declare(fadeWindowsId_, FlagDecl{.name = "Use fade windows"});
}

void AudioSwitcher2::resetFades() {
    std::fill(std::begin(fadeDirection_), std::end(fadeDirection_), 0);
    std::fill(std::begin(fadePosition_), std::end(fadePosition_), 0);
}

void AudioSwitcher2::initDSP() {
    KitModule::initDSP();
    std::fill(std::begin(pendingClear_), std::end(pendingClear_), 0);
    resetFades();
}

// A fade position is an index into the old context's table, so running fades are dropped instead
// of carried over.
void AudioSwitcher2::dspInfoChanged() {
    KitModule::dspInfoChanged();
    std::fill(std::begin(pendingClear_), std::end(pendingClear_), 0);
    resetFades();
}

void AudioSwitcher2::updateChannelNames() {
    KitModule::updateChannelNames();
    if (!stereo_)
        return;
    inputs[0].name = "Left Input";
    inputs[1].name = "Right Input";
    nameStereoPorts(outputs, "Output  ");
}

void AudioSwitcher2::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == fadeWindowsId_) {
        fadesOn_ = value<bool>(fadeWindowsId_, false);
        // The render thread owns the fade arrays, so this only asks for the reset. It is needed
        // when switching on as well, since switchTo marks fades even while they are off.
        fadeResetRequested_.store(true, std::memory_order_release);
        return;
    }
    if (id == ParamAllChanged)
        fadesOn_ = value<bool>(fadeWindowsId_, false);
    followOutputRequest(id);
}

// --- render thread ------------------------------------------------------------------------------

void AudioSwitcher2::switchTo(std::int32_t k) {
    previous_ = active_;
    // Two switches can fall in one block: from 0 to 2, then to 1. previous_ then names only 2, and
    // this flag is what still gets output 0 cleared on the hard path.
    pendingClear_[previous_] = 1;
    active_ = clampedOutput(k);
    // Choosing the active output again starts no fade.
    if (active_ != previous_) {
        fadeDirection_[active_] = FadingIn;
        fadePosition_[active_] = 0;
        fadeDirection_[previous_] = FadingOut;
        fadePosition_[previous_] = 0;
    }
}

void AudioSwitcher2::zeroOutput(std::int32_t k, std::int32_t h) {
    const std::uint32_t per = stereo_ ? 2 : 1;
    for (std::uint32_t c = 0; c < per; ++c)
        std::memset(sampleOut[static_cast<std::uint32_t>(k) * per + c], 0, static_cast<std::size_t>(h) * sizeof(Sample));
}

void AudioSwitcher2::writeOutput(std::int32_t k, const Sample* const* in, std::int32_t h) {
    const std::uint32_t per = stereo_ ? 2 : 1;
    for (std::uint32_t c = 0; c < per; ++c)
        std::memcpy(sampleOut[static_cast<std::uint32_t>(k) * per + c], in[c], static_cast<std::size_t>(h) * sizeof(Sample));
}

void AudioSwitcher2::process() {
    const std::int32_t h = dspInfo->bufferSize;
    // A gap past the end of our last block, however long that block was.
    if (lastBlockTime_ != 0 && lastBlockTime_ + static_cast<std::uint64_t>(lastBlockFrames_) < currentTime)
        publishOutputModes(active_);
    lastBlockTime_ = currentTime;

    if (fadeResetRequested_.exchange(false, std::memory_order_acquire))
        resetFades();
    // Taken before the MIDI events, so a program change in the same block wins over the parameter,
    // and the last program change wins over earlier ones. The result holds for the whole block,
    // wherever in it the event falls.
    const std::int32_t requested = takeOutputRequest();
    if (requested >= 0)
        switchTo(requested);
    for (const MIDIEvent& e : midiIn[0]) {
        // The mask drops the channel: 0xC0 to 0xCF all count as program changes.
        if ((e.status & 0xF0) != 0xC0)
            continue;
        // Program 20 selects output 4 with the AND, or output 2 by remainder when there are 6
        // outputs.
        switchTo(programAnd15_ ? (e.data1 & 15) : e.data1 % count_);
        publishOutputModes(active_);
    }

    // The outputs the hard switch leaves alone hold zeros only while no one
    // else writes them and only as far as the last clearing went: after a
    // bypass, a mode fade or a block longer than the last one they are
    // cleared once.
    const bool fresh = currentTime != nextBlockTime_ || othersWrite_ || h > lastBlockFrames_;
    nextBlockTime_ = currentTime + static_cast<std::uint64_t>(h);
    // Updated only now because the gap test and fresh both need the length of the previous block.
    lastBlockFrames_ = h;
    othersWrite_ = getBlockMode() != ModeProcess || getSettledMode() != ModeProcess;

    const Sample* in[2] = {sampleIn[0], stereo_ ? sampleIn[1] : nullptr};
    if (!fadesOn_) {
        if (fresh)
            std::fill_n(pendingClear_, count_, std::uint8_t{1});
        // Clearing comes before the copy: the active output can be flagged too, after a fresh
        // block or a switch away and back. The flags are used up on this path alone; while fades
        // are on they wait here until the hard switch returns.
        for (std::int32_t k = 0; k < count_; ++k)
            if (pendingClear_[k]) {
                zeroOutput(k, h);
                pendingClear_[k] = 0;
            }
        writeOutput(active_, in, h);
        if (previous_ != active_)
            zeroOutput(previous_, h);
        return;
    }

    const std::int32_t length = dspInfo->fadeLength;
    const double* table = dspInfo->fadeTable;
    const std::uint32_t per = stereo_ ? 2 : 1;
    for (std::int32_t k = 0; k < count_; ++k) {
        const std::int32_t direction = fadeDirection_[k];
        // A finished fade-out lands here on the next block and is filled with zeros.
        if (direction == Steady) {
            if (k == active_)
                writeOutput(k, in, h);
            else
                zeroOutput(k, h);
            continue;
        }
        const std::int32_t p = fadePosition_[k];
        const bool ends = p + h >= length;
        // With a length of 100 and blocks of 64, the first block scales 64 samples and stores
        // position 64. The second scales 35, using entries 64 to 98, and its other 29 samples are
        // the plain input when fading in or zero when fading out.
        const std::int32_t faded = ends ? std::max(0, length - p - 1) : h;
        for (std::uint32_t c = 0; c < per; ++c) {
            const Sample* src = in[c];
            Sample* dst = sampleOut[static_cast<std::uint32_t>(k) * per + c];
            std::int32_t i = 0;
            for (; i < faded; ++i) {
                const double f = table[p + i];
                dst[i] = static_cast<Sample>(src[i] * (direction == FadingIn ? f : 1.0 - f));
            }
            for (; i < h; ++i)
                dst[i] = direction == FadingIn ? src[i] : Sample(0);
        }
        if (ends) {
            fadeDirection_[k] = Steady;
            fadePosition_[k] = 0;
        } else {
            fadePosition_[k] = p + h;
        }
    }
}

} // namespace kestro
