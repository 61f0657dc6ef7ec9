/*
 * Holds the loaded media files by path, with the shortcut names, reference counts and per-kind
 * name lists that go with them. Registering, replacing or unloading a file updates these tables
 * and notifies the users of its kind; for audio it also publishes a new snapshot for the render
 * thread. Objects taken out are handed to snapshots_ instead of being deleted on the spot, since a
 * reader may still hold an older snapshot. A replaced copy first waits in superseded_ until the
 * counts show that nobody can be reading it.
 */
#include "engine/media/MediaPool.h"

#include "engine/files/FileUtils.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/MIDIFile.h"
#include "engine/media/MediaPoolUser.h"
#include "engine/media/MissingMediaFile.h"
#include "engine/media/PVOCFile.h"
#include "engine/media/Sndfile.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <set>

namespace kestro {

MediaPool::MediaPool() { MediaPoolService::install(&service_); }

// Uninstalls the service only if it is still this pool's own, so one installed later stays. The
// files are deleted without a look at the counts, so nothing may read them any more.
MediaPool::~MediaPool() {
    if (MediaPoolService::get() == &service_)
        MediaPoolService::install(nullptr);
    for (auto& [path, file] : files)
        delete file;
    files.clear();
    for (auto& [path, file] : superseded_)
        delete file;
    superseded_.clear();
}

// Superseded copies go first, so those just found free are already with snapshots_ when it
// reclaims.
void MediaPool::reclaim() {
    retireSuperseded();
    snapshots_.reclaim();
}

std::vector<std::string>& MediaPool::namesOf(int kind) {
    return kind == kMediaMIDI ? midiFileNames : (kind == kMediaPVOC ? pvocFileNames : audioFileNames);
}

std::vector<MediaPoolUser*>& MediaPool::usersOf(int kind) {
    return kind == kMediaMIDI ? midiUsers_ : (kind == kMediaPVOC ? pvocUsers_ : audioUsers_);
}

// Creates the counter at zero if the path has none. The mutex is released only when lock()
// returned true, here and wherever else it is taken.
void MediaPool::addRef(const std::string& path) {
    const bool locked = refMutex_.lock();
    refCounts_[path].fetch_add(1);
    if (locked)
        refMutex_.unlock();
}

// The counter stays in the map at zero, because refCounter hands out its address.
void MediaPool::removeRef(const std::string& path) {
    const bool locked = refMutex_.lock();
    const auto found = refCounts_.find(path);
    if (found == refCounts_.end())
        TraceLog::error("MediaPool::removeRef - can't find ref for: " + path);
    else
        found->second.fetch_sub(1);
    if (locked)
        refMutex_.unlock();
}

// A reference to one particular copy counts three times: in the path's total, in its share of
// references that name a copy, and for the copy itself. mayBeRead needs all three.
void MediaPool::addRef(const std::string& path, const MediaFile* copy) {
    const bool locked = refMutex_.lock();
    refCounts_[path].fetch_add(1);
    ++namedRefs_[path];
    ++copyRefs_[copy];
    if (locked)
        refMutex_.unlock();
}

void MediaPool::removeRef(const std::string& path, const MediaFile* copy) {
    const bool locked = refMutex_.lock();
    const auto count = refCounts_.find(path);
    const auto named = namedRefs_.find(path);
    const auto held = copyRefs_.find(copy);
    // Changes nothing unless all three counts exist, so that they stay in step.
    if (count == refCounts_.end() || named == namedRefs_.end() || held == copyRefs_.end()) {
        TraceLog::error("MediaPool::removeRef - can't find ref for: " + path);
    } else {
        count->second.fetch_sub(1);
        if (--named->second == 0)
            namedRefs_.erase(named);
        // Erased at zero, since mayBeRead only tests whether the copy has an entry.
        if (--held->second == 0)
            copyRefs_.erase(held);
    }
    if (locked)
        refMutex_.unlock();
}

// A reference by path alone does not say which copy it reads, so it holds back every copy of that
// path. With a total of 3 of which 2 name a copy, one is by path alone and the answer is true for
// old and new copies alike.
bool MediaPool::mayBeRead(const std::string& path, const MediaFile* copy) {
    const bool locked = refMutex_.lock();
    const auto count = refCounts_.find(path);
    const auto named = namedRefs_.find(path);
    const std::int32_t byPath = (count == refCounts_.end() ? 0 : count->second.load()) -
                                (named == namedRefs_.end() ? 0 : named->second);
    const bool read = byPath != 0 || copyRefs_.count(copy) > 0;
    if (locked)
        refMutex_.unlock();
    return read;
}

std::int32_t MediaPool::refCount(const std::string& path) {
    const bool locked = refMutex_.lock();
    const auto found = refCounts_.find(path);
    const std::int32_t count = found == refCounts_.end() ? 0 : found->second.load();
    if (locked)
        refMutex_.unlock();
    return count;
}

// Null for a path not in the pool, so that asking creates no counter. The pointer is good until
// unloadFile erases the counter, which it refuses to do while the count is not zero.
std::atomic<std::int32_t>* MediaPool::refCounter(const std::string& path) {
    if (files.find(path) == files.end())
        return nullptr;
    const bool locked = refMutex_.lock();
    std::atomic<std::int32_t>* counter = &refCounts_[path];
    if (locked)
        refMutex_.unlock();
    return counter;
}

// The caller's test decides which names are in use, so the same search serves the live pool and
// the trial run in shortcutAmong. If "kick" and "kick_1" are taken, the result is "kick_2".
template <class Taken>
std::string MediaPool::shortcutFor(const std::string& path, Taken&& taken) {
    std::string name;
    getFileName(path, name, false);
    if (taken(name)) {
        // The first free suffix: reusing "_1" would take a live file's shortcut.
        // At most 511 characters; a longer name gives way to the suffix, so
        // that no two candidates are the same and the search ends.
        constexpr std::size_t kMaxShortcut = 511;
        for (int n = 1;; ++n) {
            const std::string suffix = "_" + std::to_string(n);
            // The inner min keeps the unsigned subtraction from wrapping. For "_1" at most 509
            // characters of the name remain.
            std::string text = name.substr(0, kMaxShortcut - std::min(kMaxShortcut, suffix.size())) + suffix;
            if (!taken(text)) {
                name = std::move(text);
                break;
            }
        }
    }
    return name;
}

// Assigns a shortcut at the first request and records it in both directions, even for a path with
// no file; dropUnusedShortcut takes such a one back. The reference ends when the path's shortcut
// is erased.
const std::string& MediaPool::getShortcutName(const std::string& path) {
    const auto known = pathToShortcut.find(path);
    if (known != pathToShortcut.end())
        return known->second;
    const std::string name = shortcutFor(path, [this](const std::string& s) { return shortcutToPath.count(s) > 0; });
    shortcutToPath[name] = path;
    return pathToShortcut[path] = name;
}

void MediaPool::getShortcutsToKeep(const std::vector<std::string>& paths, std::vector<std::string>& out) {
    // The reader gives each path the first free name among those of the
    // paths before it, which then have the shortcuts kept here.
    std::set<std::string> given;
    for (const std::string& path : paths) {
        const std::string& shortcut = getShortcutName(path);
        // An empty string means the reader will arrive at the same shortcut unaided. Say two files
        // are named kick and the second to be loaded has "kick_1". If it comes first in paths, the
        // reader would give it "kick", so "kick_1" is kept; the other then gets "kick" by itself
        // and an empty string is stored.
        const bool same = shortcutAmong(path, given) == shortcut;
        out.push_back(same ? std::string() : shortcut);
        given.insert(shortcut);
    }
}

std::string MediaPool::shortcutAmong(const std::string& path, const std::set<std::string>& taken) {
    return shortcutFor(path, [&](const std::string& s) { return taken.count(s) > 0; });
}

// Works only before the path has a shortcut, so it must come ahead of any getShortcutName for it.
// Refusing names in use keeps the two maps exact inverses.
bool MediaPool::reserveShortcut(const std::string& path, const std::string& shortcut) {
    if (shortcut.empty() || pathToShortcut.count(path) || shortcutToPath.count(shortcut))
        return false;
    shortcutToPath[shortcut] = path;
    pathToShortcut[path] = shortcut;
    return true;
}

// A path in the pool keeps its shortcut, even when its entry is only a missing file.
void MediaPool::dropUnusedShortcut(const std::string& path) {
    if (files.count(path))
        return;
    const auto known = pathToShortcut.find(path);
    if (known == pathToShortcut.end())
        return;
    shortcutToPath.erase(known->second);
    pathToShortcut.erase(known);
}

// Audio is tested first and is also the answer for an unknown extension.
int MediaPool::getFileKind(const std::string& path) const {
    std::string extension;
    getFileExtension(path, extension);
    const auto has = [&](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), extension) != list.end();
    };
    if (has(audioExtensions))
        return kMediaAudio;
    if (has(midiExtensions))
        return kMediaMIDI;
    if (has(pvocExtensions))
        return kMediaPVOC;
    return kMediaAudio;
}

