#pragma once

#include "platform/midi/MIDIBackend.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace kestro {

// The bookkeeping every backend keeps alike: its endpoints by index and its
// setup listeners, both under the table lock mutex_. Record is the
// backend's own record of one endpoint; its `info` is what callers see.
template <typename Record>
class MIDIEndpointTable : public MIDIBackend {
public:
    void getEndpoints(std::vector<MIDIEndpointInfo>& out) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (const auto& [index, endpoint] : endpoints_)
            out.push_back(endpoint.info);
    }

    bool getEndpoint(std::int32_t index, MIDIEndpointInfo& out) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const Endpoint* endpoint = findLocked(index);
        if (!endpoint)
            return false;
        out = endpoint->info;
        return true;
    }

    bool addSetupListener(MIDISetupListener* listener) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return addOnce(listeners_, listener);
    }

    bool removeSetupListener(MIDISetupListener* listener) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return removeOne(listeners_, listener);
    }

protected:
    using Endpoint = Record;

    // An observer list (listeners, receivers) holds each one once, never
    // null; both answer whether the list changed.
    template <typename T>
    static bool addOnce(std::vector<T*>& list, T* item) {
        if (!item || std::find(list.begin(), list.end(), item) != list.end())
            return false;
        list.push_back(item);
        return true;
    }

    template <typename T>
    static bool removeOne(std::vector<T*>& list, T* item) {
        const auto it = std::find(list.begin(), list.end(), item);
        if (it == list.end())
            return false;
        list.erase(it);
        return true;
    }

    // Under mutex_; null for an unknown index.
    Endpoint* findLocked(std::int32_t index) {
        const auto it = endpoints_.find(index);
        return it == endpoints_.end() ? nullptr : &it->second;
    }

    // Listeners are told from a copy, without the lock, so they may query
    // the backend.
    std::vector<MIDISetupListener*> listenersCopy() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return listeners_;
    }

    // The tables and the receivers; recursive so that a receiver may send
    // on to another endpoint.
    std::recursive_mutex mutex_;
    std::map<std::int32_t, Endpoint> endpoints_;  // ascending index order
    std::int32_t nextIndex_ = 0;                   // indices are never reused

private:
    std::vector<MIDISetupListener*> listeners_;
};

} // namespace kestro
