#pragma once

#include "engine/osc/OSCSendArgument.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestro {

// Builds one outgoing OSC packet in a fixed 1024-byte buffer: a bare
// message, or bundles (nested up to 32 deep) holding messages. Nothing is
// ever written past the buffer; a message that does not fit makes
// writeMessage answer false and the packet is unusable (its size field
// stays unfilled). Never allocates, so any thread may use its own writer,
// the render thread included.
class OSCPacketWriter {
public:
    static constexpr std::size_t kCapacity = 1024;
    static constexpr std::size_t kMaxDepth = 32;
    static constexpr std::size_t kMaxArguments = 206;
    // Time tags: 0, or 1 (seconds 0, fraction 1: "at once").
    static constexpr std::uint64_t kTimeTagZero = 0;
    static constexpr std::uint64_t kTimeTagImmediately = 1;

    OSCPacketWriter() { reset(); }

    void reset();
    bool openBundle(std::uint64_t timeTag);
    bool writeMessage(const char* address, std::span<const OSCSendArgument> arguments);
    bool endBundle();

    // True once the outermost bundle is closed, or a bare message written
    // whole.
    bool isComplete() const;
    std::size_t length() const { return position_; }
    const std::uint8_t* data() const { return buffer_.data(); }

    // One bundle (time tag 0 or 1) holding one message; false when it does
    // not fit.
    bool buildSingleMessageBundle(bool alternateTimeTag, const char* address,
                                  std::span<const OSCSendArgument> arguments);

private:
    enum class State { Empty, BareMessage, InBundle, InMessage, Done, Failed };

    bool put(const void* bytes, std::size_t n);
    bool putWord(std::uint32_t word);
    bool putString(const char* text);
    bool closeOpenMessage();

    std::array<std::uint8_t, kCapacity> buffer_{};
    std::size_t position_ = 0;
    State state_ = State::Empty;
    std::size_t messageSizeAt_ = 0;
    bool messageHasSize_ = false;
    std::array<std::size_t, kMaxDepth> bundleSizeAt_{};
    std::size_t depth_ = 0;
};

} // namespace kestro
