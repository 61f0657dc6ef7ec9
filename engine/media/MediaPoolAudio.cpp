/*
 * Holds the one process-wide pool pointer that install replaces and get reads.
 */
#include "engine/media/MediaPoolAudio.h"

#include <atomic>

namespace kestro {

namespace {
namespace media_pool_audio {

// Constant-initialised, so get answers null even during other files' static initialisation.
std::atomic<MediaPoolAudio*> installed{nullptr};

} // namespace media_pool_audio
} // namespace

void MediaPoolAudio::install(MediaPoolAudio* pool) { media_pool_audio::installed.store(pool); }
MediaPoolAudio* MediaPoolAudio::get() { return media_pool_audio::installed.load(); }

} // namespace kestro
