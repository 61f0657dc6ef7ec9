/*
 * Plays a pooled MIDI file once or looped, merged onto one output or with one track per output,
 * either on its own clock or at a followed source's position. Each block connectListeners has
 * runEngine build one event list per output in prepared_, and process copies them out. File and
 * position change under mutex_, which the engine only tries; other threads usually lower playing_
 * first so that it stays off the file. recordRequest_, fileReplaced_ and slavingNotice_ carry
 * requests between the engine and the other threads. The monitors know which keys are down, so a
 * stop, jump, wrap or new file can end them.
 */
#include "modules/midiseq/MIDIFilePlayer.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/media/MIDIFile.h"
#include "engine/media/MediaPool.h"
#include "engine/media/PoolAudioChoice.h"
#include "engine/midi/AllNotesOffEvents.h"
#include "engine/module/NumberedTypeId.h"
#include "engine/sync/SyncHostTime.h"
#include "engine/sync/SyncSourceManager.h"
#include "engine/sync/prepareSyncInfo.h"
#include "modules/midiseq/DueQueue.h"
#include "modules/midiseq/MIDIFileWindow.h"
#include "modules/midiseq/MIDIPoolChoice.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace kestro {

namespace {
namespace file_player {

constexpr const char* kSeek = "midifile_seek";
constexpr const char* kPositionSet = "position_set";
constexpr const char* kPlayChoices[] = {"Start", "Stop"};

// The engine's own "Play" changes reach parameterChanged on the render
// thread, inside the block that holds "VMFP".
thread_local bool tEngineFiring = false;

// "/a/b/midifile_seek" gives "midifile_seek"; an address without a slash comes back whole, one
// ending in a slash gives an empty string.
std::string lastComponent(const std::string& address) {
    const std::size_t slash = address.find_last_of('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

} // namespace file_player
} // namespace

// A count of 0 becomes 1 and one of 100 becomes 64. merged_ reads outputs_, so outputs_ has to
// stay declared ahead of it in the class.
MIDIFilePlayer::MIDIFilePlayer(int outputs)
    : KitModule({.typeId = "com.kestro.MIDIFilePlayer_1", .typeName = "MIDI File Player",
                 .ports = {.midiOut = static_cast<std::uint32_t>(std::clamp(outputs, 1, 64))},
                 .capabilitiesOn = CapSyncSource | CapSyncFollower, .capabilitiesOff = CapRandomize}),
      outputs_(std::clamp(outputs, 1, 64)),
      merged_(outputs_ == 1),
      mutex_("VMFP", false) {
    setTypeId(numberedTypeId("MIDIFilePlayer", outputs_));
    monitors_.reserve(static_cast<std::size_t>(outputs_));
    for (std::int32_t k = 0; k < outputs_; ++k)
        monitors_.emplace_back(16, kHeldRoom);
    declareParameters();
    prepared_.resize(static_cast<std::size_t>(outputs_));
    for (std::vector<MIDIEvent>& events : prepared_)
        events.reserve(kEventRoom);
    MediaPool::instance().addUser(this, kMediaMIDI);
}

void MIDIFilePlayer::declareParameters() {
    if (Parameter* p = declare(FilePathId, TextDecl{.name = "MIDI File", .gui = GuiFileSelector, .exported = false}))
        p->setSaveable(false);
    if (Parameter* p = declare(PlayId, FlagDecl{.name = "Play", .gui = GuiToggleButton})) {
        p->addChoices(ChoiceList(std::begin(file_player::kPlayChoices), std::end(file_player::kPlayChoices)));
        p->setStrict(true);
    }
    declare(SpeedId, NumberDecl{.name = "Speed", .value = 1.0, .min = kMinSpeed, .max = kMaxSpeed, .step = 0.01,
                                .unit = "x", .precision = 3});
    declare(LoopModeId, FlagDecl{.name = "Loop Mode"});
    if (Parameter* p = declare(HomeId, FlagDecl{.name = "Home", .gui = GuiNone})) {
        p->setStrict(true);
        p->setSaveable(false);
    }
    MIDIPoolChoice::declare(*this, FileChoiceId);
    if (Parameter* p = declare(ShortcutId, NumberDecl{.name = "MediaPool Shortcut", .value = 0.0, .min = 0.0,
                                                      .max = 1.0, .step = 0.01, .precision = 3,
                                                      .gui = GuiMediaPoolShortcut, .exported = false}))
        p->setFlagB(true);
    declare(FollowTransportId, FlagDecl{.name = "Follow Sync Source transport state"});
    declare(ResetAtEndId, FlagDecl{.name = "Reset position to 0 after reaching end of file"});
}

MIDIFilePlayer::~MIDIFilePlayer() {
    idle_.leave(getContext());
    sources_.leave(getContext());
    MediaPool& pool = MediaPool::instance();
    pool.removeUser(this, kMediaMIDI);
    if (!filePath_.empty())
        pool.removeRef(filePath_, file_);
}

void MIDIFilePlayer::initDSP() {
    KitModule::initDSP();
    sources_.join(getContext());
    idle_.follow(getContext());
    // Following a source, the player hands that source's record on.
    setOwnerListener(this);
    setChainedSource(this);
}

// A file with 3 tracks on 8 outputs uses 3, one with 12 tracks uses the 8 there are. Without a
// file the full number counts, unless merged.
std::int32_t MIDIFilePlayer::outputsInUse() const {
    if (merged_ || !file_)
        return merged_ ? 1 : outputs_;
    return static_cast<std::int32_t>(std::min<std::uint64_t>(file_->numTracks, static_cast<std::uint64_t>(outputs_)));
}

// The prepared events and the monitors belong to the render thread alone.
void MIDIFilePlayer::process() {
    for (std::int32_t k = 0; k < outputs_; ++k)
        midiOut[k].insert(midiOut[k].end(), prepared_[static_cast<std::size_t>(k)].begin(),
                          prepared_[static_cast<std::size_t>(k)].end());
}

// ---- parameters ----------------------------------------------------------------------

void MIDIFilePlayer::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    switch (id) {
    case ParamAllChanged:
        // loadByName lowers playing_, so "Play" has to be read after it.
        loadByName();
        playing_ = value(PlayId, false);
        speed_ = std::clamp(std::isnan(value(SpeedId, 1.0)) ? 1.0 : value(SpeedId, 1.0), kMinSpeed, kMaxSpeed);
        loop_ = value(LoopModeId, false);
        followTransport_ = value(FollowTransportId, false);
        resetAtEnd_ = value(ResetAtEndId, false);
        return;
    case PlayId:
        playing_ = value(PlayId, false);
        // Returns once a block in progress is done; the engine itself, which
        // holds the lock, does not wait for it.
        if (!file_player::tEngineFiring) {
            mutex_.lock();
            mutex_.unlock();
        }
        return;
    case SpeedId: {
        // 0 or a stored value out of range would stop or run away.
        const double s = value(SpeedId, 1.0);
        speed_ = std::isnan(s) ? 1.0 : std::clamp(s, kMinSpeed, kMaxSpeed);
        return;
    }
    case LoopModeId:
        loop_ = value(LoopModeId, false);
        return;
    case FollowTransportId:
        followTransport_ = value(FollowTransportId, false);
        return;
    case ResetAtEndId:
        resetAtEnd_ = value(ResetAtEndId, false);
        return;
    case HomeId:
        // "Home" works as a push: it seeks and is set back at once. Should that reset arrive here
        // as a change of its own, the test lets it pass without a second seek.
        if (value(HomeId, false)) {
            seek(0.0);
            setParameter(getParameter(HomeId), false);
            panel_.positionRefresh = true;
        }
        return;
    case FileChoiceId:
        chooseFromList();
        return;
    default:
        return;
    }
}

void MIDIFilePlayer::postError(const std::string& text) {
    TraceLog::error(text);
    InstanceEvent event{};
    event.setUID(getUID());
    event.setText(text);
    postInstanceEvent(ErrorMessage, &event);
}

// Caller holds mutex_. Gives back the old file's reference and takes one on the new file; null
// leaves the player without a file. filePath_ is kept beside file_ because the pool wants the path
// for removeRef, and an empty one means there is nothing to give back.
void MIDIFilePlayer::installLocked(const MIDIFile* file) {
    MediaPool& pool = MediaPool::instance();
    if (!filePath_.empty())
        pool.removeRef(filePath_, file_);
    filePath_.clear();
    file_ = file;
    // Lets the engine see without the lock whether there is a file; once it has the lock it looks
    // at file_ itself.
    installed_ = file != nullptr;
    // Whatever the old file left sounding ends in the engine's next block.
    fileReplaced_.store(true, std::memory_order_release);
    if (!file)
        return;
    filePath_ = file->path;
    pool.addRef(filePath_, file);
    std::size_t unusable = 0;
    // Called for the count of unusable entries; the tempo it returns is dropped, and the next line
    // looks up the one at the file's start.
    midi_file_window::firstTempo(file->tempos, tempo_, &unusable);
    tempo_ = midi_file_window::tempoAt(file->tempos, 0.0);
    TraceLog::info("Initial file BPM: " + std::to_string(static_cast<double>(tempo_)) +
                   " num changes in file: " + std::to_string(file->tempos.size()));
    if (unusable > 0)
        TraceLog::error(getName() + ": " + std::to_string(unusable) + " tempo entries of " + file->path +
                        " are not above 0 and are ignored");
}

// A path in "MIDI File" wins over the choice in the list, and with neither the present file stays.
// A file the pool does not know yet is brought in and looked up a second time; if it is still not
// found, the player ends up without a file.
void MIDIFilePlayer::loadByName() {
    std::string name = getParameter(FilePathId) ? getParameter(FilePathId)->getStringValue() : std::string();
    if (name.empty() && getParameter(FileChoiceId))
        name = getParameter(FileChoiceId)->getStringValue();
    if (name.empty() || name == MIDIPoolChoice::kNone)
        return;
    TraceLog::info("---loading new midi file:" + name + " ----");
    playing_ = false;
    MediaPool& pool = MediaPool::instance();
    std::lock_guard<MutexOLD> lock(mutex_);
    const MIDIFile* file = pool.findMIDI(name);
    if (!file) {
        installLocked(nullptr);
        // The pool can call mediaFileFilled from inside the next call, while mutex_ is held here.
        // The flag makes that method stand aside.
        loadingByName_ = true;
        pool.internalizeIEEE(name);
        loadingByName_ = false;
        file = pool.findMIDI(name);
    }
    installLocked(file);
    barIndex_ = 0;
    position_ = 0.0;
    if (!file) {
        panel_.fileState = 0;
        return;
    }
    // The list shows the loaded file (the value only, no notice).
    if (Parameter* choice = getParameter(FileChoiceId)) {
        const std::string& shortcut = pool.getShortcutName(file->path);
        const ChoiceList& choices = choice->getChoices();
        const bool listed = std::find(choices.begin(), choices.end(), shortcut) != choices.end();
        choice->setValue(listed ? shortcut : std::string(MIDIPoolChoice::kNone));
    }
    // 12 tracks on 8 outputs are refused, and refusedLocked takes the file just installed off
    // again. A merged player takes any number of tracks.
    if (!merged_ && file->numTracks > static_cast<std::uint64_t>(outputs_)) {
        refusedLocked(file->numTracks);
        return;
    }
    panel_.fileState = 1;
    recordRequest_.fetch_or(kRecordChanged);
}

// Caller holds mutex_. The record belongs to the engine, so its reset is asked for through
// recordRequest_ and happens in a later block.
void MIDIFilePlayer::refusedLocked(std::uint64_t tracks) {
    playing_ = false;
    installLocked(nullptr);
    recordRequest_.fetch_or(kRecordReset | kRecordChanged);
    if (Parameter* path = getParameter(FilePathId))
        setParameter(path, std::string());
    panel_.fileState = 0;
    postError("MIDI file has " + std::to_string(tracks) + " tracks and this vorbel can only process the first " +
              std::to_string(outputs_) + " channel(s). Please use the Merged tracks vorbel");
}

// Choosing the file already loaded changes nothing and playback goes on. Otherwise playing_ goes
// down before the lock is taken, so that the engine keeps off the file while it is exchanged.
void MIDIFilePlayer::chooseFromList() {
    Parameter* choice = getParameter(FileChoiceId);
    const MIDIFile* candidate = MIDIPoolChoice::resolve(choice ? choice->getStringValue() : std::string());
    if (candidate == file_)
        return;
    playing_ = false;
    {
        std::lock_guard<MutexOLD> lock(mutex_);
        installLocked(candidate);
        repositioned_ = false;
        panel_.fileState = candidate ? 1 : 0;
        recordRequest_.fetch_or(kRecordChanged);
    }
    // seek takes mutex_ itself, so the scope above has to end first. It finds playing_ lowered and
    // leaves it so; the line after it brings playback back from the parameter.
    seek(0.0);
    // A new file plays on when "Play" is on, as after a load by name.
    playing_ = value(PlayId, false);
}

// ---- positioning ---------------------------------------------------------------------

void MIDIFilePlayer::setPositionLocked(double quarterNotes) {
    position_ = quarterNotes;
    barIndex_ = 0;
    if (file_) {
        midi_file_window::findBar(file_->bars, quarterNotes, barIndex_);
        // Running free the player goes on at the map's tempo there, not at the one it left.
        tempo_ = midi_file_window::tempoAt(file_->tempos, quarterNotes);
    }
    repositioned_ = true;
}

// x is a share of the file's length: in a file of length 64, 0.25 goes to 16, while 1.0 would give
// 64, which is no longer inside, and is ignored. Negative numbers, NaN and a file of length 0 fail
// the same test. While a source is followed nothing moves, since the position comes from it.
void MIDIFilePlayer::seek(double x) {
    if (getSyncSource())
        return;
    const bool wasPlaying = playing_;
    playing_ = false;
    {
        std::lock_guard<MutexOLD> lock(mutex_);
        // Outside the file the engine would find no bar and end playback.
        if (file_ && x * file_->length >= 0 && x * file_->length < file_->length)
            setPositionLocked(x * file_->length);
    }
    if (wasPlaying)
        playing_ = true;
}

bool MIDIFilePlayer::setPosition(double quarterNotes) {
    std::lock_guard<MutexOLD> lock(mutex_);
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!file_ || !(quarterNotes >= 0 && quarterNotes < file_->length))
        return false;
    setPositionLocked(quarterNotes);
    return true;
}

