/*
 * Keeps two listener lists, each behind its own mutex, and calls them in order around a block. The
 * public methods pick a list with its mutex and pass both to four shared static helpers, so the
 * pre and post sides behave alike.
 */
#include "engine/clock/Clock.h"

#include "engine/threads/MutexLocker.h"

#include <algorithm>

namespace kestro {

Clock::Clock() : preMutex_("PreClock"), postMutex_("PostClock") {
    // Room for the usual number of sinks, so registrations rarely reallocate.
    pre_.reserve(32);
    post_.reserve(32);
}

Clock::~Clock() {
    // Post before pre: the only place that holds both.
    MutexLocker post(postMutex_);
    post_.clear();
    MutexLocker pre(preMutex_);
    pre_.clear();
}

void Clock::add(MutexOLD& mutex, std::vector<ClockListener*>& list, ClockListener* listener) {
    if (!listener)
        return;
    MutexLocker lock(mutex);
    list.push_back(listener);
}

// Takes out the first match only: removing A from A, B, A leaves B, A, and a second call is needed
// for the other. A null or unknown listener gives false.
bool Clock::remove(MutexOLD& mutex, std::vector<ClockListener*>& list, ClockListener* listener) {
    if (!listener)
        return false;
    MutexLocker lock(mutex);
    const auto it = std::find(list.begin(), list.end(), listener);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

void Clock::tick(MutexOLD& mutex, std::vector<ClockListener*>& list, std::uint64_t sampleTime, bool pre) {
    // The lock is held across the calls, which makes a removal from another thread wait until the
    // whole list has been ticked.
    MutexLocker lock(mutex);
    for (ClockListener* listener : list)
        listener->clockTick(sampleTime, pre);
}

bool Clock::tryTick(MutexOLD& mutex, std::vector<ClockListener*>& list, std::uint64_t sampleTime, bool pre) {
    // False means the lock was taken elsewhere and no listener ran; an empty list still gives
    // true.
    if (!mutex.tryLock())
        return false;
    for (ClockListener* listener : list)
        listener->clockTick(sampleTime, pre);
    mutex.unlock();
    return true;
}

void Clock::addPreListener(ClockListener* listener) { add(preMutex_, pre_, listener); }
void Clock::addPostListener(ClockListener* listener) { add(postMutex_, post_, listener); }
bool Clock::removePreListener(ClockListener* listener) { return remove(preMutex_, pre_, listener); }
bool Clock::removePostListener(ClockListener* listener) { return remove(postMutex_, post_, listener); }
// The flag follows the list, so a listener registered in both can tell the two calls apart.
void Clock::tickPre(std::uint64_t sampleTime) { tick(preMutex_, pre_, sampleTime, true); }
void Clock::tickPost(std::uint64_t sampleTime) { tick(postMutex_, post_, sampleTime, false); }
bool Clock::tryTickPre(std::uint64_t sampleTime) { return tryTick(preMutex_, pre_, sampleTime, true); }
bool Clock::tryTickPost(std::uint64_t sampleTime) { return tryTick(postMutex_, post_, sampleTime, false); }

// Counts a listener once for each registration, and waits for a running tick.
std::size_t Clock::preListenerCount() {
    MutexLocker lock(preMutex_);
    return pre_.size();
}

std::size_t Clock::postListenerCount() {
    MutexLocker lock(postMutex_);
    return post_.size();
}

} // namespace kestro
