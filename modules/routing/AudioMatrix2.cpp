/*
 * Sums every open route into its output, by block or by sample. Parameter changes only update the
 * routing and bump counters; the render side compares both with what it last saw and starts, drops
 * or restarts fades from the difference. In a block the outputs are cleared first, then the resets
 * are taken once, then each route is added, marking the outputs it wrote for the next clearing. A
 * route's index is in x size + out, and its direction and position carry a fade from one block to
 * the next.
 */
#include "modules/routing/AudioMatrix2.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/NumberedTypeId.h"
#include "modules/routing/StereoPortNames.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kestro {

namespace {
namespace audio_matrix {

// Stereo doubles both sides: a count of 4 gives 8 inputs and 8 outputs.
PortCounts portsFor(std::int32_t count, bool stereo) {
    const auto n = static_cast<std::uint32_t>(stereo ? 2 * count : count);
    return {.sampleIn = n, .sampleOut = n};
}

} // namespace audio_matrix
} // namespace

AudioMatrix2::AudioMatrix2(std::int32_t count, bool isStereo)
    : AudioMatrix2({.typeId = numberedTypeId(isStereo ? "AudioMatrix2S" : "AudioMatrix2", count).c_str(),
                    .typeName = "Audio Matrix",
                    .ports = audio_matrix::portsFor(count, isStereo), .capabilitiesOn = CapSampleMode},
                   count, isStereo) {}

// The fade arrays hold one entry per route, written one per output port. The trailing () zeroes
// them, which makes every fade Steady at position 0. The flag's id follows directly on the route
// ids, so parameterChanged has to test for it before it treats an id as a route.
AudioMatrix2::AudioMatrix2(const ModuleShape& shape, std::int32_t count, bool isStereo)
    : Matrix2(shape, count, isStereo),
      fadeDirection(new std::int32_t[static_cast<std::size_t>(count * count)]()),
      fadePosition(new std::int32_t[static_cast<std::size_t>(count * count)]()),
      seenOpen(new std::uint8_t[static_cast<std::size_t>(count * count)]()),
      written(new std::uint8_t[static_cast<std::size_t>(isStereo ? 2 * count : count)]()) {
    declare(crossPointCount, FlagDecl{.name = "Use fade windows"});
}

void AudioMatrix2::resetFades() {
    for (std::int32_t k = 0; k < crossPointCount; ++k) {
        fadeDirection[static_cast<std::size_t>(k)] = Steady;
        fadePosition[static_cast<std::size_t>(k)] = 0;
    }
}

void AudioMatrix2::initDSP() {
    Matrix2::initDSP();
    restartFades();
}

void AudioMatrix2::dspInfoChanged() {
    Matrix2::dspInfoChanged();
    restartFades();
}

// Positions index the context's fade table, so they cannot outlive a change of context. Taking the
// present routing and counters as seen keeps the next block from fading in routes that were open
// already.
void AudioMatrix2::restartFades() {
    resetFades();
    for (std::int32_t k = 0; k < crossPointCount; ++k)
        seenOpen[static_cast<std::size_t>(k)] = routeValue(k) != 0;
    fadesCutSeen = fadesCut.load(std::memory_order_acquire);
    allRereadSeen = allReread.load(std::memory_order_acquire);
}

void AudioMatrix2::updateChannelNames() {
    Matrix2::updateChannelNames();
    if (!stereo)
        return;
    nameStereoPorts(inputs, "Input ");
    nameStereoPorts(outputs, "Output ");
}

void AudioMatrix2::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == crossPointCount) {
        fadesOn = value<bool>(crossPointCount, false);
        // With fades off a route jumps to its full state at once. Counting the cut makes the
        // render thread drop half-run fades, which would otherwise resume when the flag comes back
        // on.
        if (!fadesOn)
            fadesCut.fetch_add(1, std::memory_order_release);
        return;
    }
    if (id == ParamAllChanged) {
        fadesOn = value<bool>(crossPointCount, false);
        for (std::int32_t k = 0; k < crossPointCount; ++k)
            readCrossPoint(k);
        // Counted after the routes are read: a render thread that sees the new count also sees the
        // new routing.
        if (fadesOn)
            allReread.fetch_add(1, std::memory_order_release);
        return;
    }
    readCrossPoint(id);
}

// --- render thread ----------------------------------------------------------------------------

void AudioMatrix2::takeResets(bool& reread) {
    const std::uint32_t cut = fadesCut.load(std::memory_order_acquire);
    // Several cuts between two blocks show up as one difference, which is enough because the reset
    // covers every route.
    if (cut != fadesCutSeen) {
        fadesCutSeen = cut;
        resetFades();
    }
    const std::uint32_t all = allReread.load(std::memory_order_acquire);
    reread = all != allRereadSeen;
    allRereadSeen = all;
}

bool AudioMatrix2::observeRoute(std::size_t r, bool reread) {
    const bool open = routeValue(static_cast<std::int32_t>(r)) != 0;
    const bool was = seenOpen[r] != 0;
    seenOpen[r] = open;
    // The state is recorded before this return, so switching fades on later does not fade a change
    // that was already heard.
    if (!fadesOn)
        return open;
    if (open != was) {
        fadePosition[r] = 0;
        fadeDirection[r] = open ? FadingIn : FadingOut;
    } else if (reread && open) {
        // Every parameter read again: open routes fade in from where they are.
        fadeDirection[r] = FadingIn;
    }
    return open;
}

void AudioMatrix2::markWritten(std::int32_t out) {
    const std::uint32_t per = portsPerSide();
    for (std::uint32_t c = 0; c < per; ++c)
        written[static_cast<std::size_t>(out) * per + c] = 1;
}