bool MIDIFilePlayer::setPosition(const std::string& musicalTime) {
    // Parses into a copy, so a text that cannot be read or lies outside the file leaves
    // positionRecord_ at the last good position.
    MusicalTime parsed = positionRecord_;
    if (!parseMusicalPosition(parsed, musicalTime.c_str()))
        return false;
    if (!setPosition(parsed.getPPQ()))
        return false;
    positionRecord_ = parsed;
    return true;
}

double MIDIFilePlayer::fileLength() {
    std::lock_guard<MutexOLD> lock(mutex_);
    return file_ ? file_->length : 0.0;
}

bool MIDIFilePlayer::hasFile() {
    std::lock_guard<MutexOLD> lock(mutex_);
    return file_ != nullptr;
}

// ---- OSC and the pool ------------------------------------------------------------------

void MIDIFilePlayer::getOSCMethods(std::vector<std::string>& names) {
    KitModule::getOSCMethods(names);
    names.emplace_back(file_player::kSeek);
    names.emplace_back(file_player::kPositionSet);
}

bool MIDIFilePlayer::getOSCMethodHelp(const std::string& method, std::string& help) {
    if (KitModule::getOSCMethodHelp(method, help))
        return true;
    if (method == file_player::kSeek) {
        help = "Seek to a specific normalized position in the MIDI file:\n[float]";
        return true;
    }
    if (method == file_player::kPositionSet) {
        help = "Seek to a specific position in PPQ or musical time :\n [float|string]";
        return true;
    }
    return false;
}

