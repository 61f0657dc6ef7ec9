/*
 * Steps through a list of numbers parsed from text, moved by next, reset and previous triggers,
 * and puts out the current entry; the second form adds index, count and wraparound. Changes of the
 * list are made under mutex_ and off the render thread: one that arrives there is marked, posted
 * as a command and carried out in executeCommand. The block paths try the lock without waiting
 * and, when it is busy, hold the last value or emit nothing. position_ is atomic and apart from
 * the lists, and an attribute carries it through saves and presets.
 */
#include "modules/values/VorbelValueList.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "modules/values/Saturate.h"
#include "modules/values/ValueListText.h"
#include "engine/module/DiscreteRoom.h"
#include "platform/log/TraceLog.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace kestro {

namespace {
namespace value_list {

constexpr const char* kInputNames[] = {"Input Trigger for next entry", "Input Trigger for reset",
                                       "Input Trigger for previous entry"};
constexpr const char* kOutputNames[] = {"Value Output", "Current Index Output", "Total Elements Output",
                                        "Wraparound Trigger Output"};
constexpr OSCHandledMethod kHandled[] = {value_lists::kValueListSet};
constexpr char kPositionAttribute[] = "position";
constexpr const char* kTakeRenderChanges = "ValueList_takeRenderChanges";

ModuleShape shapeOf(bool secondForm) {
    return {.typeId = secondForm ? "com.kestro.ValueList2" : "com.kestro.ValueList",
            .typeName = "Value List",
            .ports = {.sampleIn = 3, .sampleOut = secondForm ? 4u : 1u},
            .capabilitiesOn = CapSampleMode,
            .capabilitiesOff = CapRandomize,
            .inputNames = kInputNames,
            .outputNames = kOutputNames,
            .handledOSCMethods = kHandled,
            .discreteTypeId = secondForm ? "com.kestro.discrete.ValueList2" : "com.kestro.discrete.ValueList"};
}

} // namespace value_list
} // namespace

VorbelValueList::VorbelValueList(bool secondForm, int discrete)
    : TwinModule(value_list::shapeOf(secondForm), discrete != 0), secondForm_(secondForm) {
    values_ = declare(ValuesId, TextDecl{.name = "Values", .gui = GuiTextArea});
    declare(SavePositionId, FlagDecl{.name = "Save position"});
    shuffledVersion_ = value_lists::declareShuffleParameters(*this, UseShuffledId, ShuffleId, ShuffledVersionId);
}

// The caller holds mutex_, so the list in use cannot change between the test and the store. An
// empty list puts the position at 0, whatever it was.
void VorbelValueList::clampPositionLocked() {
    if (position_.load(std::memory_order_relaxed) >= lists_.inUse().size())
        position_.store(0, std::memory_order_relaxed);
}

void VorbelValueList::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    switch (id) {
    // On the render thread the id is only marked, and the command posted when mark returns true;
    // executeCommand takes all marked ids at once, so several changes can share one command.
    case ValuesId:
    case UseShuffledId:
    case ShuffleId:
        // Parsing, shuffling and the shuffled text allocate and the list's
        // lock blocks.
        if (!TraceLog::isRenderThread())
            takeChange(id);
        else if (onRender_.mark(static_cast<std::uint32_t>(id)))
            postModuleCommand(value_list::kTakeRenderChanges);
        break;
    case SavePositionId:
        savePosition_.store(value(SavePositionId, false), std::memory_order_relaxed);
        break;
    case ParamAllChanged: {
        // Both texts are parsed before the lock is taken, which keeps short the time in which the
        // render thread finds it busy.
        std::vector<double> parsed = value_list_text::parse(values_->getStringValue());
        std::vector<double> saved = value_list_text::parse(shuffledVersion_->getStringValue());
        savePosition_.store(value(SavePositionId, false), std::memory_order_relaxed);
        mutex_.lock();
        lists_.setValues(std::move(parsed));
        lists_.setShuffled(std::move(saved));
        lists_.setUseShuffled(value(UseShuffledId, false));
        // The repair follows the three setters so that it sees the new values and the saved order
        // together; the text is published only when it returns true.
        if (lists_.repairShuffled())
            value_lists::publishShuffled(*this, shuffledVersion_, lists_.shuffled());
        // Comes last, because the steps above decide which list is in use and how long it is.
        clampPositionLocked();
        mutex_.unlock();
        break;
    }
    default:
        break;
    }
}

// The text is copied whole: the render thread may be changing it meanwhile.
void VorbelValueList::takeValues() {
    std::string text;
    values_->getValueAsString(text);
    std::vector<double> parsed = value_list_text::parse(text);
    mutex_.lock();
    lists_.setValues(std::move(parsed));
    // The old shuffled order belongs to the old values, so it is drawn again and published while
    // it is in use.
    if (lists_.usesShuffled()) {
        lists_.reshuffle();
        value_lists::publishShuffled(*this, shuffledVersion_, lists_.shuffled());
    }
    clampPositionLocked();
    mutex_.unlock();
}

