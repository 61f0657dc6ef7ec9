/*
 * Sends frames of a chosen analysis file as magnitudes and frequencies, timed by a clock. choose()
 * builds a Choice and puts it in pending_; commitPending() makes it current_ and moves the old one
 * to retired_, which onNonGuiIdle() frees. process() and onNonGuiIdle() can both commit, so each
 * must first win the committing_ flag. clockTick() opens a period at a multiple of the FFT size,
 * and process() then works through one frame per hop until fftOverlap frames are counted.
 */
#include "modules/spectral/SpectralFileLooper.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/idle/ProcessingGap.h"
#include "engine/media/MediaPool.h"
#include "engine/media/PVOCFile.h"
#include "engine/media/PoolAudioChoice.h"
#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"

#include <algorithm>

namespace kestro {

namespace {
namespace spectral_file_looper {
constexpr const char* kTakeFile = "SpectralFileLooper_takeFile";
} // namespace spectral_file_looper
} // namespace

SpectralFileLooper::SpectralFileLooper()
    : KitModule({.typeId = "com.kestro.SpectralFileLooper", .typeName = "Spectral File Looper",
                 .ports = {.magnitudeOut = 1, .frequencyOut = 1}}) {
    MediaPool& pool = MediaPool::instance();
    if (Parameter* file = declare(FileId, TextDecl{.name = "PVOC File", .value = kPoolNoFile, .gui = GuiChoice})) {
        file->setProperty("isFilename", "1");
        file->setProperty("isMediaPoolPVOC", "1");
        ChoiceList choices{kPoolNoFile};
        for (const std::string& path : pool.pvocFileNames)
            choices.push_back(pool.getShortcutName(path));
        file->addChoices(choices);
    }
    if (Parameter* shortcut = declare(ShortcutId, NumberDecl{.name = "MediaPool Shortcut", .gui = GuiMediaPoolShortcut,
                                                             .exported = false})) {
        shortcut->setFlagB(true);
        shortcut->setSaveable(false);
    }
    pool.addUser(this, kMediaPVOC);
}

SpectralFileLooper::~SpectralFileLooper() {
    // The clock and the idle list are left first, since clockTick() and onNonGuiIdle() use the
    // state torn down below. The choices go before the module leaves the pool, as they hold files
    // of it.
    clock_.detach();
    idle_.leave(getContext());
    Choice::release(pending_.exchange(nullptr));
    Choice::release(retired_.exchange(nullptr));
    Choice::release(current_);
    current_ = nullptr;
    if (MediaPool* pool = MediaPool::get())
        pool->removeUser(this, kMediaPVOC);
}

// --- choosing (off the render thread) ------------------------------------------------------

// The named file when the pool holds it as an analysis with frames to play;
// anything else (the "None" entry, a missing or empty file) plays nothing.
// The name is copied whole: the render thread may be choosing meanwhile.
void SpectralFileLooper::choose() {
    auto* choice = new Choice;
    std::string name;
    if (const Parameter* p = getParameter(FileId))
        p->getValueAsString(name);
    if (name != kPoolNoFile) {
        MediaPool& pool = MediaPool::instance();
        const PVOCFile* file = pool.findPVOC(name);
        // sendFrame() relies on these: at least one frame, for index 0, and at least one bin from
        // fftSize / 2.
        if (file && file->numFrames > 0 && file->fftSize >= 2 && file->magnitudes && file->frequencies)
            choice->hold(pool, file);
    }
    // Only the latest choice waits: one that was never committed comes back from the exchange and
    // is released here. A choice without a file is published too, so that "None" replaces what is
    // playing.
    Choice::release(pending_.exchange(choice, std::memory_order_acq_rel));
}

// The caller must hold committing_. While retired_ is still full the swap waits, so the render
// thread neither frees a choice nor overwrites one still to be freed.
void SpectralFileLooper::commitPending() {
    if (!pending_.load(std::memory_order_acquire) || retired_.load(std::memory_order_acquire))
        return;
    Choice* next = pending_.exchange(nullptr, std::memory_order_acq_rel);
    if (!next)
        return;
    retired_.store(current_, std::memory_order_release);
    current_ = next;
    // Tells process() that the file changed, whichever side committed it.
    generation_.fetch_add(1, std::memory_order_release);
}

void SpectralFileLooper::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    // choose() allocates and copies a string, so a file picked on the render thread is only marked
    // there, and a posted command makes the choice later in executeCommand().
    if (id == ParamAllChanged || (id == FileId && !TraceLog::isRenderThread()))
        choose();
    else if (id == FileId && chosenOnRender_.mark(0))
        postModuleCommand(spectral_file_looper::kTakeFile);
}

