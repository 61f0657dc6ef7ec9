// The controller's parameters as module parameters, the MIDI assignments
// of IMidiMapping, and the values that cross between the GUI thread, the
// render thread and the controller. Plug-in ids of 2^31 and above would
// fall among the module's standard (negative) ids: every plug-in id gets a
// non-negative module id, its own when it fits, else the next free one
// after its low 31 bits, the same for the same set of parameters.

#include "hosting/vst3/VorbelVST3.h"

#include "engine/parameters/Parameter.h"
#include "hosting/vst3/VST3EditorWindow.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>

namespace kestro {

using namespace vst3;

// Answers -1 for an id that importParameters did not map. Module ids given to plug-in parameters
// are non-negative, so callers test for >= 0 before they call getParameter with the result.
std::int32_t VorbelVST3::moduleIdOf(ParamID id) const {
    auto it = moduleIds_.find(id);
    return it == moduleIds_.end() ? -1 : it->second;
}

// Leaves out untouched when it returns false, so a caller must test the result before using the
// id. The standard parameters with negative ids have no entry here.
bool VorbelVST3::paramIdOf(std::int32_t moduleId, ParamID& out) const {
    auto it = paramIds_.find(moduleId);
    if (it == paramIds_.end())
        return false;
    out = it->second;
    return true;
}

// Maps a unit id to its name and its parent's id. Without unitInfo_ the map is empty, and
// unitPrefixedName then returns bare titles. Since emplace does not overwrite, the first of two
// units with the same id is kept.
std::map<UnitID, std::pair<std::string, UnitID>> VorbelVST3::readUnits() const {
    std::map<UnitID, std::pair<std::string, UnitID>> units;
    if (!unitInfo_)
        return units;
    const std::int32_t n = unitInfo_->getUnitCount();
    for (std::int32_t i = 0; i < n; ++i) {
        UnitInfo u{};
        if (unitInfo_->getUnitInfo(i, u) == kResultOk)
            units.emplace(u.id, std::make_pair(toUtf8(u.name), u.parentUnitId));
    }
    return units;
}

// Puts the unit names in front of the title, outermost first: "Cutoff" in unit "Filter", whose
// parent "Voice" sits below the root, becomes "Voice - Filter - Cutoff". The walk stops at parent
// 0 or -1, so the root's own name is left out, and an unknown unit ends it with what was gathered
// so far.
std::string VorbelVST3::unitPrefixedName(const ParameterInfo& info,
                                         const std::map<UnitID, std::pair<std::string, UnitID>>& units) const {
    std::string name = toUtf8(info.title);
    UnitID u = info.unitId;
    // A bounded walk: a unit that names itself as an ancestor ends it.
    for (int depth = 0; u != 0 && depth < 64; ++depth) {
        auto it = units.find(u);
        if (it == units.end())
            break;
        name = it->second.first + " - " + name;
        const UnitID parent = it->second.second;
        if (parent == 0 || parent == -1)
            break;
        u = parent;
    }
    return name;
}

void VorbelVST3::importParameters() {
    std::int32_t n = controller_->getParameterCount();
    const auto units = readUnits();
    TraceLog::info(std::to_string(n) + " parameters");
    // Too many parameters means none at all rather than the first kMaxParameters; the rest of the
    // method still runs with an empty list, so the maps are cleared and the queues get their room.
    if (n > kMaxParameters) {
        TraceLog::error(pluginName_ + " declares " + std::to_string(n) + " parameters: none are used");
        n = 0;
    }
    std::vector<ParameterInfo> infos;
    // A negative count must become 0 before the cast, since as a size_t it would ask for an
    // enormous reservation.
    infos.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (std::int32_t i = 0; i < n; ++i) {
        ParameterInfo info{};
        const tresult r = controller_->getParameterInfo(i, info);
        if (r != kResultOk) {
            TraceLog::error("error while trying to get parameter info " + std::to_string(i) + " : " +
                            std::to_string(r));
            continue;
        }
        infos.push_back(info);
    }
    // Module ids: plug-in ids below 2^31 first, then the others.
    moduleIds_.clear();
    paramIds_.clear();
    // Small ids claim their own number in a pass of their own, so that a folded large id cannot
    // take a number that a later small id needs to keep.
    for (const ParameterInfo& info : infos)
        if (info.id < 0x80000000u && !moduleIds_.count(info.id)) {
            moduleIds_[info.id] = static_cast<std::int32_t>(info.id);
            paramIds_[static_cast<std::int32_t>(info.id)] = info.id;
        }
    for (const ParameterInfo& info : infos) {
        if (moduleIds_.count(info.id))
            continue;
        // Drops the top bit and probes upward: 0x80000005 tries 5, then 6 if 5 is taken, and
        // 0x7FFFFFFF wraps to 0 so the candidate stays non-negative. The loop ends because an
        // int32 count of parameters cannot fill all 2^31 ids.
        std::int32_t candidate = static_cast<std::int32_t>(info.id & 0x7FFFFFFFu);
        while (paramIds_.count(candidate))
            candidate = candidate == 0x7FFFFFFF ? 0 : candidate + 1;
        moduleIds_[info.id] = candidate;
        paramIds_[candidate] = info.id;
    }
    for (const ParameterInfo& info : infos) {
        const std::int32_t id = moduleIds_[info.id];
        // Covers a plug-in that lists one id twice: both entries map to the same module id, and
        // the second is skipped.
        if (getParameter(id))
            continue;
        const bool automate = (info.flags & ParameterInfo::kCanAutomate) != 0;
        if (automate && (info.flags & ParameterInfo::kIsReadOnly))
            TraceLog::error("automate but read-only?!?");
        // A step count of 4 gives steps of 0.25 over the normalized range of 0 to 1. A count of 0
        // marks a continuous parameter in VST3 and gets a fine step of 0.001.
        const double step = info.stepCount > 0 ? 1.0 / info.stepCount : 0.001;
        const double value = std::clamp(controller_->getParamNormalized(info.id), 0.0, 1.0);
        auto p = std::make_unique<Parameter>(this, id, unitPrefixedName(info, units), GuiSlider, automate, value, 0.0,
                                             1.0, step, toUtf8(info.units), 3);
        p->setFlagB(automate);
        addParameter(std::move(p));
        if (info.flags & ParameterInfo::kIsProgramChange) {
            TraceLog::info("param " + std::to_string(info.id) + " is program change, step count is " +
                           std::to_string(info.stepCount));
            // Kept for collectProgramChangeAssignments, which matches these against the unit of
            // each bus and channel, so the import has to come first.
            programChangeInfos_.push_back(info);
            // Root-unit program changes are what choosePreset drives. If the root unit has
            // several, the last one listed wins.
            if (info.unitId == 0) {
                hasProgramChange_ = true;
                programChangeId_ = info.id;
                programChangeSteps_ = info.stepCount;
            }
        }
    }
    // Room ahead for the render thread: one queue per parameter, and the
    // plug-in's own output changes.
    queueRoom_ = infos.size() + 16;
    inputParameterChanges_.reserve(queueRoom_, kPointRoom);
    outputParameterChanges_.reserve(queueRoom_, kPointRoom);
}

// Asks the controller once for the parameter behind each controller, pitch bend and channel
// pressure, and stores the answers in tables that gatherMidi looks up by key. Needs component_ and
// midiMapping_ to be set; the bus index b here is the MIDI input port index there.
void VorbelVST3::collectMidiAssignments() {
    for (std::int32_t b = 0; b < static_cast<std::int32_t>(midiInCount); ++b) {
        BusInfo bus{};
        const tresult r = component_->getBusInfo(kMediaEvent, kDirInput, b, bus);
        if (r != kResultOk) {
            TraceLog::error("getBusInfo " + std::to_string(b) + " failed: " + std::to_string(r));
            continue;
        }
        // Takes the low byte of the channel count, reads 0 as 16, and the loop below stops at 16,
        // because a MIDI status byte can address no more channels.
        const std::int32_t channels = (bus.channelCount & 0xFF) == 0 ? 16 : (bus.channelCount & 0xFF);
        for (std::int32_t ch = 0; ch < std::min(channels, 16); ++ch) {
            // Key layout: bus in the low 32 bits, channel from bit 32, and for controllers the
            // number from bit 40. Controller 7 on channel index 2 of bus 0 is 0x070200000000.
            // gatherMidi builds the same keys, so both must change together.
            const std::uint64_t base = (static_cast<std::uint64_t>(ch) << 32) | static_cast<std::uint32_t>(b);
            ParamID p = 0;
            for (std::int16_t cc = 0; cc < 128; ++cc)
                if (midiMapping_->getMidiControllerAssignment(b, static_cast<std::int16_t>(ch), cc, p) == kResultOk)
                    ccToParam_.emplace((static_cast<std::uint64_t>(cc) << 40) | base, p);
            if (midiMapping_->getMidiControllerAssignment(b, static_cast<std::int16_t>(ch), kPitchBend, p) ==
                kResultOk)
                pbToParam_.emplace(base, p);
            if (midiMapping_->getMidiControllerAssignment(b, static_cast<std::int16_t>(ch), kAfterTouch, p) ==
                kResultOk)
                cpToParam_.emplace(base, p);
        }
    }
}

// Holds at most one entry per parameter: a newer value overwrites the waiting one, which works
// even when the queue is full. A new id past kHandOverRoom is dropped and counted. Locks
// handMutex_ itself, so it must not be called with that mutex held.
void VorbelVST3::queueChange(std::vector<Change>& queue, ParamID id, double value) {
    // A link driven from another module may change a parameter on the
    // render thread, which never waits: there a busy hand-over drops.
    std::unique_lock<std::mutex> lock(handMutex_, std::defer_lock);
    if (TraceLog::isRenderThread()) {
        if (!lock.try_lock()) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    } else {
        lock.lock();
    }
    for (Change& c : queue)
        if (c.id == id) {
            c.value = value;
            return;
        }
    if (queue.size() < kHandOverRoom)
        queue.push_back(Change{id, value});
    else
        dropped_.fetch_add(1, std::memory_order_relaxed);
}

// Routes a module-side change: the preset number goes to choosePreset, other standard ids end here
// after the window update, and a plug-in parameter is queued both for the next render block and
// for the controller. The two queues are filled under separate locks, so on the render thread one
// may succeed and the other drop.
void VorbelVST3::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // The editor window's bars show the standard parameters.
    if (id < 0)
        if (VST3EditorWindow* window = updateWindow_.load())
            window->queueParameterUpdate(id);
    if (id == ParamPresetNumber && parameter) {
        std::int32_t number = 0;
        parameter->getValue(number);
        choosePreset(number);
        return;
    }
    ParamID pid = 0;
    if (id < 0 || !parameter || !paramIdOf(id, pid))
        return;
    double v = 0.0;
    parameter->getValue(v);
    queueChange(toProcessor_, pid, v);
    queueChange(toController_, pid, v);
}

