#pragma once

#include "engine/osc/OSCCallback.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

enum class OSCPacketKind { Rejected, Message, Bundle };

// Reads received OSC 1.0 packets: the check of a datagram, the elements of
// a bundle, the split of a message into address and argument bytes, and
// the arguments themselves, typed or guessed from untyped words. Nothing
// is ever read outside the bytes given. Any thread; no state.
class OSCPacketReader {
public:
    static constexpr std::size_t kMaxDatagram = 10000;
    static constexpr std::size_t kBundleHeader = 16;

    // Longer than 10000 bytes, not a multiple of 4, or a bundle shorter than
    // 16 bytes: rejected.
    static OSCPacketKind check(const std::uint8_t* data, std::size_t length);
    // At least 8 bytes starting "#bundle\0".
    static bool startsBundle(const std::uint8_t* data, std::size_t length);

    // Walks the elements after a bundle's 16-byte header. next() gives the
    // following element; false at the end or at the first element whose
    // size is not a multiple of 4 or runs past the bundle, which ends the
    // walk.
    class BundleCursor {
    public:
        BundleCursor(std::uint8_t* bundle, std::size_t length)
            : data_(bundle), length_(length), position_(kBundleHeader) {}
        bool next(std::uint8_t*& element, std::size_t& size);

    private:
        std::uint8_t* data_;
        std::size_t length_;
        std::size_t position_;
    };

    // The address (zero-terminated in place) and the argument bytes after
    // its padding. False when the address's zero or padding lies outside.
    static bool splitMessage(std::uint8_t* data, std::size_t length, char*& address,
                             std::uint8_t*& arguments, std::int32_t& argumentCount);

    // A printable, zero-terminated, zero-padded string at `at` whose distance
    // to `end` is a multiple of 4; paddedSize is its length with padding.
    static bool isNiceString(const std::uint8_t* at, const std::uint8_t* end, std::size_t& paddedSize);

    // Every argument (string, float, int) in order.
    static void parseArguments(std::int32_t count, const std::uint8_t* bytes, std::vector<OSCArgument>& out);
    // The first argument; false when there is none.
    static bool readFirstArgument(std::int32_t count, const std::uint8_t* bytes, OSCArgument& out);
};

} // namespace kestro
