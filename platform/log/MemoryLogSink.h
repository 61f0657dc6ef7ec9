#pragma once

#include "platform/log/TraceLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace kestro {

// Keeps every line in memory; used by tests to check exact log lines. The
// queries first take in the lines render threads left waiting.
class MemoryLogSink : public LogSink {
public:
    struct Entry {
        LogLevel level;
        std::string line;    // whole line with its newline
        std::string message; // the part after the third ':' without newline
    };

    void writeLine(LogLevel level, std::string_view line) override;

    std::vector<Entry> entries() const;
    std::vector<std::string> messages() const;
    bool contains(std::string_view message) const;          // exact message
    bool containsError(std::string_view message) const;     // exact message at "E"
    std::size_t count(std::string_view message) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace kestro
