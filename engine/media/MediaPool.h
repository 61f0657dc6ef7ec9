#pragma once

#include "engine/core/ServiceSingleton.h"
#include "engine/idle/MediaPoolService.h"
#include "engine/media/MediaFile.h"
#include "engine/media/MediaPoolSnapshot.h"
#include "engine/threads/MutexOLD.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class KxAudioFile;
class MediaPoolUser;
class MIDIFile;
class PVOCFile;

// The process-wide store of shared media files (audio in memory, standard
// MIDI files, phase-vocoder analyses), each held once under its full path
// exactly as given (case-sensitive, no normalisation).
//
// Threads: loading, unloading, lookups, shortcut names, the user lists and
// the notices run on the GUI thread. addRef/removeRef may come from any
// thread but the render thread; the render thread uses the lock-free
// counter of a file it already holds (refCounter) and reads the published
// snapshot (snapshots()).
//
// Reading audio (for modules):
//   const KxAudioFile* file = MediaPool::instance().findAudio(name);  // full path or shortcut
//   file->getNumChannels(), file->getNumFrames(), file->sampleRate(),
//   file->getChannelData(k)[i] for i in -2 .. frames + 38, or
//   file->copyFrames(k, start, count, out)
// Take MediaPool::addRef(file->path, file) while keeping the pointer and
// removeRef(file->path, file) when letting go: a referenced file is never
// unloaded, nor a copy a written file replaced freed while referenced. Loading
// needs the audio-file back ends bound (start-up does it; a test calls
// TAFL::Factory::instance().load("") and buildFileFilters() first).
class MediaPool : public ServiceSingleton<MediaPool> {
public:
    enum Result : int {
        kLoaded = 0,
        kNotLoaded = 1,
        kAlreadyInPool = 2,
        kMissing = 3,
        kUnreadable = 4,
        kBadFormat = 5,
    };

    // GUI thread. Loads the file at path; one of Result. Every failure
    // leaves the pool unchanged. A missing entry of path is replaced in
    // place (same position, same shortcut): its users are told
    // mediaFileFilled, not mediaFileAdded, their choices already list it.
    int internalizeIEEE(const std::string& path);
    // GUI thread, for a module that has just written the file at path: as
    // internalizeIEEE, but a path the pool holds already is read again and
    // the new contents take the old copy's place (same position, shortcut
    // and entry); its users are told mediaFileFilled. The old copy stays
    // valid for whoever still holds it: it goes once nobody references
    // path. A failed read leaves the old copy in place.
    int reloadWritten(const std::string& path);
    // GUI thread. Keeps path, which a layout names but which could not be
    // loaded, as a missing entry (MissingMediaFile): listed and saved like
    // a file, without data. False when path is in the pool already.
    bool keepMissing(const std::string& path);
    // GUI thread. True when path is a missing entry of the pool.
    bool isMissing(const std::string& path) const;
    // GUI thread. Removes a loaded file nobody references; false otherwise.
    bool unloadFile(const std::string& path);

    // Any thread but the render thread (takes "MPRF").
    void addRef(const std::string& path);
    void removeRef(const std::string& path);
    // As addRef and removeRef, for a holder that says which copy of path it
    // reads (copy, as found when it took the reference): a copy that
    // reloadWritten replaced then goes once the references naming it are
    // given back, while others still hold path. A reference by path alone
    // keeps every copy of its path.
    void addRef(const std::string& path, const MediaFile* copy);
    void removeRef(const std::string& path, const MediaFile* copy);
    std::int32_t refCount(const std::string& path);
    // GUI thread, for a loaded path: its counter, valid while the file is
    // referenced; the render thread may add and subtract on it lock-free.
    std::atomic<std::int32_t>* refCounter(const std::string& path);

    // GUI thread. The shortcut (file name, or name_N for the first free N),
    // made on first request.
    const std::string& getShortcutName(const std::string& path);
    // GUI thread, for a layout saving paths in this order: the shortcut of
    // each that a reader loading them in that order would not give it
    // (another file of that name left the pool), empty for the others.
    void getShortcutsToKeep(const std::vector<std::string>& paths, std::vector<std::string>& out);
    // The shortcut a reader of a saved pool gives path, the entries before
    // it having taken the names in taken (any thread).
    static std::string shortcutAmong(const std::string& path, const std::set<std::string>& taken);
    // GUI thread, for a layout reader: path, which has no shortcut yet,
    // gets shortcut when no other path has it; false otherwise.
    bool reserveShortcut(const std::string& path, const std::string& shortcut);
    // GUI thread: a reservation of a path that did not enter the pool goes.
    void dropUnusedShortcut(const std::string& path);
    int getFileKind(const std::string& path) const;
    // Audio paths, then MIDI, then PVOC, each in load order.
    void getFileNames(std::vector<std::string>& out) const;

