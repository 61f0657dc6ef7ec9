/*
 * Steps through a list of numbers parsed from text, one entry per note-on, and publishes the entry
 * as a parameter. rebuild replaces the list under lock_, and decode reads it only when tryLock
 * succeeds, so rendering does not wait for a rebuild. The position is atomic because stop and
 * decode may change it without holding the lock. A text change on the render thread is handed to
 * executeCommand, since rebuild allocates and blocks.
 */
#include "modules/midiconv/MIDINoteOnToValueList.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/util/StringUtils.h"
#include "modules/midiconv/NoteRules.h"
#include "modules/values/ShuffledList.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <limits>

namespace kestro {

namespace {
namespace value_list {
constexpr const char* kInputNames[] = {"Input Trigger for reset"};
constexpr OSCHandledMethod kHandled[] = {value_lists::kValueListSet};
constexpr double kFloatMax = std::numeric_limits<float>::max();
constexpr const char* kRebuild = "NoteOnToValueList_rebuild";
} // namespace value_list
} // namespace

MIDINoteOnToValueList::MIDINoteOnToValueList(bool passthrough)
    : MIDIParamsModule({.typeId = "com.kestro.MIDINoteOnToValueList", .typeName = "Note On To Value List",
                        .ports = {.sampleIn = 1, .midiIn = 1}, .inputNames = value_list::kInputNames,
                        .handledOSCMethods = value_list::kHandled},
                       passthrough, true) {
    values_.reserve(kMaxValues);
    modulation_ = declare(ModulationId, NumberDecl{.name = "Modulation", .min = -value_list::kFloatMax,
                                                   .max = value_list::kFloatMax, .gui = GuiNone,
                                                   .userRange = UserRange{0.0, 1.0}});
    declare(ValuesId, TextDecl{.name = "Values", .value = "", .gui = GuiTextArea});
}

// The MIDI input is listed first, the trigger second.
void MIDINoteOnToValueList::swapInputs() {
    if (inputs.size() < 2)
        return;
    std::swap(inputs[0], inputs[1]);
    // The entries trade places but the channel ids are swapped back, so each id stays with its
    // position. A second call on the same list would restore the first order.
    std::swap(inputs[0].channelId, inputs[1].channelId);
}

void MIDINoteOnToValueList::initDSP() {
    MIDIParamsModule::initDSP();
    swapInputs();
}

void MIDINoteOnToValueList::dspInfoChanged() {
    MIDIParamsModule::dspInfoChanged();
    swapInputs();
}

bool MIDINoteOnToValueList::hasTickInput() const {
    // Only the first two inputs count, and the minimum keeps the range valid when there are fewer.
    return std::any_of(inputs.begin(), inputs.begin() + std::min<std::ptrdiff_t>(2, std::ssize(inputs)),
                       [](const ChannelInfo& c) { return c.connectionCount > 0; });
}

// The text is copied whole: the render thread may be changing it meanwhile.
void MIDINoteOnToValueList::rebuild() {
    std::string text, trimmed;
    if (Parameter* p = getParameter(ValuesId))
        p->getValueAsString(text);
    trimString(text, trimmed);
    std::vector<std::string> pieces;
    splitString(trimmed, ";", pieces);
    lock_.lock();
    values_.clear();
    for (const std::string& piece : pieces) {
        double v = 0.0;
        // A piece that does not parse is skipped without leaving a gap: if "x" fails, "1;x;3"
        // gives two entries, with 3 at index 1.
        if (values_.size() < kMaxValues && KStringToDouble(piece.c_str(), v))
            values_.push_back(v);
    }
    // A shorter list must not leave the position past its end: going from 5 entries to 3, position
    // 4 becomes 0 while position 2 stays.
    if (currentIndex_.load(std::memory_order_relaxed) >= values_.size())
        currentIndex_.store(0, std::memory_order_relaxed);
    lock_.unlock();
}

void MIDINoteOnToValueList::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIParamsModule::parameterChanged(id, parameter);
    // Parsing allocates and the list's lock blocks.
    if (id == ValuesId && TraceLog::isRenderThread()) {
        // A command is posted only when mark returns true; executeCommand then rebuilds if take
        // agrees.
        if (valuesOnRender_.mark(0))
            postModuleCommand(value_list::kRebuild);
    } else if (id == ValuesId || id == ParamAllChanged) {
        rebuild();
    }
}