void VorbelVST3::reflectFromPlugin(Parameter* p, double value) {
    p->setValue(value);
    if (p->getId() < 0)
        if (VST3EditorWindow* window = updateWindow_.load())
            window->queueParameterUpdate(p->getId());
    fireParameterUpdate(p, false);
}

// Queues the edit for the processor but not for toController_, since in VST3 the edit comes from
// the controller, which has the value already. An id without a module parameter still reaches the
// processor.
tresult VorbelVST3::performEdit(ParamID id, ParamValue value) {
    queueChange(toProcessor_, id, value);
    const std::int32_t moduleId = moduleIdOf(id);
    if (Parameter* p = moduleId >= 0 ? getParameter(moduleId) : nullptr) {
        reflectFromPlugin(p, value);
        if (editListener_)
            editListener_(p);
    }
    return kResultOk;
}

// The flags are bits that may arrive combined, so they are tested one after another instead of in
// a switch.
tresult VorbelVST3::restartComponent(std::int32_t flags) {
    if (flags & IComponentHandler::kMidiCCAssignmentChanged)
        TraceLog::error("kMidiCCAssignmentChanged");
    if (flags & IComponentHandler::kReloadComponent)
        TraceLog::error("kReloadComponent");
    if (flags & IComponentHandler::kIoChanged)
        TraceLog::error("kIoChanged");
    if ((flags & IComponentHandler::kParamValuesChanged) && controller_) {
        for (const auto& [pid, moduleId] : moduleIds_) {
            Parameter* p = getParameter(moduleId);
            if (!p)
                continue;
            const double v = controller_->getParamNormalized(pid);
            double now = 0.0;
            p->getValue(now);
            // Parameters whose value did not move are skipped, which spares listeners an update
            // for each parameter when few have changed.
            if (v != now)
                reflectFromPlugin(p, v);
        }
    }
    if ((flags & IComponentHandler::kLatencyChanged) && audioProcessor_) {
        const std::uint32_t latency = audioProcessor_->getLatencySamples();
        // The latency is kept twice: as a sample count that start() compares with, and as a double
        // that writeLatency puts on an output port. Both must be stored together.
        latencySamples_.store(latency);
        latencyValue_.store(static_cast<double>(latency));
        TraceLog::info(getName() + " kLatencyChanged to " + std::to_string(latency));
    }
    if ((flags & IComponentHandler::kParamTitlesChanged) && controller_) {
        const auto units = readUnits();
        const std::int32_t n = std::min(controller_->getParameterCount(), kMaxParameters);
        for (std::int32_t i = 0; i < n; ++i) {
            ParameterInfo info{};
            if (controller_->getParameterInfo(i, info) != kResultOk)
                continue;
            // Renames what the import mapped; an id that was not there at that time gives -1 and
            // is passed over.
            const std::int32_t moduleId = moduleIdOf(info.id);
            if (Parameter* p = moduleId >= 0 ? getParameter(moduleId) : nullptr)
                p->setName(unitPrefixedName(info, units));
        }
    }
    if (flags & IComponentHandler::kNoteExpressionChanged)
        TraceLog::error("kNoteExpressionChanged");
    if (flags & IComponentHandler::kIoTitlesChanged)
        TraceLog::error("kIoTitlesChanged");
    return kResultOk;
}

void VorbelVST3::OnIdle(double) { deliverToController(); }

void VorbelVST3::deliverToController() {
    if (!controller_)
        return;
    {
        std::lock_guard<std::mutex> lock(handMutex_);
        if (toController_.empty())
            return;
        // Copies instead of swapping, so that toController_ keeps its own storage for
        // handOutputChanges, which appends to it on the render thread. The controller is then
        // called without handMutex_, so a long call does not hold up the hand-over and an edit it
        // triggers can take the mutex in queueChange.
        guiScratch_.assign(toController_.begin(), toController_.end());
        toController_.clear();
    }
    // Delivers in order of parameter id, not of arrival. Ids are unique in the queue, so the order
    // is fully determined.
    std::sort(guiScratch_.begin(), guiScratch_.end(), [](const Change& a, const Change& b) { return a.id < b.id; });
    for (const Change& c : guiScratch_)
        controller_->setParamNormalized(c.id, c.value);
    guiScratch_.clear();
}

} // namespace kestro
