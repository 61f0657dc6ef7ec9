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
    std::size_t leftOut = 0;
    for (std::size_t k = 0; k < lines_.size(); ++k) {
        const char* line = lines_[(oldest_ + k) % lines_.size()].data();
        const std::size_t size = std::strlen(line);
        const bool newest = k + 1 == lines_.size();
        if (join == Join::BetweenAll) {
            const std::size_t separator = k > 0 ? 1 : 0;
            if (length + separator + size > limit) {
                ++leftOut;
                continue;
            }
            if (separator)
                text[length++] = '\n';
        } else {
            if (size == 0)
                continue;
            if (length + size > limit) {
                ++leftOut;
                continue;
            }
        }
        std::memcpy(text + length, line, size);
        length += size;
        if (join == Join::AfterNonEmpty && !newest)
            text[length++] = '\n';
    }
    text[length] = '\0';
    return leftOut;
}

} // namespace kestro
