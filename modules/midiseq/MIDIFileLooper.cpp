/*
 * Turns a pooled MIDI file into one event list per block, with the transport that belongs to it. A
 * choice goes from parameterChanged into pending_ and through installLocked to current_; the file
 * it replaces passes through released_ to the idle tick, its pool reference travelling along. Each
 * block connectListeners has runEngine fill events_, which process then copies out. handOver_
 * guards the file pointers: the block engine gives up the block when the lock is taken, the other
 * methods that need it wait.
 */
#include "modules/midiseq/MIDIFileLooper.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/media/MIDIFile.h"
#include "engine/media/MediaPool.h"
#include "engine/media/PoolAudioChoice.h"
#include "engine/midi/AllNotesOffEvents.h"
#include "engine/module/NumberedTypeId.h"
#include "engine/sync/SyncHostTime.h"
#include "engine/sync/SyncSourceManager.h"
#include "engine/sync/prepareSyncInfo.h"
#include "modules/midiseq/MIDIFileWindow.h"
#include "modules/midiseq/MIDIPoolChoice.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>

namespace kestro {

MIDIFileLooper::MIDIFileLooper(int outputs)
    : KitModule({.typeId = "com.kestro.MIDIFileLooper_1", .typeName = "MIDI File Looper",
                 .ports = {.midiOut = 1}, .capabilitiesOn = CapSyncSource | CapSyncFollower}) {
    setTypeId(numberedTypeId("MIDIFileLooper", outputs));
    if (Parameter* p = MIDIPoolChoice::declare(*this, FileId))
        p->setFlagB(true);
    if (Parameter* p = declare(ShortcutId, NumberDecl{.name = "MediaPool Shortcut", .value = 0.0, .min = 0.0,
                                                      .max = 1.0, .step = 0.01, .precision = 3,
                                                      .gui = GuiMediaPoolShortcut, .exported = false}))
        p->setFlagB(true);
    declare(SpeedId, NumberDecl{.name = "Speed", .value = 1.0, .min = kMinSpeed, .max = kMaxSpeed, .step = 0.01,
                                .unit = "x", .precision = 3});
    declare(KeepPositionId, FlagDecl{.name = "Keep current PPQ position on file changes"});
    events_.reserve(kEventRoom);
    MediaPool::instance().addUser(this, kMediaMIDI);
}

MIDIFileLooper::~MIDIFileLooper() {
    idle_.leave(getContext());
    sources_.leave(getContext());
    MediaPool& pool = MediaPool::instance();
    pool.removeUser(this, kMediaMIDI);
    std::lock_guard<std::mutex> lock(handOver_);
    for (const MIDIFile* file : released_)
        if (file)
            pool.removeRef(file->path, file);
    if (pending_)
        pool.removeRef(pending_->path, pending_);
    if (const MIDIFile* current = current_.load())
        pool.removeRef(current->path, current);
}

void MIDIFileLooper::initDSP() {
    KitModule::initDSP();
    sources_.join(getContext());
    idle_.follow(getContext());
    setOwnerListener(this);
    setChainedSource(this);
}

void MIDIFileLooper::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    // NaN is sorted out first, since std::clamp would hand it through: each comparison with NaN is
    // false. Otherwise 0 becomes 0.001 and 40 becomes 32.
    const auto speed = [this] {
        const double s = value(SpeedId, 1.0);
        return std::isnan(s) ? 1.0 : std::clamp(s, kMinSpeed, kMaxSpeed);
    };
    const auto chosen = [this] {
        Parameter* p = getParameter(FileId);
        return MIDIPoolChoice::resolve(p ? p->getStringValue() : std::string());
    };
    if (id == ParamAllChanged) {
        speed_ = speed();
        updateMediaReference(chosen());
        keepPosition_ = value(KeepPositionId, false);
    } else if (id == FileId) {
        updateMediaReference(chosen());
    } else if (id == SpeedId && !getSyncSource()) {
        speed_ = speed();
    } else if (id == KeepPositionId) {
        keepPosition_ = value(KeepPositionId, false);
    }
}

// Of several choices made before an install the last one counts, and the references of the others
// are dropped. A null file is parked too: filePending_, not pending_, says that something waits,
// and so choosing nothing silences the looper.
void MIDIFileLooper::updateMediaReference(const MIDIFile* file) {
    MediaPool& pool = MediaPool::instance();
    std::lock_guard<std::mutex> lock(handOver_);
    if (pending_)
        pool.removeRef(pending_->path, pending_);
    pending_ = file;
    if (pending_)
        pool.addRef(pending_->path, pending_);
    filePending_ = true;
}

