#pragma once

#include "engine/monitor/AudioDataProvider.h"

#include <cstdint>
#include <vector>

namespace kestro {

class KxAudioFile;

// A loaded audio file as the data a waveform view draws. With 32-bit
// samples the channels are widened once, when first asked for. Its file
// owns it and deletes it first, so views hear that the data are gone before
// the samples are freed. GUI thread.
class AudioFileDataProvider : public AudioDataProvider {
public:
    explicit AudioFileDataProvider(const KxAudioFile& file) : file_(file) {}

    std::uint32_t getFrameCount() const override;
    std::uint32_t getChannelCount() const override;
    const double* getChannelData(std::uint32_t channel) const override;

private:
    const KxAudioFile& file_;
    mutable std::vector<std::vector<double>> widened_;
};

} // namespace kestro