// Must not run on the render thread, as its cases wait for the lock and may allocate. The
// parameters are read when it runs, so a deferred change picks up the value they hold by then.
void VorbelValueList::takeChange(std::int32_t id) {
    switch (id) {
    case ValuesId:
        takeValues();
        break;
    case UseShuffledId:
        value_lists::useShuffledChanged(*this, mutex_, lists_, shuffledVersion_, value(UseShuffledId, false),
                                        [this] { clampPositionLocked(); });
        break;
    case ShuffleId:
        value_lists::shufflePressed(*this, mutex_, lists_, shuffledVersion_);
        break;
    default:
        break;
    }
}

bool VorbelValueList::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = TwinModule::executeCommand(name, argument);
    if (name != value_list::kTakeRenderChanges)
        return handled;
    // Each id serves as its own bit position in the mask, so these ids must stay below 32. The
    // order is fixed whatever the order of arrival: new values first, then the choice of list,
    // then the shuffle, which so works on the new values.
    const std::uint32_t marked = onRender_.take();
    for (const std::int32_t id : {ValuesId, UseShuffledId, ShuffleId})
        if ((marked & (1u << static_cast<std::uint32_t>(id))) != 0)
            takeChange(id);
    return true;
}

void VorbelValueList::stop() {
    Vorbel::stop();
    // Without "Save position" the next start begins at the first entry.
    if (!savePosition_.load(std::memory_order_relaxed))
        position_.store(0, std::memory_order_relaxed);
}

void VorbelValueList::storePosition() {
    if (!savePosition_.load(std::memory_order_relaxed))
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, position_.load(std::memory_order_relaxed));
    setAttribute(value_list::kPositionAttribute, text);
}

// A stored position beyond the list is taken as it is; the next step (or
// the next change of the list) starts from 0 again.
void VorbelValueList::restorePosition() {
    if (!savePosition_.load(std::memory_order_relaxed) || !hasAttribute(value_list::kPositionAttribute))
        return;
    const std::string& text = getAttribute(value_list::kPositionAttribute);
    // strtoull gives 0 for text without leading digits, so an unreadable attribute means the first
    // entry.
    position_.store(std::strtoull(text.c_str(), nullptr, 10), std::memory_order_relaxed);
}

void VorbelValueList::preSave() { storePosition(); }
// The base's step takes the processing mode the load set as reached: a
// muted list must not play its value through a fade after the load.
void VorbelValueList::postLoad() {
    TwinModule::postLoad();
    restorePosition();
}

void VorbelValueList::updateCurrentPreset() {
    // The attribute is written before the base updates the preset, so that the preset can take in
    // the current position.
    storePosition();
    Vorbel::updateCurrentPreset();
}

// An index past the bank recalls nothing, so the position stays where it
// is rather than going back to the one the attribute kept.
void VorbelValueList::recallPreset(std::uint32_t index) {
    const bool recalls = index < presets.size();
    Vorbel::recallPreset(index);
    // The order comes before the position: the callback may reset the old position to 0, and
    // restorePosition then puts the recalled one in its place.
    value_lists::restoreRecalledOrder(*this, mutex_, lists_, shuffledVersion_, [this] { clampPositionLocked(); });
    if (recalls)
        restorePosition();
}

// The one handled method, "value_list_set".
void VorbelValueList::handleOSCMethod(std::int32_t, const std::vector<OSCArgument>& arguments) {
    value_lists::setValueList(*this, values_, arguments);
}

// The caller holds mutex_. At most one move is made per call, with reset ahead of next and next
// ahead of previous; the result is the entry at the new position and whether the list wrapped.
VorbelValueList::Step VorbelValueList::stepLocked(bool next, bool reset, bool previous) {
    const std::vector<double>& list = lists_.inUse();
    const std::uint64_t n = list.size();
    std::uint64_t pos = position_.load(std::memory_order_relaxed);
    if (pos >= n)
        pos = 0;  // a stored position beyond the list steps as from the first entry
    bool wrapped = false;
    // A reset reports a wraparound even when the position was already 0.
    if (reset) {
        pos = 0;
        wrapped = true;
    } else if (next && n > 0) {
        // With three entries, next at position 2 counts to 3, equal to n, and goes to 0; previous
        // at 0 goes to 2. Both report a wraparound.
        if (++pos == n) {
            pos = 0;
            wrapped = true;
        }
    } else if (previous && n > 0) {
        if (pos == 0) {
            pos = n - 1;
            wrapped = true;
        } else {
            --pos;
        }
    } else if (next || previous) {
        // Reached only with an empty list: the position becomes 0, the value is 0.0 and no
        // wraparound is reported.
        pos = 0;
    } else {
        // Without a trigger the stored position is read again and left untouched, so one beyond
        // the list gives 0.0 here and is not pulled back until a step.
        const std::uint64_t held = position_.load(std::memory_order_relaxed);
        return {held < n ? list[held] : 0.0, false};
    }
    position_.store(pos, std::memory_order_relaxed);
    return {pos < n ? list[pos] : 0.0, wrapped};
}