// Moves pending_ to current_ with the reference taken in updateMediaReference, so no pool call is
// made and the render thread can run this. The old file keeps its reference in a free slot of
// released_. With the eight slots taken, filePending_ stays set and a later block or idle tick
// tries again.
bool MIDIFileLooper::installLocked() {
    auto slot = std::find(released_.begin(), released_.end(), nullptr);
    const MIDIFile* old = current_.load();
    if (old && slot == released_.end())
        return false;  // the idle tick has not released enough yet: install later
    // The old file's notes end in the engine's next block: the events are
    // the render thread's, and the idle tick installs too.
    closeHeld_ = true;
    if (old)
        *slot = old;
    const MIDIFile* file = pending_;
    current_ = file;
    pending_ = nullptr;
    barIndex_ = 0;
    tempo_ = 120.0;
    // The position survives when keeping is on and the new file reaches that far: 12 goes on in a
    // file of length 16 but falls back to 0 in one of length 8.
    if (!keepPosition_ || !file || position_ >= file->length)
        position_ = 0.0;
    filePending_ = false;
    if (file) {
        midi_file_window::firstTempo(file->tempos, 120.0, &unusableTempos_);
        tempo_ = midi_file_window::tempoAt(file->tempos, position_);
        installedNotice_ = true;
    }
    return true;
}

void MIDIFileLooper::onNonGuiIdle() {
    MediaPool& pool = MediaPool::instance();
    std::lock_guard<std::mutex> lock(handOver_);
    // The slots are emptied before the install below, which under the same lock then finds room
    // for the file it replaces.
    for (const MIDIFile*& file : released_)
        if (file) {
            pool.removeRef(file->path, file);
            file = nullptr;
        }
    // Nothing pulls the module: its engine is not running, so install here.
    if (filePending_ && dspInfo && getContext()) {
        // With a buffer of 512 and a last process call at 10240, a time of 10752 differs by 512
        // and counts as running; at 11264 the difference is 1024 and the file is installed here. A
        // time that went back wraps to a huge unsigned difference and counts as stopped.
        const std::uint64_t now = getCurrentTime();
        const std::uint64_t last = lastProcessed_;
        if (now == kNeverProcessed || last == 0 || now - last > static_cast<std::uint64_t>(dspInfo->bufferSize))
            installLocked();
    }
    if (slavingNotice_) {
        slavingNotice_ = false;
        TraceLog::info("MIDIFileLooper slaving changed on: " + getName());
    }
    if (installedNotice_) {
        installedNotice_ = false;
        if (const MIDIFile* file = current_.load()) {
            TraceLog::info("Initial file BPM: " + std::to_string(static_cast<double>(tempo_)) +
                           " num changes in file: " + std::to_string(file->tempos.size()));
            if (unusableTempos_ > 0)
                TraceLog::error(getName() + ": " + std::to_string(unusableTempos_) + " tempo entries of " +
                                file->path + " are not above 0 and are ignored");
        }
    }
}

std::size_t MIDIFileLooper::releasesWaiting() {
    std::lock_guard<std::mutex> lock(handOver_);
    return static_cast<std::size_t>(std::count_if(released_.begin(), released_.end(), [](auto f) { return f; }));
}

void MIDIFileLooper::mediaFileAdded(const std::string&, const std::string& shortcut, int kind) {
    MIDIPoolChoice::added(*this, FileId, shortcut, kind);
}

// A missing file the choice names is there now: taken as when chosen.
void MIDIFileLooper::mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) {
    if (kind == kMediaMIDI)
        refreshPoolChoice(*this, FileId, path, shortcut);
}

void MIDIFileLooper::mediaFileRemoved(const std::string&, const std::string& shortcut, int kind) {
    MIDIPoolChoice::removed(*this, FileId, shortcut, kind);
}

void MIDIFileLooper::process() {
    lastProcessed_ = getCurrentTime();
    midiOut[0].insert(midiOut[0].end(), events_.begin(), events_.end());
}

void MIDIFileLooper::connectListeners() {
    if (dspInfo && isActive())
        runEngine();
    SyncSource::connectListeners();
}

