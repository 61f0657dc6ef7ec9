#pragma once

#include "engine/dsp/ContextBlockPhase.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/module/TwinModule.h"
#include "modules/midiconv/NoteRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kestro {

// What a creator would send for the current inputs.
struct CreatorProposal {
    bool sendable = false;
    std::int32_t slot = 0;    // memory entry
    std::int32_t value = 0;   // compared with and stored in the entry
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    bool pair = false;        // a 14-bit controller pair (data2 high, then n + 32 low)
};

// The messages of one of the context's blocks that 1042 a second allow: at
// least one.
std::int32_t creatorBudget(const DSPInfo* info);
// The integer part of an input read as a number, clamped as a real to
// lo .. hi first (not a number reads 0).
std::int32_t creatorInteger(double v, std::int32_t lo, std::int32_t hi);
// A trigger fires on values from 1 up to, not including, 2.
inline bool creatorTriggers(double v) { return v >= 1.0 && v < 2.0; }

// The value-to-MIDI creators with a trigger: every sample (audio) or every
// moment of the discrete inputs, Module::propose(values) says what to send;
// the trigger or, with auto-detect on, a change from the memory entry sends
// it, within the budget of the context's block (audio only), which a host's
// short blocks spend in turn from where the context's block begins.
// Memories reset on a parameter change at the start of the next block, on
// the render thread. Every creator declares the auto-detect flag with
// declareAutoDetect.
template <class Module>
class MIDIValueCreator : public TwinModule<Module> {
public:
    enum class Reset : std::uint8_t { Table, Zero, MinusOne, None };

    void dspInfoChanged() override {
        TwinModule<Module>::dspInfoChanged();
        budget_ = creatorBudget(this->dspInfo);
        phase_.reset();
        count_ = 0;
    }
    void initDSP() override {
        TwinModule<Module>::initDSP();
        budget_ = creatorBudget(this->dspInfo);
        phase_.reset();
        count_ = 0;
        if (reset_ == Reset::Table)
            resetMemory();
    }
    // Any thread: the standard parameters, the module's own
    // (creatorParameterChanged), then the flag, so a memory reset follows
    // what the module has read.
    void parameterChanged(std::int32_t id, Parameter* parameter) override {
        TwinModule<Module>::parameterChanged(id, parameter);
        const bool forwardAgain = static_cast<Module&>(*this).creatorParameterChanged(id);
        if (id == ParamAllChanged || id == autoDetectId_ || forwardAgain)
            setAutoDetect(this->template value<bool>(autoDetectId_, true), autoDetectResets_);
    }

protected:
    // GUI thread. valueInputs: inputs before the trigger.
    MIDIValueCreator(const ModuleShape& shape, bool discrete, std::uint32_t valueInputs, Reset reset,
                     std::int32_t initialMemory, std::int32_t budgetExtra)
        : TwinModule<Module>(shape, discrete), valueInputs_(valueInputs), reset_(reset),
          budgetExtra_(budgetExtra) {
        memory_.fill(initialMemory);
    }

    // GUI thread, in the constructor: the flag "Auto-detect value changes in
    // inputs" (on) under id. resetMemories: whether its changes also reset
    // the memories at the next block.
    void declareAutoDetect(std::int32_t id, bool resetMemories) {
        autoDetectId_ = id;
        autoDetectResets_ = resetMemories;
        this->declare(id, FlagDecl{.name = "Auto-detect value changes in inputs", .value = true});
    }

    // Any thread: a module with parameters besides the flag reads them in
    // its own creatorParameterChanged, true when the change should also
    // pass the flag on again (and so reset the memories where the flag does).
    bool creatorParameterChanged(std::int32_t) { return false; }

    std::int32_t resetValue() const {
        switch (reset_) {
        case Reset::Zero:
            return 0;
        case Reset::MinusOne:
            return -1;
        default:
            return this->isDiscrete() ? -1 : 0;
        }
    }
    void resetMemory() { memory_.fill(resetValue()); }

private:
    friend class TwinModule<Module>;

