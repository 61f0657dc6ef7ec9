#include "modules/midiseq/MIDIFileRecorder.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/module/MIDINoteMonitor.h"
#include "engine/sync/SyncInfo.h"
#include "engine/threads/LockRetrying.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

namespace kestro {

namespace {
namespace file_recorder {

constexpr const char* kRecordingChoices[] = {"Start", "Stop"};

std::string textOf(Parameter* p) { return p ? p->getStringValue() : std::string(); }

// A stopped record may carry no metre (a zero denominator), a host one no
// file can hold (a numerator past a byte): it counts as 4/4, so that bar
// times stay finite and the take's file its size.
bool hasMetre(const SyncInfo& info) {
    return info.numerator >= 1 && info.numerator <= 255 && info.denominator >= 1;
}

double barQuarters(const SyncInfo& info) {
    return hasMetre(info) ? static_cast<double>(info.numerator) / info.denominator * 4.0 : 4.0;
}

} // namespace file_recorder
} // namespace

MIDIFileRecorder::MIDIFileRecorder()
    : KitModule({.typeId = "com.kestro.MIDIFileRecorder", .typeName = "MIDI File Recorder",
                 .ports = {.midiIn = 1}, .capabilitiesOn = CapSyncFollower, .capabilitiesOff = CapRandomize}),
      mutex_("VMFR", false) {
    if (Parameter* p = declare(FileId, TextDecl{.name = "File", .gui = GuiFileSelector, .exported = false})) {
        p->setFlagB(true);
        p->setSaveable(false);
        p->setProperty("fileOperation", "save");
        p->setProperty("fileType", "MIDI");
        p->setProperty("isDisabled", "1");
        p->setProperty("isMutableSaveable", "1");
    }
    if (Parameter* p = declare(RecordingId, FlagDecl{.name = "Recording", .gui = GuiToggleButton})) {
        p->addChoices(ChoiceList(std::begin(file_recorder::kRecordingChoices),
                                 std::end(file_recorder::kRecordingChoices)));
        p->setEditable(false);
        p->setSaveable(false);
        p->setStrict(true);
    }
    if (Parameter* p = declare(ElapsedId, TextDecl{.name = "Elapsed time", .gui = GuiLabel, .exported = false})) {
        p->setFlagB(true);
        p->setSaveable(false);
        p->setProperty("isDisabled", "1");
    }
    declare(NewFileId, FlagDecl{.name = "Create new file for each record"});
    if (Parameter* p = declare(CurrentTakeId, TextDecl{.name = "Current take", .gui = GuiLabel, .exported = false})) {
        p->setFlagB(true);
        p->setSaveable(false);
    }
    declare(AddToPoolId, FlagDecl{.name = "Add recorded file to Mediapool"});
    declare(NeverOverwriteId, FlagDecl{.name = "Never overwrite files"});
    declare(SaveFilenameId, FlagDecl{.name = "Save filename"});
    declare(Type1Id, FlagDecl{.name = "Save as Type 1 file", .value = true});
    events_.reserve(kEventRoom, kEventRoom / 8);
}

MIDIFileRecorder::~MIDIFileRecorder() {
    if (recording_)
        endRecording();
    idle_.leave(getContext());
    clock_.detach();
}

void MIDIFileRecorder::initDSP() {
    KitModule::initDSP();
    clock_.attach();
    idle_.follow(getContext());
}

void MIDIFileRecorder::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    clock_.beforeContextChange();
}

void MIDIFileRecorder::dspInfoChanged() {
    KitModule::dspInfoChanged();
    clock_.afterContextChange();
}

void MIDIFileRecorder::setText(std::int32_t id, const std::string& text) {
    Parameter* p = getParameter(id);
    setParameter(p, text);
    fireParameterUpdate(p, true);
}

