// Arguments are typed when the argument bytes start with a nice type-tag
// string (",fis"); the data then follows its padding. Tags of types the
// system does not hand on (d, h, t, b, c, m, r) still skip their bytes, so
// the arguments after them are read where they are; T, F, N and I have no
// bytes; reading stops at a tag whose size is unknown.
//
// Untyped argument bytes are guessed one 32-bit word at a time: a small
// int, else a plausible float, else a nice string, else nothing.
#include "engine/osc/OSCPacketReader.h"

#include "platform/log/OutsideInputLog.h"
#include "platform/log/TraceLog.h"

#include <cmath>
#include <cstring>

namespace kestro {

namespace {

// The zero is the eighth byte compared, so "#bundles" does not count as a bundle.
constexpr char kBundleTag[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};

// Built byte by byte, so the big-endian word reads the same on every host and at any alignment: 00
// 00 01 02 gives 258. The caller makes sure that four bytes are there.
std::uint32_t readWord(const std::uint8_t* at) {
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) | at[3];
}

// Copies the bits instead of converting the number: 0x3F800000 becomes 1.0.
float wordAsFloat(std::uint32_t word) {
    float f = 0.0f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// ASCII only: bytes from 0x80 up fail, so text with UTF-8 accented letters is not a nice string.
bool isPrintableByte(std::uint8_t c) { return c >= 0x20 && c < 0x7F; }

enum class Guess { Int, Float, String, None };

// One untyped word at `at`; `skipComma` leaves a leading ',' out of a string.
Guess guessWord(const std::uint8_t*& at, const std::uint8_t* end, bool skipComma, OSCArgument& out) {
    // The caller guarantees four bytes at `at`. Every path moves `at` on by at least four, which
    // is what ends the callers' loops, and `out` is written only when a guess succeeds.
    const std::uint32_t word = readWord(at);
    const auto asInt = static_cast<std::int32_t>(word);
    // Tested first, so a zero word is the int 0 and not 0.0 or an empty string. The bits of 1.0f
    // are 1065353216 as an int, above the limit, and go on to the float test.
    if (asInt >= -1000 && asInt <= 1000000) {
        out = OSCArgument{};
        out.type = OSCArgument::Int32;
        out.intValue = asInt;
        at += 4;
        return Guess::Int;
    }
    const float f = wordAsFloat(word);
    // The lower bound applies to positive values only. The text "abcd" is about 2.6e20 as a float,
    // too large, so it reaches the string test.
    if (!std::isnan(f) && f >= -1000.0f && f <= 1000000.0f && (f <= 0.0f || f >= 0.000001f)) {
        out = OSCArgument{};
        out.type = OSCArgument::Float;
        out.floatValue = f;
        at += 4;
        return Guess::Float;
    }
    std::size_t padded = 0;
    if (OSCPacketReader::isNiceString(at, end, padded)) {
        out = OSCArgument{};
        out.type = OSCArgument::String;
        const char* text = reinterpret_cast<const char*>(at);
        out.stringValue = (skipComma && *text == ',') ? text + 1 : text;
        // `padded` includes a comma that was left out of the text, so the position still lands on
        // the next argument.
        at += padded;
        return Guess::String;
    }
    at += 4;
    return Guess::None;
}

// Typed reading. `take` is called for every string, float and int read and
// answers false to stop.
template <typename Take>
void readTypedCounting(const std::uint8_t* bytes, const std::uint8_t* end, std::size_t tagSize, Take take,
                       std::size_t& badStrings) {
    const std::uint8_t* data = bytes + tagSize;
    // `data <= end` has to come first: a negative distance cast to size_t would look like a huge
    // amount of room.
    auto fits = [&](std::size_t n) { return data <= end && static_cast<std::size_t>(end - data) >= n; };
    // Starts after the comma and needs no bound, because typedTagSize has already found the zero
    // that ends the tags.
    for (const std::uint8_t* tag = bytes + 1; *tag; ++tag) {
        OSCArgument a;
        switch (*tag) {
        case 's':
        case 'S': {
            std::size_t padded = 0;
            // On failure `data` stays where it is, so the next tag reads from the same bytes. A
            // string tag with no data left also counts as bad, since isNiceString refuses an empty
            // range.
            if (!OSCPacketReader::isNiceString(data, end, padded)) {
                ++badStrings;
                continue;
            }
            a.type = OSCArgument::String;
            a.stringValue = reinterpret_cast<const char*>(data);
            data += padded;
            break;
        }
        case 'f':
        case 'i':
            if (!fits(4))
                return;
            if (*tag == 'f') {
                a.type = OSCArgument::Float;
                a.floatValue = wordAsFloat(readWord(data));
            } else {
                a.type = OSCArgument::Int32;
                a.intValue = static_cast<std::int32_t>(readWord(data));
            }
            data += 4;
            break;
        case 'd':
        case 'h':
        case 't':
            if (!fits(8))
                return;
            data += 8;
            continue;
        case 'c':
        case 'r':
        case 'm':
            if (!fits(4))
                return;
            data += 4;
            continue;
        case 'b': {
            if (!fits(4))
                return;
            const std::uint32_t size = readWord(data);
            // Blob data is padded to a multiple of 4: a size of 5 takes 8 bytes, 12 with the size
            // word. The limit on `size` is tested before `padded` is used, so a sum that wrapped
            // in a 32-bit size_t would never be relied on.
            const std::size_t padded = (std::size_t(size) + 3) & ~std::size_t(3);
            if (size > OSCPacketReader::kMaxDatagram || !fits(4 + padded))
                return;
            data += 4 + padded;
            continue;
        }
        case 'T':
        case 'F':
        case 'N':
        case 'I':
            continue;
        default:
            return;
        }
        // Only s, S, f and i get here. Skipped tags use `continue`, so they leave no gap in the
        // output and later arguments move up.
        if (!take(a))
            return;
    }
}

// One line per message however many of its tags lie: a datagram may hold
// thousands of them.
template <typename Take>
void readTyped(const std::uint8_t* bytes, const std::uint8_t* end, std::size_t tagSize, Take take) {
    std::size_t badStrings = 0;
    // The count comes back by reference, so bad strings are logged even when reading stopped
    // early.
    readTypedCounting(bytes, end, tagSize, take, badStrings);
    if (badStrings == 1)
        OutsideInputLog::error("OSCServer: Type tag said this arg is a string but it's not!");
    else if (badStrings > 1)
        OutsideInputLog::error("OSCServer: Type tag said this arg is a string but it's not! (" +
                               std::to_string(badStrings) + " arguments)");
}

// The size of the padded type-tag string when the bytes are typed, else 0.
std::size_t typedTagSize(std::int32_t count, const std::uint8_t* bytes) {
    // A lone ',' passes this test but fails in isNiceString, as its length is not a multiple of 4.
    // A nice string takes at least 4 bytes, so 0 is free to mean untyped.
    if (count < 1 || bytes[0] != ',' || (count > 1 && bytes[1] == ','))
        return 0;
    std::size_t padded = 0;
    return OSCPacketReader::isNiceString(bytes, bytes + count, padded) ? padded : 0;
}

// Marks text that itself begins with a comma. typedTagSize refuses such bytes, and
// readFirstArgument drops one of the commas: ",,ab" with its zero padding gives ",ab".
bool startsWithTwoCommas(std::int32_t count, const std::uint8_t* bytes) {
    return count >= 2 && bytes[0] == ',' && bytes[1] == ',';
}

} // namespace

bool OSCPacketReader::startsBundle(const std::uint8_t* data, std::size_t length) {
    return length >= 8 && std::memcmp(data, kBundleTag, 8) == 0;
}

OSCPacketKind OSCPacketReader::check(const std::uint8_t* data, std::size_t length) {
    if (length > kMaxDatagram || length % 4 != 0)
        return OSCPacketKind::Rejected;
    // With the multiple-of-4 rule above, this turns away bundles of 8 or 12 bytes, whose header is
    // cut short.
    if (startsBundle(data, length))
        return length < kBundleHeader ? OSCPacketKind::Rejected : OSCPacketKind::Bundle;
    return OSCPacketKind::Message;
}

bool OSCPacketReader::BundleCursor::next(std::uint8_t*& element, std::size_t& size) {
    // Written as a sum so that a bundle shorter than its header simply ends the walk; `length_ -
    // position_` would wrap around there. It also keeps the subtraction below from wrapping.
    if (position_ + 4 > length_)
        return false;
    const std::uint32_t n = readWord(data_ + position_);
    // With length 32 and position 16, at most 12 bytes can follow the size word. Moving the
    // position to the end makes later calls answer false too.
    if (n % 4 != 0 || n > length_ - position_ - 4) {
        position_ = length_;
        return false;
    }
    // A size of 0 is handed out as an empty element, and the position still moves on by 4.
    // splitMessage answers false for such an element.
    element = data_ + position_ + 4;
    size = n;
    position_ += 4 + n;
    return true;
}

bool OSCPacketReader::splitMessage(std::uint8_t* data, std::size_t length, char*& address,
                                   std::uint8_t*& arguments, std::int32_t& argumentCount) {
    const void* zero = std::memchr(data, 0, length);
    if (!zero)
        return false;
    const std::size_t textLength = static_cast<const std::uint8_t*>(zero) - data;
    // Adding 4 rather than 3 makes room for the zero: 3 characters take 4 bytes, 4 characters take
    // 8.
    const std::size_t padded = (textLength + 4) & ~std::size_t(3);
    if (padded > length)
        return false;
    // Both pointers lead into `data` and nothing is copied, so they last only as long as the
    // caller's buffer. An address that fills the message leaves a count of 0.
    address = reinterpret_cast<char*>(data);
    arguments = data + padded;
    argumentCount = static_cast<std::int32_t>(length - padded);
    return true;
}

bool OSCPacketReader::isNiceString(const std::uint8_t* at, const std::uint8_t* end, std::size_t& paddedSize) {
    if (at >= end || (end - at) % 4 != 0)
        return false;
    const std::uint8_t* p = at;
    while (p < end && *p != 0) {
        if (!isPrintableByte(*p))
            return false;
        ++p;
    }
    if (p >= end)
        return false;
    const std::size_t padded = (static_cast<std::size_t>(p - at) + 4) & ~std::size_t(3);
    if (padded > static_cast<std::size_t>(end - at))
        return false;
    // `p` stands on the terminating zero, and the rest of its word must be zero as well: "ab", a
    // zero and "x" is refused. Four zero bytes pass as an empty string of size 4.
    for (const std::uint8_t* z = p; z < at + padded; ++z)
        if (*z != 0)
            return false;
    paddedSize = padded;
    return true;
}

void OSCPacketReader::parseArguments(std::int32_t count, const std::uint8_t* bytes, std::vector<OSCArgument>& out) {
    if (count <= 0 || !bytes)
        return;
    const std::uint8_t* end = bytes + count;
    if (const std::size_t tags = typedTagSize(count, bytes)) {
        readTyped(bytes, end, tags, [&out](const OSCArgument& a) {
            out.push_back(a);
            return true;
        });
        return;
    }
    // Such a message yields one argument at most; whatever follows it is not read.
    if (startsWithTwoCommas(count, bytes)) {
        OSCArgument first;
        if (readFirstArgument(count, bytes, first))
            out.push_back(first);
        return;
    }
    // guessWord needs four bytes, so a shorter rest is ignored. Unknown words are dropped here
    // without a log line.
    for (const std::uint8_t* at = bytes; end - at >= 4;) {
        OSCArgument a;
        if (guessWord(at, end, false, a) != Guess::None)
            out.push_back(a);
    }
}

bool OSCPacketReader::readFirstArgument(std::int32_t count, const std::uint8_t* bytes, OSCArgument& out) {
    if (count <= 0 || !bytes)
        return false;
    const std::uint8_t* end = bytes + count;
    if (const std::size_t tags = typedTagSize(count, bytes)) {
        bool found = false;
        // Answering false stops the reading after the first argument. Typed bytes without a
        // string, float or int, such as ",T", give false and are never guessed at.
        readTyped(bytes, end, tags, [&](const OSCArgument& a) {
            out = a;
            found = true;
            return false;
        });
        return found;
    }
    const bool skipComma = startsWithTwoCommas(count, bytes);
    bool logged = false;
    for (const std::uint8_t* at = bytes; end - at >= 4;) {
        // guessWord moves `at` even when it fails, so the word's start is kept for the log and for
        // limiting the comma rule to the first word.
        const std::uint8_t* word = at;
        if (guessWord(at, end, skipComma && word == bytes, out) != Guess::None)
            return true;
        // One line per message: a datagram of junk words must not flood the log.
        if (!logged) {
            // The logged number is in the host's byte order, unlike readWord: bytes 01 02 03 04
            // show as 67305985 on a little-endian machine.
            std::int32_t little = 0;
            std::memcpy(&little, word, 4);
            OutsideInputLog::error("Heuristic unknown type: " + std::to_string(little));
            logged = true;
        }
    }
    return false;
}

} // namespace kestro
