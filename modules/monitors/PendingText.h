#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace kestro {

// A text a render thread composes for the main thread to publish, without a
// lock: the render side writes the buffer only while nothing is pending and
// marks it pending once it is complete; the idle side copies it only while
// it is pending and clears the mark after the copy.
class PendingText {
public:
    // GUI thread: capacity bytes, zero-filled.
    explicit PendingText(std::size_t capacity) : text_(capacity == 0 ? 1 : capacity, '\0') {}

    // Render thread: true while the last text waits for the idle side.
    bool pending() const { return pending_.load(std::memory_order_acquire); }
    // Render thread, only while not pending: the buffer to compose into.
    char* buffer() { return text_.data(); }
    std::size_t capacity() const { return text_.size(); }
    // Render thread: the buffer is complete.
    void markPending() { pending_.store(true, std::memory_order_release); }

    // Main thread: copies a pending text into out and frees the buffer;
    // false when nothing was pending.
    bool take(std::string& out) {
        if (!pending_.load(std::memory_order_acquire))
            return false;
        out.assign(text_.data());
        pending_.store(false, std::memory_order_release);
        return true;
    }

private:
    std::vector<char> text_;
    std::atomic<bool> pending_{false};
};

} // namespace kestro