    // Any thread: the auto-detect flag and, as the module's rule says, a
    // memory reset at the next block.
    void setAutoDetect(bool on, bool resetMemories) {
        autoDetect_ = on ? 1 : 0;
        if (resetMemories)
            resetPending_ = 1;
    }

    void beginBlock() {
        if (resetPending_ && reset_ != Reset::None) {
            resetPending_ = 0;
            resetMemory();
        }
    }

    // No one-sample form (the creators lack CapSampleMode).
    void processAudioSample() {}

    void processAudio() {
        beginBlock();
        const std::int32_t n = this->dspInfo->bufferSize;
        const std::int32_t fresh = phase_.advance(*this->dspInfo);
        double values[2] = {};
        for (std::int32_t i = 0; i < n; ++i) {
            if (i == fresh)
                count_ = 0;
            for (std::uint32_t k = 0; k < valueInputs_; ++k)
                values[k] = static_cast<double>(this->sampleIn[k][i]);
            const bool trigger = creatorTriggers(static_cast<double>(this->sampleIn[valueInputs_][i]));
            decide(i, values, trigger, true);
        }
    }

#if VORBEL_HAS_DISCRETE
    void processDiscrete() {
        beginBlock();
        count_ = 0;
        this->mergeDiscreteInputs();
        double values[2] = {};
        for (const DiscreteInputStep& step : this->discreteSteps) {
            bool complete = true;
            for (std::uint32_t k = 0; k < valueInputs_; ++k) {
                if (step.eventIndex[k] >= 0)
                    this->latestDiscreteIn[k] = this->discreteIn[k][static_cast<std::size_t>(step.eventIndex[k])];
                complete = complete && this->latestDiscreteIn[k].kind != DiscreteEvent::kNoValue;
                values[k] = this->latestDiscreteIn[k].value;
            }
            const std::int32_t t = step.eventIndex[valueInputs_];
            const bool trigger =
                t >= 0 && creatorTriggers(this->discreteIn[valueInputs_][static_cast<std::size_t>(t)].value);
            if (complete)
                decide(step.offset, values, trigger, false);
        }
    }
#endif

    void decide(std::int32_t offset, const double* values, bool trigger, bool budgeted) {
        const CreatorProposal p = static_cast<Module&>(*this).propose(values);
        if (!p.sendable)
            return;
        std::int32_t& entry = memory_[static_cast<std::size_t>(p.slot)];
        if (!trigger && !(autoDetect_ && p.value != entry))
            return;
        if (budgeted && count_ >= budget_ + budgetExtra_)
            return;
        if (p.pair)
            sendPair(offset, p);
        else
            this->midiOut[0].push_back(makeMIDIEvent(p.status, p.data1, p.data2, offset));
        entry = p.value;
        count_ += p.pair ? 2 : 1;
    }

    void sendPair(std::int32_t offset, const CreatorProposal& p) {
        // Both halves stay inside the block; a one-sample block puts both at 0.
        const std::int32_t last = this->dspInfo->bufferSize - 1;
        const std::int32_t first = std::max(std::min(offset, last - 1), 0);
        const std::int32_t second = std::min(first + 1, std::max(last, 0));
        this->midiOut[0].push_back(makeMIDIEvent(p.status, p.data1, p.data2, first));
        const auto low = static_cast<std::uint8_t>(p.value & 0x7F);
        this->midiOut[0].push_back(
            makeMIDIEvent(p.status, static_cast<std::uint8_t>(p.data1 + 32), low, second));
    }

    const std::uint32_t valueInputs_;
    const Reset reset_;
    const std::int32_t budgetExtra_;
    std::int32_t autoDetectId_ = 0;
    bool autoDetectResets_ = true;
    RelaxedAtomic<std::uint8_t> autoDetect_{1};
    RelaxedAtomic<std::uint8_t> resetPending_{0};
    RelaxedAtomic<std::int32_t> budget_{1};
    // Where the context's block stands, and its messages so far (audio).
    ContextBlockPhase phase_;
    std::int32_t count_ = 0;
    std::array<std::int32_t, 128> memory_{};
};

} // namespace kestro