    // GUI thread. By full path, else by shortcut; null when none of that
    // kind (the typed ones: also for a missing entry).
    MediaFile* find(const std::string& pathOrShortcut) const;
    const KxAudioFile* findAudio(const std::string& pathOrShortcut) const;
    const MIDIFile* findMIDI(const std::string& pathOrShortcut) const;
    const PVOCFile* findPVOC(const std::string& pathOrShortcut) const;

    // GUI thread. Each user once per kind; never owned.
    void addUser(MediaPoolUser* user, int kind);
    void removeUser(MediaPoolUser* user, int kind);

    void buildFileFilters();
    void getAudioFileFilter(std::string& out, bool withAllFiles) const;
    void getMIDIFileFilter(std::string& out, bool withAllFiles) const;
    void getPVOCFileFilter(std::string& out, bool withAllFiles) const;
    void getAllFilesFilter(std::string& out) const;
    const std::string& fileFilters() const { return audioFilter; }

    MediaPoolSnapshots& snapshots() { return snapshots_; }
    // GUI thread, idle tick: frees retired snapshots and files, and the
    // copies reloadWritten replaced once nobody references their path.
    void reclaim();

    // Read by users directly (GUI thread).
    std::map<std::string, MediaFile*> files;
    std::vector<std::string> audioFileNames, midiFileNames, pvocFileNames;
    std::map<std::string, std::string> shortcutToPath, pathToShortcut;
    std::vector<std::string> audioExtensions, midiExtensions, pvocExtensions;
    std::string audioFilter, midiFilter, pvocFilter;

private:
    friend class ServiceSingleton<MediaPool>;
    MediaPool();
    ~MediaPool();

    // The file name of path, suffixed with the first N for which taken is false.
    template <class Taken>
    static std::string shortcutFor(const std::string& path, Taken&& taken);
    // Read the file at path into out; one of Result.
    int readFile(const std::string& path, std::unique_ptr<MediaFile>& out);
    int readAudio(const std::string& path, std::unique_ptr<MediaFile>& out);
    int readPVOC(const std::string& path, std::unique_ptr<MediaFile>& out);
    int readMIDI(const std::string& path, std::unique_ptr<MediaFile>& out);
    void registerFile(const std::string& path, MediaFile* file, int kind);
    // file takes the place of the loaded copy of path, which is superseded.
    void replaceFile(const std::string& path, MediaFile* file, int kind);
    // Retires the superseded copies no reference may read.
    void retireSuperseded();
    bool mayBeRead(const std::string& path, const MediaFile* copy);
    void publishSnapshot();
    std::vector<std::string>& namesOf(int kind);
    std::vector<MediaPoolUser*>& usersOf(int kind);
    bool isUser(const MediaPoolUser* user, int kind);

    std::vector<MediaPoolUser*> audioUsers_, midiUsers_, pvocUsers_;
    std::map<std::string, std::atomic<std::int32_t>> refCounts_;
    // Each entry's number in the snapshots, kept while it is filled in place.
    std::map<std::string, std::uint64_t> entries_;
    std::uint64_t nextEntry_ = 1;
    // Copies replaced by reloadWritten, with their path: modules may still
    // read them.
    std::vector<std::pair<std::string, MediaFile*>> superseded_;
    // The references that name their copy, per copy, and per path (a part
    // of refCounts_); under refMutex_.
    std::map<const MediaFile*, std::int32_t> copyRefs_;
    std::map<std::string, std::int32_t> namedRefs_;
    MutexOLD refMutex_{"MPRF"};
    // The main dispatch queue's and the instance events' way in.
    class Service : public MediaPoolService {
    public:
        explicit Service(MediaPool& pool) : pool_(pool) {}
        void internalizeIEEE(const std::string& path) override { pool_.internalizeIEEE(path); }
        void reloadWritten(const std::string& path) override { pool_.reloadWritten(path); }
        void unload(const std::string& path) override { pool_.unloadFile(path); }

    private:
        MediaPool& pool_;
    };
    Service service_{*this};
    MediaPoolSnapshots snapshots_;
};

} // namespace kestro