// Running free: the file's tempo map times "Speed", each change on the
// frame it falls on; following, the source's tempo from the block start.
// Answers the position at the block's end.
double MIDIFileLooper::playOn(const MIDIFile* file, bool following, bool& wrapped) {
    const std::int32_t b = dspInfo->bufferSize;
    const double rate = dspInfo->sampleRate;
    const double speed = following ? 1.0 : static_cast<double>(speed_);
    if (!line_.holds(position_, tempo_, speed, rate))
        line_.start(position_, tempo_, speed, rate);
    const std::map<double, double>& tempos = following ? TempoLine::kNoTempos : file->tempos;
    const TempoLine::Block block = line_.advance(
        tempos, b, true, 0.0, file->length, [&](double from, double to, double x, double r, double) {
            midi_file_window::emitFrom(file->mergedTrack.events, from, to, {x, r}, b, events_);
        });
    // closeNotes can later end just the keys the monitor has seen go down, so the block's events
    // pass through it.
    for (const MIDIEvent& e : events_)
        held_.monitorEvent(e);
    tempo_ = block.bpm;
    wrapped = block.wrapped;
    return block.end;
}

void MIDIFileLooper::runEngine() {
    events_.clear();
    SyncInfo& record = getSourceSyncInfo();
    const std::int32_t b = dspInfo->bufferSize;
    const double rate = dspInfo->sampleRate;
    // Waiting here could hold up the audio for as long as another thread keeps the lock. On a miss
    // the position stays where it is and the record keeps the last block's values.
    std::unique_lock<std::mutex> lock(handOver_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    slaved_ = getSyncSource() != nullptr;
    if (filePending_)
        installLocked();
    // These note ends enter events_ before playOn adds the new file's events, so a key both files
    // use is released before it is struck again.
    if (closeHeld_) {
        for (std::uint32_t channel = 0; channel < 16; ++channel)
            held_.closeNotes(events_, 0, channel);
        closeHeld_ = false;
    }
    if (slaved_ != previousSlaved_)
        slavingNotice_ = true;
    const SyncInfo* info = slaved_ ? getSyncInfo() : nullptr;
    // A source that gives no info counts as running: the file then plays by its own tempo map, but
    // the record is not filled below because slaved_ is still set.
    running_ = !slaved_ || !info || info->playing;
    const MIDIFile* file = current_.load();
    if (file && running_) {
        const double p = position_;
        if (info) {
            if (info->tempo > 0 && std::isfinite(info->tempo))
                tempo_ = info->tempo;
        } else if (previousSlaved_) {
            tempo_ = midi_file_window::tempoAt(file->tempos, position_);
        }
        bool wraps = false;
        const double next = playOn(file, info != nullptr, wraps);
        // wrapped_ still tells of the block before. p is this block's start, so a wrap inside this
        // block first matters to the next block's bar search.
        if (wrapped_)
            barIndex_ = 0;
        const MIDIFileBar* bar = midi_file_window::findBar(file->bars, p, barIndex_);
        wrapped_ = wraps;
        if (!slaved_) {
            // A file at 120 with "Speed" 1.5 publishes 180. Position and bar are those of the
            // block's start; without a bar the record says 4/4 from 0.
            record.tempo = speed_ * tempo_;
            record.playing = true;
            record.ppqPos = p;
            record.barStartPos = bar ? bar->start : 0.0;
            record.numerator = bar ? bar->numerator : 4;
            record.denominator = bar ? bar->denominator : 4;
            record.samplePos = sampleCounter_;
            record.transportChanged = previousRunning_ != running_;
            record.cycleStartPos = record.cycleEndPos = 0.0;
            record.reserved = 0;
            record.hostTimeNs = syncHostTimeNs();
            sampleCounter_ += b;
        }
        position_ = next;
    }
    // Reached only when a followed source stops, as a looper running free always has running_ set.
    if (!running_ && previousRunning_) {
        events_.assign(allNotesOffEvents.begin(), allNotesOffEvents.end());
        for (std::uint32_t channel = 0; channel < 16; ++channel)
            held_.closeNotes(events_, 0, channel);
        position_ = 0.0;
    }
    previousRunning_ = running_;
    previousSlaved_ = slaved_;
    lock.unlock();
    prepareSyncInfo(record, b, getName(), rate);
}

} // namespace kestro
