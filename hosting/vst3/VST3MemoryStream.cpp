/*
 * Implements a seekable byte stream in which reads, writes and seeks share one cursor. The bytes
 * are in the stream's own vector, which writes extend, or in a borrowed buffer, for which writes
 * are refused. The cursor stays where the last call left it, so a stream that was just written
 * needs a rewind before it is read from the start.
 */
#include "hosting/vst3/VST3MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace kestro {

using namespace vst3;

namespace {
namespace memorystream {

// Stops at the 64-bit limits, since signed overflow is undefined. The test subtracts from the
// limit and so cannot overflow itself: with offset 10, a base above top - 10 gives top.
std::int64_t saturatingAdd(std::int64_t base, std::int64_t offset) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    if (offset > 0 && base > top - offset)
        return top;
    if (offset < 0 && base < bottom - offset)
        return bottom;
    return base + offset;
}

} // namespace memorystream
} // namespace

// Null data leaves external_ null, so the stream then acts as an empty one that owns its bytes.
VST3MemoryStream::VST3MemoryStream(const void* data, std::int64_t size)
    : external_(static_cast<const std::uint8_t*>(data)), size_(data ? std::max<std::int64_t>(size, 0) : 0) {}

tresult VST3MemoryStream::queryInterface(const TUID iid, void** obj) {
    if (FUnknown_iid.matches(iid) || IBStream_iid.matches(iid)) {
        *obj = static_cast<IBStream*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult VST3MemoryStream::read(void* buffer, std::int32_t numBytes, std::int32_t* numBytesRead) {
    // A read near the end is short, not a failure: with size 10 and cursor 8, a request for 4
    // yields 2. A cursor past the end gives a negative remainder, clamped to 0.
    const std::int64_t n = numBytes <= 0 ? 0 : std::clamp<std::int64_t>(size_ - cursor_, 0, numBytes);
    if (n > 0 && buffer)
        std::memcpy(buffer, data() + cursor_, static_cast<std::size_t>(n));
    cursor_ += n;
    if (numBytesRead)
        *numBytesRead = static_cast<std::int32_t>(n);
    return kResultOk;
}

tresult VST3MemoryStream::write(void* buffer, std::int32_t numBytes, std::int32_t* numBytesWritten) {
    if (external_ || numBytes < 0 || (!buffer && numBytes > 0)) {
        if (numBytesWritten)
            *numBytesWritten = 0;
        return kResultFalse;
    }
    const std::int64_t end = cursor_ + numBytes;  // both within kMaxSize: no overflow
    bool fits = end <= kMaxSize;
    // After a seek past the end, resize fills the gap with zeros.
    if (fits && static_cast<std::int64_t>(owned_.size()) < end) {
        try {
            owned_.resize(static_cast<std::size_t>(end));
        } catch (const std::bad_alloc&) {
            fits = false;  // nothing may be thrown into the plug-in
        }
    }
    if (!fits) {
        if (numBytesWritten)
            *numBytesWritten = 0;
        return kResultFalse;
    }
    if (numBytes > 0)
        std::memcpy(owned_.data() + cursor_, buffer, static_cast<std::size_t>(numBytes));
    cursor_ = end;
    // Overwriting bytes in the middle must not shrink the stream.
    size_ = std::max(size_, end);
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult VST3MemoryStream::seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) {
    std::int64_t target = pos;
    if (mode == kIBSeekCur)
        target = memorystream::saturatingAdd(cursor_, pos);
    else if (mode == kIBSeekEnd)
        target = memorystream::saturatingAdd(size_, pos);
    else if (mode != kIBSeekSet)
        return kInvalidArgument;
    // A stream we own may be written past its end, up to kMaxSize; a
    // borrowed one may not.
    target = std::clamp<std::int64_t>(target, 0, external_ ? size_ : kMaxSize);
    cursor_ = target;
    if (result)
        *result = cursor_;
    return kResultOk;
}

tresult VST3MemoryStream::tell(std::int64_t* pos) {
    if (!pos)
        return kInvalidArgument;
    *pos = cursor_;
    return kResultOk;
}

} // namespace kestro
