/*
 * Looks up entries of a list parsed from text, in an audio form that writes a value per sample and
 * a discrete form that answers index events. Other threads parse and shuffle, then change the list
 * under the mutex; the render thread only tries the lock and does without the list when it is
 * taken. Parameter changes made on the render thread are marked and posted as a command, which
 * executeCommand() carries out. The last index and its value are kept, so a steady index needs no
 * new lookup.
 */
#include "modules/values/IndexedValueList.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "modules/values/Saturate.h"
#include "modules/values/ValueListText.h"
#include "engine/module/DiscreteRoom.h"
#include "platform/log/TraceLog.h"

namespace kestro {

namespace {
namespace indexed_value_list {

constexpr const char* kInputNames[] = {"Index [0, Number of values -1 ]"};
constexpr const char* kOutputNames[] = {"Value Output", "Number of Values"};
constexpr OSCHandledMethod kHandled[] = {value_lists::kValueListSet};
constexpr const char* kTakeRenderChanges = "IndexedValueList_takeRenderChanges";

// NaN and magnitudes of 2^31 or more are out of range, like any negative.
std::int64_t indexOf(double x) {
    // Checked before the cast because converting a double outside the int range is undefined. The
    // cast cuts towards zero: 2.9 gives 2, and -0.5 gives 0 and so selects the first entry.
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return -2147483648ll;
    return static_cast<std::int32_t>(x);
}

} // namespace indexed_value_list
} // namespace

IndexedValueList::IndexedValueList(int discrete)
    : TwinModule({.typeId = "com.kestro.IndexedValueList", .typeName = "Indexed Value List",
                  .ports = {.sampleIn = 1, .sampleOut = 2}, .capabilitiesOn = CapSampleMode,
                  .capabilitiesOff = CapRandomize, .inputNames = indexed_value_list::kInputNames,
                  .outputNames = indexed_value_list::kOutputNames, .handledOSCMethods = indexed_value_list::kHandled,
                  .discreteTypeId = "com.kestro.discrete.IndexedValueList"},
                 discrete != 0) {
    values_ = declare(ValuesId, TextDecl{.name = "Values", .gui = GuiTextArea});
    shuffledVersion_ = value_lists::declareShuffleParameters(*this, UseShuffledId, ShuffleId, ShuffledVersionId);
}

void IndexedValueList::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // The saved order's own id is left out: a change of that text alone is not taken here, but
    // read when all parameters change.
    const bool takenLater = id == ValuesId || id == UseShuffledId || id == ShuffleId;
    if (takenLater && TraceLog::isRenderThread()) {
        // Parsing, shuffling and the shuffled text allocate and the list's
        // lock blocks.
        if (onRender_.mark(static_cast<std::uint32_t>(id)))
            postModuleCommand(indexed_value_list::kTakeRenderChanges);
    } else if (id == ParamAllChanged) {
        takeValues(true);
    } else if (takenLater) {
        takeChange(id);
    }
}

void IndexedValueList::takeChange(std::int32_t id) {
    if (id == ValuesId)
        takeValues(false);
    else if (id == UseShuffledId)
        value_lists::useShuffledChanged(*this, mutex_, lists_, shuffledVersion_, value(UseShuffledId, false));
    else if (id == ShuffleId)
        value_lists::shufflePressed(*this, mutex_, lists_, shuffledVersion_);
}

// The text is copied whole: the render thread may be changing it meanwhile.
void IndexedValueList::takeValues(bool all) {
    std::string text;
    values_->getValueAsString(text);
    // Parsed before locking, to keep the lock short: while it is held, the render thread finds no
    // list to read.
    std::vector<double> parsed = value_list_text::parse(text);
    std::vector<double> saved;
    if (all)
        saved = value_list_text::parse(shuffledVersion_->getStringValue());
    mutex_.lock();
    lists_.setValues(std::move(parsed));
    // Index and value are reset together: -1 stands for an index outside the list, whose value is
    // 0. Without this, an unchanged index would go on giving an entry of the old list.
    heldIndex_ = -1;
    heldValue_ = 0.0;
    heldCount_ = 0.0;
    parsed_ = true;
    // A load brings back the saved order instead of drawing a new one, and writes the text again
    // only when repairShuffled() returns true. An edit of the values with shuffling on makes a new
    // order and publishes it.
    if (all) {
        lists_.setUseShuffled(value(UseShuffledId, false));
        lists_.setShuffled(std::move(saved));
        if (lists_.repairShuffled())
            value_lists::publishShuffled(*this, shuffledVersion_, lists_.shuffled());
    } else if (lists_.usesShuffled()) {
        lists_.reshuffle();
        value_lists::publishShuffled(*this, shuffledVersion_, lists_.shuffled());
    }
    mutex_.unlock();
}