void MIDIFilePlayer::handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) {
    const std::string method = file_player::lastComponent(address);
    // A seek takes a float argument and ignores other types. For a set position a string is read
    // as musical time and a float as quarter notes.
    if (method == file_player::kSeek) {
        if (!arguments.empty() && arguments[0].type == OSCArgument::Float)
            seek(arguments[0].floatValue);
    } else if (method == file_player::kPositionSet) {
        if (arguments.empty())
            return;
        if (arguments[0].type == OSCArgument::String)
            setPosition(arguments[0].stringValue);
        else if (arguments[0].type == OSCArgument::Float)
            setPosition(static_cast<double>(arguments[0].floatValue));
    } else {
        KitModule::handleOSCMessage(address, arguments);
    }
}

void MIDIFilePlayer::mediaFileAdded(const std::string&, const std::string& shortcut, int kind) {
    MIDIPoolChoice::added(*this, FileChoiceId, shortcut, kind);
}

void MIDIFilePlayer::mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) {
    // A load by name installs what it filled itself, under the lock it holds.
    if (kind == kMediaMIDI && !loadingByName_)
        refreshPoolChoice(*this, FileChoiceId, path, shortcut);
}

void MIDIFilePlayer::mediaFileRemoved(const std::string&, const std::string& shortcut, int kind) {
    MIDIPoolChoice::removed(*this, FileChoiceId, shortcut, kind);
}

