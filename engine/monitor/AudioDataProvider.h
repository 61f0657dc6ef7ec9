#pragma once

#include "engine/monitor/ProviderNotice.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace kestro {

// The sample source a waveform view draws: channels of 64-bit samples. The
// owner tells the listeners when the data are about to change and when they
// changed; the destructor tells them the provider is gone.
class AudioDataProvider {
public:
    virtual ~AudioDataProvider();

    virtual std::uint32_t getFrameCount() const = 0;
    virtual std::uint32_t getChannelCount() const = 0;
    // The channel's samples, or null.
    virtual const double* getChannelData(std::uint32_t channel) const = 0;

    void addListener(AudioDataProviderListener* listener);
    void removeListener(AudioDataProviderListener* listener);
    // Any thread but the render thread.
    void notify(std::int32_t kind);

private:
    std::mutex lock_;
    std::vector<AudioDataProviderListener*> listeners_;
};

// The markers a waveform view draws over the data: positions as fractions
// 0 .. 1 of the frames.
class AudioContextProvider {
public:
    virtual ~AudioContextProvider();

    virtual std::int32_t getMarkerCount() const { return 0; }
    virtual float getMarkerPosition(std::int32_t marker) const { return 0.0f; }

    void addListener(AudioContextProviderListener* listener);
    void removeListener(AudioContextProviderListener* listener);
    void notify(std::int32_t kind);

private:
    std::mutex lock_;
    std::vector<AudioContextProviderListener*> listeners_;
};

} // namespace kestro