bool IndexedValueList::executeCommand(const std::string& name, const std::string& argument) {
    // The base class sees each command first; its answer counts for the names not handled here.
    const bool handled = TwinModule::executeCommand(name, argument);
    if (name != indexed_value_list::kTakeRenderChanges)
        return handled;
    // One bit per id: marks for ids 0 and 2 arrive as 5. Values are taken first, so a shuffle
    // marked along with them works on the new list.
    const std::uint32_t marked = onRender_.take();
    for (const std::int32_t id : {ValuesId, UseShuffledId, ShuffleId})
        if ((marked & (1u << static_cast<std::uint32_t>(id))) != 0)
            takeChange(id);
    return true;
}

void IndexedValueList::recallPreset(std::uint32_t index) {
    Vorbel::recallPreset(index);
    // The recalled order may put another entry at the same index, so the held one is dropped to
    // force a fresh lookup.
    value_lists::restoreRecalledOrder(*this, mutex_, lists_, shuffledVersion_, [this] {
        heldIndex_ = -1;
        heldValue_ = 0.0;
    });
}

// The one handled method, "value_list_set".
void IndexedValueList::handleOSCMethod(std::int32_t, const std::vector<OSCArgument>& arguments) {
    value_lists::setValueList(*this, values_, arguments);
}

void IndexedValueList::lookUpLocked(double index) {
    const std::int64_t k = indexed_value_list::indexOf(index);
    if (k == heldIndex_)
        return;
    // Entries past the end of the list in use never exist, whatever the
    // values hold.
    const std::vector<double>& list = lists_.inUse();
    // Both lengths are checked, since the list in use may be the shuffled copy and differ in
    // length from the values. With 10, 20, 30 unshuffled, index 1.7 gives 20 and index 3 gives 0.
    const std::int64_t n = static_cast<std::int64_t>(lists_.values().size());
    heldValue_ = k >= 0 && k < n && k < static_cast<std::int64_t>(list.size()) ? list[static_cast<std::size_t>(k)]
                                                                                : 0.0;
    heldIndex_ = k;
}

void IndexedValueList::processAudio() {
    // The render thread must not wait for a thread that is changing the list, so this block
    // returns without writing the outputs.
    if (!mutex_.tryLock())
        return;
    // Counts the typed values, not the list in use.
    heldCount_ = static_cast<double>(lists_.values().size());
    const std::int32_t frames = dspInfo->bufferSize;
    for (std::int32_t i = 0; i < frames; ++i) {
        lookUpLocked(sampleIn[IndexIn][i]);
        sampleOut[ValueOut][i] = static_cast<Sample>(heldValue_);
        sampleOut[CountOut][i] = static_cast<Sample>(heldCount_);
    }
    mutex_.unlock();
}

void IndexedValueList::beginSampleMode() { sampleRun_.begin(!isDiscrete()); }
void IndexedValueList::endSampleMode() { sampleRun_.end(); }

void IndexedValueList::processAudioSample() {
    // Without the lock for this run, the list is not touched and the last value and count go out
    // again.
    if (sampleRun_.held()) {
        heldCount_ = static_cast<double>(lists_.values().size());
        lookUpLocked(sampleInValues[IndexIn]);
    }
    sampleOutValues[ValueOut] = static_cast<Sample>(heldValue_);
    sampleOutValues[CountOut] = static_cast<Sample>(heldCount_);
}

#if VORBEL_HAS_DISCRETE
void IndexedValueList::processDiscrete() {
    if (!mutex_.tryLock())
        return;
    const std::vector<double>& list = lists_.inUse();
    const std::int64_t n = static_cast<std::int64_t>(lists_.values().size());
    // No count is sent before the first parse, when the list has not been filled yet.
    if (parsed_)
        emitValue(CountOut, 0, static_cast<double>(n));
    for (const DiscreteEvent& event : discreteIn[IndexIn]) {
        if (event.kind != DiscreteEvent::kValue)
            continue;
        // An index outside the list sends no event, where the audio form outputs 0.
        const std::int64_t k = indexed_value_list::indexOf(event.value);
        if (k >= 0 && k < n && k < static_cast<std::int64_t>(list.size()))
            emitValueWithinRoom(discreteOut[ValueOut], event.offset, list[static_cast<std::size_t>(k)]);
    }
    mutex_.unlock();
}
#endif

} // namespace kestro