std::string MIDIFilePlayer::getInfoText() {
    std::lock_guard<MutexOLD> lock(mutex_);
    if (!file_) {
        infoText_ = "no info yet";
        return infoText_;
    }
    const SyncInfo* followed = getSyncSource() ? getSyncInfo() : nullptr;
    const SyncInfo& own = getSourceSyncInfo();
    // While following, tempo_ is already the source's; running free, a file at 120 with "Speed"
    // 1.5 shows 180.00.
    const double shown = followed ? static_cast<double>(tempo_) : tempo_ * speed_;
    const SyncInfo& signature = followed ? *followed : own;
    char text[160];
    std::snprintf(text, sizeof text, "trks:%llu bpm:%.2f %d/%d ppq:%.2f/%.2f",
                  static_cast<unsigned long long>(file_->numTracks), shown, signature.numerator,
                  signature.denominator, static_cast<double>(position_), file_->length);
    infoText_ = text;
    return infoText_;
}

void MIDIFilePlayer::onNonGuiIdle() {
    // -1 means no news, 1 following and 0 running free. exchange takes the notice once, and of
    // several changes between two ticks the last is seen. The engine has cleared loop_ by then, so
    // "Loop Mode" is set to match and cannot be edited while following.
    const std::int32_t notice = slavingNotice_.exchange(-1, std::memory_order_acquire);
    if (notice < 0)
        return;
    const bool slaved = notice == 1;
    TraceLog::info("MIDIFilePlayer slaving changed on: " + getName());
    Parameter* loop = getParameter(LoopModeId);
    setParameterEditable(loop, !slaved);
    setParameter(loop, false);
    TraceLog::info(slaved ? "Now slaved" : "Now free running");
}

