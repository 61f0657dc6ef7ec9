// Module objects from the arena: every object aligned for its cache-line
// fields, none overlapping another, freed room handed to the next object
// of that size, large objects from the common heap.

#include "engine/module/ModuleArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace module_arena_test {

using kestro::ModuleArena;

constexpr std::align_val_t kAlign{64};

// The size is kept beside the pointer because release needs it again.
struct Held {
    void* object;
    std::size_t size;
};

TEST(ModuleArenaTest, ObjectsAreAlignedApartAndKeepWhatIsWritten) {
    // Sizes of real modules and odd ones, enough to need a second block.
    const std::size_t sizes[] = {1216, 1280, 1352, 64, 65, 4096, 30000};
    std::vector<Held> held;
    for (int round = 0; round < 600; ++round)
        for (std::size_t size : sizes) {
            void* object = ModuleArena::allocate(size, kAlign);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(object) % 64, 0u) << size;
            // Fills the object with the low byte of its index, so object 300 holds 44. A later
            // object written over this one would show up in the check of the first and last bytes.
            std::memset(object, static_cast<int>(held.size() & 0xFF), size);
            held.push_back({object, size});
        }
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> spans;
    for (const Held& h : held)
        spans.emplace_back(reinterpret_cast<std::uintptr_t>(h.object), reinterpret_cast<std::uintptr_t>(h.object) + h.size);
    std::sort(spans.begin(), spans.end());
    // After sorting by start address it is enough to compare neighbours: each span must end at or
    // before the start of the next.
    for (std::size_t i = 1; i < spans.size(); ++i)
        ASSERT_LE(spans[i - 1].second, spans[i].first) << "objects overlap";
    for (std::size_t i = 0; i < held.size(); ++i) {
        const auto* bytes = static_cast<const unsigned char*>(held[i].object);
        ASSERT_EQ(bytes[0], i & 0xFF);
        ASSERT_EQ(bytes[held[i].size - 1], i & 0xFF);
    }
    // Size and alignment must be the same as in the allocation.
    for (const Held& h : held)
        ModuleArena::release(h.object, h.size, kAlign);
}

TEST(ModuleArenaTest, FreedRoomServesTheNextObjectOfItsSize) {
    // Released and then asked for again at the same size, with nothing allocated in between that
    // could take the room.
    void* first = ModuleArena::allocate(1280, kAlign);
    ModuleArena::release(first, 1280, kAlign);
    void* second = ModuleArena::allocate(1280, kAlign);
    // Under a sanitizer the common heap serves, and may hand out other room.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
    EXPECT_EQ(first, second);
#endif
#else
    EXPECT_EQ(first, second);
#endif
    // Only the second object is still owned here; the first was given back above, whether or not
    // both have the same address.
    ModuleArena::release(second, 1280, kAlign);
}

TEST(ModuleArenaTest, LargeAndOverAlignedObjectsComeAndGoThroughTheCommonHeap) {
    // One case for each reason: 1 MiB is too large at the usual alignment, and 512 bytes is small
    // but needs an alignment of 256.
    const std::pair<std::size_t, std::align_val_t> cases[] = {{std::size_t(1) << 20, kAlign},
                                                              {512, std::align_val_t{256}}};
    for (const auto& [size, alignment] : cases) {
        void* object = ModuleArena::allocate(size, alignment);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(object) % static_cast<std::size_t>(alignment), 0u);
        std::memset(object, 1, size);
        ModuleArena::release(object, size, alignment);
    }
    // Releasing null must do nothing, whatever size is given.
    ModuleArena::release(nullptr, 1280, kAlign);
}

TEST(ModuleArenaTest, PointerArraysAreZeroedApartAndGoBackWhole) {
    // Port counts from none to many; the largest is past what the arena keeps.
    const std::size_t counts[] = {0, 1, 2, 3, 16, 100, 20000};
    std::vector<std::pair<void**, std::size_t>> arrays;
    for (int round = 0; round < 3; ++round)
        for (std::size_t count : counts) {
            // The argument is a size in bytes, so 3 pointers ask for 3 * sizeof(void*). Zero bytes
            // gives null rather than an empty array.
            auto** array = static_cast<void**>(ModuleArena::allocateArray(count * sizeof(void*)));
            if (count == 0) {
                EXPECT_EQ(array, nullptr);
                continue;
            }
            ASSERT_NE(array, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array) % 16, 0u);
            for (std::size_t k = 0; k < count; ++k) {
                ASSERT_EQ(array[k], nullptr) << count;
                // Each slot stores its own address, a value no other slot can hold. If two arrays
                // shared memory, the later write would leave a wrong address for the check after
                // all the rounds.
                array[k] = &array[k];
            }
            arrays.emplace_back(array, count);
        }
    for (const auto& [array, count] : arrays)
        for (std::size_t k = 0; k < count; ++k)
            ASSERT_EQ(array[k], &array[k]) << "arrays overlap";
    // Released and taken again: zeroed once more.
    for (const auto& [array, count] : arrays)
        ModuleArena::releaseArray(array);
    // The arrays just released are full of addresses, so null slots here show that reused room is
    // cleared on allocation and not only when it is first taken. Unlike release, releaseArray
    // needs no size.
    auto** again = static_cast<void**>(ModuleArena::allocateArray(3 * sizeof(void*)));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], nullptr);
    EXPECT_EQ(again[2], nullptr);
    ModuleArena::releaseArray(again);
    ModuleArena::releaseArray(nullptr);
}

} // namespace module_arena_test
