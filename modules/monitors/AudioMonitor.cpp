/*
 * Watches one audio input from the clock and turns it into text: running extremes plus a log of
 * sampled values. clockTick() does the measuring and formatting on the render thread, and
 * onNonGuiIdle() moves finished text into the parameter. The two sides meet in published_, which
 * is filled only while nothing is pending. Freeze and reset travel the other way as atomic flags
 * set in parameterChanged(). A context change clears the log and the extremes.
 */
#include "modules/monitors/AudioMonitor.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace kestro {

namespace {
namespace audio_monitor {

constexpr ModuleShape kShape{.typeId = "com.kestro.AudioMonitor", .typeName = "Audio Monitor",
                             .ports = {.sampleIn = 1}, .capabilitiesOff = CapRandomize | CapPresets};

// 4096 / 44100: a line per 4096 samples at 44.1 kHz, about 92.9 ms at any rate.
constexpr double kLineSeconds = 0.09287981859410431;

constexpr Sample kLargest = std::numeric_limits<Sample>::max();

// "%+9f", except for magnitudes whose fixed form would outgrow the texts
// (up to 39 digits before the point in single precision, 309 in double):
// those take the exponent form, so every text keeps its size.
void formatSample(char* out, std::size_t size, const char* label, Sample value) {
    const double v = static_cast<double>(value);
    if (std::fabs(v) < 1e15 || std::isnan(v))
        std::snprintf(out, size, "%s%+9f", label, v);
    else
        std::snprintf(out, size, "%s%+.6e", label, v);
}

} // namespace audio_monitor
} // namespace

AudioMonitor::AudioMonitor() : KitModule(audio_monitor::kShape) {
    Parameter* freeze = declare(FreezeId, FlagDecl{.name = "Freeze"});
    freeze->setSaveable(false);
    activity_ = declare(ActivityId, TextDecl{.name = "Audio Activity", .value = kColumns, .gui = GuiTextArea,
                                             .exported = false});
    activity_->setFlagB(true);
    activity_->setSaveable(false);
    resetButton_ = declare(ResetId, FlagDecl{.name = "Reset min/max", .gui = GuiButton});
    resetButton_->setSaveable(false);
    resetButton_->setStrict(true);
    resetExtremes();
}

// registration_ was given references to this object, so it is detached before the members and
// bases are destroyed.
AudioMonitor::~AudioMonitor() { registration_.detach(); }

void AudioMonitor::initDSP() {
    KitModule::initDSP();
    // The log and line period are set before attaching, so the first tick finds them ready.
    resetLog();
    registration_.attach();
}

void AudioMonitor::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    // Paired with afterContextChange() in dspInfoChanged(); the log is reset between the two.
    registration_.beforeContextChange();
}

void AudioMonitor::dspInfoChanged() {
    KitModule::dspInfoChanged();
    resetLog();
    registration_.afterContextChange();
}

void AudioMonitor::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Freeze follows both states of its flag, while reset acts on the press alone: the button
    // going back to false asks for nothing.
    if (id == FreezeId)
        freeze_.store(value(FreezeId, false), std::memory_order_relaxed);
    else if (id == ResetId && value(ResetId, false))
        resetRequest_.store(true, std::memory_order_relaxed);
}

void AudioMonitor::resetLog() {
    const DSPInfo* info = getDSPInfo();
    std::int32_t period = 0;
    // Truncated to whole blocks: at 48000 Hz and 512 samples, 4458.2 / 512 = 8.7 gives a line
    // every 8 blocks. A block longer than the line time gives 0, and then every block is due.
    if (info && info->blockSize > 0)
        period = static_cast<std::int32_t>(info->sampleRate * audio_monitor::kLineSeconds / info->blockSize);
    linePeriod_.store(period, std::memory_order_relaxed);
    resetExtremes();
    log_[0] = '\0';
    logLength_ = 0;
    lineCount_ = 0;
    blockCounter_ = 0;
}

void AudioMonitor::resetExtremes() {
    // Each extreme starts at the far end of the range, so an ordinary first sample replaces both;
    // until then the texts show +oo and -oo.
    minimum_ = audio_monitor::kLargest;
    maximum_ = -audio_monitor::kLargest;
    writeExtremes();
}

