#include "modules/routing/CheapoSampler.h"

#include "engine/device/DeviceManager.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"

#include <algorithm>

namespace kestro {

namespace {
namespace cheapo_sampler {

constexpr const char* kFileNames[CheapoSampler::kClasses] = {
    "File for C",  "File for C#", "File for D",  "File for D#", "File for E",  "File for F",
    "File for F#", "File for G",  "File for G#", "File for A",  "File for A#", "File for B"};
constexpr std::int32_t kGroup = 4;
constexpr float kVelocityUnit = 0.007874016f;
constexpr const char* kTakeChoices = "QuisterSampler_takeChoices";

} // namespace cheapo_sampler
} // namespace

CheapoSampler::CheapoSampler()
    : PoolChoiceModule({.typeId = "com.kestro.QuisterSampler", .typeName = "Quister Sampler",
                        .ports = {.sampleOut = kClasses, .midiIn = 1}},
                       0, kClasses) {
    for (std::int32_t i = 0; i < kClasses; ++i)
        declareFileChoice(i, cheapo_sampler::kFileNames[i], true);
    declare(ShortcutId, NumberDecl{.name = "MediaPool Shortcut", .gui = GuiMediaPoolShortcut, .exported = false,
                                   .flagB = true});
    declare(MasterVolumeId, NumberDecl{.name = "Master Volume", .value = 1.0, .min = 0.0, .max = GainLimit10dB,
                                       .unit = "dB", .curve = CurveCubeGain});
}

CheapoSampler::~CheapoSampler() {
    if (registered_)
        if (VorbelContext* context = getContext())
            context->removeNonGuiIdleListener(this);
    for (std::int32_t i = 0; i < kClasses; ++i) {
        Choice::release(pending_[static_cast<std::size_t>(i)].exchange(nullptr));
        Choice::release(retired_[static_cast<std::size_t>(i)].exchange(nullptr));
        Choice::release(current_[static_cast<std::size_t>(i)]);
    }
}

void CheapoSampler::initDSP() {
    if (!registered_)
        if (VorbelContext* context = getContext()) {
            context->addNonGuiIdleListener(this);
            registered_ = true;
        }
}

void CheapoSampler::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id >= 0 && id < kClasses) {
        if (!TraceLog::isRenderThread())
            setPendingFile(id);
        else if (chosenOnRender_.mark(static_cast<std::uint32_t>(id)))
            postModuleCommand(cheapo_sampler::kTakeChoices);
    }
    if (id == ParamAllChanged)
        for (std::int32_t i = 0; i < kClasses; ++i)
            setPendingFile(i);
    if (id == MasterVolumeId || id == ParamAllChanged)
        master_.store(value<double>(MasterVolumeId, 1.0), std::memory_order_relaxed);
}

bool CheapoSampler::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = PoolChoiceModule::executeCommand(name, argument);
    if (name != cheapo_sampler::kTakeChoices)
        return handled;
    const std::uint32_t chosen = chosenOnRender_.take();
    for (std::int32_t i = 0; i < kClasses; ++i)
        if (chosen & (1u << i))
            setPendingFile(i);
    return true;
}

// GUI thread: the file (none for a name the pool does not hold) waits in
// the slot with its reference; one not yet taken is let go here. The name
// is copied whole: the render thread may be choosing again meanwhile.
void CheapoSampler::setPendingFile(std::int32_t pitchClass) {
    std::string shortcut;
    if (const Parameter* p = getParameter(pitchClass))
        p->getValueAsString(shortcut);
    MediaPool& pool = MediaPool::instance();
    auto* choice = new Choice;
    choice->hold(pool, pool.findAudio(shortcut));
    Choice::release(pending_[static_cast<std::size_t>(pitchClass)].exchange(choice, std::memory_order_acq_rel));
}

// With committing_ held. A class whose last let-go file the idle tick has
// not released yet waits a block.
void CheapoSampler::commitPending() {
    for (std::size_t i = 0; i < kClasses; ++i) {
        if (!pending_[i].load(std::memory_order_acquire) || retired_[i].load(std::memory_order_acquire))
            continue;
        Choice* next = pending_[i].exchange(nullptr, std::memory_order_acq_rel);
        if (!next)
            continue;
        voices_[i].playing = false;
        retired_[i].store(current_[i], std::memory_order_release);
        current_[i] = next;
    }
}

