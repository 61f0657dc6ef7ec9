#pragma once

#include <cstddef>
#include <new>

namespace kestro {

// Where module objects live: side by side in large blocks of memory, rather
// than each between its own parameters, ports and names on the common heap.
// A render block touches every module's first cache lines; packed together
// they share pages (fewer address translations) and keep a long layout's
// walk within fewer lines of the caches.
//
// Any thread but the render thread (modules are made and freed on the GUI
// thread); a freed object's room is kept for the next module of that size.
// Sanitizer builds use the common heap, which they watch.
class ModuleArena {
public:
    static void* allocate(std::size_t size, std::align_val_t alignment);
    static void release(void* object, std::size_t size, std::align_val_t alignment) noexcept;

    // The small arrays of block pointers a module's ports keep, which the
    // render walk reads and writes on every block: zeroed, 16-byte
    // aligned, null when there is no room.
    static void* allocateArray(std::size_t bytes) noexcept;
    static void releaseArray(void* array) noexcept;
};

} // namespace kestro