void AudioMonitor::writeExtremes() {
    if (minimum_ == audio_monitor::kLargest)
        std::snprintf(minText_, sizeof minText_, "Min: +oo      ");
    else
        audio_monitor::formatSample(minText_, sizeof minText_, "Min: ", minimum_);
    if (maximum_ == -audio_monitor::kLargest)
        std::snprintf(maxText_, sizeof maxText_, "Max: -oo      ");
    else
        audio_monitor::formatSample(maxText_, sizeof maxText_, "Max: ", maximum_);
    std::snprintf(minMaxLine_, sizeof minMaxLine_, "%s %s\n", minText_, maxText_);
}

// Returns whether an extreme moved, so the texts are formatted again only when needed. A NaN fails
// both comparisons and leaves the extremes alone.
bool AudioMonitor::scan(const Sample* block, std::int32_t frames) {
    bool changed = false;
    for (std::int32_t i = 0; i < frames; ++i) {
        if (block[i] > maximum_) {
            maximum_ = block[i];
            changed = true;
        }
        // Not an else branch: the first sample after a reset has to become the maximum and the
        // minimum at once.
        if (block[i] < minimum_) {
            minimum_ = block[i];
            changed = true;
        }
    }
    return changed;
}

void AudioMonitor::appendLine(std::uint64_t sampleTime, Sample first) {
    char value[64];
    audio_monitor::formatSample(value, sizeof value, "", first);
    char line[128];
    const int length = std::snprintf(line, sizeof line, "0x%llx %s\n", static_cast<unsigned long long>(sampleTime),
                                     value);
    // snprintf returns the length the full text would have had, so it is capped at what the buffer
    // holds.
    const std::size_t size = length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1);
    // Keeps room for the terminator. Ten lines of at most 127 characters make 1270, so a full
    // batch fits the 2048 bytes.
    if (logLength_ + size >= sizeof log_)
        return;
    std::memcpy(log_ + logLength_, line, size);
    logLength_ += size;
    log_[logLength_] = '\0';
    ++lineCount_;
}

// Only while nothing is pending: the idle side may be reading otherwise.
void AudioMonitor::composeAndPublish() {
    std::snprintf(published_.buffer(), published_.capacity(), "%s%s%s", minMaxLine_, kColumns, log_);
    published_.markPending();
}

void AudioMonitor::clockTick(std::uint64_t sampleTime, bool) {
    if (getRequestedMode() != ModeProcess || inputs.empty() || inputs[0].connectionCount <= 0)
        return;
    ++blockCounter_;
    gatherInputs(sampleTime, true);
    const Sample* block = sampleIn[AudioIn];
    const Sample first = block[0];
    // Freeze and pending are read once, so the steps below decide on the same state even if the
    // other thread changes it meanwhile.
    const bool frozen = freeze_.load(std::memory_order_relaxed);
    bool pending = published_.pending();
    bool due = false;
    // The counter restarts even when the line cannot be logged: a line due while frozen or while
    // text is pending is skipped, not made up later.
    if (blockCounter_ >= linePeriod_.load(std::memory_order_relaxed)) {
        blockCounter_ = 0;
        due = true;
    }
    // Handled before the scan, so this block already counts towards the new extremes.
    // publishAfterReset_ remembers the publication when earlier text is still pending.
    if (resetRequest_.exchange(false, std::memory_order_relaxed)) {
        resetExtremes();
        publishAfterReset_ = true;
    }
    // A full batch is emptied only when a new one may begin. While frozen it stays, and a reset
    // then publishes the new extremes above the same lines.
    if (!frozen && lineCount_ >= kBatchLines && !pending) {
        log_[0] = '\0';
        logLength_ = 0;
        lineCount_ = 0;
    }
    // Freeze stops the log, not the extremes.
    if (scan(block, dspInfo->bufferSize))
        writeExtremes();
    if (due && !frozen && !pending) {
        appendLine(sampleTime, first);
        if (lineCount_ == kBatchLines) {
            composeAndPublish();
            pending = true;
            // The batch just composed already carries the reset extremes, so no second publication
            // is needed.
            publishAfterReset_ = false;
        }
    }
    if (publishAfterReset_ && !pending) {
        composeAndPublish();
        publishAfterReset_ = false;
    }
}

void AudioMonitor::onNonGuiIdle() {
    std::string text;
    if (!published_.take(text))
        return;
    setParameter(activity_, text);
    fireParameterUpdate(activity_, true);
    // Reached only after a text was taken, so the button stays down until something has been
    // published.
    setParameter(resetButton_, false);
}

} // namespace kestro
