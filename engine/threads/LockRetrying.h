#pragma once

#include "engine/threads/MutexOLD.h"

#include <chrono>
#include <thread>

namespace kestro {

// Off the render thread: takes mutex, trying every 10 ms, as the modules do
// that swap what their render side only tries.
inline void lockRetrying(MutexOLD& mutex) {
    while (!mutex.tryLock())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace kestro