// An output no route wrote in the last block still holds zeros and is skipped. When a route
// closes, its output is cleared once more and then left alone.
void AudioMatrix2::clearOutputs(bool all) {
    const std::size_t bytes = static_cast<std::size_t>(dspInfo->bufferSize) * sizeof(Sample);
    for (std::uint32_t k = 0; k < sampleOutCount; ++k) {
        if (all || written[k])
            std::memset(sampleOut[k], 0, bytes);
        written[k] = 0;
    }
}

void AudioMatrix2::addRoute(std::int32_t in, std::int32_t out, std::int32_t route, std::int32_t blockSize,
                            bool reread) {
    const auto r = static_cast<std::size_t>(route);
    const bool open = observeRoute(r, reread);
    const std::int32_t direction = fadesOn ? fadeDirection[r] : Steady;
    // A closed route still adds sound while its fade-out runs.
    if (!open && direction != FadingOut)
        return;
    markWritten(out);
    const std::uint32_t per = portsPerSide();
    const std::int32_t p = fadePosition[r];
    const std::int32_t length = dspInfo->fadeLength;
    const double* table = dspInfo->fadeTable;
    const bool fading = open ? direction == FadingIn : true;
    const bool ends = static_cast<std::uint32_t>(p + blockSize) >= static_cast<std::uint32_t>(length);
    // The last step of a fade needs no table. With a length of 256 and a block of 64, the block at
    // position 192 ends the fade: 63 samples are scaled, then the last is added in full when
    // opening or left out when closing. A length of 0 or 1 reads no table entry.
    const std::int32_t faded = !fading ? 0 : ends ? std::max(0, length - p - 1) : blockSize;
    for (std::uint32_t c = 0; c < per; ++c) {
        const Sample* src = sampleIn[static_cast<std::uint32_t>(in) * per + c];
        Sample* dst = sampleOut[static_cast<std::uint32_t>(out) * per + c];
        std::int32_t k = 0;
        if (open) {
            for (; k < faded; ++k)
                dst[k] += static_cast<Sample>(table[p + k] * src[k]);
            for (; k < blockSize; ++k)
                dst[k] += src[k];
        } else {
            for (; k < faded; ++k)
                dst[k] += static_cast<Sample>((1.0 - table[p + k]) * src[k]);
        }
    }
    if (!fading)
        return;
    if (ends) {
        fadeDirection[r] = Steady;
        fadePosition[r] = 0;
    } else {
        fadePosition[r] = p + blockSize;
    }
}

void AudioMatrix2::process() {
    const std::int32_t blockSize = dspInfo->bufferSize;
    // Anything but our own previous block (bypass, a mode fade) may have
    // written any output, and a block longer than the last one reaches
    // samples its clearing left alone: clear them all once.
    const bool fresh = currentTime != nextBlockTime || othersWrite || blockSize > lastBlockFrames;
    // Set after fresh has used the old value: it tells the next block whether this one's outputs
    // may be written by others.
    othersWrite = getBlockMode() != ModeProcess || getSettledMode() != ModeProcess;
    nextBlockTime = currentTime + static_cast<std::uint64_t>(blockSize);
    lastBlockFrames = blockSize;
    // Has to precede the routes, which add to what the buffers hold.
    clearOutputs(fresh);
    bool reread = false;
    takeResets(reread);
    for (std::int32_t in = 0; in < matrixSize; ++in)
        for (std::int32_t out = 0; out < matrixSize; ++out)
            addRoute(in, out, in * matrixSize + out, blockSize, reread);
}

bool AudioMatrix2::stepSampleGain(std::size_t r, bool open, double& gain) {
    const std::int32_t direction = fadesOn ? fadeDirection[r] : Steady;
    gain = 1.0;
    if (open && direction != FadingIn)
        return true;
    if (!open && direction != FadingOut)
        return false;
    const std::int32_t p = fadePosition[r];
    // Keeps step with the block form. At a length of 4 an opening route gets table entries 0, 1
    // and 2, then a gain of 1; a closing one gets 1 minus those entries, then false.
    if (p + 1 < dspInfo->fadeLength) {
        fadePosition[r] = p + 1;
        gain = open ? dspInfo->fadeTable[p] : 1.0 - dspInfo->fadeTable[p];
        return true;
    }
    fadeDirection[r] = Steady;
    fadePosition[r] = 0;
    return open;
}

void AudioMatrix2::processSample() {
    const std::uint32_t per = portsPerSide();
    bool reread = false;
    // A re-read is reported once, so it is taken before the loops and handed to every route of
    // this sample.
    takeResets(reread);
    for (std::int32_t out = 0; out < matrixSize; ++out) {
        // Summed in samples, route by route, as the block form sums into its
        // output blocks: the two forms give the same values in every build.
        Sample sum[2] = {0, 0};
        for (std::int32_t in = 0; in < matrixSize; ++in) {
            // The outputs form the outer loop here, but the index stays the same: with 8 inputs,
            // input 2 to output 3 is route 19.
            const auto r = static_cast<std::size_t>(in * matrixSize + out);
            // A route that adds nothing is not multiplied by 0: a NaN or an
            // infinity on its input stays off the output, as in blocks.
            double gain = 0.0;
            if (!stepSampleGain(r, observeRoute(r, reread), gain))
                continue;
            for (std::uint32_t c = 0; c < per; ++c)
                sum[c] += static_cast<Sample>(gain * sampleInValues[static_cast<std::uint32_t>(in) * per + c]);
        }
        for (std::uint32_t c = 0; c < per; ++c)
            sampleOutValues[static_cast<std::uint32_t>(out) * per + c] = sum[c];
    }
}

} // namespace kestro
