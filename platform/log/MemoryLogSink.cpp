/*
 * Splits each finished log line into its level, whole text and bare message, and keeps them in
 * arrival order under one mutex. Queries drain the render queue first, then take the lock and
 * answer with copies or counts, so a result stays valid while other threads go on logging.
 */
#include "platform/log/MemoryLogSink.h"

namespace kestro {

void MemoryLogSink::writeLine(LogLevel level, std::string_view line) {
    Entry entry{level, std::string(line), {}};
    std::string_view rest = line;
    // Drops level, thread id and time: "E:12:3456:open failed: x" leaves "open failed: x", later
    // colons included. With fewer than three colons the message is empty.
    for (int field = 0; field < 3; ++field) {
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) {
            rest = {};
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    if (!rest.empty() && rest.back() == '\n')
        rest.remove_suffix(1);
    entry.message = std::string(rest);
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<MemoryLogSink::Entry> MemoryLogSink::entries() const {
    // Must come before the lock: the drain may call writeLine on this very sink, which takes the
    // same non-recursive mutex.
    TraceLog::drainRenderLines();
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::string> MemoryLogSink::messages() const {
    TraceLog::drainRenderLines();
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_)
        out.push_back(e.message);
    return out;
}

bool MemoryLogSink::contains(std::string_view message) const { return count(message) > 0; }

bool MemoryLogSink::containsError(std::string_view message) const {
    TraceLog::drainRenderLines();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : entries_)
        if (e.level == LogLevel::Error && e.message == message)
            return true;
    return false;
}

std::size_t MemoryLogSink::count(std::string_view message) const {
    TraceLog::drainRenderLines();
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_)
        if (e.message == message)
            ++n;
    return n;
}

void MemoryLogSink::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

} // namespace kestro