// ---- the block engine ----------------------------------------------------------------------

void MIDIFilePlayer::connectListeners() {
    if (dspInfo && isActive())
        runEngine();
    SyncSource::connectListeners();
}

void MIDIFilePlayer::closeHeldAt(std::int32_t offset, std::int32_t used) {
    for (std::int32_t k = 0; k < used; ++k)
        for (std::uint32_t channel = 0; channel < 16; ++channel)
            monitors_[static_cast<std::size_t>(k)].closeNotes(prepared_[static_cast<std::size_t>(k)], offset, channel);
}

// Without afterBlock the block's events are thrown away and the note ends take their place; with
// it they stay and the note ends are added behind them.
void MIDIFilePlayer::closeAllHeld(bool afterBlock) {
    const std::int32_t used = merged_ ? 1 : outputs_;
    for (std::int32_t k = 0; k < used; ++k) {
        std::vector<MIDIEvent>& events = prepared_[static_cast<std::size_t>(k)];
        if (!afterBlock) {
            events.clear();
            // This counts the events of the list the monitor has seen, so it goes back to 0 with
            // the list; otherwise monitorPrepared would skip what is added next.
            monitored_[static_cast<std::size_t>(k)] = 0;
        }
        events.insert(events.end(), allNotesOffEvents.begin(), allNotesOffEvents.end());
        for (std::uint32_t channel = 0; channel < 16; ++channel)
            monitors_[static_cast<std::size_t>(k)].closeNotes(events, 0, channel);
    }
}

