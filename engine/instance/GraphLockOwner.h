#pragma once

namespace kestro {

// The owner of a layout's graph mutex ("Graph%p"): the engine instance.
// Groups reach it through their module context to take the lock around
// cable and port changes; the render path try-locks it once per block.
class GraphLockOwner {
public:
    virtual ~GraphLockOwner() = default;
    // Render thread: never blocks; false when a structural change runs.
    virtual bool GraphTryLock() = 0;
    // GUI thread: blocks until the render path has left the block.
    virtual bool GraphLock() = 0;
    virtual void GraphUnlock() = 0;
};

} // namespace kestro
