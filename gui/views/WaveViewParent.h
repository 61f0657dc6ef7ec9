#pragma once

#include <cstdint>

namespace kestro {

// The identity under which a waveform view reports to its owner.
class WaveViewBase {
public:
    virtual ~WaveViewBase() = default;
};

// The window that opened a waveform view: told of selections and of the
// view going away. GUI thread.
class WaveViewParent {
public:
    virtual ~WaveViewParent() = default;
    virtual void rangeSelected(WaveViewBase* view, std::int64_t first, std::int64_t last) = 0;
    virtual void waveViewClosed(WaveViewBase* view) = 0;
};

} // namespace kestro