// Ends the held notes that a jump of the source would leave hanging or strike twice. From 4 to 8,
// a held note whose off lies at 6 is ended now, since that off is never played, while one with its
// off at 9 stays. From 8 back to 4, a held key with a note on at 5 is ended, because it is about
// to be struck again.
void MIDIFilePlayer::endNotesAcross(double from, double to) {
    // A move across more of the file than this ends every held note instead
    // of looking further: the block stays short.
    constexpr std::size_t kLookAhead = 4096;
    const bool forward = to > from;
    const double low = forward ? from : to, high = forward ? to : from;
    // Counted over the outputs together: once the limit is passed, the held notes of each later
    // output are ended without a search.
    std::size_t looked = 0;
    for (std::int32_t k = 0; k < outputsInUse(); ++k) {
        MIDINoteMonitor& monitor = monitors_[static_cast<std::size_t>(k)];
        const auto track = file_->tracks.find(k);
        if (monitor.heldCount() == 0 || (!merged_ && track == file_->tracks.end()))
            continue;
        const std::multimap<double, Kmds_midiEvent*>& events =
            merged_ ? file_->mergedTrack.events : track->second.events;
        std::vector<MIDIEvent>& out = prepared_[static_cast<std::size_t>(k)];
        for (auto it = events.lower_bound(low); it != events.end() && it->first < high && monitor.heldCount() > 0;
             ++it) {
            if (++looked > kLookAhead)
                break;
            MIDIEvent e;
            it->second->getBytes(e.status, e.data1, e.data2);
            const std::uint8_t kind = e.status & 0xF0;
            // Forward, the note offs passed over; back, the note ons ahead.
            if ((kind != 0x80 && kind != 0x90) || DueQueue<double>::isNoteOff(e) != forward)
                continue;
            const std::uint32_t channel = e.status & 0x0F;
            const MIDIEvent off = makeMIDIEvent(static_cast<std::uint8_t>(0x90 | channel), e.data1, 0, 0);
            // The off is sent only if the monitor's count fell, that is, if the key was really
            // down on this output.
            const std::size_t held = monitor.heldCount(channel);
            monitor.monitorEvent(off);
            if (monitor.heldCount(channel) < held)
                out.push_back(off);
        }
        if (looked > kLookAhead)
            for (std::uint32_t channel = 0; channel < 16; ++channel)
                monitor.closeNotes(out, 0, channel);
    }
}

// Can run twice in a block, at a loop wrap and after the window. If 5 events were seen at the wrap
// and 3 note ends followed, the second run starts at index 5, so no event is counted twice.
void MIDIFilePlayer::monitorPrepared() {
    const std::int32_t used = outputsInUse();
    for (std::int32_t k = 0; k < used; ++k) {
        const std::vector<MIDIEvent>& events = prepared_[static_cast<std::size_t>(k)];
        std::size_t& seen = monitored_[static_cast<std::size_t>(k)];
        for (std::size_t i = std::min(seen, events.size()); i < events.size(); ++i)
            monitors_[static_cast<std::size_t>(k)].monitorEvent(events[i]);
        seen = events.size();
    }
}

// tEngineFiring belongs to this thread, so a "Play" change made on another thread meanwhile still
// waits for the block.
void MIDIFilePlayer::firePlay(bool on) {
    Parameter* play = getParameter(PlayId);
    setParameter(play, on);
    file_player::tEngineFiring = true;
    fireParameterUpdate(play, true);
    file_player::tEngineFiring = false;
}

void MIDIFilePlayer::followTransport(const SyncInfo* info) {
    if (!slaved_ || !followTransport_)
        return;
    // A source without info counts as stopped. "Play" is fired only when the two states differ,
    // not in each block.
    const bool sourcePlaying = info && info->playing;
    if (sourcePlaying == static_cast<bool>(playing_))
        return;
    playing_ = sourcePlaying;
    firePlay(sourcePlaying);
}

void MIDIFilePlayer::emitSegment(double from, double to, const midi_file_window::BlockPart& part, std::int32_t b) {
    if (merged_) {
        midi_file_window::emitFrom(file_->mergedTrack.events, from, to, part, b, prepared_[0]);
        return;
    }
    const std::int32_t used = outputsInUse();
    for (std::int32_t j = 0; j < used; ++j) {
        const auto track = file_->tracks.find(j);
        if (track != file_->tracks.end())
            midi_file_window::emitFrom(track->second.events, from, to, part, b, prepared_[static_cast<std::size_t>(j)]);
    }
}