void VorbelValueList::processAudio() {
    const std::int32_t frames = dspInfo->bufferSize;
    // The render thread must not wait for a list change. A busy lock makes this block repeat the
    // last value and count, with no wraparound and no step.
    if (!mutex_.tryLock()) {
        const std::uint64_t pos = position_.load(std::memory_order_relaxed);
        for (std::int32_t i = 0; i < frames; ++i) {
            sampleOut[ValueOut][i] = static_cast<Sample>(lastValue_);
            if (secondForm_) {
                sampleOut[IndexOut][i] = static_cast<Sample>(pos);
                sampleOut[CountOut][i] = static_cast<Sample>(lastCount_);
                sampleOut[WrapOut][i] = Sample(0);
            }
        }
        return;
    }
    // The lock is held for the whole block, so one count is valid for all its frames.
    const std::uint64_t n = lists_.inUse().size();
    for (std::int32_t i = 0; i < frames; ++i) {
        const Step s = stepLocked(sampleIn[NextIn][i] == 1.0, sampleIn[ResetIn][i] == 1.0,
                                  sampleIn[PreviousIn][i] == 1.0);
        sampleOut[ValueOut][i] = static_cast<Sample>(s.value);
        lastValue_ = s.value;
        if (secondForm_) {
            sampleOut[IndexOut][i] = static_cast<Sample>(position_.load(std::memory_order_relaxed));
            sampleOut[CountOut][i] = static_cast<Sample>(n);
            sampleOut[WrapOut][i] = s.wrapped ? Sample(1) : Sample(0);
        }
    }
    lastCount_ = n;
    mutex_.unlock();
}

// processAudioSample takes no lock itself and reads the list only while sampleRun_.held() is true,
// so this has to come before the first sample and endSampleMode after the last.
void VorbelValueList::beginSampleMode() { sampleRun_.begin(!isDiscrete()); }
void VorbelValueList::endSampleMode() { sampleRun_.end(); }

void VorbelValueList::processAudioSample() {
    if (!sampleRun_.held()) {
        sampleOutValues[ValueOut] = static_cast<Sample>(lastValue_);
        if (secondForm_) {
            sampleOutValues[IndexOut] = static_cast<Sample>(position_.load(std::memory_order_relaxed));
            sampleOutValues[CountOut] = static_cast<Sample>(lastCount_);
            sampleOutValues[WrapOut] = Sample(0);
        }
        return;
    }
    const Step s = stepLocked(sampleInValues[NextIn] == 1.0, sampleInValues[ResetIn] == 1.0,
                              sampleInValues[PreviousIn] == 1.0);
    lastValue_ = s.value;
    // Kept for samples that find the run not held, which send this count and the last value.
    lastCount_ = lists_.inUse().size();
    sampleOutValues[ValueOut] = static_cast<Sample>(s.value);
    if (secondForm_) {
        sampleOutValues[IndexOut] = static_cast<Sample>(position_.load(std::memory_order_relaxed));
        sampleOutValues[CountOut] = static_cast<Sample>(lastCount_);
        sampleOutValues[WrapOut] = s.wrapped ? Sample(1) : Sample(0);
    }
}

#if VORBEL_HAS_DISCRETE
void VorbelValueList::processDiscrete() {
    mergeDiscreteInputs();
    if (!mutex_.tryLock())
        return;
    const std::vector<double>& list = lists_.inUse();
    const std::uint64_t n = list.size();
    // The count goes out once at first, even if it equals the initial lastCount_, and after that
    // only when it differs.
    if (secondForm_ && (!countEmitted_ || n != lastCount_)) {
        emitValue(CountOut, 0, static_cast<double>(n));
        lastCount_ = n;
        countEmitted_ = true;
    }
    auto fires = [&](const DiscreteInputStep& step, std::uint32_t input) {
        // A negative index means that this input has no event at the step. The audio paths want
        // exactly 1.0, whereas here an event fires when its value converts to a nonzero integer.
        const std::int32_t k = step.eventIndex[input];
        return k >= 0 && values::saturatedInt64(discreteIn[input][static_cast<std::size_t>(k)].value) != 0;
    };
    for (const DiscreteInputStep& step : discreteSteps) {
        const std::uint32_t at = static_cast<std::uint32_t>(step.offset);
        // One step makes one move, so a trigger counts only if no stronger one fires at the same
        // offset.
        const bool reset = fires(step, ResetIn);
        const bool next = !reset && fires(step, NextIn);
        const bool previous = !reset && !next && fires(step, PreviousIn);
        // A reset goes through even with an empty list, so that the second form still emits index
        // 0 and the wraparound; the value is held back, as there is no entry to send.
        if (!reset && (n == 0 || (!next && !previous)))
            continue;
        const Step s = stepLocked(next, reset, previous);
        const std::uint64_t pos = position_.load(std::memory_order_relaxed);
        if (secondForm_)
            emitValueWithinRoom(discreteOut[IndexOut], at, static_cast<double>(pos));
        if (n > 0)
            emitValueWithinRoom(discreteOut[ValueOut], at, s.value);
        if (secondForm_ && s.wrapped)
            emitValueWithinRoom(discreteOut[WrapOut], at, 1.0);
    }
    mutex_.unlock();
}
#endif

} // namespace kestro
