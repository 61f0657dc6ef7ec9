/*
 * Serves a loaded file's channels as doubles: the file's own samples in a double-sample build,
 * otherwise a widened copy cached per channel.
 */
#include "engine/media/AudioFileDataProvider.h"

#include "engine/media/KxAudioFile.h"


namespace kestro {

std::uint32_t AudioFileDataProvider::getFrameCount() const { return file_.getNumFrames(); }

std::uint32_t AudioFileDataProvider::getChannelCount() const { return file_.getNumChannels(); }

const double* AudioFileDataProvider::getChannelData(std::uint32_t channel) const {
    if (channel >= file_.getNumChannels() || !file_.getChannelData(channel))
        return nullptr;
#if VORBEL_DOUBLE_SAMPLES
    return file_.getChannelData(channel);
#else
    // Growing the outer vector moves the rows but keeps their buffers, so pointers returned for
    // other channels stay valid.
    if (widened_.size() <= channel)
        widened_.resize(channel + 1);
    std::vector<double>& row = widened_[channel];
    if (row.size() != file_.getNumFrames()) {
        const Sample* samples = file_.getChannelData(channel);
        row.assign(samples, samples + file_.getNumFrames());
    }
    return row.data();
#endif
}

} // namespace kestro
