#pragma once

#include "engine/media/PoolAudioChoice.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace kestro {

class KxAudioFile;
class MediaPool;
class Parameter;
class ParameterSource;

// How the pool players and loopers hand the media-pool file chosen in their
// "Audio File" parameter to the render thread. The thread that changes the
// parameter resolves the file and leaves it pending under the lock; the
// render thread only tries the lock and installs the pending file at a
// block start. Each path holds a pool reference naming its copy of the
// file (so that the copies a file written again leaves go while it is still
// played): the render thread only swaps the strings and pointers, and the
// reference it lets go is given back by the next chooser or at destruction.
class PoolFileHandOver {
public:
    static constexpr const char* kNone = kPoolNoFile;

    explicit PoolFileHandOver(MediaPool& pool) : pool_(pool) {}
    // Gives every reference back.
    ~PoolFileHandOver();
    PoolFileHandOver(const PoolFileHandOver&) = delete;
    PoolFileHandOver& operator=(const PoolFileHandOver&) = delete;

    // GUI thread: declares the "Audio File" choice of the pool's audio
    // files ("None" first) at id.
    static Parameter* declareChoice(ParameterSource& owner, std::int32_t id, MediaPool& pool);

    // GUI thread, from the pool's user calls: an audio file (kind) added to
    // or removed from the pool joins or leaves the choice at id.
    static void fileAdded(ParameterSource& owner, std::int32_t id, const std::string& shortcut, int kind);
    static void fileRemoved(ParameterSource& owner, std::int32_t id, const std::string& shortcut, int kind);

    // Parameter thread: the audio file the choice at id names (null for
    // "None" or a name the pool lacks); its name goes to name when given.
    const KxAudioFile* chosen(ParameterSource& owner, std::int32_t id, std::string* name = nullptr) const;

    std::mutex& mutex() { return mutex_; }
    // Parameter thread, mutex() held: file (null: none) becomes the pending one.
    void offerLocked(const KxAudioFile* file);
    // Render thread, at a block start: when the lock is free, the pending
    // file becomes the current one, current takes pending's mapping (pending
    // is emptied) and then() runs, still under the lock. False when busy.
    template <class Mapped, class Then>
    bool tryInstall(Mapped& current, Mapped& pending, Then&& then) {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        installLocked();
        current = pending;
        pending = Mapped{};
        then();
        return true;
    }

private:
    // Nothing is allocated or freed here: the strings only swap.
    void installLocked();

    MediaPool& pool_;
    std::mutex mutex_;
    std::string pendingPath_;
    std::string currentPath_;
    std::string releasedPath_;  // given up by a block, let go off the render thread
    // The copy each path's reference names.
    const KxAudioFile* pendingFile_ = nullptr;
    const KxAudioFile* currentFile_ = nullptr;
    const KxAudioFile* releasedFile_ = nullptr;
};

} // namespace kestro