void MediaPool::getFileNames(std::vector<std::string>& out) const {
    out.insert(out.end(), audioFileNames.begin(), audioFileNames.end());
    out.insert(out.end(), midiFileNames.begin(), midiFileNames.end());
    out.insert(out.end(), pvocFileNames.begin(), pvocFileNames.end());
}

// A path wins over a shortcut of the same text. The result is also null while unloadFile is
// notifying users about that path.
MediaFile* MediaPool::find(const std::string& pathOrShortcut) const {
    auto found = files.find(pathOrShortcut);
    if (found == files.end()) {
        const auto shortcut = shortcutToPath.find(pathOrShortcut);
        if (shortcut != shortcutToPath.end())
            found = files.find(shortcut->second);
    }
    return found == files.end() ? nullptr : found->second;
}

// The cast gives null for a file of another type, so callers need not check the kind.
const KxAudioFile* MediaPool::findAudio(const std::string& pathOrShortcut) const {
    return dynamic_cast<const KxAudioFile*>(find(pathOrShortcut));
}

const MIDIFile* MediaPool::findMIDI(const std::string& pathOrShortcut) const {
    return dynamic_cast<const MIDIFile*>(find(pathOrShortcut));
}

const PVOCFile* MediaPool::findPVOC(const std::string& pathOrShortcut) const {
    return dynamic_cast<const PVOCFile*>(find(pathOrShortcut));
}