// Called with mutex_ held and gives it back itself, so runEngine has to return straight after
// without unlocking. As that skips the end of runEngine, previousPlaying_ and previousSlaved_ are
// brought up to date here.
bool MIDIFilePlayer::endOfFile() {
    SyncInfo& record = getSourceSyncInfo();
    position_ = file_->length;
    record.ppqPos = file_->length;
    record.transportChanged = true;
    record.playing = false;
    // The events on the file's last tick, left by a window that ended on it, still play.
    closeAllHeld(true);
    previousPlaying_ = false;
    // Under the lock: a seek from the panel or OSC moves these too.
    if (resetAtEnd_) {
        position_ = 0.0;
        panel_.reset = true;
        barIndex_ = 0;
    }
    mutex_.unlock();
    playing_ = false;
    firePlay(false);
    previousSlaved_ = slaved_;
    return true;
}

// Following: the source's position and tempo from the block start, its
// loop wrapped on the frame where it ends (held notes ended there), as
// running free; nothing while it stands still. Answers the position at the
// block's end.
double MIDIFilePlayer::followWindow(const SyncInfo& info, std::int32_t b) {
    position_ = info.ppqPos;
    if (info.tempo > 0 && std::isfinite(info.tempo))
        tempo_ = info.tempo;
    // A source that is not playing covers no time: its standing position
    // would give the same window, and its events, every block.
    if (!info.playing) {
        line_.stop();
        return position_;
    }
    const bool sourceLooping = info.looping;
    const double loopStart = sourceLooping ? static_cast<double>(info.cycleStartPos) : 0.0;
    const double loopEnd = sourceLooping ? static_cast<double>(info.cycleEndPos) : file_->length;
    // Read before follow is asked to take the new position: when that answers false, the notes
    // between the old window's end and the new place need ending.
    const double before = line_.windowEnd();
    if (!line_.follow(position_, tempo_, dspInfo->sampleRate, b))
        endNotesAcross(before, position_);
    const auto wrap = [&](double w) {
        if (!sourceLooping)
            return;
        // The notes begun in this block before the wrap are held as well.
        monitorPrepared();
        closeHeldAt(midi_file_window::offsetAt(w, b), outputsInUse());
    };
    const auto segment = [&](double from, double to, double x, double r, double) {
        // What lies at or beyond a source's loop end is not in its loop.
        emitSegment(from, sourceLooping ? std::min(to, loopEnd) : to, {x, r}, b);
    };
    // A range that is empty or runs backwards, such as start and end both at 4, is not looped.
    // Without a source loop the range is the whole file.
    const bool looping = (loop_ || sourceLooping) && loopEnd > loopStart;
    return line_.advance(TempoLine::kNoTempos, b, looping, loopStart, loopEnd, segment, wrap).end;
}

// Running free: the file's tempo map times "Speed", each change on the
// frame it falls on, looping at the file's end when "Loop Mode" is on.
double MIDIFilePlayer::freeWindow(bool& wrapped, std::int32_t b) {
    const double sampleRate = dspInfo->sampleRate;
    // The line carries on from block to block and is started anew only when it does not match the
    // present position, tempo, speed and rate.
    if (!line_.holds(position_, tempo_, speed_, sampleRate))
        line_.start(position_, tempo_, speed_, sampleRate);
    const auto segment = [&](double from, double to, double x, double r, double) {
        emitSegment(from, to, {x, r}, b);
    };
    const TempoLine::Block block = line_.advance(file_->tempos, b, loop_, 0.0, file_->length, segment);
    tempo_ = block.bpm;
    wrapped = block.wrapped;
    return block.end;
}

