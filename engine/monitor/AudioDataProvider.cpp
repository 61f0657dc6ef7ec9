/*
 * Shares one cached peaks model per channel among its users by reference count, and passes notices
 * on to listeners. The first request builds the model, and a request at count zero rebuilds it
 * from the current samples. Requests in between get it as it stands, so new data show up only
 * after every holder has released. The mutex guards just the listener lists, not the models or
 * counts.
 */
#include "engine/monitor/AudioDataProvider.h"

#include "platform/log/TraceLog.h"

#include <algorithm>

namespace kestro {

namespace {
namespace provider {

// Calls the listeners from a copy, with the lock already free. A listener can therefore add or
// remove itself inside providerNotice, which would otherwise deadlock on the non-recursive mutex.
// Such changes count from the next notice.
template <class Listener>
void tell(std::mutex& lock, const std::vector<Listener*>& listeners, std::int32_t kind, const void* source) {
    std::vector<Listener*> copy;
    {
        std::lock_guard<std::mutex> hold(lock);
        copy = listeners;
    }
    for (Listener* l : copy)
        l->providerNotice(ProviderNotice{kind, source});
}

} // namespace provider
} // namespace

// The models go with the members, after every listener heard of it.
AudioDataProvider::~AudioDataProvider() { notify(DataProviderGone); }

PeaksModel* AudioDataProvider::getPeaksModel(std::uint32_t channel) {
    const std::uint64_t frames = getFrameCount();
    auto found = models_.find(channel);
    if (found != models_.end()) {
        auto count = references_.find(channel);
        if (count == references_.end()) {
            TraceLog::errorf("AudioDataProvider::getPeaksModel - cannot find refCount for: %u", channel);
            // Starting at zero sends the call on to the rebuild below, not to the shared path.
            count = references_.emplace(channel, 0).first;
        }
        // No rebuild while the model is held, since another holder may be reading it.
        if (count->second > 0) {
            ++count->second;
            return found->second.get();
        }
        const double* samples = getChannelData(channel);
        PeaksModel& model = *found->second;
        // Rebuilding in place works only for an unchanged frame count. If 3200 frames became 6400,
        // the build refuses and a new model of 200 pairs replaces the old one, which is freed. A
        // pointer must therefore not be used after its release.
        if (!samples || !buildPeaksModel(model, samples, frames)) {
            found->second = std::make_unique<PeaksModel>();
            found->second->size(samples ? frames : 0);
            if (samples)
                buildPeaksModel(*found->second, samples, frames);
        }
        count->second = 1;
        return found->second.get();
    }
    const double* samples = getChannelData(channel);
    // No count is recorded on this path, so a null result must not be paired with a release.
    if (!samples) {
        TraceLog::errorf("AudioDataProvider::getPeaksModel - no data for channel: %u", channel);
        return nullptr;
    }
    auto model = std::make_unique<PeaksModel>();
    model->size(frames);
    buildPeaksModel(*model, samples, frames);
    references_[channel] = 1;
    return (models_[channel] = std::move(model)).get();
}

void AudioDataProvider::releasePeaksModel(std::uint32_t channel) {
    const auto count = references_.find(channel);
    if (count == references_.end()) {
        TraceLog::errorf("AudioDataProvider::releasePeaksModel - invalid channel request: %u", channel);
        return;
    }
    if (count->second < 1) {
        TraceLog::error("AudioDataProvider::releasePeaksModel - ref count is below 0?!?");
        count->second = 0;
    } else {
        --count->second;
    }
}

std::int32_t AudioDataProvider::peaksReferences(std::uint32_t channel) const {
    const auto count = references_.find(channel);
    return count == references_.end() ? -1 : count->second;
}

void AudioDataProvider::addListener(AudioDataProviderListener* listener) {
    std::lock_guard<std::mutex> hold(lock_);
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void AudioDataProvider::removeListener(AudioDataProviderListener* listener) {
    std::lock_guard<std::mutex> hold(lock_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// The source is the address of the AudioDataProvider part. Compare it with a pointer of that type,
// as a derived object's own address can differ.
void AudioDataProvider::notify(std::int32_t kind) { provider::tell(lock_, listeners_, kind, this); }

AudioContextProvider::~AudioContextProvider() { notify(ContextProviderGone); }

void AudioContextProvider::addListener(AudioContextProviderListener* listener) {
    std::lock_guard<std::mutex> hold(lock_);
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void AudioContextProvider::removeListener(AudioContextProviderListener* listener) {
    std::lock_guard<std::mutex> hold(lock_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void AudioContextProvider::notify(std::int32_t kind) { provider::tell(lock_, listeners_, kind, this); }

} // namespace kestro