// A user is listed once per kind and so gets each notice once; it may be listed under several
// kinds.
void MediaPool::addUser(MediaPoolUser* user, int kind) {
    std::vector<MediaPoolUser*>& users = usersOf(kind);
    if (user && std::find(users.begin(), users.end(), user) == users.end())
        users.push_back(user);
}

bool MediaPool::isUser(const MediaPoolUser* user, int kind) {
    const std::vector<MediaPoolUser*>& users = usersOf(kind);
    return std::find(users.begin(), users.end(), user) != users.end();
}

void MediaPool::removeUser(MediaPoolUser* user, int kind) {
    std::vector<MediaPoolUser*>& users = usersOf(kind);
    users.erase(std::remove(users.begin(), users.end(), user), users.end());
}

// Refuses an unknown path and one whose count is not zero. Otherwise it tells the users, clears
// the tables and hands the object over for later deletion.
bool MediaPool::unloadFile(const std::string& path) {
    const auto found = files.find(path);
    if (found == files.end())
        return false;
    if (!found->second) {
        files.erase(found);
        entries_.erase(path);
        return false;
    }
    // Held from the count test until the counters are erased, so that no addRef on another thread
    // comes in between.
    const bool locked = refMutex_.lock();
    const auto count = refCounts_.find(path);
    if (count != refCounts_.end() && count->second.load() != 0) {
        if (locked)
            refMutex_.unlock();
        return false;
    }
    // Worked out from the path again, so registerFile must have been given the same kind for the
    // name to be found in its list.
    const int kind = getFileKind(path);
    // The render thread may still see the file through the old snapshot:
    // the object goes once no reader holds that.
    MediaFile* doomed = found->second;
    // Cleared before the notices, so a user looking the path up meanwhile gets null and not the
    // object about to go.
    found->second = nullptr;
    // A copy, because the map entry is erased below.
    const std::string shortcut = getShortcutName(path);
    std::vector<std::string>& names = namesOf(kind);
    const auto name = std::find(names.begin(), names.end(), path);
    if (name != names.end())
        names.erase(name);
    for (MediaPoolUser* user : usersOf(kind))
        user->mediaFileRemoved(path, shortcut, kind);
    shortcutToPath.erase(shortcut);
    pathToShortcut.erase(path);
    refCounts_.erase(path);
    namedRefs_.erase(path);
    if (locked)
        refMutex_.unlock();
    files.erase(path);
    entries_.erase(path);
    // Published after the name has left the list and before the object is retired: only older
    // snapshots can then still show it.
    if (kind == kMediaAudio)
        publishSnapshot();
    snapshots_.retireFile(doomed);
    // With the path's counters gone, its older copies are held back only by references that name
    // them.
    retireSuperseded();
    return true;
}

