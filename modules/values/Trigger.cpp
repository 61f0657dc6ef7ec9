/*
 * Funnels the button, the start of processing, a finished load and bar starts into one atomic,
 * pending_, which holds a sample offset or -1 for none. The block, per-sample and discrete paths
 * consume that offset, send a single 1.0 and then call afterTrigger, which mirrors the trigger on
 * the button parameter. Bar starts are looked up by the block and discrete paths before they take
 * the offset.
 */
#include "modules/values/Trigger.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncInfo.h"
#include "modules/values/Saturate.h"

#include <algorithm>

namespace kestro {

namespace {
namespace trigger_module {

constexpr const char* kOutputNames[] = {"Trigger Output"};
// The order must match Mode, since the stored choice index is compared with its values.
constexpr const char* kModes[] = {"Manual only", "Start of Processing", "Start of each measure", "At Load"};

} // namespace trigger_module
} // namespace

Trigger::Trigger(int discrete)
    : TwinModule({.typeId = "com.kestro.Trigger", .typeName = "Trigger", .ports = {.sampleOut = 1},
                  .capabilitiesOn = CapSyncFollower | CapSampleMode,
                  .outputNames = trigger_module::kOutputNames,
                  .discreteTypeId = "com.kestro.discrete.Trigger"},
                 discrete != 0) {
    declare(TriggerAtId, ChoiceDecl{.name = "Trigger at", .choices = trigger_module::kModes});
    sendTrigger_ = declare(SendTriggerId, FlagDecl{.name = "Send Trigger", .gui = GuiButton});
    sendTrigger_->setSaveable(false);
    sendTrigger_->setStrict(true);
}

Trigger::~Trigger() { clock_.detach(); }

void Trigger::initDSP() { clock_.attach(); }
void Trigger::preDSPInfoChanged() { clock_.beforeContextChange(); }
void Trigger::dspInfoChanged() { clock_.afterContextChange(); }

void Trigger::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == TriggerAtId || id == ParamAllChanged)
        mode_.store(values::nearestChoice(value(TriggerAtId, 0.0), AtLoad), std::memory_order_relaxed);
    // A false value arms nothing. button_ records that the button caused the pending trigger, so
    // that afterTrigger does not send its links a second true.
    if (id == SendTriggerId && value(SendTriggerId, false)) {
        button_.store(true, std::memory_order_relaxed);
        pending_.store(0, std::memory_order_relaxed);
    }
}

void Trigger::start() {
    Vorbel::start();
    if (mode_.load(std::memory_order_relaxed) == StartOfProcessing)
        pending_.store(0, std::memory_order_relaxed);
}

void Trigger::postLoad() {
    Vorbel::postLoad();
    if (mode_.load(std::memory_order_relaxed) == AtLoad)
        pending_.store(0, std::memory_order_relaxed);
}

void Trigger::clockTick(std::uint64_t, bool) {
    // afterTrigger runs only when a render path does, so with no cable on the output the press is
    // cancelled and the button released here.
    if (!button_.load(std::memory_order_relaxed) || outputs.empty() || outputs[TriggerOut].connectionCount != 0)
        return;
    pending_.store(-1, std::memory_order_relaxed);
    setParameter(sendTrigger_, false);
    button_.store(false, std::memory_order_relaxed);
}

void Trigger::takeBarStart() {
    if (mode_.load(std::memory_order_relaxed) != StartOfMeasure)
        return;
    const SyncInfo* info = getSyncInfo();
    if (!info || !info->playing)
        return;
    // With blocks of 512 frames, a bar start 600 samples away is left alone; once it is 88 away,
    // the trigger is set for offset 88.
    if (info->samplesToBarStart >= 0 && info->samplesToBarStart < dspInfo->bufferSize)
        pending_.store(info->samplesToBarStart, std::memory_order_relaxed);
}

// A trigger went out: the button's links see one true whatever caused it.
void Trigger::afterTrigger() {
    if (button_.exchange(false, std::memory_order_relaxed)) {
        setParameter(sendTrigger_, false);
        return;
    }
    setParameter(sendTrigger_, true);
    fireParameterUpdate(sendTrigger_, false);
    setParameter(sendTrigger_, false);
}

void Trigger::processAudio() {
    takeBarStart();
    Sample* out = sampleOut[TriggerOut];
    const std::int32_t n = dspInfo->bufferSize;
    if (outputDirty_) {
        // The whole buffer: the 1.0 may lie past this block's frames when
        // the block that wrote it was longer.
        std::fill(out, out + std::max(dspInfo->blockSize, n), Sample(0));
        outputDirty_ = false;
    }
    // Reading and clearing are one step, so a trigger armed meanwhile stays for the next block.
    const std::int32_t at = pending_.exchange(-1, std::memory_order_relaxed);
    if (at < 0)
        return;
    // A pending offset from a longer block fires at this block's end.
    out[std::min(at, n - 1)] = Sample(1);
    outputDirty_ = true;
    afterTrigger();
}

void Trigger::processAudioSample() {
    sampleOutValues[TriggerOut] = Sample(0);
    const std::int32_t at = pending_.load(std::memory_order_relaxed);
    // The offset counts down one per sample: 3 gives three zeros and then the 1.0.
    if (at == 0) {
        sampleOutValues[TriggerOut] = Sample(1);
        pending_.store(-1, std::memory_order_relaxed);
        afterTrigger();
    } else if (at > 0) {
        pending_.store(at - 1, std::memory_order_relaxed);
    }
}

#if VORBEL_HAS_DISCRETE
void Trigger::processDiscrete() {
    takeBarStart();
    const std::int32_t at = pending_.exchange(-1, std::memory_order_relaxed);
    if (at < 0)
        return;
    // As in the audio path, an offset past this block goes out at its last frame.
    emitValue(TriggerOut, static_cast<std::uint32_t>(std::min(at, dspInfo->bufferSize - 1)), 1.0);
    afterTrigger();
}
#endif

} // namespace kestro
