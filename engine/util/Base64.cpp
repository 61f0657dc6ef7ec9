/*
 * Turns bytes into base64 text and back, summing the bytes as signed values on the way. Both
 * directions fill a local buffer and move it into the caller's object only at the end, so a
 * failure leaves that object as it was. Decoding looks characters up in a table built at compile
 * time from the alphabet that encoding uses, and goes on by groups of four until the text ends,
 * padding stops it or refuse() rejects it.
 */
#include "engine/util/Base64.h"

#include "platform/log/TraceLog.h"

#include <array>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace kestro {

namespace {

// Real table values run from 0 to 63, so 0xff cannot be mistaken for one.
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table)
        entry = kInvalid;
    // Stopping at 64 keeps the alphabet's terminating null out of the table, so a null character
    // in a text is invalid.
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

// 0x7f counts as 127, but 0x80 as -128 and 0xff as -1, so a sum can be negative.
std::int64_t signedByte(std::uint8_t b) { return static_cast<std::int8_t>(b); }

bool refuse(const char* why, std::size_t offset, std::size_t& count, std::int64_t& sum) {
    TraceLog::errorf("base64Decode: %s at offset %zu", why, offset);
    count = 0;
    sum = 0;
    return false;
}

} // namespace

std::int64_t base64Encode(const void* bytes, std::size_t length, std::string& text) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    std::string out;
    try {
        // Keeps the size computed below from wrapping; the throw shares the handler with a failed
        // allocation.
        if (length / 3 >= out.max_size() / 4)
            throw std::length_error("base64");
        out.resize((length + 2) / 3 * 4);
    } catch (const std::exception&) {
        std::puts("base64.encode running out of memory!");
        return 0;
    }

    std::int64_t sum = 0;
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint8_t a = in[i], b = in[i + 1], c = in[i + 2];
        sum += signedByte(a) + signedByte(b) + signedByte(c);
        *o++ = kBase64Alphabet[a >> 2];
        *o++ = kBase64Alphabet[((a & 0x03) << 4) | (b >> 4)];
        *o++ = kBase64Alphabet[((b & 0x0f) << 2) | (c >> 6)];
        *o++ = kBase64Alphabet[c & 0x3f];
    }
    // One or two bytes remain. 0x4d 0x61 gives the indexes 19, 22 and 4, hence "TWE=", and adds 77
    // + 97 = 174 to the sum.
    if (i < length) {
        const std::uint8_t a = in[i];
        const bool two = i + 1 < length;
        const std::uint8_t b = two ? in[i + 1] : 0;
        sum += signedByte(a) + (two ? signedByte(b) : 0);
        *o++ = kBase64Alphabet[a >> 2];
        *o++ = kBase64Alphabet[((a & 0x03) << 4) | (b >> 4)];
        *o++ = two ? kBase64Alphabet[(b & 0x0f) << 2] : '=';
        *o++ = '=';
    }
    text = std::move(out);
    return sum;
}

bool base64Decode(std::string_view text, std::size_t& count, std::int64_t& sum,
                  std::vector<std::uint8_t>& bytes) {
    count = 0;
    sum = 0;
    const std::size_t n = text.size();
    // Room for every group, including a partial last one.
    std::vector<std::uint8_t> out;
    try {
        out.resize((n / 4 + 1) * 3);
    } catch (const std::exception&) {
        TraceLog::error("base64Decode: out of memory");
        return false;
    }

    std::size_t w = 0;
    std::int64_t total = 0;
    auto emit = [&](std::uint8_t b) {
        out[w++] = b;
        total += signedByte(b);
    };
    // Without the unsigned cast, a character above 0x7f could become a negative index.
    auto value = [&](std::size_t at) { return kDecode[static_cast<unsigned char>(text[at])]; };

    for (std::size_t i = 0; i < n; i += 4) {
        const std::size_t left = n - i;
        const std::uint8_t c0 = value(i);
        if (c0 == kInvalid)
            return refuse("invalid character", i, count, sum);
        if (left == 1)
            return refuse("incomplete final group", i, count, sum);
        const std::uint8_t c1 = value(i + 1);
        if (c1 == kInvalid)
            return refuse("invalid character", i + 1, count, sum);
        emit(static_cast<std::uint8_t>((c0 << 2) | (c1 >> 4)));
        if (left == 2)
            break;

        // The table holds '=' as invalid, so padding must be tested before the lookup. "TQ==" ends
        // here with the single byte 0x4d, and "TQ=" is accepted too.
        if (text[i + 2] == '=') {
            if (left >= 4 && text[i + 3] != '=')
                return refuse("data after padding", i + 3, count, sum);
            if (left > 4)
                return refuse("data after padding", i + 4, count, sum);
            break;
        }
        const std::uint8_t c2 = value(i + 2);
        if (c2 == kInvalid)
            return refuse("invalid character", i + 2, count, sum);
        emit(static_cast<std::uint8_t>(((c1 & 0x0f) << 4) | (c2 >> 2)));
        if (left == 3)
            break;

        if (text[i + 3] == '=') {
            if (left > 4)
                return refuse("data after padding", i + 4, count, sum);
            break;
        }
        const std::uint8_t c3 = value(i + 3);
        if (c3 == kInvalid)
            return refuse("invalid character", i + 3, count, sum);
        emit(static_cast<std::uint8_t>(((c2 & 0x03) << 6) | c3));
    }

    // Cuts off the spare room: four characters reserve six bytes but yield at most three.
    out.resize(w);
    bytes = std::move(out);
    count = w;
    sum = total;
    return true;
}

} // namespace kestro
