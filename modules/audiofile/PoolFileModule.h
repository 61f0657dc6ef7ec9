#pragma once

#include "engine/media/MediaPoolUser.h"
#include "engine/module/KitModule.h"
#include "modules/audiofile/PoolFileHandOver.h"

#include <cstdint>
#include <string>

namespace kestro {

class KxAudioFile;
class MediaPool;

// The base of the pool file players and loopers: a module whose "Audio
// File" choice follows the media pool's audio files and whose chosen file
// reaches the render thread through handOver_. The module registers with
// the pool itself, once its parameters are declared.
class PoolFileModule : public KitModule, public MediaPoolUser {
public:
    static constexpr const char* kNone = PoolFileHandOver::kNone;

    // GUI thread: an audio file of the pool joins or leaves the choice.
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    // GUI thread: a missing file the choice names is there now; the module
    // takes it as when the choice is set.
    void mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) override;

protected:
    // GUI thread. fileId is the id of the "Audio File" choice; -1 for a
    // module without one.
    PoolFileModule(const ModuleShape& shape, std::int32_t fileId);

    // The context's sample rate; the default rate before a context.
    double engineRate() const;
    // The frames of a block; 0 before a context.
    std::int32_t blockFrames() const;

    // A file as the loopers read it: its first two channels (right null for
    // a mono file), its frames and its rate.
    struct LoopedFile {
        const KxAudioFile* file = nullptr;
        const Sample* left = nullptr;
        const Sample* right = nullptr;
        double frames = 0.0;
        double rate = 0.0;
    };
    // file when a loop can be made of it (two frames and a channel at
    // least), else null.
    static const KxAudioFile* loopable(const KxAudioFile* file);
    // Parameter thread: file (null: none) becomes the hand-over's pending
    // file, mapped into pending under its lock.
    void offerLooped(const KxAudioFile* file, LoopedFile& pending);

    MediaPool& pool_;
    PoolFileHandOver handOver_{pool_};

private:
    const std::int32_t fileId_;
};

} // namespace kestro
