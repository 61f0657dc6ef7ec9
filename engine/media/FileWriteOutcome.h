#pragma once

#include <atomic>

namespace kestro {

// What became of a recorded file's writes, shared between the file and its
// owner: when the disk thread closes the file, its last buffers are written
// after the owner let go of it, so only this tells the owner they failed.
// Any thread.
struct FileWriteOutcome {
    std::atomic<bool> failed{false};
    std::atomic<bool> closed{false}; // the file is closed: failed is final
};

} // namespace kestro
