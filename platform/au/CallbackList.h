#pragma once

#include "platform/au/SpinLock.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kestro::au {

// A list of registrations read from any thread (the render thread
// included) and changed on the host's threads. Changes build a new vector
// outside the spin lock and swap it in, so readers never wait for an
// allocation; readers walk the list under the spin lock.
// A callback run by forEach must not add or remove registrations of the
// same list.
template <class Entry>
class CallbackList {
public:
    CallbackList() : current_(std::make_unique<std::vector<Entry>>()) {}

    // Host threads; allocates now and then: a new vector has room for
    // twice as many, and an entry that fits is appended under the spin
    // lock (no allocation there), so adding many costs little each.
    void add(const Entry& entry) {
        std::lock_guard<std::mutex> writers(writeMutex_);
        if (current_->size() < current_->capacity()) {
            std::lock_guard<SpinLock> guard(readLock_);
            current_->push_back(entry);
            return;
        }
        auto next = std::make_unique<std::vector<Entry>>();
        next->reserve(2 * current_->size() + 4);
        next->assign(current_->begin(), current_->end());
        next->push_back(entry);
        swapIn(std::move(next));
    }

    // Host threads; removes every entry for which matches(entry) is true and
    // answers how many went.
    template <class Predicate>
    std::size_t removeIf(Predicate matches) {
        std::lock_guard<std::mutex> writers(writeMutex_);
        auto next = std::make_unique<std::vector<Entry>>();
        for (const auto& e : *current_)
            if (!matches(e))
                next->push_back(e);
        const std::size_t removed = current_->size() - next->size();
        if (removed)
            swapIn(std::move(next));
        return removed;
    }

    // Any thread; no allocation.
    template <class Visit>
    void forEach(Visit visit) const {
        std::lock_guard<SpinLock> guard(readLock_);
        for (const auto& e : *current_)
            visit(e);
    }

    bool empty() const {
        std::lock_guard<SpinLock> guard(readLock_);
        return current_->empty();
    }

private:
    void swapIn(std::unique_ptr<std::vector<Entry>> next) {
        {
            std::lock_guard<SpinLock> guard(readLock_);
            current_.swap(next);
        }
        // The old vector is freed here, outside the spin lock.
    }

    std::mutex writeMutex_;
    mutable SpinLock readLock_;
    std::unique_ptr<std::vector<Entry>> current_;
};

} // namespace kestro::au
