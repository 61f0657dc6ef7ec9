#pragma once

#include <cstddef>

namespace kestro {

// to[i] += from[i] for n samples; the blocks never overlap. Written four at
// a time so that the compiler's default (cheap) vectoriser takes it.
// Render thread; no allocation.
template <class T>
inline void addBlock(T* __restrict to, const T* __restrict from, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        to[i] += from[i];
        to[i + 1] += from[i + 1];
        to[i + 2] += from[i + 2];
        to[i + 3] += from[i + 3];
    }
    for (; i < n; ++i)
        to[i] += from[i];
}

} // namespace kestro
