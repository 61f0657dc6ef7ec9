#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace kestro {

// The newest lines of an event monitor: a fixed number of 63-character
// slots, allocated once, the oldest overwritten by each new line. Render
// thread after construction.
class MonitorLines {
public:
    static constexpr std::size_t kLineSize = 64;  // 63 characters and the zero

    // How lines are joined into the published text.
    enum class Join {
        AfterNonEmpty,  // "\n" after each non-empty line but the newest; empty lines add nothing
        BetweenAll,     // "\n" between every two lines, empty ones included
    };

    explicit MonitorLines(std::size_t count);

    // Copies at most 63 characters of line into the oldest slot, which
    // becomes the newest.
    void add(const char* line);
    // Empties every slot.
    void clear();

    // Writes prefix, then the lines from oldest to newest, into text
    // (capacity bytes, zero-terminated), at most capacity - 2 characters:
    // when the lines do not all fit, the oldest are left out, so the text
    // keeps the newest. Answers how many were left out.
    std::size_t compose(char* text, std::size_t capacity, const char* prefix, Join join) const;

    std::size_t count() const { return lines_.size(); }

private:
    std::vector<std::array<char, kLineSize>> lines_;
    std::size_t oldest_ = 0;
};

} // namespace kestro
