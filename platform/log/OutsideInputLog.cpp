/*
 * Compares each error line with the last one written, under one lock for all callers, so that A,
 * A, A, B comes out as A, "A (repeated 2 times)", B.
 */
#include "platform/log/OutsideInputLog.h"

#include "platform/log/TraceLog.h"

#include <mutex>
#include <string>

namespace kestro {

namespace {

struct Held {
    std::mutex lock;
    std::string last;
    LogSink* sink = nullptr;  // a line counted for one sink is not held against the next
    std::size_t repeats = 0;
};

Held& held() {
    static Held h;
    return h;
}

void writeRepeatsHoldingLock(Held& h) {
    if (h.repeats > 0)
        TraceLog::error(h.last + " (repeated " + std::to_string(h.repeats) + " times)");
    h.repeats = 0;
}

} // namespace

void OutsideInputLog::error(std::string_view line) {
    Held& h = held();
    const std::lock_guard<std::mutex> hold(h.lock);
    LogSink* sink = TraceLog::sink();
    if (sink == h.sink && line == h.last) {
        ++h.repeats;
        return;
    }
    // A count gathered for an earlier sink is discarded, not written to the new one.
    if (sink == h.sink)
        writeRepeatsHoldingLock(h);
    h.repeats = 0;
    h.sink = sink;
    h.last.assign(line);
    TraceLog::error(line);
}

void OutsideInputLog::flush() {
    Held& h = held();
    const std::lock_guard<std::mutex> hold(h.lock);
    if (TraceLog::sink() == h.sink)
        writeRepeatsHoldingLock(h);
    // The last line is kept, so an equal line after a flush is again only counted.
    h.repeats = 0;
}

} // namespace kestro