bool SpectralFileLooper::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = KitModule::executeCommand(name, argument);
    if (name != spectral_file_looper::kTakeFile)
        return handled;
    if (chosenOnRender_.take())
        choose();
    return true;
}

void SpectralFileLooper::onNonGuiIdle() {
    // Emptied before anything else, because commitPending() does nothing while retired_ is full.
    Choice::release(retired_.exchange(nullptr, std::memory_order_acq_rel));
    if (!pending_.load(std::memory_order_acquire))
        return;
    // Not processed for more than a block (or never): commit here.
    if (notProcessedForABlock(*this, lastProcessed_.load(std::memory_order_relaxed)) &&
        !committing_.exchange(true, std::memory_order_acquire)) {
        // The flag keeps process() away from current_ and the other playing state during the swap.
        commitPending();
        committing_.store(false, std::memory_order_release);
        Choice::release(retired_.exchange(nullptr, std::memory_order_acq_rel));
    }
}

void SpectralFileLooper::mediaFileAdded(const std::string&, const std::string& shortcut, int kind) {
    if (kind != kMediaPVOC)
        return;
    if (Parameter* p = getParameter(FileId)) {
        p->addChoice(shortcut);
        choicesChanged(p);
    }
}

void SpectralFileLooper::mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) {
    if (kind == kMediaPVOC)
        refreshPoolChoice(*this, FileId, path, shortcut);
}

void SpectralFileLooper::mediaFileRemoved(const std::string&, const std::string& shortcut, int kind) {
    if (kind != kMediaPVOC)
        return;
    if (Parameter* p = getParameter(FileId)) {
        p->removeChoice(shortcut);
        choicesChanged(p);
    }
}

// --- context -------------------------------------------------------------------------------

void SpectralFileLooper::initDSP() {
    KitModule::initDSP();
    clock_.attach();
    idle_.follow(getContext());
}

void SpectralFileLooper::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    clock_.beforeContextChange();
}

void SpectralFileLooper::dspInfoChanged() {
    KitModule::dspInfoChanged();
    if (clock_.attached())
        clock_.afterContextChange();
    else
        clock_.attach();
    lastProcessed_.store(0, std::memory_order_relaxed);
    choose();
}

void SpectralFileLooper::start() {
    KitModule::start();
    // Only a request: the period fields belong to the render side, and clockTick() clears them.
    clearRequest_.store(true, std::memory_order_release);
}

void SpectralFileLooper::connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) {
    KitModule::connectionStateChanged(direction, channelId, disconnected);
    if (direction != DirectionOutput || disconnected != 1)
        return;
    const auto& outs = getChannels(DirectionOutput);
    const bool anyCabled = std::any_of(outs.begin(), outs.end(), [](const ChannelInfo& c) { return c.connectionCount > 0; });
    if (!anyCabled)
        clearRequest_.store(true, std::memory_order_release);
}

// --- render side ---------------------------------------------------------------------------

void SpectralFileLooper::clearPeriod() {
    periodStart_ = false;
    running_ = false;
    frameIndex_ = 0;
    framesSent_ = 0;
    hopCounter_ = 0;
}