// The placeholder takes a place and a shortcut like a real file; a later registerFile for the path
// swaps the real one in.
bool MediaPool::keepMissing(const std::string& path) {
    if (files.count(path))
        return false;
    const int kind = getFileKind(path);
    registerFile(path, new MissingMediaFile(path, kind), kind);
    return true;
}

bool MediaPool::isMissing(const std::string& path) const {
    const auto found = files.find(path);
    return found != files.end() && dynamic_cast<const MissingMediaFile*>(found->second);
}

// Takes over ownership of the file. A path that already holds a real file must go through
// replaceFile, since here the old pointer would be overwritten and the name listed twice.
void MediaPool::registerFile(const std::string& path, MediaFile* file, int kind) {
    if (isMissing(path)) {
        // The file of a missing entry: its place and shortcut stay, so the
        // choices' indices and texts stay what the layout saved.
        MediaFile*& held = files[path];
        MediaFile* missing = held;
        held = file;
        if (kind == kMediaAudio)
            publishSnapshot();
        snapshots_.retireFile(missing);
        // The modules choosing it resolve their choice again; a copy, since
        // a user's reaction may load or unload.
        const std::string shortcut = getShortcutName(path);
        const std::vector<MediaPoolUser*> users = usersOf(kind);
        for (MediaPoolUser* user : users)
            if (isUser(user, kind))
                user->mediaFileFilled(path, shortcut, kind);
        return;
    }
    files[path] = file;
    // A fresh number each time, so a file unloaded and loaded again under the same path can be
    // told from the earlier one.
    entries_[path] = nextEntry_++;
    namesOf(kind).push_back(path);
    const bool locked = refMutex_.lock();
    // Counting starts at registration: a counter already there for the path goes back to zero.
    refCounts_[path].store(0);
    if (locked)
        refMutex_.unlock();
    if (kind == kMediaAudio)
        publishSnapshot();
    const std::string shortcut = getShortcutName(path);
    // The notices come last, when lookup, shortcut and snapshot already know the file.
    for (MediaPoolUser* user : usersOf(kind))
        user->mediaFileAdded(path, shortcut, kind);
}

// The path must already be in the pool. The new file becomes the pool's, and the old one moves to
// superseded_ because its references may outlive the swap.
void MediaPool::replaceFile(const std::string& path, MediaFile* file, int kind) {
    // Same place, shortcut and entry: the choices naming it stay as they
    // are, and a player following the entry moves on to the new copy.
    MediaFile*& held = files[path];
    superseded_.emplace_back(path, held);
    held = file;
    if (kind == kMediaAudio)
        publishSnapshot();
    // A copy, since a user's reaction may load or unload.
    const std::string shortcut = getShortcutName(path);
    const std::vector<MediaPoolUser*> users = usersOf(kind);
    for (MediaPoolUser* user : users)
        if (isUser(user, kind))
            user->mediaFileFilled(path, shortcut, kind);
    // After the notices: a window showing the old copy has moved on.
    retireSuperseded();
}

