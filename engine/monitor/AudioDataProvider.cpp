#include "engine/monitor/AudioDataProvider.h"

#include <algorithm>

namespace kestro {

namespace {
namespace provider {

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

AudioDataProvider::~AudioDataProvider() { notify(DataProviderGone); }

void AudioDataProvider::addListener(AudioDataProviderListener* listener) {
    std::lock_guard<std::mutex> hold(lock_);
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void AudioDataProvider::removeListener(AudioDataProviderListener* listener) {
    std::lock_guard<std::mutex> hold(lock_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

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