void SpectralFileLooper::clockTick(std::uint64_t sampleTime, bool) {
    if (!dspInfo)
        return;
    if (clearRequest_.exchange(false, std::memory_order_acq_rel))
        clearPeriod();
    // Unsigned on purpose: a time before the last one is a huge gap.
    if (sampleTime - lastProcessed_.load(std::memory_order_relaxed) > static_cast<std::uint64_t>(dspInfo->bufferSize)) {
        // More than a block has passed since the last process() call, so nobody is taking the
        // output: a running period is dropped, and no new one opens until blocks are processed
        // again.
        if (running_)
            clearPeriod();
        return;
    }
    // With an FFT size of 1024, periods open at 0, 1024, 2048. A start that process() has not used
    // yet is left alone.
    if (!periodStart_ && sampleTime % dspInfo->fftSize == 0) {
        clearPeriod();
        periodStart_ = true;
        running_ = true;
    }
}

void SpectralFileLooper::sendSilence() {
    for (std::int32_t k = 0; k < dspInfo->framesPerBuffer; ++k) {
        std::fill_n(magnitudeOut[0][k], dspInfo->numBins, 0.0f);
        std::fill_n(frequencyOut[0][k], dspInfo->numBins, 0.0f);
    }
}

// Bins the file lacks read 0 Hz at magnitude 0.
void SpectralFileLooper::sendFrame(const PVOCFile& file, std::int32_t slot) {
    const std::uint32_t bins = dspInfo->numBins;
    // A file of FFT size 512 in a context of 512 bins fills 256 and leaves 256 at zero; a larger
    // file loses its upper bins.
    const std::uint32_t copied = std::min<std::uint32_t>(bins, static_cast<std::uint32_t>(file.fftSize / 2));
    float* magnitudes = magnitudeOut[0][slot];
    float* frequencies = frequencyOut[0][slot];
    std::copy_n(file.magnitudes[frameIndex_], copied, magnitudes);
    std::copy_n(file.frequencies[frameIndex_], copied, frequencies);
    std::fill(magnitudes + copied, magnitudes + bins, 0.0f);
    std::fill(frequencies + copied, frequencies + bins, 0.0f);
}

void SpectralFileLooper::process() {
    // Stored even when the block turns out silent, so the idle side sees that the module is being
    // processed and leaves the commit to it.
    lastProcessed_.store(currentTime, std::memory_order_relaxed);
    // The idle side is committing a file: silence for this block.
    if (committing_.exchange(true, std::memory_order_acquire)) {
        sendSilence();
        return;
    }
    commitPending();
    const std::uint64_t generation = generation_.load(std::memory_order_acquire);
    if (generation != playedGeneration_) {
        playedGeneration_ = generation;
        // The old index could lie past the end of a shorter file.
        frameIndex_ = 0;
        hopCounter_ = 0;
        // A change inside a period starts the new file at the next one.
        if (running_ && !periodStart_)
            running_ = false;
    }
    const PVOCFile* file = current_ ? current_->file : nullptr;
    if (!file || (!periodStart_ && !running_)) {
        sendSilence();
        // Each exit after the flag was taken must give it back; otherwise later blocks stay silent
        // and the idle side can no longer commit.
        committing_.store(false, std::memory_order_release);
        return;
    }
    const std::uint32_t fftSize = dspInfo->fftSize;
    // The floors of 1 prevent a division by zero and a hop of 0. With 1024 and an overlap of 4 the
    // hop is 256, so the counter starts at 768 and reaches 1024 after 256 samples, four times in a
    // period.
    const std::uint32_t hop = std::max<std::uint32_t>(1, fftSize / std::max<std::uint32_t>(1, dspInfo->fftOverlap));
    if (hopCounter_ == 0)
        hopCounter_ = fftSize - hop;
    std::int32_t slot = 0;
    for (std::int32_t i = 0; i < dspInfo->bufferSize; ++i) {
        if (++hopCounter_ < fftSize)
            continue;
        hopCounter_ = fftSize - hop;
        // A frame beyond the block's slots is not sent, but the index and the count still move on,
        // which keeps the timing.
        if (slot < dspInfo->framesPerBuffer)
            sendFrame(*file, slot++);
        // Within one period a file of 3 frames with an overlap of 4 plays 0, 1, 2, 0.
        if (++frameIndex_ >= file->numFrames)
            frameIndex_ = 0;
        if (++framesSent_ == dspInfo->fftOverlap)
            running_ = false;
    }
    periodStart_ = false;
    committing_.store(false, std::memory_order_release);
}

} // namespace kestro