void MediaPool::retireSuperseded() {
    // An old copy is known free when no reference names it and none holds
    // its path alone; the snapshots then hold it until no render-thread
    // reader can see it.
    for (auto old = superseded_.begin(); old != superseded_.end();) {
        if (mayBeRead(old->first, old->second)) {
            ++old;
            continue;
        }
        snapshots_.retireFile(old->second);
        old = superseded_.erase(old);
    }
}

// Entries keep the order of audioFileNames. One that is no KxAudioFile, such as a missing file,
// gets a null pointer but keeps its index.
void MediaPool::publishSnapshot() {
    auto* next = new MediaPoolSnapshot();
    next->audio.reserve(audioFileNames.size());
    for (const std::string& path : audioFileNames)
        next->audio.push_back({path, dynamic_cast<const KxAudioFile*>(files[path]), entries_[path]});
    snapshots_.publish(next);
}

void MediaPool::buildFileFilters() {
    TraceLog::info("Libsndfile supports these file types:");
    audioExtensions.clear();
    std::string filter;
    bool hasAif = false;
    // Each entry is a description and a pattern parted by "|", as in "WAV (*.wav)|*.wav". The
    // extension also goes into the list that getFileKind searches.
    const auto addEntry = [&](const std::string& name, const std::string& extension) {
        if (!filter.empty())
            filter += "|";
        filter += name + " (*." + extension + ")|*." + extension;
        audioExtensions.push_back(extension);
    };
    if (Sndfile* sf = Sndfile::attachedInstance()) {
        int count = 0;
        // These queries concern the library and not an open file, hence the null handle.
        sf->sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
        for (int i = 0; i < count; ++i) {
            SF_FORMAT_INFO format{};
            // Carries the index in; the library fills the structure for that format.
            format.format = i;
            sf->sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &format, sizeof format);
            // Building a string from a null pointer is undefined, so a null becomes empty text.
            const std::string name = format.name ? format.name : "";
            const std::string extension = format.extension ? format.extension : "";
            TraceLog::info(name + "  (extension: " + extension + ")");
            hasAif = hasAif || extension == "aif";
            addEntry(name, extension);
        }
    }
    // Adds this spelling unless the library reported it, so the audio filter has an entry even
    // when no library is attached.
    if (!hasAif)
        addEntry("AIFF", "aif");
    audioFilter = filter;
    midiExtensions = {"mid", "midi"};
    midiFilter = "MIDI files (*.mid)|*.mid|MIDI files (*.midi)|*.midi";
    pvocFilter = "PVOC files (*.pv)|*.pv";
    pvocExtensions = {"pv"};
}

void MediaPool::getAudioFileFilter(std::string& out, bool withAllFiles) const {
    // The separator is added only when an audio filter follows, so the text does not end in a
    // stray "|".
    out = withAllFiles ? "All Files|*.*" + (audioFilter.empty() ? std::string() : "|" + audioFilter) : audioFilter;
}

void MediaPool::getMIDIFileFilter(std::string& out, bool withAllFiles) const {
    out = withAllFiles ? "All Files|*.*|" + midiFilter : midiFilter;
}

void MediaPool::getPVOCFileFilter(std::string& out, bool withAllFiles) const {
    out = withAllFiles ? "All Files|*.*|" + pvocFilter : pvocFilter;
}

// Expects buildFileFilters to have run: an empty audio filter would leave two separators in a row.
void MediaPool::getAllFilesFilter(std::string& out) const {
    out = "All Files|*.*|" + audioFilter + "|" + midiFilter + "|" + pvocFilter;
}

} // namespace kestro
