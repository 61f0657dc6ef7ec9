#include "engine/module/ModuleArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

// Under a sanitizer modules come from the common heap, which it watches:
// objects carved out of the arena's own pages would hide overruns and
// look leaked. gcc names the sanitizers with macros, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORBEL_MODULE_ARENA 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORBEL_MODULE_ARENA 0
#endif
#endif
#ifndef VORBEL_MODULE_ARENA
#define VORBEL_MODULE_ARENA 1
#endif

namespace kestro {

namespace {

constexpr std::size_t kLine = 64;
constexpr std::size_t kChunk = std::size_t(4) << 20;
// Larger objects (a module with big tables inside) gain nothing here.
constexpr std::size_t kLargest = std::size_t(64) << 10;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

bool served(std::size_t size, std::align_val_t alignment) {
    return VORBEL_MODULE_ARENA && size <= kLargest && static_cast<std::size_t>(alignment) <= kLine;
}

std::size_t rounded(std::size_t size, std::size_t unit = kLine) { return (size + unit - 1) / unit * unit; }

// An array's size, kept in front of it for its release.
constexpr std::size_t kArrayHeader = 16;

class Arena {
public:
    void* allocate(std::size_t size) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<void*>& free = free_[size];
        if (!free.empty()) {
            void* object = free.back();
            free.pop_back();
            return object;
        }
        if (!next_ || size > static_cast<std::size_t>(end_ - next_))
            newChunk();
        void* object = next_;
        next_ += size;
        return object;
    }

    void release(void* object, std::size_t size) {
        const std::lock_guard<std::mutex> lock(mutex_);
        try {
            free_[size].push_back(object);
        } catch (...) {
            // Out of memory for the list: the room stays unused.
        }
    }

private:
    void newChunk() {
        void* chunk = ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (chunk == MAP_FAILED)
            throw std::bad_alloc();
        auto* start = static_cast<std::uint8_t*>(chunk);
        // The whole huge pages inside the chunk, where the system offers them.
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        const std::uintptr_t first = (address + kHugePage - 1) / kHugePage * kHugePage;
        if (first + kHugePage <= address + kChunk)
            ::madvise(reinterpret_cast<void*>(first), (address + kChunk - first) / kHugePage * kHugePage,
                      MADV_HUGEPAGE);
        next_ = start;
        end_ = start + kChunk;
    }

    std::mutex mutex_;
    std::uint8_t* next_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::unordered_map<std::size_t, std::vector<void*>> free_;
};

// Never destroyed: modules freed during the process's exit still find them.
Arena& arena() {
    static Arena* shared = new Arena;
    return *shared;
}

// Arrays apart from the modules, which keep whole cache lines.
Arena& arrayArena() {
    static Arena* shared = new Arena;
    return *shared;
}

} // namespace

void* ModuleArena::allocate(std::size_t size, std::align_val_t alignment) {
    if (!served(size, alignment))
        return ::operator new(size, alignment);
    return arena().allocate(rounded(size));
}

void ModuleArena::release(void* object, std::size_t size, std::align_val_t alignment) noexcept {
    if (!object)
        return;
    if (!served(size, alignment)) {
        ::operator delete(object, size, alignment);
        return;
    }
    arena().release(object, rounded(size));
}

void* ModuleArena::allocateArray(std::size_t bytes) noexcept {
    if (bytes == 0)
        return nullptr;
    const std::size_t size = rounded(bytes + kArrayHeader, kArrayHeader);
    void* block = nullptr;
    try {
        block = VORBEL_MODULE_ARENA && size <= kLargest ? arrayArena().allocate(size) : ::operator new(size);
    } catch (...) {
        return nullptr;
    }
    std::memset(block, 0, size);
    *static_cast<std::size_t*>(block) = size;
    return static_cast<std::uint8_t*>(block) + kArrayHeader;
}

void ModuleArena::releaseArray(void* array) noexcept {
    if (!array)
        return;
    void* block = static_cast<std::uint8_t*>(array) - kArrayHeader;
    const std::size_t size = *static_cast<std::size_t*>(block);
    if (VORBEL_MODULE_ARENA && size <= kLargest)
        arrayArena().release(block, size);
    else
        ::operator delete(block);
}

} // namespace kestro