void CheapoSampler::onNonGuiIdle() {
    for (auto& retired : retired_)
        Choice::release(retired.exchange(nullptr, std::memory_order_acq_rel));
    // Not processed for more than a block (or never): commit here.
    auto* instance = dynamic_cast<VorbelInstance*>(getContext());
    const std::uint64_t block = dspInfo ? static_cast<std::uint64_t>(dspInfo->blockSize) : 0;
    const bool idle = !instance || DeviceManager::instance().getSampleTime(instance) -
                                           lastBlockTime_.load(std::memory_order_relaxed) >
                                       block;
    if (idle && !committing_.exchange(true, std::memory_order_acquire)) {
        commitPending();
        committing_.store(false, std::memory_order_release);
        for (auto& retired : retired_)
            Choice::release(retired.exchange(nullptr, std::memory_order_acq_rel));
    }
}

// --- render side ---------------------------------------------------------------------------

// Groups of four samples from output position from; a voice whose next
// group would pass the file's end goes silent (still playing).
void CheapoSampler::render(std::int32_t from, std::int32_t count) {
    const auto master = static_cast<float>(master_.load(std::memory_order_relaxed));
    for (std::size_t c = 0; c < kClasses; ++c) {
        Voice& v = voices_[c];
        if (!v.playing)
            continue;
        Sample* out = sampleOut[c] + from;
        const auto last = static_cast<std::int64_t>(v.frames) - 1;
        for (std::int32_t g = 0; g + cheapo_sampler::kGroup <= count; g += cheapo_sampler::kGroup) {
            const double p = v.position;
            if (!(p < v.frames))
                break;
            v.position = p + cheapo_sampler::kGroup * v.step;
            if (v.position > v.frames)
                continue;
            for (std::int32_t k = 0; k < cheapo_sampler::kGroup; ++k) {
                const double at = p + k * v.step;
                const auto j = static_cast<std::int64_t>(at);
                const double f = at - static_cast<double>(j);
                const double x0 = v.data[j];
                const double x1 = j < last ? v.data[j + 1] : 0.0;
                out[g + k] = static_cast<Sample>((x0 + (x1 - x0) * f) * v.gain * master);
            }
        }
    }
}

void CheapoSampler::process() {
    const std::int32_t block = dspInfo->bufferSize;
    lastBlockTime_.store(currentTime, std::memory_order_relaxed);
    for (std::int32_t c = 0; c < kClasses; ++c)
        std::fill_n(sampleOut[c], block, Sample(0));
    // The idle side commits while we were not processed: silence meanwhile.
    if (committing_.exchange(true, std::memory_order_acquire))
        return;
    commitPending();
    std::int32_t written = 0;
    for (const MIDIEvent& e : midiIn[0]) {
        // Offsets outside the block are rendered at its edges.
        std::int32_t at = std::clamp(e.offset, 0, block);
        at -= at % cheapo_sampler::kGroup;
        if (at > written) {
            render(written, at - written);
            written = at;
        }
        const std::uint8_t kind = e.status & 0xF0;
        if (kind == 0x80 || (kind == 0x90 && e.data2 == 0)) {
            voices_[e.data1 % 12].playing = false;
        } else if (kind == 0x90) {
            const std::size_t c = e.data1 % 12;
            const Choice* current = current_[c];
            if (!current || !current->file || current->file->getNumChannels() == 0)
                continue;
            Voice& v = voices_[c];
            v.position = 0.0;
            v.gain = static_cast<float>(e.data2) * cheapo_sampler::kVelocityUnit;
            v.data = current->file->getChannelData(0);
            v.frames = static_cast<double>(current->file->getNumFrames());
            v.step = current->file->sampleRate() * (1.0 / dspInfo->sampleRate);
            v.playing = true;
        } else if (kind == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
            for (Voice& v : voices_)
                v.playing = false;
        }
    }
    if (block > written)
        render(written, block - written);
    committing_.store(false, std::memory_order_release);
}

} // namespace kestro