void MIDIFileRecorder::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    const bool all = id == ParamAllChanged;
    if (id == FileId) {
        const std::string text = file_recorder::textOf(getParameter(FileId));
        if (text.empty())
            return;
        if (take_.newFilePerRecord && text != fileText_)
            takeCounter_ = 0;
        fileText_ = text;
        setParameterEditable(getParameter(RecordingId), true);
        setText(ElapsedId, "");
        return;
    }
    if (id == RecordingId) {
        const bool on = value(RecordingId, false);
        if (on == armed_)
            return;
        armed_ = on;
        if (on) {
            // Switched back on before the end command came: that take ends
            // here, before the new one empties the stores and counts on.
            if (endPending_)
                endRecording();
            start();
        } else {
            endPending_ = true;
            InstanceEvent event{};
            event.setUID(getUID());
            event.setTexts(kEndCommand, "");
            postInstanceEvent(ModuleCommand, &event);
        }
        return;
    }
    if (id == NewFileId || all) {
        const bool on = value(NewFileId, false);
        if (on && (all || !take_.newFilePerRecord))
            takeCounter_ = 0;
        take_.newFilePerRecord = on;
    }
    if (id == AddToPoolId || all)
        addToPool_ = value(AddToPoolId, false);
    if (id == NeverOverwriteId || all)
        take_.neverOverwrite = value(NeverOverwriteId, false);
    if (id == Type1Id || all)
        take_.type1 = value(Type1Id, true);
    if (id == SaveFilenameId || (all && value(SaveFilenameId, false))) {
        Parameter* file = getParameter(FileId);
        file->setSaveable(value(SaveFilenameId, false));
        if (all)
            fireParameterUpdate(file, true);
    }
}

void MIDIFileRecorder::start() {
    lockRetrying(mutex_);
    events_.clear();
    tempos_.clear();
    time_ = 0.0;
    takeClock_.start();
    barTime_ = 0.0;
    lastBarStart_ = -1.0;
    if (take_.newFilePerRecord) {
        ++takeCounter_;
        setText(CurrentTakeId, TakeFile::counterText(takeCounter_));
    }
    if (getSyncSource()) {
        lastTempo_ = -1.0;
    } else {
        lastTempo_ = 120.0;
        tempos_.push({0.0, TempoSignature{4, 4, 120.0}});
        recording_ = true;
        postInstanceEvent(RedrawRequest);
    }
    mutex_.unlock();
}

bool MIDIFileRecorder::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = KitModule::executeCommand(name, argument);
    if (name != kEndCommand)
        return handled;
    // The take this command was posted for may have ended already, at a
    // switch back on; the one running since is not this command's to end.
    if (endPending_)
        endRecording();
    return true;
}

void MIDIFileRecorder::endRecording() {
    endPending_ = false;
    std::string name;
    if (!fileText_.empty()) {
        name = TakeFile::chooseName(fileText_, takeCounter_, take_, std::time(nullptr));
        std::multimap<double, MIDIEvent> events;
        std::multimap<double, TempoSignature> tempos;
        lockRetrying(mutex_);
        for (const auto* e = events_.begin(); e != events_.end(); ++e)
            events.emplace(e->due, e->event);
        for (std::size_t k = 0; k < tempos_.size(); ++k)
            tempos.emplace(tempos_.at(k).at, tempos_.at(k).change);
        recording_ = false;
        const double end = time_;
        mutex_.unlock();
        closeHeldNotes(events, end);
        // A take that could not be written is not offered to the pool.
        if (TakeFile::write(name, events, tempos, take_.type1) && addToPool_) {
            if (name.size() > 511) {
                TraceLog::error("MIDIFileRecorder::endRecording, filename is too long!!");
            } else {
                InstanceEvent event{};
                event.setUID(getUID());
                event.setText(name);
                postInstanceEvent(MediaPoolAdd, &event);
            }
        }
    }
    recording_ = false;
    postInstanceEvent(RedrawRequest);
}

// Notes still held when the take ends sound until its end: left to the
// writer, they would end on the take's last event, a note held to the stop
// with nothing after it on its own note on.
void MIDIFileRecorder::closeHeldNotes(std::multimap<double, MIDIEvent>& events, double end) {
    MIDINoteMonitor held(16, kHeldRoom);
    for (const auto& [at, e] : events)
        held.monitorEvent(e);
    if (held.heldCount() == 0)
        return;
    std::vector<MIDIEvent> closing;
    for (std::uint32_t channel = 0; channel < 16; ++channel)
        held.closeNotes(closing, 0, channel);
    // Never before the last event, which may lie up to half a tick past the
    // take's time.
    const double at = std::max(end, events.rbegin()->first);
    for (const MIDIEvent& e : closing)
        events.emplace(at, e);
}

