#include "engine/factory/VorbelInfo.h"

#include <algorithm>
#include <cstring>

namespace kestro {

bool lessString(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    if (common > 0) {
        // memcmp compares as unsigned char, which is the order we need.
        const int c = std::memcmp(a.data(), b.data(), common);
        if (c != 0) return c < 0;
    }
    return a.size() < b.size();
}

namespace {

// A text made of two pieces, read as if they were one, so records can be
// compared on typeId + path without building the concatenation.
struct JoinedText {
    std::string_view first;
    std::string_view second;

    std::size_t size() const { return first.size() + second.size(); }
    // The longest contiguous run starting at offset.
    std::string_view runAt(std::size_t offset) const {
        if (offset < first.size()) return first.substr(offset);
        return second.substr(offset - first.size());
    }
};

} // namespace

bool lessString(const VorbelInfo& a, const VorbelInfo& b) {
    const JoinedText ja{a.typeId, a.path};
    const JoinedText jb{b.typeId, b.path};
    const std::size_t common = std::min(ja.size(), jb.size());
    std::size_t offset = 0;
    while (offset < common) {
        const std::string_view ra = ja.runAt(offset);
        const std::string_view rb = jb.runAt(offset);
        const std::size_t n = std::min({ra.size(), rb.size(), common - offset});
        const int c = std::memcmp(ra.data(), rb.data(), n);
        if (c != 0) return c < 0;
        offset += n;
    }
    return ja.size() < jb.size();
}

} // namespace kestro
