#pragma once

#include "engine/media/MediaPoolUser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// A stand-in for the media pool's audio side, as far as modules use it: the
// audio files held in memory, looked up by shortcut name, and the list of
// users told when files come and go. The pool proper installs itself here;
// without one, no file is found and the user list stays empty.

// An audio file held in memory. Immutable while referenced.
class MediaPoolAudioFile {
public:
    virtual ~MediaPoolAudioFile() = default;
    virtual std::uint32_t channelCount() const = 0;
    virtual std::uint64_t frameCount() const = 0;
    virtual double sampleRate() const = 0;
    // Copies up to count frames of channel, from frame start, into out;
    // answers the frames copied (0 for a channel or start beyond the file).
    virtual std::uint64_t readFrames(std::uint32_t channel, std::uint64_t start, std::uint64_t count,
                                     double* out) const = 0;
};

class MediaPoolAudio {
public:
    virtual ~MediaPoolAudio() = default;
    // The audio file of a shortcut name; null when the pool holds none or
    // the entry is not audio. Holding the pointer keeps the file in memory.
    virtual std::shared_ptr<const MediaPoolAudioFile> findAudio(const std::string& shortcut) = 0;
    // The shortcut names of the audio files, in load order.
    virtual std::vector<std::string> audioShortcutNames() = 0;
    // Registers a user of the audio kind once; removeUser forgets it.
    virtual void addUser(MediaPoolUser* user) = 0;
    virtual void removeUser(MediaPoolUser* user) = 0;

    // GUI thread, before modules are made: the pool, not owned; null for none.
    static void install(MediaPoolAudio* pool);
    static MediaPoolAudio* get();
};

} // namespace kestro
