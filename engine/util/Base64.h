#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) with a running
// byte sum. Binary blobs are stored in XML as the text plus their size and
// this sum; readers compare both before using the bytes. The sum adds every
// byte read as a signed 8-bit value into a signed 64-bit integer.
// Any thread; both allocate, so not on the render thread.

namespace kestro {

inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Replaces text with the encoding of the bytes and returns their sum. When
// memory runs out, prints "base64.encode running out of memory!" to
// standard output, leaves text unchanged and returns 0.
std::int64_t base64Encode(const void* bytes, std::size_t length, std::string& text);

// Decodes text into bytes (sized from the text) and sets count and sum.
// Accepts padded and unpadded final groups; decoding ends at the padding.
// Refuses, with false, an error line, count and sum 0 and bytes left as
// they were: a character outside the alphabet, a final group of a single
// character, "=" among the first two characters of a group, and anything
// after the padding.
bool base64Decode(std::string_view text, std::size_t& count, std::int64_t& sum,
                  std::vector<std::uint8_t>& bytes);

} // namespace kestro
