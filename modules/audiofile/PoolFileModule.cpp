/*
 * Connects a module to the media pool: pool notifications update its file choice, and offerLooped
 * passes a file with its channel pointers towards the render thread. A negative fileId turns the
 * notifications into no-ops.
 */
#include "modules/audiofile/PoolFileModule.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaFile.h"
#include "engine/media/MediaPool.h"
#include "engine/media/PoolAudioChoice.h"

#include <mutex>

namespace kestro {

PoolFileModule::PoolFileModule(const ModuleShape& shape, std::int32_t fileId)
    : KitModule(shape), pool_(MediaPool::instance()), fileId_(fileId) {}

void PoolFileModule::mediaFileAdded(const std::string&, const std::string& shortcut, int kind) {
    if (fileId_ >= 0)
        PoolFileHandOver::fileAdded(*this, fileId_, shortcut, kind);
}

void PoolFileModule::mediaFileRemoved(const std::string&, const std::string& shortcut, int kind) {
    if (fileId_ >= 0)
        PoolFileHandOver::fileRemoved(*this, fileId_, shortcut, kind);
}

void PoolFileModule::mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) {
    if (fileId_ >= 0 && kind == kMediaAudio)
        refreshPoolChoice(*this, fileId_, path, shortcut);
}

double PoolFileModule::engineRate() const {
    const DSPInfo* info = getDSPInfo();
    return info ? info->sampleRate : DSPInfo::kDefaultSampleRate;
}

std::int32_t PoolFileModule::blockFrames() const {
    const DSPInfo* info = getDSPInfo();
    return info ? info->bufferSize : 0;
}

// Null passes through as null, so a failed lookup can be handed straight in.
const KxAudioFile* PoolFileModule::loopable(const KxAudioFile* file) {
    return file && file->getNumFrames() >= 2 && file->getNumChannels() > 0 ? file : nullptr;
}

void PoolFileModule::offerLooped(const KxAudioFile* file, LoopedFile& pending) {
    // One lock covers both the pool reference and the mapping, so tryInstall cannot pair one file
    // with another's channel pointers.
    std::lock_guard<std::mutex> lock(handOver_.mutex());
    handOver_.offerLocked(file);
    // Clearing first means that offering null leaves no old pointers behind.
    pending = LoopedFile{};
    if (file) {
        pending.file = file;
        // Channel 0 is read without a check, so file must have at least one channel, as loopable
        // ensures.
        pending.left = file->getChannelData(0);
        pending.right = file->getNumChannels() >= 2 ? file->getChannelData(1) : nullptr;
        pending.frames = file->getNumFrames();
        pending.rate = file->sampleRate();
    }
}

} // namespace kestro