void MIDIFileRecorder::onNonGuiIdle() {
    tempos_.keepRoom();
    if (!recording_)
        return;
    const double t = time_;
    if (t < 0)
        return;
    elapsed_.setSignature(4, 4);
    elapsed_.setPPQ(t);
    setText(ElapsedId, elapsed_.text);
}

// The take starts on the source's next bar start; its first tempo and metre
// entry belongs to that bar.
bool MIDIFileRecorder::startWhenSynced(const SyncInfo* info, std::int32_t& startOffset) {
    if (!armed_ || recording_ || !info)
        return false;
    const std::int32_t b = dspInfo->bufferSize;
    const double p = info->ppqPos, barStart = info->barStartPos;
    const bool onBar = p == barStart;
    if (onBar) {
        startOffset = 0;
    } else {
        const double e = dspInfo->bufferDuration / 60.0 * info->tempo;
        const double next = barStart + file_recorder::barQuarters(*info);
        if (!(p + e > next))
            return false;
        startOffset = std::clamp(static_cast<std::int32_t>(b * (next - p) / e), 0, std::max(b - 1, 0));
        // The record still names the bar before; the take starts on the next.
        addTempoLocked(0.0, *info);
        lastBarStart_ = next;
        lastTempo_ = info->tempo;
        barTime_ = file_recorder::barQuarters(*info);
    }
    recording_ = true;
    postInstanceEvent(RedrawRequest);
    // Also when the next bar falls inside the block's first frame (offset 0):
    // the record names the bar before all the same.
    return !onBar;
}

void MIDIFileRecorder::addTempoLocked(double at, const SyncInfo& info) {
    if (!std::isfinite(at) || (!tempos_.empty() && tempos_.back().at >= at))
        return;  // one entry per time, the first one kept
    tempos_.push({at, file_recorder::hasMetre(info) ? TempoSignature{info.numerator, info.denominator, info.tempo}
                                                    : TempoSignature{4, 4, info.tempo}});
}

void MIDIFileRecorder::noteTempoLocked(const SyncInfo* info, bool startedMidBar) {
    if (!info)
        return;
    if (startedMidBar) {
        // The record names the bar before the one the take starts on.
    } else if (info->barStartPos != lastBarStart_) {
        addTempoLocked(barTime_, *info);
        lastBarStart_ = info->barStartPos;
        lastTempo_ = info->tempo;
        barTime_ += file_recorder::barQuarters(*info);
    } else if (info->tempo != lastTempo_) {
        addTempoLocked(static_cast<double>(takeClock_.tickAfter(0, info->tempo)) / TakeClock::kTicksPerQuarter,
                       *info);
        lastTempo_ = info->tempo;
    }
}

void MIDIFileRecorder::clockTick(std::uint64_t sampleTime, bool preBlock) {
    if (preBlock || !dspInfo || getRequestedMode() != ModeProcess)
        return;
    pullInputs(sampleTime);
    if (!mutex_.tryLock())
        return;
    const SyncInfo* info = getSyncSource() ? getSyncInfo() : nullptr;
    std::int32_t s = 0;
    const bool startedMidBar = startWhenSynced(info, s);
    if (recording_) {
        const std::int32_t b = dspInfo->bufferSize;
        noteTempoLocked(info, startedMidBar);
        // Ticks from the frames counted since the take began, not from a sum
        // of block lengths in quarter notes, which rounds an event half a
        // tick on either way.
        const double bpm = info ? info->tempo : 120.0;
        takeClock_.setRate(dspInfo->sampleRate);
        for (const MIDIEvent& e : midiIn[0])
            if (e.offset >= s)
                events_.push(static_cast<double>(takeClock_.tickAfter(e.offset - s, bpm)) / TakeClock::kTicksPerQuarter,
                             e);
        takeClock_.advance(b - s, bpm);
        time_ = takeClock_.quarters();
    }
    mutex_.unlock();
}

} // namespace kestro
