#pragma once

#include "engine/monitor/PeaksModel.h"
#include "engine/monitor/ProviderNotice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kestro {

// The sample source a waveform view draws: channels of 64-bit samples. The
// owner tells the listeners when the data are about to change and when they
// changed; the destructor tells them the provider is gone, before it frees
// its peaks models.
//
// Peaks models are shared by reference counts and stay cached: a model is
// rebuilt from the current samples only when it is acquired while nobody
// holds it, which the listeners bring about by releasing every model on
// DataAboutToChange and acquiring again on DataChanged.
class AudioDataProvider {
public:
    virtual ~AudioDataProvider();

    // GUI thread: the channel's overview with one more reference, or null
    // (logged) for a channel without data.
    PeaksModel* getPeaksModel(std::uint32_t channel);
    // GUI thread: gives one reference back; the model stays cached.
    void releasePeaksModel(std::uint32_t channel);
    // Tests: the channel's reference count, -1 when none is recorded.
    std::int32_t peaksReferences(std::uint32_t channel) const;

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
    // GUI thread only.
    std::map<std::uint32_t, std::unique_ptr<PeaksModel>> models_;
    std::map<std::uint32_t, std::int32_t> references_;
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
