#include "modules/monitors/MonitorLines.h"

#include <algorithm>
#include <cstring>

namespace kestro {

MonitorLines::MonitorLines(std::size_t count) : lines_(count == 0 ? 1 : count) {
    for (auto& line : lines_)
        line.fill('\0');
}

void MonitorLines::add(const char* line) {
    auto& slot = lines_[oldest_];
    std::strncpy(slot.data(), line, kLineSize - 1);
    slot[kLineSize - 1] = '\0';
    oldest_ = (oldest_ + 1) % lines_.size();
}

void MonitorLines::clear() {
    for (auto& line : lines_)
        line[0] = '\0';
}

std::size_t MonitorLines::compose(char* text, std::size_t capacity, const char* prefix, Join join) const {
    if (capacity == 0)
        return lines_.size();
    // Room for one more line break and the zero beyond the bound.
    const std::size_t limit = capacity > 2 ? capacity - 2 : 0;
    std::size_t length = std::min(std::strlen(prefix), limit);
    std::memcpy(text, prefix, length);
    // The newest lines that fit are kept, the older ones left out: a full
    // text still ends with the latest events.
    const std::size_t count = lines_.size();
    auto line = [&](std::size_t k) { return lines_[(oldest_ + k) % count].data(); };
    std::size_t first = count;  // the oldest line kept
    std::size_t total = length;
    std::size_t kept = 0;  // lines that take room
    std::size_t leftOut = 0;
    for (std::size_t k = count; k-- > 0;) {
        const std::size_t size = std::strlen(line(k));
        if (join == Join::AfterNonEmpty && size == 0) {
            first = k;
            continue;
        }
        // Its line break joins it to the next kept line.
        const std::size_t room = size + (kept > 0 ? 1 : 0);
        if (total + room > limit) {
            for (std::size_t older = k + 1; older-- > 0;)
                if (join == Join::BetweenAll || std::strlen(line(older)) > 0)
                    ++leftOut;
            break;
        }
        total += room;
        ++kept;
        first = k;
    }
    bool joined = false;
    for (std::size_t k = first; k < count; ++k) {
        const char* entry = line(k);
        const std::size_t size = std::strlen(entry);
        if (join == Join::AfterNonEmpty && size == 0)
            continue;
        if (joined)
            text[length++] = '\n';
        std::memcpy(text + length, entry, size);
        length += size;
        joined = true;
    }
    text[length] = '\0';
    return leftOut;
}

} // namespace kestro