void MIDIFilePlayer::runEngine() {
    for (std::vector<MIDIEvent>& events : prepared_)
        events.clear();
    monitored_.fill(0);
    slaved_ = getSyncSource() != nullptr;
    const SyncInfo* info = slaved_ ? getSyncInfo() : nullptr;
    // The loop ends on a change in either direction. The parameter itself is left to the idle
    // tick, which hears of it through slavingNotice_.
    if (slaved_ != previousSlaved_) {
        loop_ = false;
        slavingNotice_.store(slaved_ ? 1 : 0, std::memory_order_release);
    }
    // Comes before playing_ is tested, so a source that starts or stops takes effect in this same
    // block.
    followTransport(info);
    SyncInfo& record = getSourceSyncInfo();
    // The record is the engine's alone: a file change asks for its changes.
    const std::int32_t request = recordRequest_.exchange(0, std::memory_order_acquire);
    if (request & kRecordReset && !slaved_)
        record.reset();
    const std::int32_t b = dspInfo->bufferSize;
    if (!playing_ || !installed_) {
        // True in the first block after playing_ went down. A file taken away with playing_ still
        // up does not count as a stop; its notes end through fileReplaced_.
        const bool close = previousPlaying_ && !playing_;
        if (close)
            closeAllHeld();
        // The old file's notes, on every output it may have used.
        if (fileReplaced_.exchange(false, std::memory_order_acquire))
            closeHeldAt(0, outputs_);
        previousPlaying_ = playing_;
        if (!slaved_) {
            record.transportChanged = close;
            record.playing = false;
        }
    } else if (mutex_.tryLock()) {
        if (!file_) {
            // Taken away between the check and the lock: as a busy block.
            mutex_.unlock();
            recordRequest_.fetch_or(request & kRecordChanged);
            return;
        }
        // Has to come before the window is built, as closeAllHeld empties the lists.
        if (repositioned_) {
            closeAllHeld();
            repositioned_ = false;
        }
        if (fileReplaced_.exchange(false, std::memory_order_acquire))
            closeHeldAt(0, outputs_);
        const double p = info ? static_cast<double>(info->ppqPos) : static_cast<double>(position_);
        bool wraps = false;
        const double end = info ? followWindow(*info, b) : freeWindow(wraps, b);
        monitorPrepared();
        if (wrapped_)
            barIndex_ = 0;
        wrapped_ = false;
        const MIDIFileBar* bar = midi_file_window::findBar(file_->bars, p, barIndex_);
        if (!slaved_) {
            record.tempo = speed_ * tempo_;
            record.playing = true;
            record.ppqPos = p;
            if (loop_ && wraps)
                wrapped_ = true;
            if (bar) {
                record.barStartPos = bar->start;
                record.numerator = bar->numerator;
                record.denominator = bar->denominator;
            } else if (!loop_) {
                // The position has run past the last bar with looping off. The file's last events
                // went out in the block that got there.
                endOfFile();
                return;
            } else {
                wrapped_ = true;
                record.barStartPos = 0.0;
                record.numerator = record.denominator = 4;
            }
            record.samplePos = sampleCounter_;
            record.transportChanged = previousPlaying_ != static_cast<bool>(playing_);
            record.reserved = 0;
            record.cycleStartPos = record.cycleEndPos = 0.0;
            record.looping = false;
            record.hostTimeNs = syncHostTimeNs();
            // If a block wraps 0.01 past the end, end is 0.01 and playback goes on there; with no
            // bar and no wrap it restarts at 0. The published sample position starts over as well.
            if (wrapped_) {
                position_ = wraps ? end : 0.0;
                sampleCounter_ = 0.0;
            } else {
                position_ = end;
                sampleCounter_ += b;
            }
        }
        // Another thread can lower playing_ while this block is being built. The block's events
        // are then dropped and the held notes ended here, because previousPlaying_ goes down on
        // the next line and the following block would not see the stop.
        if (!playing_ && previousPlaying_)
            closeAllHeld();
        previousPlaying_ = playing_;
        mutex_.unlock();
    } else {
        recordRequest_.fetch_or(request & kRecordChanged);  // for the block that gets the lock
        return;
    }
    // Comes after the branches above, which write transportChanged themselves and would wipe out
    // the mark for a new file.
    if (request & kRecordChanged && !slaved_)
        record.transportChanged = true;
    prepareSyncInfo(record, b, getName(), dspInfo->sampleRate);
    previousSlaved_ = slaved_;
}

} // namespace kestro