bool MIDINoteOnToValueList::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = MIDIParamsModule::executeCommand(name, argument);
    if (name != value_list::kRebuild)
        return handled;
    if (valuesOnRender_.take())
        rebuild();
    return true;
}

// The one handled method, "value_list_set".
void MIDINoteOnToValueList::handleOSCMethod(std::int32_t, const std::vector<OSCArgument>& arguments) {
    if (Parameter* p = getParameter(ValuesId))
        value_lists::setValueList(*this, p, arguments);
}

void MIDINoteOnToValueList::stop() {
    MIDIParamsModule::stop();
    currentIndex_.store(0, std::memory_order_relaxed);
}

void MIDINoteOnToValueList::output(double x) {
    if (!modulation_)
        return;
    const double lo = modulation_->getUserMin(), hi = modulation_->getUserMax();
    // Values outside the user range go to its nearer end: with 0 to 1, an entry of 3 is published
    // as 1.
    setAndFire(modulation_, x < lo ? lo : (x > hi ? hi : x));
}

void MIDINoteOnToValueList::resetTo0(std::size_t n) {
    currentIndex_.store(0, std::memory_order_relaxed);
    if (n > 0)
        output(values_[0]);
}

void MIDINoteOnToValueList::decode(const std::vector<MIDIEvent>& events) {
    const std::int32_t block = dspInfo->bufferSize;
    const Sample* trigger = sampleIn[0];
    auto nextTrigger = [&](std::int32_t from) {
        while (from < block && trigger[from] != Sample(1))
            ++from;
        return from;
    };
    // Without events, or while a rebuild holds the lock, only the trigger is served. Note-ons in
    // such a block neither move the position nor publish a value.
    if (events.empty() || !lock_.tryLock()) {
        if (nextTrigger(0) >= block)
            return;
        // The reset needs no lock, so it takes effect even if the second try fails and entry 0
        // cannot be published. However many triggers the block has, this path resets once.
        currentIndex_.store(0, std::memory_order_relaxed);
        if (lock_.tryLock()) {
            if (!values_.empty())
                output(values_[0]);
            lock_.unlock();
        }
        return;
    }
    const std::size_t n = values_.size();
    // Each trigger sample resets once, at its position among the events.
    std::int32_t t = nextTrigger(0);
    for (const MIDIEvent& e : events) {
        // A trigger at the same offset as a note-on is applied first, so entry 0 is published and
        // then the note-on moves on to entry 1.
        while (t < block && t <= e.offset) {
            resetTo0(n);
            t = nextTrigger(t + 1);
        }
        if (!note_rules::isNoteOn(e))
            continue;
        // An empty list still answers each note-on, with the lower end of the user range.
        if (n == 0) {
            output(modulation_ ? modulation_->getUserMin() : 0.0);
            continue;
        }
        // The position moves before the entry is read. With three entries, note-ons after a reset
        // publish entries 1, 2, 0; with one entry the position stays 0.
        std::uint64_t index = currentIndex_.load(std::memory_order_relaxed) + 1;
        if (index >= n)
            index = 0;
        currentIndex_.store(index, std::memory_order_relaxed);
        output(values_[index]);
    }
    // Triggers behind the last event are still due, and they decide the position the next block
    // starts from.
    while (t < block) {
        resetTo0(n);
        t = nextTrigger(t + 1);
    }
    lock_.unlock();
}

} // namespace kestro
