#pragma once

#include "platform/au/AUComponent.h"

#include <cstring>
#include <type_traits>

namespace kestro::au {

// Packing and unpacking of the arguments of one component entry call (see
// ComponentParameters): one pointer-sized slot per argument, the last
// argument first, the instance record last. Pointers and integers go into
// a slot as values; a 32-bit float goes in as its bits.
class ComponentCallArgs {
public:
    template <class T>
    static long toSlot(T value) {
        if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
            return reinterpret_cast<long>(value);
        } else if constexpr (std::is_floating_point_v<T>) {
            static_assert(sizeof(T) == 4, "only 32-bit floats travel in a slot");
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            return static_cast<long>(bits);
        } else {
            return static_cast<long>(value);
        }
    }

    template <class T>
    static T fromSlot(long slot) {
        if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<T>(slot);
        } else if constexpr (std::is_floating_point_v<T>) {
            const auto bits = static_cast<std::uint32_t>(slot);
            T value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        } else {
            return static_cast<T>(slot);
        }
    }

    // Argument index (0 = first after the instance) of a call with count
    // arguments; false when the block is too small for count arguments.
    static bool has(const ComponentParameters& p, int count) {
        return p.paramSize >= count * static_cast<int>(sizeof(long));
    }
    template <class T>
    static T arg(const ComponentParameters& p, int count, int index) {
        return fromSlot<T>(p.params[count - 1 - index]);
    }

    // Host side: calls entry with the selector, the instance and args.
    template <class... Args>
    static OSStatus call(ComponentEntryFunction entry, void* storage, SInt16 selector,
                         AudioComponentInstance instance, Args... args) {
        constexpr int count = sizeof...(Args);
        constexpr std::size_t bytes = offsetof(ComponentParameters, params) + sizeof(long) * (count + 1);
        alignas(ComponentParameters) unsigned char block[bytes];
        auto* p = reinterpret_cast<ComponentParameters*>(block);
        p->flags = 0;
        p->paramSize = static_cast<UInt8>(sizeof(long) * (count + 1));
        p->what = selector;
        p->padding = 0;
        long* slots = reinterpret_cast<long*>(block + offsetof(ComponentParameters, params));
        const long forward[count + 1] = {toSlot(args)..., toSlot(instance)};
        for (int i = 0; i < count; ++i)
            slots[i] = forward[count - 1 - i];
        slots[count] = forward[count];
        return entry(p, storage);
    }
};

} // namespace kestro::au
